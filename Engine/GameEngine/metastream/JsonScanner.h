#pragma once

// A quick reader for the JSON text the engine writes. It takes only a part of
// what yajl takes with the engine's settings, and for that part hands its
// handler exactly the events yajl would. Anything outside it makes the
// scanner give up, and the caller parses with yajl instead, which then also
// words any error: comments, whitespace other than space, tab, CR and LF,
// integers of more than 18 digits, numbers a double cannot hold, lone
// surrogate escapes, and every malformed text.
//
// The handler answers each event as a yajl callback does: nonzero to go on.
// Strings come to Text(text, length, inDocument): inDocument is true when the
// text is the document's own bytes (the string had no escapes), and false
// when it lies in the scanner's buffer, good only during the call. Keys come
// to MapKey(text, length), good only during the call.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class JSONScanner {
public:
    enum class Result { Done, GaveUp, Stopped };

    // Zero bytes the text must have after its end: strings are scanned a
    // word at a time.
    static constexpr size_t kPadding = 8;

    // `text` holds `size` bytes followed by kPadding zero bytes.
    JSONScanner(const char* text, size_t size) : mpAt(text), mpEnd(text + size) {}

    template <class Handler>
    Result Run(Handler& handler);

private:
    enum : uint8_t { eInObject, eInArray };

    // Bytes a string holds as they are: not a quote, a backslash or a control character.
    static constexpr bool IsPlain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }
    static constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    // Moves on to the first byte of the string that is not plain.
    void SkipPlain();

    void SkipSpace() {
        while (*mpAt == ' ' || *mpAt == '\n' || *mpAt == '\r' || *mpAt == '\t')
            ++mpAt;
    }

    // At the opening quote. False to give up; otherwise the text, and
    // whether it is the document's own.
    bool ReadString(const char*& text, size_t& length, bool& inDocument);
    bool DecodeEscapes(const char* start);
    bool ReadHex(uint32_t& codePoint);
    void PutUtf8(uint32_t codePoint);

    const char* mpAt;
    const char* const mpEnd;
    std::vector<uint8_t> mStack;
    std::vector<char> mDecoded;
};

inline bool JSONScanner::ReadHex(uint32_t& codePoint) {
    codePoint = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *mpAt++;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        codePoint = codePoint << 4 | digit;
    }
    return true;
}

