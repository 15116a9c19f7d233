#pragma once

// What the multi-document response fuzzer does with one input, shared with
// the test that replays its saved inputs. The first byte's low three bits
// give the item key's length, the key follows, the rest is the response
// body; it is parsed into a collection over the "<Temp>/" location that
// already exists. The parse answers one of its four results; every
// received document that has a file has a name fit for one, its file is
// "IN_" + name and holds exactly the bytes of the body that follow the
// name's quote and the character after it (the colon in a well-formed
// body); a refused name has no file and is failed. The files are deleted
// afterwards, as a caller that took them over would. The same response
// parsed in memory writes no file and, unless the parse over files failed
// (a file that could not be written fails it there), answers the same
// result, the same documents and the same texts.

#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace NetworkDocumentFuzz {

inline bool CheckDocument(const NetworkDocumentCollection& collection, const NetworkDocument& document,
                          std::string_view body) {
    const String& file = document.mAddress.GetResourceName();
    if (document.mFlags & kNetworkDocumentRefusedName)
        return file.empty() && document.IsFailed();
    if (file.empty())
        return true;  // recorded before its file could be written
    if (!IsSafeResourceFileName(file) || file != String("IN_") + document.mName ||
        document.mName.find_first_of("/\\:") != String::npos || document.mName.find("..") != String::npos)
        return false;
    String text;
    if (!collection.ReadDocument(document.mName, text).empty())
        return false;
    // The text follows the name's closing quote and one more character.
    const std::string head = document.mName.ToStdString() + "\"";
    for (size_t at = body.find(head); at != std::string_view::npos; at = body.find(head, at + 1))
        if (at + head.size() + 1 <= body.size() && body.substr(at + head.size() + 1, text.size()) == std::string_view(text))
            return true;
    return false;
}

inline bool ReadResponseInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const size_t keyLength = std::min<size_t>(data[0] & 7u, size - 1);
    const std::string_view key(reinterpret_cast<const char*>(data) + 1, keyLength);
    const std::string_view body(reinterpret_cast<const char*>(data) + 1 + keyLength, size - 1 - keyLength);

    NetworkDocumentCollection collection;
    const String result = collection.ParseResponse(String(body), String(key));
    if (!(result.empty() || result == NetworkDocumentCollection::kParseError ||
          result == NetworkDocumentCollection::kMissingBody || result == NetworkDocumentCollection::kMissingManifest))
        return false;
    if (result == NetworkDocumentCollection::kMissingBody && collection.GetDocumentCount() != 0)
        return false;
    bool kept = true;
    for (const NetworkDocument* document : collection.GetDocuments())
        kept = kept && document->IsIncoming() && CheckDocument(collection, *document, body);

    NetworkDocumentCollection memory;
    memory.KeepReceivedInMemory();
    const String memoryResult = memory.ParseResponse(String(body), String(key));
    for (const NetworkDocument* document : memory.GetDocuments())
        kept = kept && document->mAddress.GetResourceName().empty();
    const bool comparable = result != NetworkDocumentCollection::kParseError;
    kept = kept && (!comparable || (memoryResult == result && memory.GetDocumentCount() == collection.GetDocumentCount()));
    for (const NetworkDocument* document : comparable ? memory.GetDocuments() : std::vector<const NetworkDocument*>()) {
        const NetworkDocument* const stored = collection.FindDocument(document->mName);
        String inMemory, onDisk;
        kept = kept && stored && document->mFlags == stored->mFlags && document->mError == stored->mError &&
               memory.ReadDocument(document->mName, inMemory) == collection.ReadDocument(document->mName, onDisk) &&
               (stored->mAddress.GetResourceName().empty() || inMemory == onDisk);
    }
    // The received files are the caller's to delete.
    const Ptr<ResourceConcreteLocation> temp =
        ResourceConcreteLocation::Find(Symbol(NetworkDocumentCollection::kTempFolder));
    for (const NetworkDocument* document : collection.GetDocuments())
        if (temp && !document->mAddress.GetResourceName().empty())
            temp->Delete(Symbol(document->mAddress.GetResourceName()));
    return kept;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    using namespace std::string_view_literals;
    const std::string_view seeds[] = {
        "\x03KEY{\"KEYA\":1,\"KEYmanifest\":{\"doclist\":[{\"doc\":\"A\",\"status\":\"success\"}]}}"sv,
        "\x02kk{\"kkA\":[1,2],\"kkB\":{\"x\":\"y\"},\"kkmanifest\":{\"doclist\":[{\"doc\":\"A\",\"status\":\"gone\"},"
        "{\"doc\":\"B\",\"status\":\"success\"}]}}"sv,
        "\x01K{\"KA\":1}"sv,
        "\x01K{\"K../up\":1,\"Ka\\\\b\":2,\"Kc:d\":3,\"Kmanifest\":{\"doclist\":[{\"doc\":\"c:d\",\"status\":\"success\"}]}}"sv,
        "\x00{\"A\":1}"sv,
        "\x01K{\"KA\":1,\"Kmanifest\":{\"doclist\":[{\"doc\":\"A"sv,
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string_view seed : seeds)
        out.emplace_back(seed.begin(), seed.end());
    return out;
}

} // namespace NetworkDocumentFuzz
