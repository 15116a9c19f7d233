/*
 * Sorts response lines, given in order of arrival, into one status line and a map of headers. The
 * current name is remembered between calls so that a continuation line can be joined to its
 * header.
 */
#include "GameEngine/net/HttpHeaderCollector.h"

#include <string_view>

namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

bool HttpHeaderCollector::AddLine(const char* line, size_t length) {
    // Subtracting from the bound cannot wrap, because mBytesSeen never passes it, whereas adding
    // length first could overflow.
    if (length > kMaxHeaderBytes - mBytesSeen)
        return false;
    mBytesSeen += length;
    const std::string_view text(line, length);

    if (mStatusLine.empty()) {
        mStatusLine = text;
        return true;
    }
    if (text.empty())
        return true;

    if (IsWhiteSpace(text.front())) {
        // The blank line that ends a header block adds nothing.
        if (text == "\r\n" || text == "\n")
            return true;
        if (mbHasCurrent)
            mHeaders[mCurrentName] += text;
        return true;
    }

    const size_t colon = text.find(':');
    std::string_view value;
    // A line without a colon becomes a name whole, line end included; "Server: x" with its CR LF
    // gives name "Server" and value "x".
    if (colon == std::string_view::npos) {
        mCurrentName = text;
    } else {
        mCurrentName = text.substr(0, colon);
        value = text.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        if (value.size() >= 2 && value.substr(value.size() - 2) == "\r\n")
            value.remove_suffix(2);
    }
    mbHasCurrent = true;
    mHeaders[mCurrentName] += value;
    return true;
}
