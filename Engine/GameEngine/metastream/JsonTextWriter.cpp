/*
 * Turns a JSONTree into JSON text, and undoes its raw-byte encoding when text is read back.
 * WriteJsonDocument walks the tree from the root through DocumentWriter, which sends keys, values
 * and brackets to a JSONOutput. That buffer either grows to hold the whole text or, when it has a
 * target stream, is emptied into it whenever it runs full. Failures are kept as flags in the
 * output, so the append functions need not report them. After the last write, Finish must be
 * called to hand the remaining bytes to the target.
 */
#include "GameEngine/metastream/JsonTextWriter.h"

#include "GameEngine/core/Base64.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/metastream/JsonArena.h"
#include "GameEngine/metastream/JsonTree.h"
#include "GameEngine/resources/DataStream.h"

#include <array>
#include <charconv>
#include <cmath>

JSONOutput::~JSONOutput() {
    JSONBlockFree(mpData);
}

namespace {

// A first block may be one a document before gave back.
void* Resize(void* block, size_t size) {
    return block ? EngineHeap::Realloc(block, uint32_t(size)) : JSONBlockAlloc(size);
}

} // namespace

// Makes room for `count` more bytes and returns where they go, or null with mbFailed set. The
// limit test subtracts instead of adding, so a huge `count` cannot wrap round and pass.
char* JSONOutput::Grow(size_t count) {
    if (count > kLimit - GetSize()) {
        mbTooLarge = mbFailed = true;
        return nullptr;
    }
    if (mpTarget) {
        // Passing the pending bytes on empties the buffer, so its start can be used again and a
        // new block is needed only when `count` alone exceeds the capacity.
        PassOn();
        if (mCapacity >= count)
            return mpData;
    }
    // With a target the buffer is empty by now and need only hold `count`. Without one it doubles,
    // so that many small appends do not each move the text.
    size_t capacity = mpTarget ? std::max(count, kTargetChunk) : std::max({mCapacity * 2, mSize + count, kInitialCapacity});
    capacity = std::min(capacity, kLimit);
    void* const block = Resize(mpData, capacity);
    if (!block) {
        mbFailed = true;
        return nullptr;
    }
    // mpData changes only once there is a new block; after a failure it still holds the old
    // pointer for the destructor.
    mpData = static_cast<char*>(block);
    mCapacity = capacity;
    return mpData + mSize;
}

// Writes the pending bytes to the target at the offset where the last ones ended. A short write
// counts as a failure. After a failure nothing more is written, but the bytes are still counted
// and the buffer emptied, so the writer can run on to its end.
void JSONOutput::PassOn() {
    if (mSize == 0)
        return;
    DataStreamOp op;
    op.mpBuffer = mpData;
    op.mSize = uint32_t(mSize);
    op.mOffset = mPassedOn;
    if (!mbTargetFailed && (!mpTarget->Write(op) || op.mCompleted != op.mSize))
        mbTargetFailed = true;
    mPassedOn += mSize;
    mSize = 0;
}

// Reports only on the target. Running out of memory or over the limit shows in mbFailed instead,
// and then the remaining bytes are not handed over.
bool JSONOutput::Finish() {
    if (mpTarget && !mbFailed)
        PassOn();
    return !mbTargetFailed;
}

// Only a hint: when the block cannot be had, no flag is set and the buffer stays as it was,
// leaving Grow to try again when the space is really needed.
void JSONOutput::Prepare(size_t count) {
    if (mbFailed || count <= mCapacity || count > kLimit)
        return;
    if (void* const block = Resize(mpData, count)) {
        mpData = static_cast<char*>(block);
        mCapacity = count;
    }
}

