#pragma once

// What the token-document fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are read as the service's token
// document. A text that is not an object yields nothing; an object starts
// with "{" after white space (form feeds included), and its token and
// cohort are never longer than the text; a cohort is only there when it was
// found. Reading the same text again answers the same.

#include "GameEngine/net/WebTokenDocument.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace WebTokenFuzz {

inline bool ReadTokenInput(const uint8_t* data, size_t size) {
    const char* const text = reinterpret_cast<const char*>(data);
    const WebTokenDocument document = WebTokenDocument::Read(text, size);
    if (!document.mbIsObject)
        return document.mToken.empty() && !document.mbHasCohort && document.mCohort.empty();
    const std::string_view bytes(text, size);
    const size_t first = bytes.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos || bytes[first] != '{')
        return false;
    if (document.mToken.size() > size || document.mCohort.size() > size)
        return false;
    if (!document.mbHasCohort && !document.mCohort.empty())
        return false;
    const WebTokenDocument again = WebTokenDocument::Read(text, size);
    return again.mbIsObject && again.mToken == document.mToken && again.mbHasCohort == document.mbHasCohort &&
           again.mCohort == document.mCohort;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const char* const seeds[] = {
        R"({"account":"tok","customercohort":"blue"})",
        R"({"account":"tok"})",
        R"( {"customercohort":7,"account":["x"],"account":"last"} )",
        R"({"nested":{"account":"inner"},"account":"a\u0062\"c"})",
        R"(["account","tok"])",
        R"("account")",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const char* seed : seeds) {
        const std::string_view text(seed);
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

} // namespace WebTokenFuzz
