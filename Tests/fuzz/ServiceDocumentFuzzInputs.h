#pragma once

// What the service-document fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes up to the first '\n' are the
// answer's item key, the rest its body. The reader answers success or one of
// its three refusals; on success the document is a non-empty run of the
// body that follows a quote and one more byte, and on a refusal the
// document is untouched.

#include "GameEngine/core/String.h"
#include "GameEngine/net/HttpServiceDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ServiceDocumentFuzz {

inline bool ReadDocumentInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\n');
    const std::string_view key = split == std::string_view::npos ? std::string_view() : bytes.substr(0, split);
    const std::string_view body = split == std::string_view::npos ? bytes : bytes.substr(split + 1);

    const String untouched("untouched");
    String document = untouched;
    const String error = ReadFirstServiceDocument(String(body), String(key), document);
    if (!error.empty())
        return (error == "Missing Body" || error == "Parse Error" || error == "Missing Manifest") &&
               document == untouched;
    if (document.empty() || key.empty())
        return false;
    // The document follows a name's closing quote and one more byte (the
    // key in front of the name is expected, not required).
    const std::string_view text(document.data(), document.size());
    for (size_t at = body.find(text); at != std::string_view::npos; at = body.find(text, at + 1)) {
        if (at >= 4 && body[at - 2] == '"')
            return true;
    }
    return false;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const char* const seeds[] = {
        ("K7_\n{\"K7_zeta\":{\"n\":2},\"K7_alpha\":{\"n\":1},\"K7_manifest\":{\"doclist\":[{\"key\":\"alpha\","
         "\"status\":\"success\"},{\"key\":\"zeta\",\"status\":\"success\"}]}}"),
        "K_\n{\"K_b\":3,\"K_manifest\":{\"doclist\":[{\"key\":\"b\",\"status\":\"denied\"}]}}",
        "K_\n{\"K_manifest\":{\"doclist\":[]}}",
        "K_\n{\"K_b\":1}",
        "\n{\"b\":1}",
        "K_\nplain",
        "K_\n{\"K_b\":1,\"K_",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const char* seed : seeds) {
        const std::string_view text(seed);
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

} // namespace ServiceDocumentFuzz