namespace {

// Characters a JSON string escapes, as yajl's generator does: quote,
// backslash and every control character; '/' is left alone.
constexpr std::array<bool, 256> MakeEscapeTable() {
    std::array<bool, 256> table = {};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
}

constexpr std::array<bool, 256> kEscaped = MakeEscapeTable();

// Bytes that are not valid UTF-8 are written as the code points U+10FF80 to
// U+10FFFF (byte 0x80 + n as U+10FF80 + n), which reading turns back into the
// bytes. Text that holds those code points itself has their bytes written
// the same way, so every string reads back to the bytes written.
constexpr uint32_t kRawByteFirst = 0x10FF80;

// The length of the well-formed UTF-8 sequence at `text` (at most `left`
// bytes), with its code point; 0 when it is not one.
uint32_t Utf8Sequence(const unsigned char* text, size_t left, uint32_t& codePoint) {
    const unsigned char lead = text[0];
    uint32_t count;
    // Only the second byte's range depends on the lead. The tighter bounds shut out overlong forms
    // (after E0 and F0), surrogates (after ED) and code points above U+10FFFF (after F4). Leads C0
    // and C1 could only begin overlong forms, so they are refused outright.
    unsigned char low = 0x80, high = 0xBF;   // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        codePoint = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        codePoint = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (left < count || text[1] < low || text[1] > high)
        return 0;
    for (uint32_t k = 1; k < count; ++k) {
        if ((text[k] & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
        codePoint = (codePoint << 6) | (text[k] & 0x3F);
    }
    return count;
}

constexpr char kHex[] = "0123456789ABCDEF";

void AppendRawByte(JSONOutput& out, unsigned char byte) {
    const char escape[12] = {'\\', 'u', 'D', 'B', 'F', 'F', '\\', 'u', 'D', 'F', kHex[byte >> 4], kHex[byte & 15]};
    out.Append(escape, sizeof(escape));
}

void AppendJsonString(JSONOutput& out, const char* text, size_t length) {
    out.Put('"');
    // `start` marks the first byte not yet appended. Bytes that need no change just lengthen the
    // run, which is copied in one piece before the next escape or at the end.
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            uint32_t codePoint = 0;
            const auto* const at = reinterpret_cast<const unsigned char*>(text + i);
            const uint32_t count = Utf8Sequence(at, length - i, codePoint);
            if (count && codePoint < kRawByteFirst) {
                // The loop's own ++i steps over the last byte of the sequence.
                i += count - 1;
                continue;
            }
            out.Append(text + start, i - start);
            // A `count` of 0 means one invalid byte. Otherwise this is a four-byte sequence from
            // the reserved range, and each of its bytes is escaped: F4 8F BE 80 gives four
            // escapes, not one.
            for (uint32_t k = 0; k < std::max(count, 1u); ++k)
                AppendRawByte(out, at[k]);
            i += std::max(count, 1u) - 1;
            start = i + 1;
            continue;
        }
        if (!kEscaped[c])
            continue;
        out.Append(text + start, i - start);
        start = i + 1;
        switch (c) {
        case '"': out.Append("\\\"", 2); break;
        case '\\': out.Append("\\\\", 2); break;
        case '\b': out.Append("\\b", 2); break;
        case '\f': out.Append("\\f", 2); break;
        case '\n': out.Append("\\n", 2); break;
        case '\r': out.Append("\\r", 2); break;
        case '\t': out.Append("\\t", 2); break;
        default: {
            const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.Append(escape, 6);
            break;
        }
        }
    }
    out.Append(text + start, length - start);
    out.Put('"');
}

// Decimal digits two at a time from a table, the low pairs first, straight
// into the text once their count is known.
void AppendInteger(JSONOutput& out, int64_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* const text = out.Reserve(24);
    if (!text)
        return;
    // Negating as unsigned also works for the lowest int64_t, whose positive value does not fit
    // the signed type.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    size_t length = value < 0 ? 1 : 0;
    // Written without asking for the sign: for a value that is not negative, `length` starts at 0
    // and the first digit overwrites it.
    text[0] = '-';
    for (uint64_t rest = magnitude; ; rest /= 10) {
        ++length;
        if (rest < 10)
            break;
    }
    // For -1234 `length` is 5: 34 goes to positions 3 and 4, then the remaining 12 to positions 1
    // and 2, after the sign.
    char* last = text + length;
    while (magnitude >= 100) {
        const uint64_t pair = magnitude % 100;
        magnitude /= 100;
        last -= 2;
        memcpy(last, kPairs + 2 * pair, 2);
    }
    if (magnitude >= 10)
        memcpy(last - 2, kPairs + 2 * magnitude, 2);
    else
        last[-1] = char('0' + magnitude);
    out.Commit(length);
}

// A value from 1e-4 to below 1e6 whose six significant digits are exact
// (most values games store): written from those digits in fixed notation, as
// "%g" writes it. False, with nothing written, for any other value.
bool AppendShortDecimal(JSONOutput& out, double value) {
    const double magnitude = std::fabs(value);
    // Put as a negated test so that NaN is refused too. Zero also fails it and is left to the
    // general path.
    if (!(magnitude >= 1e-4 && magnitude < 1e6))
        return false;
    static constexpr double kPowers[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
    static constexpr double kScales[] = {1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1e0};
    int at = 9;
    while (at > 0 && magnitude < kPowers[at])
        --at;
    // Six digits when the exponent was found right; the product's rounding
    // is far below one unit, so an integer here is the value's rounding too.
    const double scaled = magnitude * kScales[at];
    // The range test refuses a product that rounding pushed out of six digits. The float 0.1
    // widened to double gives about 100000.0015, not an integer, so it goes to the general path.
    if (!(scaled >= 1e5 && scaled < 1e6) || scaled != std::floor(scaled))
        return false;
    char digits[6];
    for (uint32_t n = uint32_t(scaled), i = 6; i-- > 0; n /= 10)
        digits[i] = char('0' + n % 10);
    // For 0.0125 `at` is 2, the digits are 125000 and the exponent is -2. No digits stand before
    // the point, one zero follows it, and the trimmed 125 completes 0.0125.
    const int exponent = at - 4;
    const int whole = exponent >= 0 ? exponent + 1 : 0;   // digits before the point
    int last = 6;
    // Stopping at `whole` keeps zeros that count: 1500 has digits 150000 and `whole` 4, so it ends
    // as 1500 with no point.
    while (last > whole && digits[last - 1] == '0')
        --last;
    char* const text = out.Reserve(16);
    // True although nothing was written, because false would send AppendNumber on to its general
    // path after the output has already failed.
    if (!text)
        return true;
    size_t length = 0;
    if (value < 0)
        text[length++] = '-';
    if (whole) {
        memcpy(text + length, digits, size_t(whole));
        length += size_t(whole);
    } else {
        text[length++] = '0';
    }
    if (last > whole) {
        text[length++] = '.';
        for (int zero = exponent + 1; zero < 0; ++zero)
            text[length++] = '0';
        memcpy(text + length, digits + whole, size_t(last - whole));
        length += size_t(last - whole);
    }
    out.Commit(length);
    return true;
}

// Six significant digits in general notation, as "%g" gives them (without
// the locale's say in the decimal point).
void AppendNumber(JSONOutput& out, double value) {
    // JSON has no numbers for these, so they are written as strings.
    if (std::isnan(value) || std::isinf(value)) {
        out.Put('"');
        out.Append(std::isnan(value) ? kNaNText : value > 0 ? kInfinityText : kNegativeInfinityText);
        out.Put('"');
        return;
    }
    if (AppendShortDecimal(out, value))
        return;
    // Six digits with sign, point and exponent, as in -1.23456e-308, fit well within 32
    // characters, so the conversion's error code is not looked at.
    if (char* const at = out.Reserve(32))
        out.Commit(size_t(std::to_chars(at, at + 32, value, std::chars_format::general, 6).ptr - at));
}

void AppendBase64(JSONOutput& out, const void* bytes, size_t count) {
    const uint64_t length = Base64EncodedLength(count);
    out.Put('"');
    if (char* const at = out.Reserve(size_t(length))) {
        Base64EncodeTo(bytes, count, at);
        out.Commit(size_t(length));
    }
    out.Put('"');
}

void WriteValue(JSONOutput& out, const JSONValue& value) {
    switch (value.mType) {
    case JSONValueType::Bool:
        out.Append(value.mData.mBool ? "true" : "false");
        break;
    case JSONValueType::Int8:
    case JSONValueType::UInt8:
    case JSONValueType::Int16:
    case JSONValueType::UInt16:
    case JSONValueType::Int32:
    case JSONValueType::Integer:
        AppendInteger(out, value.mData.mInt);
        break;
    case JSONValueType::UInt32:
        // Stored as the signed number of the same bits.
        AppendInteger(out, int32_t(uint32_t(value.mData.mInt)));
        break;
    case JSONValueType::Int64:
    case JSONValueType::UInt64: {
        uint8_t bytes[8];
        // Highest byte first, whatever the machine's byte order: the value 1 gives seven zero
        // bytes and a 1, in Base64 "AAAAAAAAAAE=".
        for (int i = 0; i < 8; ++i)
            bytes[i] = uint8_t(value.mData.mBits >> (56 - 8 * i));
        AppendBase64(out, bytes, 8);
        break;
    }
    case JSONValueType::Float:
        AppendNumber(out, double(value.mData.mFloat));
        break;
    case JSONValueType::Double:
        AppendNumber(out, value.mData.mDouble);
        break;
    case JSONValueType::Text:
        AppendJsonString(out, value.Bytes(), value.mByteCount);
        break;
    case JSONValueType::Bytes:
        AppendBase64(out, value.Bytes(), value.mByteCount);
        break;
    }
}

constexpr char kStreamDataOpen[] = "\"Stream Data\":[";

struct DocumentWriter {
    // The text of recently written keys: a document repeats a few member
    // names many times.
    struct CachedKey {
        uint64_t mCrc = 0;
        KeyText mText = {};
    };
    static constexpr uint32_t kKeyCacheSize = 64;

    JSONOutput& mOut;
    const JSONTree& mTree;
    bool mbVersioned;
    uint64_t mDroppedValues = 0;
    std::array<CachedKey, kKeyCacheSize> mKeys = {};

    void AppendKey(uint64_t crc) {
        // Each key has one possible slot, and a newcomer replaces what is there: 5 and 69 both
        // land in slot 5. The shift lets the upper bits take part in the choice.
        CachedKey& cached = mKeys[(crc ^ (crc >> 29)) % kKeyCacheSize];
        // A length of 0 marks a slot never filled; without that test a key of 0 would match the
        // initial mCrc and be written empty.
        if (cached.mText.mLength == 0 || cached.mCrc != crc) {
            cached.mCrc = crc;
            cached.mText = KeyOf(crc);
        }
        // Digits need no escapes.
        if (char* const at = mOut.Reserve(cached.mText.mLength + 3)) {
            at[0] = '"';
            memcpy(at + 1, cached.mText.mText, cached.mText.mLength);
            at[cached.mText.mLength + 1] = '"';
            at[cached.mText.mLength + 2] = ':';
            mOut.Commit(cached.mText.mLength + 3);
        }
    }

    // Writes one node and, by recursion, all below it, going as deep as the tree does. Array
    // elements have no names in JSON, so a key is left out when the parent is an array.
    void WriteNode(uint32_t number, bool parentIsArray) {
        const JSONNode& node = mTree.Node(number);
        const bool hasKey = node.HasKey();
        if (hasKey && !parentIsArray)
            AppendKey(node.mKey);
        // A keyed node with one value and no children becomes the bare value. A node without a key
        // keeps its brackets even then, as does the root when it has none.
        if (node.HasOneValue() && !node.HasChildren() && hasKey) {
            mTree.VisitValues(number, [this](const JSONValue& value) { return WriteValue(mOut, value), true; });
            return;
        }
        mOut.Put(node.mbArray ? '[' : '{');
        bool separate = false;
        if (node.HasValues() && mbVersioned) {
            // An array cannot hold a named member, so its own values go into an object placed as
            // the first element: [{"Stream Data":[1,2]},...]. In an object they are simply the
            // first member.
            if (node.mbArray)
                mOut.Put('{');
            mOut.Append(kStreamDataOpen, sizeof(kStreamDataOpen) - 1);
            bool first = true;
            mTree.VisitValues(number, [this, &first](const JSONValue& value) {
                if (!first)
                    mOut.Put(',');
                first = false;
                WriteValue(mOut, value);
                return true;
            });
            mOut.Put(']');
            if (node.mbArray)
                mOut.Put('}');
            separate = true;
        } else {
            // Without versioning a node's own values have no place in the text; they are left out
            // and only counted, while its children are still written.
            mDroppedValues += mTree.CountValues(number);
        }
        // Number 0 ends the list of children. The loop also ends once the output has failed, as
        // the rest of the text could not be kept.
        for (uint32_t child = node.FirstChild(); child && !mOut.Failed(); child = mTree.Node(child).mNextSibling) {
            if (separate)
                mOut.Put(',');
            separate = true;
            // Most nodes are a member or an element holding one value.
            const JSONNode& childNode = mTree.Node(child);
            // A shortcut past the recursive call; it must write the same text as the early return
            // at the top of WriteNode.
            if (childNode.mbOnlyValue && childNode.HasKey()) {
                if (!node.mbArray)
                    AppendKey(childNode.mKey);
                WriteValue(mOut, childNode.mContent.mOnlyValue);
                continue;
            }
            WriteNode(child, node.mbArray);
        }
        mOut.Put(node.mbArray ? ']' : '}');
    }
};

} // namespace

// Returns how many values were left out, not whether writing succeeded; that has to be asked of
// `out`.
uint64_t WriteJsonDocument(JSONOutput& out, const JSONTree& tree, bool versioned) {
    DocumentWriter writer{out, tree, versioned};
    writer.WriteNode(JSONTree::kRoot, false);
    return writer.mDroppedValues;
}

// Works in place on text whose escapes are already decoded to UTF-8, and returns the new length.
// Four bytes shrink to one, so `to` never passes `i` and no unread byte is overwritten.
size_t RestoreRawBytes(char* text, size_t length) {
    size_t to = 0;
    for (size_t i = 0; i < length;) {
        const auto* const at = reinterpret_cast<const unsigned char*>(text + i);
        // Third byte BE or BF after F4 8F covers exactly U+10FF80 to U+10FFFF. The length is
        // tested first, so a cut-off sequence is copied as it is and nothing past the end is read.
        if (at[0] == 0xF4 && length - i >= 4 && at[1] == 0x8F && (at[2] == 0xBE || at[2] == 0xBF) &&
            (at[3] & 0xC0) == 0x80) {
            // BE or BF gives bit 6 and the last byte the low six bits: F4 8F BF A9 becomes 0x80 +
            // 0x40 + 0x29 = 0xE9.
            text[to++] = char(0x80 + ((at[2] & 1) << 6) + (at[3] & 0x3F));
            i += 4;
        } else {
            text[to++] = text[i++];
        }
    }
    return to;
}