inline void JSONScanner::PutUtf8(uint32_t codePoint) {
    if (codePoint < 0x80) {
        mDecoded.push_back(char(codePoint));
    } else if (codePoint < 0x800) {
        mDecoded.push_back(char(0xC0 | codePoint >> 6));
        mDecoded.push_back(char(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        mDecoded.push_back(char(0xE0 | codePoint >> 12));
        mDecoded.push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
        mDecoded.push_back(char(0x80 | (codePoint & 0x3F)));
    } else {
        mDecoded.push_back(char(0xF0 | codePoint >> 18));
        mDecoded.push_back(char(0x80 | ((codePoint >> 12) & 0x3F)));
        mDecoded.push_back(char(0x80 | ((codePoint >> 6) & 0x3F)));
        mDecoded.push_back(char(0x80 | (codePoint & 0x3F)));
    }
}

// From the first backslash of a string that started at `start` to its
// closing quote, into mDecoded.
inline bool JSONScanner::DecodeEscapes(const char* start) {
    mDecoded.assign(start, mpAt);
    for (;;) {
        const char c = *mpAt;
        if (IsPlain(static_cast<unsigned char>(c))) {
            mDecoded.push_back(c);
            ++mpAt;
            continue;
        }
        if (c == '"')
            return true;
        if (c != '\\')
            return false;
        const char escaped = mpAt[1];
        mpAt += 2;
        switch (escaped) {
        case '"': mDecoded.push_back('"'); break;
        case '\\': mDecoded.push_back('\\'); break;
        case '/': mDecoded.push_back('/'); break;
        case 'b': mDecoded.push_back('\b'); break;
        case 'f': mDecoded.push_back('\f'); break;
        case 'n': mDecoded.push_back('\n'); break;
        case 'r': mDecoded.push_back('\r'); break;
        case 't': mDecoded.push_back('\t'); break;
        case 'u': {
            uint32_t codePoint = 0;
            if (!ReadHex(codePoint) || (codePoint >= 0xDC00 && codePoint <= 0xDFFF))
                return false;
            if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                // Only a high surrogate with a low one after it.
                uint32_t low = 0;
                if (mpAt[0] != '\\' || mpAt[1] != 'u')
                    return false;
                mpAt += 2;
                if (!ReadHex(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            }
            PutUtf8(codePoint);
            break;
        }
        default:
            return false;
        }
    }
}

inline void JSONScanner::SkipPlain() {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (;;) {
        uint64_t word;
        memcpy(&word, mpAt, 8);
        // A high bit for each quote, backslash and control byte; bits above
        // the first may be false, so only the first counts.
        const uint64_t quote = word ^ (kOnes * '"');
        const uint64_t backslash = word ^ (kOnes * '\\');
        const uint64_t special = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                 ((word - kOnes * 0x20) & ~word);
        if (const uint64_t found = special & kHigh) {
            mpAt += __builtin_ctzll(found) >> 3;
            return;
        }
        mpAt += 8;
    }
}

inline bool JSONScanner::ReadString(const char*& text, size_t& length, bool& inDocument) {
    const char* const start = ++mpAt;
    SkipPlain();
    if (*mpAt == '"') {
        text = start;
        length = size_t(mpAt - start);
        inDocument = true;
        ++mpAt;
        return true;
    }
    if (*mpAt != '\\' || !DecodeEscapes(start))
        return false;
    ++mpAt;
    text = mDecoded.data();
    length = mDecoded.size();
    inDocument = false;
    return true;
}

template <class Handler>
JSONScanner::Result JSONScanner::Run(Handler& handler) {
    const char* text = nullptr;
    size_t length = 0;
    bool inDocument = false;
    SkipSpace();
value:
    switch (*mpAt) {
    case '{':
        ++mpAt;
        if (!handler.StartMap())
            return Result::Stopped;
        SkipSpace();
        if (*mpAt == '}') {
            ++mpAt;
            if (!handler.EndMap())
                return Result::Stopped;
            goto after;
        }
        mStack.push_back(eInObject);
        goto key;
    case '[':
        ++mpAt;
        if (!handler.StartArray())
            return Result::Stopped;
        SkipSpace();
        if (*mpAt == ']') {
            ++mpAt;
            if (!handler.EndArray())
                return Result::Stopped;
            goto after;
        }
        mStack.push_back(eInArray);
        goto value;
    case '"':
        if (!ReadString(text, length, inDocument))
            return Result::GaveUp;
        if (!handler.Text(text, length, inDocument))
            return Result::Stopped;
        goto after;
    case 't':
    case 'f':
    case 'n': {
        const char* const literal = *mpAt == 't' ? "true" : *mpAt == 'f' ? "false" : "null";
        const size_t size = strlen(literal);
        if (size_t(mpEnd - mpAt) < size || memcmp(mpAt, literal, size) != 0)
            return Result::GaveUp;
        mpAt += size;
        if (!(*literal == 'n' ? handler.Null() : handler.Boolean(*literal == 't')))
            return Result::Stopped;
        goto after;
    }
    default: {
        const char* const start = mpAt;
        if (*mpAt == '-')
            ++mpAt;
        const char* const digits = mpAt;
        if (*mpAt == '0')
            ++mpAt;
        else if (IsDigit(*mpAt))
            while (IsDigit(*mpAt))
                ++mpAt;
        else
            return Result::GaveUp;
        const char* const integerEnd = mpAt;
        if (*mpAt == '.') {
            ++mpAt;
            if (!IsDigit(*mpAt))
                return Result::GaveUp;
            while (IsDigit(*mpAt))
                ++mpAt;
        }
        if (*mpAt == 'e' || *mpAt == 'E') {
            ++mpAt;
            if (*mpAt == '+' || *mpAt == '-')
                ++mpAt;
            if (!IsDigit(*mpAt))
                return Result::GaveUp;
            while (IsDigit(*mpAt))
                ++mpAt;
        }
        if (mpAt == integerEnd) {
            // 18 digits cannot overflow, so yajl's own overflow rules never come in.
            if (integerEnd - digits > 18)
                return Result::GaveUp;
            int64_t number = 0;
            for (const char* d = digits; d < integerEnd; ++d)
                number = number * 10 + (*d - '0');
            if (!handler.Integer(start == digits ? number : -number))
                return Result::Stopped;
        } else {
            // Correctly rounded, as strtod is; overflow and underflow are left to yajl.
            double number = 0.0;
            const std::from_chars_result read = std::from_chars(start, mpAt, number);
            if (read.ec != std::errc() || read.ptr != mpAt)
                return Result::GaveUp;
            if (!handler.Double(number))
                return Result::Stopped;
        }
        goto after;
    }
    }
key:
    if (*mpAt != '"' || !ReadString(text, length, inDocument))
        return Result::GaveUp;
    if (!handler.MapKey(text, length))
        return Result::Stopped;
    SkipSpace();
    if (*mpAt != ':')
        return Result::GaveUp;
    ++mpAt;
    SkipSpace();
    goto value;
after:
    SkipSpace();
    if (mStack.empty())
        return mpAt == mpEnd ? Result::Done : Result::GaveUp;
    if (*mpAt == ',') {
        ++mpAt;
        SkipSpace();
        if (mStack.back() == eInObject)
            goto key;
        goto value;
    }
    if (*mpAt == (mStack.back() == eInObject ? '}' : ']')) {
        ++mpAt;
        const bool object = mStack.back() == eInObject;
        mStack.pop_back();
        if (!(object ? handler.EndMap() : handler.EndArray()))
            return Result::Stopped;
        goto after;
    }
    return Result::GaveUp;
}
