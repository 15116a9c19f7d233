/*
 * Turns marked-up UTF-8 text into a list of styled spans and gives the elements in them their
 * widths and their way into a line box. The parser walks the bytes once, gathering code points
 * into a run and closing it as a text span whenever a tag begins, so each span holds a single
 * style. Style tags change the running style for what follows, while image tags add a span of
 * their own. Elements then add themselves to the builder as a character or an image, and the UTF-8
 * helpers convert in both directions.
 */
#include "GameEngine/render/objects/RichText.h"

#include "GameEngine/render/objects/InlineBox.h"

#include <string_view>

float TextElement::GetWidth(const TextStyle& style) const {
    const Font* const font = style.mhFont.Get();
    return font ? GetCharacterAdvance(*font, mCodePoint, style) : 0.0f;
}

void TextElement::AddTo(InlineBoxBuilder& builder, const TextStyle& style) const {
    builder.AddCharacter(mCodePoint, style);
}

float ImageElement::GetWidth(const TextStyle& style) const {
    const K3Texture* const texture = mhTexture.Get();
    return texture ? float(texture->mWidth) * style.mImageScale : 0.0f;
}

void ImageElement::AddTo(InlineBoxBuilder& builder, const TextStyle& style) const {
    builder.AddImage(mhTexture, mOffset, style);
}

const IElement& TextElementSpan::GetElement(int32_t index) const {
    // Elements are made on the first request and kept, so the returned reference points into the
    // span's own storage. The index is not checked.
    if (mElements.empty()) {
        mElements.reserve(mCodePoints.size());
        for (const uint32_t codePoint : mCodePoints)
            mElements.emplace_back(codePoint);
    }
    return mElements[size_t(index)];
}

namespace {

// Reads a tag's content up to its closing byte and moves past it; false when
// the text ends first.
bool ReadTagContent(std::string_view text, size_t& position, char closing, std::string_view& content) {
    // Position must already be past the opening byte. On failure neither it nor the content
    // changes; on success the content is a view into the text, not a copy.
    const size_t end = text.find(closing, position);
    if (end == std::string_view::npos)
        return false;
    content = text.substr(position, end - position);
    position = end + 1;
    return true;
}

std::string_view TrimTagPart(std::string_view part) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = part.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return part.substr(first, part.find_last_not_of(kBlanks) - first + 1);
}

// False for content with no ":" (malformed); ^^ gives the whole style back.
bool ApplyStyleTag(std::string_view content, const TextStyle& initial, TextStyle& current) {
    if (content.empty()) {
        current = initial;
        return true;
    }
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view key = TrimTagPart(content.substr(0, colon));
    const std::string_view value = TrimTagPart(content.substr(colon + 1));
    // With a value the attribute is set, "^key:^" puts that one attribute back to its initial
    // value, and "^:^" resets the whole style.
    if (!value.empty())
        SetStyleAttribute(key, value, current);
    else if (!key.empty())
        ResetStyleAttribute(key, initial, current);
    else
        current = initial;
    return true;
}

void AddImage(std::string_view content, const TextStyle& current, ElementSpanList& spans) {
    const size_t colon = content.find(':');
    // Without a colon the count is npos, so the whole content is the name.
    const std::string_view name = TrimTagPart(content.substr(0, colon));
    const float offset = colon == std::string_view::npos ? 0.0f : ReadStyleNumber(content.substr(colon + 1));
    const Handle<K3Texture> texture(LoadMarkupResource(name, ".d3dtx", GetMetaClassDescription<K3Texture>()));
    if (!texture.IsEmpty())
        spans.emplace_back(new ImageElementSpan(current, texture, offset));
}

} // namespace

void ParseRichText(const String& text, const TextStyle& style, ElementSpanList& spans) {
    TextStyle current = style;
    // One buffer for every run; each span gets an exact copy.
    std::vector<uint32_t> run;
    run.reserve(text.size());
    const auto endRun = [&] {
        if (!run.empty())
            spans.emplace_back(new TextElementSpan(current, std::vector<uint32_t>(run.begin(), run.end())));
        run.clear();
    };
    bool escaped = false;
    for (size_t position = 0; position < text.size();) {
        // Most characters are one byte. Only the bytes themselves open tags
        // and escape: an overlong form of '^' is a plain character.
        const uint8_t byte = uint8_t(text[position]);
        // NextCodePoint moves the position itself; single bytes are stepped over below.
        const uint32_t codePoint = byte < 0x80 ? byte : NextCodePoint(text, position);
        if (byte < 0x80)
            ++position;
        // The character after a backslash is taken literally, so "\\^" in the text yields a plain
        // '^'. A backslash at the very end adds nothing.
        if (escaped) {
            run.push_back(codePoint);
            escaped = false;
        } else if (byte == '\\') {
            escaped = true;
        } else if (byte == '^' || byte == '<') {
            // The run must close before the tag is applied, or its text would take the new style.
            endRun();
            std::string_view content;
            // An unclosed tag ends the parse: spans already added stay, and the rest of the text
            // is dropped.
            if (!ReadTagContent(text, position, byte == '^' ? '^' : '>', content))
                return;
            if (byte == '<')
                AddImage(content, current, spans);
            else if (!ApplyStyleTag(content, style, current))
                return;
        } else {
            run.push_back(codePoint);
        }
    }
    endRun();
}

uint32_t NextCodePoint(const String& text, size_t& position) {
    // Position must lie inside the text. The bytes E2 82 AC give 0x02, then 0x82, then 0x20AC.
    const uint8_t lead = uint8_t(text[position]);
    size_t length = 1;
    uint32_t codePoint = lead;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07u;
    }
    // A sequence cut off by the end of the text yields its lead byte alone and advances by one, so
    // the caller's loop still progresses.
    if (length > text.size() - position) {
        ++position;
        return lead;
    }
    for (size_t i = 1; i < length; ++i)
        codePoint = codePoint << 6 | (uint8_t(text[position + i]) & 0x3Fu);
    position += length;
    return codePoint;
}

void AppendUtf8(String& text, uint32_t codePoint) {
    if (codePoint < 0x80) {
        text.push_back(char(codePoint));
        return;
    }
    // Continuation bytes after the lead, six bits each.
    int continuations;
    uint8_t lead;
    if (codePoint < 0x800) {
        continuations = 1;
        lead = 0xC0;
    } else if (codePoint < 0x10000) {
        continuations = 2;
        lead = 0xE0;
    } else {
        continuations = 3;
        lead = 0xF0;
    }
    // The mask leaves 5, 4 or 3 payload bits for 1, 2 or 3 continuations: 0x20AC has lead E2,
    // followed by 82 and AC.
    text.push_back(char(lead | ((codePoint >> (6 * continuations)) & (0x3Fu >> continuations))));
    for (int i = continuations - 1; i >= 0; --i)
        text.push_back(char(0x80 | ((codePoint >> (6 * i)) & 0x3Fu)));
}
