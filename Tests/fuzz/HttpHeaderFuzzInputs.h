#pragma once

// What the response-header fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are cut into lines after each
// '\n' and handed to the header collector as a transfer would, then the
// ETag is read from what it gathered. The collector keeps the first line as
// the status line, never keeps more than it was given, and the ETag reader
// answers either nothing or the text between the quotes of the trimmed
// value.

#include "GameEngine/net/Http.h"
#include "GameEngine/net/HttpHeaderCollector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace HttpHeaderFuzz {

inline bool ReadHeaderInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    HttpResponse response;
    HttpHeaderCollector collector(response.mHeaders);
    std::string_view firstLine;
    size_t lines = 0;
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size() - 1) + 1;
        const std::string_view line = bytes.substr(start, end - start);
        if (lines++ == 0)
            firstLine = line;
        if (!collector.AddLine(line.data(), line.size()))
            return size > HttpHeaderCollector::kMaxHeaderBytes;
        start = end;
    }
    if (std::string_view(collector.GetStatusLine()) != firstLine)
        return false;
    size_t kept = 0;
    for (const auto& [name, value] : response.mHeaders)
        kept += name.size() + value.size();
    if (kept > size || response.mHeaders.size() > lines)
        return false;

    const String tag = Http::GetETag(response);
    if (tag.empty())
        return true;
    String trimmed = response.mHeaders[String("ETag")];
    trimmed.Trim();
    return trimmed.size() == tag.size() + 2 && trimmed.front() == '"' && trimmed.back() == '"' &&
           std::string_view(trimmed).substr(1, tag.size()) == std::string_view(tag);
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const char* const seeds[] = {
        "HTTP/1.1 200 OK\r\nETag:   \"abc\"\r\nContent-Length: 3\r\n\r\n",
        "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\nETag: \"a\"\r\nETag: \"b\"\r\n\r\n",
        "HTTP/1.1 200 OK\r\nX-A: one\r\n folded\r\n\tmore\r\nETag: W/\"weak\"\r\n",
        "HTTP/1.1 200 OK\r\nno colon here\r\n: empty name\r\nETag:\r\n",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const char* seed : seeds) {
        const std::string_view text(seed);
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

} // namespace HttpHeaderFuzz
