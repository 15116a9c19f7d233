#include "GameEngine/net/HttpServiceDocument.h"

#include "GameEngine/core/String.h"

#include <map>
#include <string_view>

namespace {

constexpr std::string_view kManifestName = "manifest";
constexpr std::string_view kServiceDocListStart = "{\"doclist\":[";
// Past `{"key":"` to an element's name, past `","status":"` to its status,
// past `"},` to the next element.
constexpr size_t kToName = 8;
constexpr size_t kToStatus = 12;
constexpr size_t kToNextElement = 3;

constexpr const char kMissingBody[] = "Missing Body";
constexpr const char kParseError[] = "Parse Error";
constexpr const char kMissingManifest[] = "Missing Manifest";

// The text from `from` to the next double quote; false when there is no
// quote or the text is empty.
bool ReadQuoted(std::string_view text, size_t from, std::string_view& out, size_t& quote) {
    if (from >= text.size())
        return false;
    quote = text.find('"', from);
    if (quote == std::string_view::npos || quote == from)
        return false;
    out = text.substr(from, quote - from);
    return true;
}

// The manifest's elements are read for their shape only: which documents
// failed does not change which one a caller gets.
bool IsWellFormedDocList(std::string_view manifest) {
    if (manifest.substr(0, kServiceDocListStart.size()) != kServiceDocListStart)
        return true;
    size_t position = kServiceDocListStart.size();
    while (true) {
        std::string_view name, status;
        size_t nameEnd = 0, statusEnd = 0;
        if (!ReadQuoted(manifest, position + kToName, name, nameEnd))
            return false;
        if (!ReadQuoted(manifest, nameEnd + kToStatus, status, statusEnd))
            return false;
        position = statusEnd + kToNextElement;
        if (position + 1 >= manifest.size())
            return true;
    }
}

} // namespace

String ReadFirstServiceDocument(const String& body, const String& itemKey, String& document) {
    const std::string_view text(body.data(), body.size());
    const std::string_view key(itemKey.data(), itemKey.size());
    if (text.size() < 2 || text[0] != '{' || text[1] != '"')
        return String(kMissingBody);

    std::map<std::string_view, std::string_view> documents;
    std::string_view manifest;
    size_t position = 2;
    while (true) {
        // The key is expected here; text of another shape is taken as it is.
        position += key.size();
        std::string_view name;
        size_t nameEnd = 0;
        if (!ReadQuoted(text, position, name, nameEnd))
            return String(kParseError);
        const size_t start = nameEnd + 2;
        if (start > text.size())
            return String(kParseError);
        const size_t next = text.find(key, start);
        const size_t end = next == std::string_view::npos ? text.size() - 1 : next - 2;
        // An empty key is found at once, so an answer without one fails here.
        if (next != std::string_view::npos && next < start + 3)
            return String(kParseError);
        if (end <= start)
            return String(kParseError);
        const std::string_view value = text.substr(start, end - start);
        if (name == kManifestName)
            manifest = value;
        else
            documents[name] = value;
        if (next == std::string_view::npos)
            break;
        position = next;
    }

    if (manifest.empty())
        return String(kMissingManifest);
    if (!IsWellFormedDocList(manifest) || documents.empty())
        return String(kParseError);
    document = String(documents.begin()->second);
    return String();
}
