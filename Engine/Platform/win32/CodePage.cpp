/*
 * Converts text one code point at a time: Convert checks the arguments, then a decoder reads a
 * code point and an encoder puts it into a Sink, which writes units or only counts them. The two
 * public calls differ just in the decoder and encoder they pass, and ignore their flags. Decoders
 * turn broken input into a replacement, so the loop stops early only when the output is full.
 */
#include "Platform/win32/CodePage.h"

#include <cstddef>

namespace Win32 {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The code point at text[at], moving `at` past it; a broken sequence gives
// the replacement and moves one byte.
uint32_t DecodeUtf8(const char* text, size_t length, size_t& at) {
    const uint8_t lead = uint8_t(text[at]);
    // The lead byte's high bits give the sequence's size; 0 marks a byte that cannot start one. E2
    // 82 AC has size 3 and builds 0x2, 0x82, then 0x20AC.
    const uint32_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    uint32_t code = size == 1 ? lead : size == 2 ? lead & 0x1F : size == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = size != 0 && at + size <= length;
    for (uint32_t i = 1; valid && i < size; ++i) {
        const uint8_t next = uint8_t(text[at + i]);
        valid = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses longer forms than needed (C0 80 gives 0, below 0x80), surrogates and values past
    // U+10FFFF. Testing `valid` first keeps size 0 from counting as a match.
    valid = valid && code >= kSmallest[size] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    // In E2 82 41 the first two bytes each give a replacement and 41 is still read as 'A'.
    at += valid ? size : 1;
    return valid ? code : kReplacement;
}

uint32_t DecodeUtf16(const char16_t* text, size_t length, size_t& at) {
    const uint32_t unit = text[at++];
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    // The unit after an unpaired high surrogate is not consumed, so it is decoded by itself next.
    if (unit >= 0xDC00 || at >= length || text[at] < 0xDC00 || text[at] > 0xDFFF)
        return kReplacement;
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (text[at++] - 0xDC00);
}

// Counts units, and writes them while they fit. False once they do not.
template <class Unit>
struct Sink {
    Unit* out;
    size_t capacity;   // 0: count only
    size_t count = 0;
    bool Put(uint32_t unit) {
        if (capacity) {
            if (count >= capacity)
                return false;
            out[count] = Unit(unit);
        }
        ++count;
        return true;
    }
};

bool PutUtf16(Sink<char16_t>& sink, uint32_t code) {
    if (code < 0x10000)
        return sink.Put(code);
    code -= 0x10000;
    return sink.Put(0xD800 | (code >> 10)) && sink.Put(0xDC00 | (code & 0x3FF));
}

bool PutUtf8(Sink<char>& sink, uint32_t code) {
    if (code < 0x80)
        return sink.Put(code);
    if (code < 0x800)
        return sink.Put(0xC0 | (code >> 6)) && sink.Put(0x80 | (code & 0x3F));
    if (code < 0x10000)
        return sink.Put(0xE0 | (code >> 12)) && sink.Put(0x80 | ((code >> 6) & 0x3F)) && sink.Put(0x80 | (code & 0x3F));
    return sink.Put(0xF0 | (code >> 18)) && sink.Put(0x80 | ((code >> 12) & 0x3F)) &&
           sink.Put(0x80 | ((code >> 6) & 0x3F)) && sink.Put(0x80 | (code & 0x3F));
}

template <class In>
size_t TextLength(const In* text, int length) {
    // Length 0 converts nothing, so the result is 0, the same as for a failure.
    if (length >= 0)
        return size_t(length);
    size_t n = 0;
    while (text[n])
        ++n;
    return n + 1;   // the NUL is converted too
}

template <class In, class Out, class Decode, class Encode>
int Convert(uint32_t codePage, const In* text, int length, Out* out, int outCount, Decode decode, Encode encode) {
    if (codePage != CP_UTF8 || !text || length < -1 || outCount < 0 || (outCount > 0 && !out))
        return 0;
    const size_t size = TextLength(text, length);
    Sink<Out> sink{out, size_t(outCount)};
    for (size_t at = 0; at < size;) {
        if (!encode(sink, decode(text, size, at)))
            return 0;
    }
    // A count that an int cannot hold is reported as a failure.
    return sink.count <= size_t(INT32_MAX) ? int(sink.count) : 0;
}

} // namespace

int MultiByteToWideChar(uint32_t codePage, uint32_t, const char* text, int length, char16_t* out, int outCount) {
    return Convert(codePage, text, length, out, outCount, DecodeUtf8, PutUtf16);
}

int WideCharToMultiByte(uint32_t codePage, uint32_t, const char16_t* text, int length, char* out, int outCount) {
    return Convert(codePage, text, length, out, outCount, DecodeUtf16, PutUtf8);
}

} // namespace Win32
