/*
 * Turns the name and text value of a style tag into a change of one TextStyle member. Setting and
 * resetting look the name up in the same table, which gives the kind of value and the member it
 * belongs to, so both know exactly the same names. Colours and numbers are parsed from views that
 * need not be terminated, and unreadable text gives a fallback value instead of an error. A font
 * name is checked before it becomes a resource address, then loaded at once.
 */
#include "GameEngine/render/objects/TextStyle.h"

#include "GameEngine/core/TextHelpers.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

enum class AttributeKind { Font, Color, Number };

// The kind decides which member pointer is set: mpColor for Color, mpNumber for Number, neither
// for Font, whose handle the switches name directly. The switches use the pointer without a null
// test, so a new row must pair its kind with the right one.
struct StyleAttribute {
    const char* mpName;
    AttributeKind mKind;
    Color TextStyle::*mpColor;
    float TextStyle::*mpNumber;
};

const StyleAttribute kStyleAttributes[] = {
    {"font", AttributeKind::Font, nullptr, nullptr},
    {"kerning", AttributeKind::Number, nullptr, &TextStyle::mKerning},
    {"skew", AttributeKind::Number, nullptr, &TextStyle::mSkew},
    {"color", AttributeKind::Color, &TextStyle::mColor, nullptr},
    {"imageColor", AttributeKind::Color, &TextStyle::mImageColor, nullptr},
    {"shadowColor", AttributeKind::Color, &TextStyle::mShadowColor, nullptr},
    {"shadowHeight", AttributeKind::Number, nullptr, &TextStyle::mShadowHeight},
    {"glyphScale", AttributeKind::Number, nullptr, &TextStyle::mGlyphScale},
    {"imageScale", AttributeKind::Number, nullptr, &TextStyle::mImageScale},
};

// The result points into the static table and stays good for the program's life.
const StyleAttribute* FindStyleAttribute(std::string_view name) {
    for (const StyleAttribute& attribute : kStyleAttributes)
        if (name == attribute.mpName)
            return &attribute;
    return nullptr;
}

struct NamedColor {
    const char* mpName;
    Color mColor;
};

const NamedColor kNamedColors[] = {
    {"black", {0.0f, 0.0f, 0.0f, 1.0f}},      {"white", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"red", {1.0f, 0.0f, 0.0f, 1.0f}},        {"green", {0.0f, 1.0f, 0.0f, 1.0f}},
    {"blue", {0.0f, 0.0f, 1.0f, 1.0f}},       {"cyan", {0.0f, 1.0f, 1.0f, 1.0f}},
    {"magenta", {1.0f, 0.0f, 1.0f, 1.0f}},    {"yellow", {1.0f, 1.0f, 0.0f, 1.0f}},
    {"dark-red", {0.5f, 0.0f, 0.0f, 1.0f}},   {"dark-green", {0.0f, 0.5f, 0.0f, 1.0f}},
    {"dark-blue", {0.0f, 0.0f, 0.5f, 1.0f}},  {"dark-cyan", {0.0f, 0.5f, 0.5f, 1.0f}},
    {"dark-magenta", {0.5f, 0.0f, 0.5f, 1.0f}}, {"dark-yellow", {0.5f, 0.5f, 0.0f, 1.0f}},
    {"gray", {0.5f, 0.5f, 0.5f, 1.0f}},
};

constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kByteToUnit = 0.003921569f;   // 1/255 as the colours have always been read

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Three channels of one or two hex digits each, white space before each,
// within the six characters.
bool ReadHexChannels(std::string_view digits, int (&channels)[3]) {
    size_t at = 0;
    for (int& channel : channels) {
        // The cast matters: isspace is undefined for negative values, which a char of non-ASCII
        // text can be.
        while (at < digits.size() && std::isspace(uint8_t(digits[at])))
            ++at;
        if (at >= digits.size() || HexDigitValue(digits[at]) < 0)
            return false;
        channel = HexDigitValue(digits[at++]);
        // A second digit is taken whenever one follows, so one-digit channels need white space
        // between them. "f 0 0" reads as 15, 0, 0, but "f00" reads as 240, 0 and then finds no
        // third channel, which fails.
        if (at < digits.size() && HexDigitValue(digits[at]) >= 0)
            channel = channel * 16 + HexDigitValue(digits[at++]);
    }
    return true;
}

bool IsPlainMarkupName(const String& name) {
    return IsSafeResourceFileName(name) && name.find('!') == String::npos && name.find("..") == String::npos;
}

} // namespace

