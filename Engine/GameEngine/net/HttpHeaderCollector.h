#pragma once

// Gathers the header lines of a response, one line at a time as the
// transfer delivers them (each with its CR LF). The first status line is
// kept apart; later status lines (those of a redirect chain) become entries
// with empty values. Values of a name seen twice are joined with nothing in
// between. A line starting with white space continues the current header.
//
// Headers are bounded: once the lines seen add up to more than
// kMaxHeaderBytes, AddLine refuses every further line, and the transfer
// fails rather than grow the map without end.

#include "GameEngine/net/HttpTypes.h"

#include <cstddef>

class HttpHeaderCollector {
public:
    static constexpr size_t kMaxHeaderBytes = 256 * 1024;

    explicit HttpHeaderCollector(HttpHeaderMap& headers) : mHeaders(headers) {}

    // False once the bound is passed; the line is then not kept.
    bool AddLine(const char* line, size_t length);

    const String& GetStatusLine() const { return mStatusLine; }

private:
    HttpHeaderMap& mHeaders;
    String mStatusLine;
    String mCurrentName;
    bool mbHasCurrent = false;
    size_t mBytesSeen = 0;
};