void SetStyleAttribute(std::string_view name, std::string_view value, TextStyle& style) {
    const StyleAttribute* const attribute = FindStyleAttribute(name);
    if (!attribute)
        return;
    switch (attribute->mKind) {
    case AttributeKind::Font: {
        const Handle<Font> font(LoadMarkupResource(value, ".font", GetMetaClassDescription<Font>()));
        // A refused name and a failed load both come back as an empty handle, so this one test
        // covers both.
        if (!font.IsEmpty())
            style.mhFont = font;
        break;
    }
    case AttributeKind::Color:
        style.*attribute->mpColor = ParseStyleColor(value);
        break;
    case AttributeKind::Number:
        style.*attribute->mpNumber = ReadStyleNumber(value);
        break;
    }
}

void ResetStyleAttribute(std::string_view name, const TextStyle& defaults, TextStyle& style) {
    const StyleAttribute* const attribute = FindStyleAttribute(name);
    if (!attribute)
        return;
    // Copies from defaults and keeps no memory of earlier settings: if an attribute was set twice,
    // a reset skips the first value too, unless the caller passes it in defaults.
    switch (attribute->mKind) {
    case AttributeKind::Font:
        style.mhFont = defaults.mhFont;
        break;
    case AttributeKind::Color:
        style.*attribute->mpColor = defaults.*attribute->mpColor;
        break;
    case AttributeKind::Number:
        style.*attribute->mpNumber = defaults.*attribute->mpNumber;
        break;
    }
}

Color ParseStyleColor(std::string_view value) {
    if (value.empty())
        return kWhite;
    if (value[0] == '#') {
        int channels[3];
        // For "#" alone, substr(1, 6) starts at the end of the view, which is allowed and gives an
        // empty view; the read then fails and the colour is white.
        if (!ReadHexChannels(value.substr(1, 6), channels))
            return kWhite;
        // Hex and named colours need not be equal: "#800000" gives a red of about 0.502, while
        // "dark-red" is 0.5.
        return Color(float(channels[0]) * kByteToUnit, float(channels[1]) * kByteToUnit,
                     float(channels[2]) * kByteToUnit, 1.0f);
    }
    for (const NamedColor& named : kNamedColors)
        if (value == named.mpName)
            return named.mColor;
    return kWhite;
}

// Finds the end of the number by hand and gives strtof only that part, so strtof never sees the
// forms it would accept beyond plain decimals. " -1.5e2x" hands over "-1.5e2" and gives -150;
// "0x10" stops at the x and gives 0.
float ReadStyleNumber(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(uint8_t(text[at])))
        ++at;
    const size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    size_t digits = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at)
        ++digits;
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && IsDigit(text[at]); ++at)
            ++digits;
    // Digits on both sides of the point count together, so "5." and ".5" are numbers, while "-"
    // and "." alone give 0.
    if (digits == 0)
        return 0.0f;
    // An exponent only when digits follow it.
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        // A trial position: at moves on only once a digit is seen, so "2em" and "2e+" both read as
        // 2.
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        if (exponent < text.size() && IsDigit(text[exponent])) {
            at = exponent;
            while (at < text.size() && IsDigit(text[at]))
                ++at;
        }
    }
    // strtof wants a terminated text; numbers in tags are short.
    char buffer[64];
    const std::string_view number = text.substr(start, at - start);
    // Strictly less, to leave room for the terminator: up to 63 characters fit, longer ones take
    // the heap copy below.
    if (number.size() < sizeof(buffer)) {
        number.copy(buffer, number.size());
        buffer[number.size()] = '\0';
        return std::strtof(buffer, nullptr);
    }
    return std::strtof(std::string(number).c_str(), nullptr);
}

HandleBase LoadMarkupResource(std::string_view name, const char* extension, MetaClassDescription* type) {
    String fileName(name);
    // The comparison is case-sensitive: "title" and "title.font" both name "title.font", but
    // "title.FONT" becomes "title.FONT.font".
    if (!name.ends_with(extension))
        fileName += extension;
    HandleBase handle;
    if (!IsPlainMarkupName(fileName))
        return handle;
    handle.SetObject(ResourceAddress::ConstructFromString(fileName), type);
    // Cleared so that callers can test IsEmpty alone; otherwise the handle would still refer to a
    // resource that did not load.
    if (!handle.EnsureLoaded() || !handle.IsLoaded())
        handle.Clear();
    return handle;
}
