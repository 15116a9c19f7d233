#include "GameEngine/metastream/MetaStreamJSON.h"

#include "GameEngine/core/Base64.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/JsonParser.h"
#include "GameEngine/resources/DataStreamBuffer.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// What a value entry holds. Text is a String (written, or parsed from a JSON
// string); Bytes are raw bytes written; Integer is a parsed JSON integer.
enum class JSONValueType : uint8_t {
    Bool, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double, Text, Bytes, Integer,
};

// One value; text and raw bytes follow the record in the same block.
struct JSONValue {
    JSONValue* mpPrev;
    JSONValue* mpNext;
    int64_t mIndex;
    uint32_t mByteCount;
    JSONValueType mType;
    union {
        bool mBool;
        int64_t mInt;      // every integer type, parsed integers too
        uint64_t mBits;    // int64 and uint64
        float mFloat;
        double mDouble;
    } mData;

    char* Bytes() { return reinterpret_cast<char*>(this + 1); }
    const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
};

namespace {

// The decimal text of a key, terminated: a Symbol's CRC is at most 20 digits.
struct KeyText {
    char mText[24];
    uint32_t mLength;
};

KeyText KeyOf(Symbol symbol) {
    KeyText key;
    char* const end = std::to_chars(key.mText, key.mText + sizeof(key.mText) - 1, symbol.GetCRC()).ptr;
    *end = '\0';
    key.mLength = uint32_t(end - key.mText);
    return key;
}

Symbol ElementSymbol(uint32_t number) {
    char digits[16];
    *std::to_chars(digits, digits + sizeof(digits) - 1, number).ptr = '\0';
    return Symbol(digits);
}

// The key of the n-th element (from 1) of an array or of anonymous objects:
// the CRC text of the number's decimal text.
KeyText ElementName(uint32_t number) {
    constexpr uint32_t kCached = 256;
    static const std::array<KeyText, kCached + 1> cache = [] {
        std::array<KeyText, kCached + 1> names = {};
        for (uint32_t i = 1; i <= kCached; ++i)
            names[i] = KeyOf(ElementSymbol(i));
        return names;
    }();
    return number <= kCached ? cache[number] : KeyOf(ElementSymbol(number));
}

// JSON numbers may be anything a double holds; integers are truncated toward
// zero and saturate at the ends of the 64-bit range (NaN gives 0). Values
// from 2^63 up keep the bits of their unsigned form.
int64_t DoubleToInt64Bits(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 18446744073709551616.0)
        return int64_t(UINT64_MAX);
    if (value >= 9223372036854775808.0)
        return int64_t(uint64_t(value));
    if (value < -9223372036854775808.0)
        return INT64_MIN;
    return int64_t(value);
}

// Floats and doubles that JSON numbers cannot express are stored as strings.
constexpr const char* kNaNText = "NaN";
constexpr const char* kInfinityText = "Infinity";
constexpr const char* kNegativeInfinityText = "-Infinity";

bool TextIs(const JSONValue& value, const char* text) {
    const size_t length = strlen(text);
    return value.mByteCount == length && memcmp(value.Bytes(), text, length) == 0;
}

template <class T>
bool ToInteger(const JSONValue& value, T& out) {
    switch (value.mType) {
    case JSONValueType::Bool:
        out = T(value.mData.mBool ? 1 : 0);
        return true;
    case JSONValueType::Integer:
        out = static_cast<T>(value.mData.mInt);
        return true;
    case JSONValueType::Double:
        out = static_cast<T>(DoubleToInt64Bits(value.mData.mDouble));
        return true;
    default:
        return false;
    }
}

template <class T>
bool ToFloating(const JSONValue& value, T& out) {
    switch (value.mType) {
    case JSONValueType::Bool:
        out = T(value.mData.mBool ? 1 : 0);
        return true;
    case JSONValueType::Integer:
        out = T(value.mData.mInt);
        return true;
    case JSONValueType::Double:
        out = T(value.mData.mDouble);
        return true;
    case JSONValueType::Text:
        if (TextIs(value, kNaNText))
            out = std::numeric_limits<T>::quiet_NaN();
        else if (TextIs(value, kInfinityText))
            out = std::numeric_limits<T>::infinity();
        else if (TextIs(value, kNegativeInfinityText))
            out = -std::numeric_limits<T>::infinity();
        else
            return false;
        return true;
    default:
        return false;
    }
}

bool ToBool(const JSONValue& value, bool& out) {
    switch (value.mType) {
    case JSONValueType::Bool:
        out = value.mData.mBool;
        return true;
    case JSONValueType::Integer:
        out = value.mData.mInt != 0;
        return true;
    case JSONValueType::Double:
        out = value.mData.mDouble != 0.0;
        return true;
    default:
        return false;
    }
}

// The 8 bytes of a 64-bit value, most significant first, from the Base64 text
// of at least 8 bytes (only its first 8 are taken). Plain JSON numbers are
// taken as they are. False for anything else.
bool To64Bits(const JSONValue& value, uint64_t& out) {
    if (value.mType != JSONValueType::Text) {
        int64_t number = 0;
        if (!ToInteger(value, number))
            return false;
        out = uint64_t(number);
        return true;
    }
    // The first 12 characters hold the first 8 or 9 bytes.
    constexpr size_t kPrefix = 12;
    if (value.mByteCount < kPrefix)
        return false;
    uint8_t bytes[9];
    size_t count = 0;
    if (!Base64DecodedLength(value.Bytes(), kPrefix, &count) || count < 8 ||
        (value.mByteCount > kPrefix && count != 9) || !Base64DecodeTo(value.Bytes(), kPrefix, bytes))
        return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | bytes[i];
    out = bits;
    return true;
}

} // namespace

// ---- Tree -----------------------------------------------------------------------

// A member object, an array, an element or a leaf holding one value. The key
// text follows the record in the same block.
struct JSONNode {
    JSONNode* mpParent;
    JSONNode* mpFirstChild;
    JSONNode* mpLastChild;
    JSONNode* mpNextSibling;
    JSONValue* mpFirstValue;
    JSONValue* mpLastValue;
    uint32_t mChildCount;
    uint32_t mValueCount;
    int32_t mIndex;
    int32_t mNesting;           // open BeginObjectSymbol calls on this node
    uint32_t mElementCounter;   // anonymous objects opened in it
    uint32_t mKeyLength;
    bool mbHasContent;
    bool mbBinaryValues;        // values of a "Stream Data" array go here
    bool mbMissing;             // not in the document: reads inside change nothing
    bool mbArray;
    bool mbInsertAtTail;

    const char* Key() const { return reinterpret_cast<const char*>(this + 1); }
    bool KeyIs(const char* key, uint32_t length) const {
        return mKeyLength == length && memcmp(Key(), key, length) == 0;
    }
    bool KeyIs(const KeyText& key) const { return KeyIs(key.mText, key.mLength); }
};

namespace {

void InitNode(JSONNode& node) {
    memset(&node, 0, sizeof(node));
    node.mbInsertAtTail = true;
}

// Blocks of one stream's tree, cut from large engine-heap chunks. A chunk
// goes back to the heap as soon as every block cut from it is freed, so a
// document's memory falls as its nodes are consumed; releasing the whole tree
// releases the chunks without visiting the blocks.
class BlockArena {
public:
    static constexpr uint32_t kChunkSize = 0x10000;

    BlockArena() = default;
    ~BlockArena() { ReleaseAll(); }
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

    // Aligned to 8; null when the heap has no room.
    void* Alloc(uint64_t size) {
        const uint64_t need = (size + kHeaderSize + 7) & ~uint64_t(7);
        if (!mpCurrent || mpCurrent->mCapacity - mpCurrent->mUsed < need) {
            // A block larger than a chunk gets a chunk of its own.
            Chunk* const chunk = NewChunk(std::max<uint64_t>(need, kChunkSize));
            if (!chunk)
                return nullptr;
            if (mpCurrent && mpCurrent->mLive == 0)
                ReleaseChunk(mpCurrent);
            mpCurrent = chunk;
        }
        Chunk* const chunk = mpCurrent;
        char* const at = chunk->Data() + chunk->mUsed;
        chunk->mUsed += uint32_t(need);
        ++chunk->mLive;
        *reinterpret_cast<Chunk**>(at) = chunk;
        return at + kHeaderSize;
    }

    void Free(void* block) {
        Chunk* const chunk = *reinterpret_cast<Chunk**>(static_cast<char*>(block) - kHeaderSize);
        if (--chunk->mLive != 0)
            return;
        if (chunk == mpCurrent)
            chunk->mUsed = 0;
        else
            ReleaseChunk(chunk);
    }

    void ReleaseAll() {
        while (mpChunks)
            ReleaseChunk(mpChunks);
        mpCurrent = nullptr;
    }

private:
    static constexpr uint64_t kHeaderSize = 8;

    struct Chunk {
        Chunk* mpPrev;
        Chunk* mpNext;
        uint32_t mCapacity;
        uint32_t mUsed;
        uint32_t mLive;
        uint32_t mPad;
        char* Data() { return reinterpret_cast<char*>(this + 1); }
    };
    static_assert(sizeof(Chunk) % 8 == 0);

    Chunk* NewChunk(uint64_t capacity) {
        if (capacity > UINT32_MAX - sizeof(Chunk) - 64)
            return nullptr;
        auto* const chunk = static_cast<Chunk*>(EngineHeap::Alloc(uint32_t(sizeof(Chunk) + capacity), 16));
        if (!chunk)
            return nullptr;
        *chunk = {nullptr, mpChunks, uint32_t(capacity), 0, 0, 0};
        if (mpChunks)
            mpChunks->mpPrev = chunk;
        mpChunks = chunk;
        return chunk;
    }

    void ReleaseChunk(Chunk* chunk) {
        (chunk->mpPrev ? chunk->mpPrev->mpNext : mpChunks) = chunk->mpNext;
        if (chunk->mpNext)
            chunk->mpNext->mpPrev = chunk->mpPrev;
        if (chunk == mpCurrent)
            mpCurrent = nullptr;
        EngineHeap::Free(chunk);
    }

    Chunk* mpChunks = nullptr;
    Chunk* mpCurrent = nullptr;
};

JSONNode* NewNode(BlockArena& arena, const char* key, uint32_t length) {
    auto* const node = static_cast<JSONNode*>(arena.Alloc(sizeof(JSONNode) + uint64_t(length)));
    if (!node)
        return nullptr;
    InitNode(*node);
    node->mKeyLength = length;
    if (length)
        memcpy(reinterpret_cast<char*>(node + 1), key, length);
    return node;
}

JSONNode* NewNode(BlockArena& arena, const KeyText& key) { return NewNode(arena, key.mText, key.mLength); }

JSONValue* NewValue(BlockArena& arena, JSONValueType type, uint64_t byteCount = 0) {
    if (byteCount > UINT32_MAX)
        return nullptr;
    auto* const value = static_cast<JSONValue*>(arena.Alloc(sizeof(JSONValue) + byteCount));
    if (!value)
        return nullptr;
    value->mpPrev = value->mpNext = nullptr;
    value->mIndex = 0;
    value->mByteCount = uint32_t(byteCount);
    value->mType = type;
    value->mData.mBits = 0;
    return value;
}

// A value taken out of the tree, freed when the holder goes.
struct ValueHolder {
    BlockArena& mArena;
    JSONValue* mpValue;
    ValueHolder(BlockArena& arena, JSONValue* value) : mArena(arena), mpValue(value) {}
    ~ValueHolder() {
        if (mpValue)
            mArena.Free(mpValue);
    }
    ValueHolder(const ValueHolder&) = delete;
    ValueHolder& operator=(const ValueHolder&) = delete;
};

void AppendChild(JSONNode* parent, JSONNode* child) {
    child->mpParent = parent;
    child->mpNextSibling = nullptr;
    if (parent->mpLastChild)
        parent->mpLastChild->mpNextSibling = child;
    else
        parent->mpFirstChild = child;
    parent->mpLastChild = child;
    ++parent->mChildCount;
}

void PrependChild(JSONNode* parent, JSONNode* child) {
    child->mpParent = parent;
    child->mpNextSibling = parent->mpFirstChild;
    parent->mpFirstChild = child;
    if (!parent->mpLastChild)
        parent->mpLastChild = child;
    ++parent->mChildCount;
}

void UnlinkChild(JSONNode* parent, JSONNode* child) {
    JSONNode* previous = nullptr;
    for (JSONNode* node = parent->mpFirstChild; node; previous = node, node = node->mpNextSibling) {
        if (node != child)
            continue;
        (previous ? previous->mpNextSibling : parent->mpFirstChild) = child->mpNextSibling;
        if (parent->mpLastChild == child)
            parent->mpLastChild = previous;
        --parent->mChildCount;
        child->mpNextSibling = nullptr;
        return;
    }
}

void AppendValue(JSONNode* node, JSONValue* value) {
    value->mpNext = nullptr;
    value->mpPrev = node->mpLastValue;
    if (node->mpLastValue)
        node->mpLastValue->mpNext = value;
    else
        node->mpFirstValue = value;
    node->mpLastValue = value;
    ++node->mValueCount;
}

void UnlinkValue(JSONNode* node, JSONValue* value) {
    (value->mpPrev ? value->mpPrev->mpNext : node->mpFirstValue) = value->mpNext;
    (value->mpNext ? value->mpNext->mpPrev : node->mpLastValue) = value->mpPrev;
    value->mpPrev = value->mpNext = nullptr;
    --node->mValueCount;
}

// Puts `replacement` where `value` is in the node's list.
void ReplaceValue(JSONNode* node, JSONValue* value, JSONValue* replacement) {
    replacement->mpPrev = value->mpPrev;
    replacement->mpNext = value->mpNext;
    (value->mpPrev ? value->mpPrev->mpNext : node->mpFirstValue) = replacement;
    (value->mpNext ? value->mpNext->mpPrev : node->mpLastValue) = replacement;
}

uint64_t FreeValues(BlockArena& arena, JSONNode* node) {
    const uint64_t count = node->mValueCount;
    for (JSONValue* value = node->mpFirstValue; value;) {
        JSONValue* const next = value->mpNext;
        arena.Free(value);
        value = next;
    }
    node->mpFirstValue = node->mpLastValue = nullptr;
    node->mValueCount = 0;
    return count;
}

// Frees the node's values and everything below it, without recursion;
// answers the number of values freed and adds the nodes freed that came from
// the document to `parsedNodes`.
uint64_t FreeContent(BlockArena& arena, JSONNode* top, uint64_t& parsedNodes) {
    uint64_t values = 0;
    JSONNode* node = top;
    for (;;) {
        if (node->mpFirstChild) {
            node = node->mpFirstChild;
            continue;
        }
        values += FreeValues(arena, node);
        if (node == top)
            break;
        JSONNode* const parent = node->mpParent;
        parent->mpFirstChild = node->mpNextSibling;
        parsedNodes += node->mbMissing ? 0 : 1;
        arena.Free(node);
        node = parent;
    }
    top->mpLastChild = nullptr;
    top->mChildCount = 0;
    return values;
}

uint64_t FreeSubtree(BlockArena& arena, JSONNode* node, uint64_t& parsedNodes) {
    const uint64_t values = FreeContent(arena, node, parsedNodes);
    parsedNodes += node->mbMissing ? 0 : 1;
    arena.Free(node);
    return values;
}

// Pre-order walk below and including `top`.
JSONNode* NextNode(JSONNode* node, const JSONNode* top) {
    if (node->mpFirstChild)
        return node->mpFirstChild;
    for (; node != top; node = node->mpParent) {
        if (node->mpNextSibling)
            return node->mpNextSibling;
    }
    return nullptr;
}

// ---- Text output ------------------------------------------------------------------

// The document's text in one engine-heap block that grows as needed.
class JSONOutput {
public:
    static constexpr size_t kInitialCapacity = 0x10000;
    static constexpr size_t kLimit = UINT32_MAX - 64;   // the largest engine-heap block

    JSONOutput() = default;
    ~JSONOutput() {
        if (mpData)
            EngineHeap::Free(mpData);
    }
    JSONOutput(const JSONOutput&) = delete;
    JSONOutput& operator=(const JSONOutput&) = delete;

    // Room for `count` more characters at End(); null once anything failed.
    char* Reserve(size_t count) {
        if (mbFailed)
            return nullptr;
        if (mCapacity - mSize >= count)
            return mpData + mSize;
        if (count > kLimit - mSize) {
            mbTooLarge = mbFailed = true;
            return nullptr;
        }
        size_t capacity = std::max({mCapacity * 2, mSize + count, kInitialCapacity});
        capacity = std::min(capacity, kLimit);
        void* const block = EngineHeap::Realloc(mpData, uint32_t(capacity));
        if (!block) {
            mbFailed = true;
            return nullptr;
        }
        mpData = static_cast<char*>(block);
        mCapacity = capacity;
        return mpData + mSize;
    }
    void Commit(size_t count) { mSize += count; }

    void Put(char c) {
        if (char* const at = Reserve(1)) {
            *at = c;
            ++mSize;
        }
    }
    void Append(const char* text, size_t length) {
        if (char* const at = Reserve(length)) {
            memcpy(at, text, length);
            mSize += length;
        }
    }
    void Append(const char* text) { Append(text, strlen(text)); }

    const char* GetData() const { return mpData; }
    size_t GetSize() const { return mSize; }
    bool Failed() const { return mbFailed; }
    bool TooLarge() const { return mbTooLarge; }

private:
    char* mpData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
    bool mbFailed = false;
    bool mbTooLarge = false;
};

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
        codePoint = (codePoint << 6) | (text[k] & 0x3F);
    }
    return count;
}

void AppendRawByte(JSONOutput& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escape[12] = {'\\', 'u', 'D', 'B', 'F', 'F', '\\', 'u', 'D', 'F', kHex[byte >> 4], kHex[byte & 15]};
    out.Append(escape, sizeof(escape));
}

// Turns the code points of raw bytes back into the bytes, in place; the new length.
size_t RestoreRawBytes(char* text, size_t length) {
    size_t to = 0;
    for (size_t i = 0; i < length;) {
        const auto* const at = reinterpret_cast<const unsigned char*>(text + i);
        if (at[0] == 0xF4 && length - i >= 4 && at[1] == 0x8F && (at[2] == 0xBE || at[2] == 0xBF) &&
            (at[3] & 0xC0) == 0x80) {
            text[to++] = char(0x80 + ((at[2] & 1) << 6) + (at[3] & 0x3F));
            i += 4;
        } else {
            text[to++] = text[i++];
        }
    }
    return to;
}

void AppendJsonString(JSONOutput& out, const char* text, size_t length) {
    out.Put('"');
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            uint32_t codePoint = 0;
            const auto* const at = reinterpret_cast<const unsigned char*>(text + i);
            const uint32_t count = Utf8Sequence(at, length - i, codePoint);
            if (count && codePoint < kRawByteFirst) {
                i += count - 1;
                continue;
            }
            out.Append(text + start, i - start);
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
            static constexpr char kHex[] = "0123456789ABCDEF";
            const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.Append(escape, 6);
            break;
        }
        }
    }
    out.Append(text + start, length - start);
    out.Put('"');
}

template <class T>
void AppendInteger(JSONOutput& out, T value) {
    if (char* const at = out.Reserve(24))
        out.Commit(size_t(std::to_chars(at, at + 24, value).ptr - at));
}

// Six significant digits in general notation, as "%g" gives them (without
// the locale's say in the decimal point).
void AppendNumber(JSONOutput& out, double value) {
    if (std::isnan(value) || std::isinf(value)) {
        out.Put('"');
        out.Append(std::isnan(value) ? kNaNText : value > 0 ? kInfinityText : kNegativeInfinityText);
        out.Put('"');
        return;
    }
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
    JSONOutput& mOut;
    bool mbVersioned;
    uint64_t mDroppedValues = 0;

    void WriteNode(const JSONNode& node, bool parentIsArray) {
        const bool hasKey = node.mKeyLength > 0;
        if (hasKey && !parentIsArray) {
            AppendJsonString(mOut, node.Key(), node.mKeyLength);
            mOut.Put(':');
        }
        if (node.mValueCount == 1 && !node.mChildCount && hasKey) {
            WriteValue(mOut, *node.mpFirstValue);
            return;
        }
        mOut.Put(node.mbArray ? '[' : '{');
        bool separate = false;
        if (node.mValueCount && mbVersioned) {
            if (node.mbArray)
                mOut.Put('{');
            mOut.Append(kStreamDataOpen, sizeof(kStreamDataOpen) - 1);
            for (const JSONValue* value = node.mpFirstValue; value; value = value->mpNext) {
                if (value != node.mpFirstValue)
                    mOut.Put(',');
                WriteValue(mOut, *value);
            }
            mOut.Put(']');
            if (node.mbArray)
                mOut.Put('}');
            separate = true;
        } else {
            mDroppedValues += node.mValueCount;
        }
        for (const JSONNode* child = node.mpFirstChild; child && !mOut.Failed(); child = child->mpNextSibling) {
            if (separate)
                mOut.Put(',');
            separate = true;
            WriteNode(*child, node.mbArray);
        }
        mOut.Put(node.mbArray ? ']' : '}');
    }
};

} // namespace

// ---- State ----------------------------------------------------------------------

struct MetaStream_JSON::State {
    MetaStream_JSON& mOwner;
    Symbol mStreamName;
    BlockArena mArena;           // every node and value below the root
    JSONNode mRoot;              // no key
    JSONNode* mpCurrent = &mRoot;
    int64_t mValueIndex = -1;    // writing: the highest index given to a value
    uint64_t mPosition = 0;
    uint64_t mRemainingValues = 0;   // reading: values not yet consumed
    uint64_t mRemainingNodes = 0;    // reading: objects, arrays and leaves of the document not yet consumed
    int32_t mConstructedVariant;
    int32_t mVariant;
    std::vector<MetaVersionInfo> mVersionTable;
    MetaVersionInfo mCurrentVersion = {};   // the answer of lookups in plain documents
    Ptr<DataStream> mpTarget;
    uint32_t mMessageCount = 0;

    State(MetaStream_JSON& owner, int32_t variant)
        : mOwner(owner), mConstructedVariant(variant), mVariant(variant) {
        InitNode(mRoot);
    }
    void Reset() {
        mArena.ReleaseAll();
        InitNode(mRoot);
        mpCurrent = &mRoot;
        mValueIndex = -1;
        mPosition = mRemainingValues = mRemainingNodes = 0;
        mVariant = mConstructedVariant;
        mVersionTable.clear();
        mpTarget = nullptr;
        mStreamName = Symbol();
        mMessageCount = 0;
    }

    // ---- Writing ----

    // The entry already made for `index` (after SetPos moved back), with its node.
    JSONValue* FindValue(int64_t index, JSONNode*& owner) {
        for (JSONNode* node = &mRoot; node; node = NextNode(node, &mRoot)) {
            for (JSONValue* value = node->mpFirstValue; value; value = value->mpNext) {
                if (value->mIndex == index) {
                    owner = node;
                    return value;
                }
            }
        }
        return nullptr;
    }

    // A new entry at the current position (replacing one made there before)
    // in the current node; the position moves on. Null when out of memory.
    JSONValue* PutValue(JSONValueType type, uint64_t byteCount = 0) {
        JSONValue* const value = NewValue(mArena, type, byteCount);
        if (!value) {
            mOwner.Failure("no memory for a value of %llu bytes", static_cast<unsigned long long>(byteCount));
            return nullptr;
        }
        const int64_t index = int64_t(mPosition);
        value->mIndex = index;
        JSONNode* owner = nullptr;
        JSONValue* const previous = index <= mValueIndex ? FindValue(index, owner) : nullptr;
        if (previous) {
            ReplaceValue(owner, previous, value);
            mArena.Free(previous);
        } else {
            AppendValue(mpCurrent, value);
        }
        mValueIndex = std::max(mValueIndex, index);
        ++mPosition;
        return value;
    }

    // ---- Reading ----

    // The current node's next value, taken out of the tree; the position moves
    // on. Null inside a member missing from the document, and when the node
    // has no value left (which is an error).
    JSONValue* TakeValue() {
        JSONNode* const node = mpCurrent;
        if (node->mbMissing)
            return nullptr;
        JSONValue* const value = node->mpFirstValue;
        if (!value) {
            ValueError(kMissingDataMessage);
            return nullptr;
        }
        UnlinkValue(node, value);
        --mRemainingValues;
        ++mPosition;
        return value;
    }

    void ValueError(const char* text) {
        mOwner.AddLimitedMessage(eMessage_Error, text);
        mOwner.mbError = true;
    }
};

// ---- Parsing ----------------------------------------------------------------------

namespace {

// Builds the tree from yajl's callbacks. Each start of a map or an array
// records what it did, so that its end undoes exactly that.
struct TreeBuilder {
    struct Frame {
        JSONNode* mpPrevious;
        bool mbBinary;
    };

    MetaStream_JSON::State& mState;
    std::vector<Frame> mFrames;
    std::string mPendingKey;
    bool mbKeyPending = false;
    int64_t mNextIndex = 0;
    String mError;

    explicit TreeBuilder(MetaStream_JSON::State& state) : mState(state) {}

    int Stop(const char* reason) {
        if (mError.empty())
            mError = reason;
        return 0;
    }

    // The child a new map, array or value of the current node goes into: an
    // element inside an array, else a member named by the pending key. Null
    // (no child) at the top level.
    bool MakeChild(JSONNode*& child) {
        JSONNode* const current = mState.mpCurrent;
        child = nullptr;
        if (current->mbArray) {
            child = NewNode(mState.mArena, ElementName(current->mChildCount + 1));
        } else if (mbKeyPending) {
            child = NewNode(mState.mArena, mPendingKey.data(), uint32_t(std::min<size_t>(mPendingKey.size(), UINT32_MAX)));
            mbKeyPending = false;
        } else if (current != &mState.mRoot || current->mChildCount || current->mbHasContent) {
            // A value with no key where keys are needed cannot come from a parser; stay safe.
            child = NewNode(mState.mArena, "", 0);
        } else {
            return true;
        }
        if (!child)
            return false;
        AppendChild(current, child);
        ++mState.mRemainingNodes;
        return true;
    }

    bool Open(bool binary) {
        if (mFrames.size() >= MetaStream_JSON::kMaxDepth)
            return Stop("the document nests deeper than the stream allows"), false;
        mFrames.push_back({mState.mpCurrent, binary});
        return true;
    }

    int StartMap() {
        JSONNode* const current = mState.mpCurrent;
        if (current->mbBinaryValues)
            return Stop("\"Stream Data\" holds a map");
        if (!Open(false))
            return 0;
        JSONNode* child = nullptr;
        if (!MakeChild(child))
            return Stop("no memory for the document");
        if (child)
            mState.mpCurrent = child;
        mState.mpCurrent->mbHasContent = true;
        return 1;
    }

    int StartArray() {
        JSONNode* const current = mState.mpCurrent;
        if (current->mbBinaryValues)
            return Stop("\"Stream Data\" holds an array");
        if (!current->mbArray && mbKeyPending && mPendingKey == MetaStream_JSON::kStreamDataKey) {
            if (!Open(true))
                return 0;
            mbKeyPending = false;
            current->mbBinaryValues = true;
            return 1;
        }
        if (!Open(false))
            return 0;
        JSONNode* child = nullptr;
        if (!MakeChild(child))
            return Stop("no memory for the document");
        if (child)
            mState.mpCurrent = child;
        mState.mpCurrent->mbArray = true;
        mState.mpCurrent->mbHasContent = true;
        return 1;
    }

    int End() {
        if (mFrames.empty())
            return Stop("unbalanced document");
        const Frame frame = mFrames.back();
        mFrames.pop_back();
        if (frame.mbBinary) {
            mState.mpCurrent->mbBinaryValues = false;
            mbKeyPending = false;
        }
        mState.mpCurrent = frame.mpPrevious;
        return 1;
    }

    int Value(JSONValue* value) {
        if (!value)
            return Stop("no memory for the document");
        value->mIndex = mNextIndex++;
        JSONNode* node = mState.mpCurrent;
        if (!node->mbBinaryValues) {
            JSONNode* leaf = nullptr;
            if (!MakeChild(leaf)) {
                mState.mArena.Free(value);
                return Stop("no memory for the document");
            }
            if (leaf)
                node = leaf;
        }
        AppendValue(node, value);
        ++mState.mRemainingValues;
        return 1;
    }

    static TreeBuilder& Of(void* context) { return *static_cast<TreeBuilder*>(context); }

    static int OnNull(void* context) {
        Of(context).mbKeyPending = false;
        return 1;
    }
    static int OnBoolean(void* context, int boolean) {
        JSONValue* const value = NewValue(Of(context).mState.mArena, JSONValueType::Bool);
        if (value)
            value->mData.mBool = boolean != 0;
        return Of(context).Value(value);
    }
    static int OnInteger(void* context, long long integer) {
        JSONValue* const value = NewValue(Of(context).mState.mArena, JSONValueType::Integer);
        if (value)
            value->mData.mInt = integer;
        return Of(context).Value(value);
    }
    static int OnDouble(void* context, double number) {
        JSONValue* const value = NewValue(Of(context).mState.mArena, JSONValueType::Double);
        if (value)
            value->mData.mDouble = number;
        return Of(context).Value(value);
    }
    static int OnString(void* context, const unsigned char* text, size_t length) {
        JSONValue* const value = NewValue(Of(context).mState.mArena, JSONValueType::Text, length);
        if (value && length) {
            memcpy(value->Bytes(), text, length);
            value->mByteCount = uint32_t(RestoreRawBytes(value->Bytes(), length));
        }
        return Of(context).Value(value);
    }
    static int OnMapKey(void* context, const unsigned char* text, size_t length) {
        TreeBuilder& builder = Of(context);
        builder.mPendingKey.assign(reinterpret_cast<const char*>(text), length);
        builder.mbKeyPending = true;
        return 1;
    }
    static int OnStartMap(void* context) { return Of(context).StartMap(); }
    static int OnEndMap(void* context) { return Of(context).End(); }
    static int OnStartArray(void* context) { return Of(context).StartArray(); }
    static int OnEndArray(void* context) { return Of(context).End(); }
};

const yajl_callbacks kTreeCallbacks = {
    &TreeBuilder::OnNull, &TreeBuilder::OnBoolean, &TreeBuilder::OnInteger, &TreeBuilder::OnDouble, nullptr,
    &TreeBuilder::OnString, &TreeBuilder::OnStartMap, &TreeBuilder::OnMapKey, &TreeBuilder::OnEndMap,
    &TreeBuilder::OnStartArray, &TreeBuilder::OnEndArray,
};

// A sub-stream's bytes, alive as long as any stream over them.
class JSONBuffer final : public DataStreamBuffer::Owner {
public:
    explicit JSONBuffer(uint32_t size) : mByteCount(size), mpData(static_cast<uint8_t*>(EngineHeap::Alloc(size, 16))) {}
    ~JSONBuffer() override {
        if (mpData)
            EngineHeap::Free(mpData);
    }
    uint32_t mByteCount;
    uint8_t* mpData;
};

} // namespace

// ---- Construction -----------------------------------------------------------------

MetaStream_JSON::MetaStream_JSON(int32_t variant)
    : mpState(new State(*this, variant == eVariant_Versioned ? eVariant_Versioned : eVariant_Plain)) {}

MetaStream_JSON::~MetaStream_JSON() {
    Close();
    delete mpState;
}

Symbol MetaStream_JSON::GetStreamName() const {
    return mpState->mStreamName;
}

int32_t MetaStream_JSON::GetVariant() const {
    return mpState->mVariant;
}

void MetaStream_JSON::Failure(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ConsolePrintf("ERROR: JSON meta stream %s: %s\n", GetStreamName().AsCrcText(), text);
    mbError = true;
}

void MetaStream_JSON::AddLimitedMessage(int32_t kind, const char* text) {
    if (mpState->mMessageCount >= kMaxMessages)
        return;
    ++mpState->mMessageCount;
    AddMessage(kind, String(text));
}

void MetaStream_JSON::SetError() {
    if (!mbError)
        AddLimitedMessage(eMessage_Error, "a stored count or size does not fit the document");
    mbError = true;
}

// ---- Opening and closing --------------------------------------------------------------

bool MetaStream_JSON::Open(const Ptr<DataStream>& stream, Mode mode, const MetaStreamParams*) {
    if (mMode != eMetaStream_Closed)
        Close();
    mpState->Reset();
    mbError = false;
    mStreamFlags = 0;
    if (!stream || mode == eMetaStream_Closed)
        return false;
    State& state = *mpState;
    state.mStreamName = stream->GetResourceAddress().GetResourceName();
    if (mode != eMetaStream_Read) {
        state.mpTarget = stream;
        mMode = eMetaStream_Write;
        return true;
    }

    const uint64_t size = stream->GetSize();
    if (size == 0) {
        Failure("the document is empty");
        return false;
    }
    if (size > JSONOutput::kLimit) {
        Failure("a document of %llu bytes is too large", static_cast<unsigned long long>(size));
        return false;
    }
    void* const text = EngineHeap::Alloc(uint32_t(size), 16);
    if (!text) {
        Failure("no memory for a document of %llu bytes", static_cast<unsigned long long>(size));
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = text;
    op.mSize = uint32_t(size);
    if (!stream->Read(op) || op.mCompleted != op.mSize) {
        EngineHeap::Free(text);
        Failure("reading the document failed");
        return false;
    }

    TreeBuilder builder(state);
    yajl_handle_t* const parser = CreateJsonParser(&kTreeCallbacks, &builder);
    String reason;
    const bool parsed = parser ? ParseJsonDocument(parser, text, size_t(size), reason) : false;
    FreeJsonParser(parser);
    EngineHeap::Free(text);
    if (!parsed) {
        if (!parser)
            reason = "no memory for a parser";
        else if (!builder.mError.empty())
            reason = builder.mError;
        Failure("malformed JSON: %s", reason.c_str());
        mpState->Reset();
        return false;
    }
    state.mpCurrent = &state.mRoot;
    mMode = eMetaStream_Read;
    if (!ReadVersionBlock()) {
        ReportMessages();
        Failure("the version table is damaged");
        mMode = eMetaStream_Closed;
        mpState->Reset();
        return false;
    }
    return true;
}

bool MetaStream_JSON::OpenForWriteToMemory(const ResourceAddress& address, const MetaStreamParams* params) {
    Ptr<DataStream> target = DataStreamMemory::Create(address, kSectionPageSize);
    if (!target) {
        if (mMode != eMetaStream_Closed)
            Close();
        Failure("no memory for a stream");
        return false;
    }
    return Open(target, eMetaStream_Write, params);
}

uint64_t MetaStream_JSON::Close() {
    if (mMode == eMetaStream_Closed)
        return 0;
    uint64_t length = 0;
    if (mMode == eMetaStream_Write) {
        if (!WriteText(length))
            length = 0;
    } else {
        ReportMessages();
    }
    mMode = eMetaStream_Closed;
    mpState->Reset();
    return SettleReplacement(length);
}

uint64_t MetaStream_JSON::CloseAndGetStream(Ptr<DataStream>& out) {
    out = nullptr;
    if (mMode != eMetaStream_Write)
        return Close();
    SettleReplacement(0);  // the text goes to the caller, not the resource
    Ptr<DataStream> memory = DataStreamMemory::Create(ResourceAddress::ConstructFromSymbolAndType(
                                                          mpState->mStreamName, eResourceAddress_Memory),
                                                      kSectionPageSize);
    if (!memory) {
        Failure("no memory for the written stream");
        Close();
        return 0;
    }
    mpState->mpTarget = memory;
    const uint64_t length = Close();
    if (length)
        out = memory;
    return length;
}

void MetaStream_JSON::WriteVersionBlock() {
    State& state = *mpState;
    state.mpCurrent = &state.mRoot;
    state.mRoot.mbInsertAtTail = false;
    BeginObject(kVersionBlockName, 0);
    int32_t count = int32_t(state.mVersionTable.size());
    serialize_int(&count);
    BeginObject("DCArray", 0);
    SetObjectAsArrayType();
    for (MetaVersionInfo info : state.mVersionTable) {
        void* const token = BeginAnonObject(nullptr);
        serialize_uint64(&info.mTypeSymbolCrc);
        serialize_uint32(&info.mVersionCrc);
        EndAnonObject(token);
    }
    EndObject("DCArray");
    EndObject(kVersionBlockName);
    state.mRoot.mbInsertAtTail = true;
}

bool MetaStream_JSON::ReadVersionBlock() {
    State& state = *mpState;
    const JSONNode* const first = state.mRoot.mpFirstChild;
    static const KeyText blockKey = KeyOf(Symbol(kVersionBlockName));
    if (!first || !(first->KeyIs(kVersionBlockName, uint32_t(strlen(kVersionBlockName))) || first->KeyIs(blockKey)))
        return true;
    state.mVariant = eVariant_Versioned;
    BeginObject(kVersionBlockName, 0);
    int32_t count = 0;
    serialize_int(&count);
    BeginObject("DCArray", 0);
    SetObjectAsArrayType();
    const uint32_t stored = state.mpCurrent->mChildCount;
    if (!mbError && (count < 0 || count > kMaxVersionTableCount || uint32_t(count) > stored)) {
        state.ValueError("the version table's count does not match its entries");
        count = 0;
    }
    for (int32_t i = 0; i < count && !mbError; ++i) {
        void* const token = BeginAnonObject(nullptr);
        MetaVersionInfo info = {};
        serialize_uint64(&info.mTypeSymbolCrc);
        serialize_uint32(&info.mVersionCrc);
        EndAnonObject(token);
        if (!mbError)
            state.mVersionTable.push_back(info);
    }
    EndObject("DCArray");
    EndObject(kVersionBlockName);
    state.mpCurrent = &state.mRoot;
    return !mbError;
}

bool MetaStream_JSON::WriteText(uint64_t& length) {
    State& state = *mpState;
    if (state.mVariant == eVariant_Versioned)
        WriteVersionBlock();
    JSONOutput out;
    DocumentWriter writer{out, state.mVariant == eVariant_Versioned};
    writer.WriteNode(state.mRoot, false);
    if (writer.mDroppedValues && !out.Failed()) {
        char text[160];
        snprintf(text, sizeof(text), "%llu values of objects holding several are not kept in a plain JSON document",
                 static_cast<unsigned long long>(writer.mDroppedValues));
        AddLimitedMessage(eMessage_Warning, text);
    }
    ReportMessages();
    if (mbError)
        return false;
    if (out.Failed()) {
        if (out.TooLarge())
            Failure("the document is larger than %llu bytes", static_cast<unsigned long long>(JSONOutput::kLimit));
        else
            Failure("no memory for the document (%zu bytes so far)", out.GetSize());
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(out.GetData());
    op.mSize = uint32_t(out.GetSize());
    if (!state.mpTarget || !state.mpTarget->Write(op) || op.mCompleted != op.mSize) {
        Failure("writing the document of %zu bytes failed", out.GetSize());
        return false;
    }
    length = out.GetSize();
    return true;
}

// ---- Version table ------------------------------------------------------------------

const MetaVersionInfo* MetaStream_JSON::FindVersionInfoByCrc(uint64_t typeSymbolCrc) {
    State& state = *mpState;
    if (state.mVariant == eVariant_Versioned) {
        for (const MetaVersionInfo& info : state.mVersionTable)
            if (info.mTypeSymbolCrc == typeSymbolCrc)
                return &info;
        return nullptr;
    }
    // Plain documents are taken to be up to date.
    MetaClassDescription* const description = FindMetaClassDescription(Symbol::FromCrc(typeSymbolCrc));
    if (!description)
        return nullptr;
    state.mCurrentVersion = {typeSymbolCrc, GetMetaVersionCrc(description)};
    return &state.mCurrentVersion;
}

void MetaStream_JSON::RecordVersionInfo(const MetaVersionInfo& info) {
    for (const MetaVersionInfo& entry : mpState->mVersionTable)
        if (entry.mTypeSymbolCrc == info.mTypeSymbolCrc)
            return;
    mpState->mVersionTable.push_back(info);
}

uint32_t MetaStream_JSON::GetVersionInfoCount() const {
    return uint32_t(mpState->mVersionTable.size());
}

const MetaVersionInfo* MetaStream_JSON::GetVersionInfo(uint32_t index) const {
    return index < mpState->mVersionTable.size() ? &mpState->mVersionTable[index] : nullptr;
}

// ---- Raw data and positions -------------------------------------------------------------

bool MetaStream_JSON::DecodeBytes(const JSONValue* value, void* buffer, uint32_t length, uint64_t& stored) {
    stored = 0;
    size_t count = 0;
    if (value->mType != JSONValueType::Text || !Base64DecodedLength(value->Bytes(), value->mByteCount, &count)) {
        mpState->ValueError("raw data is not stored as Base64 text");
        return false;
    }
    stored = count;
    bool ok = true;
    if (count <= length) {
        ok = Base64DecodeTo(value->Bytes(), value->mByteCount, buffer);
    } else {
        uint8_t* const whole = static_cast<uint8_t*>(EngineHeap::Alloc(uint32_t(count), 16));
        ok = whole && Base64DecodeTo(value->Bytes(), value->mByteCount, whole);
        if (ok)
            memcpy(buffer, whole, length);
        if (whole)
            EngineHeap::Free(whole);
        if (!whole) {
            Failure("no memory for %zu bytes of raw data", count);
            return false;
        }
    }
    if (!ok)
        mpState->ValueError("raw data is not valid Base64");
    return ok;
}

uint32_t MetaStream_JSON::ReadData(void* buffer, uint32_t length) {
    if (mMode != eMetaStream_Read)
        return 0;
    ValueHolder value(mpState->mArena, mpState->TakeValue());
    uint64_t stored = 0;
    if (!value.mpValue || !DecodeBytes(value.mpValue, buffer, length, stored))
        return 0;
    return uint32_t(std::min<uint64_t>(stored, length));
}

bool MetaStream_JSON::WriteData(const void* buffer, uint32_t length) {
    if (mMode != eMetaStream_Write)
        return false;
    JSONValue* const value = mpState->PutValue(JSONValueType::Bytes, length);
    if (value && length)
        memcpy(value->Bytes(), buffer, length);
    return value != nullptr;
}

bool MetaStream_JSON::ReadSubStream(Ptr<DataStream>& out, uint64_t length) {
    out = nullptr;
    State& state = *mpState;
    if (mMode != eMetaStream_Read || state.mpCurrent->mbMissing || length == 0 || mbError)
        return false;
    // What the node's values hold, before anything is allocated or consumed.
    uint64_t available = 0;
    for (const JSONValue* value = state.mpCurrent->mpFirstValue; value && available < length; value = value->mpNext) {
        size_t count = 0;
        if (value->mType != JSONValueType::Text || !Base64DecodedLength(value->Bytes(), value->mByteCount, &count))
            break;
        available += count;
    }
    if (length > available || length > JSONOutput::kLimit) {
        state.ValueError("a sub-stream is longer than the data stored for it");
        return false;
    }
    Ptr<JSONBuffer> buffer(new (std::nothrow) JSONBuffer(uint32_t(length)));
    if (!buffer || !buffer->mpData) {
        Failure("no memory for a sub-stream of %llu bytes", static_cast<unsigned long long>(length));
        return false;
    }
    uint32_t filled = 0;
    while (filled < buffer->mByteCount) {
        ValueHolder value(state.mArena, state.TakeValue());
        uint64_t stored = 0;
        if (!value.mpValue || !DecodeBytes(value.mpValue, buffer->mpData + filled, buffer->mByteCount - filled, stored))
            return false;
        filled += uint32_t(std::min<uint64_t>(stored, buffer->mByteCount - filled));
    }
    out = DataStreamBuffer::CreateShared(
        ResourceAddress::ConstructFromSymbolAndType(state.mStreamName, eResourceAddress_Memory), buffer, buffer->mpData,
        buffer->mByteCount);
    return out != nullptr;
}

uint64_t MetaStream_JSON::GetSize() {
    return mpState->mPosition + (mMode == eMetaStream_Read ? mpState->mRemainingValues : 0);
}

bool MetaStream_JSON::CountFits(uint64_t count) {
    // Every element the writer stores leaves at least a value or an object.
    return mMode != eMetaStream_Read || count <= mpState->mRemainingValues + mpState->mRemainingNodes;
}

uint64_t MetaStream_JSON::GetPos() {
    return mpState->mPosition;
}

uint64_t MetaStream_JSON::SetPos(uint64_t position) {
    mpState->mPosition = position;
    return position;
}

uint64_t MetaStream_JSON::Advance(int32_t) {
    return mpState->mPosition;
}

int32_t MetaStream_JSON::BeginObjectBlock(void*, MetaClassDescription*, MetaMemberDescription*) {
    return 0;
}

void MetaStream_JSON::EndObjectBlock(void*, MetaClassDescription*, MetaMemberDescription*) {}

// ---- Objects -----------------------------------------------------------------------------

void MetaStream_JSON::BeginObject(const char* name, int32_t index) {
    BeginObjectSymbol(Symbol(name), index);
}

void MetaStream_JSON::EndObject(const char*) {
    EndObjectSymbol(Symbol());
}

void MetaStream_JSON::BeginObjectSymbol(Symbol name, int32_t index) {
    if (mMode == eMetaStream_Closed)
        return;
    State& state = *mpState;
    const KeyText key = KeyOf(name);
    JSONNode* const current = state.mpCurrent;
    // The serializer opens a member once around its value and once inside it.
    if (current != &state.mRoot && current->KeyIs(key) && current->mIndex == index) {
        ++current->mNesting;
        return;
    }
    JSONNode* child = nullptr;
    if (mMode == eMetaStream_Read && !current->mbMissing) {
        for (JSONNode* node = current->mpFirstChild; node; node = node->mpNextSibling) {
            if (node->KeyIs(key)) {
                child = node;
                break;
            }
        }
        if (child && child != current->mpFirstChild)
            ConsolePrintf("meta stream %s: member %s is out of order\n", GetStreamName().AsCrcText(), key.mText);
        if (!child)
            ConsolePrintf("meta stream %s: member %s is missing\n", GetStreamName().AsCrcText(), key.mText);
    }
    if (!child) {
        child = NewNode(state.mArena, key);
        if (!child) {
            // Nothing to descend into: the matching end comes back here.
            Failure("no memory for an object");
            ++current->mNesting;
            return;
        }
        child->mIndex = index;
        child->mbMissing = mMode == eMetaStream_Read;
        if (mMode == eMetaStream_Read || !current->mbInsertAtTail)
            PrependChild(current, child);
        else
            AppendChild(current, child);
    }
    ++child->mNesting;
    state.mpCurrent = child;
}

void MetaStream_JSON::EndObjectSymbol(Symbol) {
    if (mMode == eMetaStream_Closed)
        return;
    State& state = *mpState;
    JSONNode* const current = state.mpCurrent;
    if (current->mNesting > 0)
        --current->mNesting;
    if (current->mNesting > 0 || current == &state.mRoot)
        return;
    JSONNode* const parent = current->mpParent;
    state.mpCurrent = parent;
    if (mMode == eMetaStream_Read) {
        // The member is done with: its node and whatever was left unread in it go.
        UnlinkChild(parent, current);
        uint64_t nodes = 0;
        state.mRemainingValues -= FreeSubtree(state.mArena, current, nodes);
        state.mRemainingNodes -= std::min(nodes, state.mRemainingNodes);
    }
}

void* MetaStream_JSON::BeginAnonObject(void*) {
    if (mMode == eMetaStream_Closed)
        return nullptr;
    State& state = *mpState;
    JSONNode* const current = state.mpCurrent;
    if (!current->mbArray && !current->mChildCount && !current->mValueCount)
        return nullptr;
    const uint32_t number = ++current->mElementCounter;
    if (mMode == eMetaStream_Write) {
        BeginObjectSymbol(ElementSymbol(number), 0);
        return reinterpret_cast<void*>(uintptr_t(number));
    }
    if (!current->mChildCount)
        return nullptr;
    JSONNode* const first = current->mpFirstChild;
    if (!first->KeyIs(ElementName(number))) {
        // Not an element: the object's members are read where they are.
        --current->mElementCounter;
        return nullptr;
    }
    ++first->mNesting;
    state.mpCurrent = first;
    return reinterpret_cast<void*>(uintptr_t(number));
}

void MetaStream_JSON::EndAnonObject(void* token) {
    if (token)
        EndObjectSymbol(Symbol());
}

void MetaStream_JSON::SetObjectAsArrayType() {
    if (mMode != eMetaStream_Closed)
        mpState->mpCurrent->mbArray = true;
}

// ---- Values ------------------------------------------------------------------------------

namespace {

template <class T>
constexpr JSONValueType kIntegerType = JSONValueType::Int32;
template <> constexpr JSONValueType kIntegerType<int8_t> = JSONValueType::Int8;
template <> constexpr JSONValueType kIntegerType<uint8_t> = JSONValueType::UInt8;
template <> constexpr JSONValueType kIntegerType<int16_t> = JSONValueType::Int16;
template <> constexpr JSONValueType kIntegerType<uint16_t> = JSONValueType::UInt16;
template <> constexpr JSONValueType kIntegerType<uint32_t> = JSONValueType::UInt32;

} // namespace

template <class T>
void MetaStream_JSON::SerializeInteger(T* value) {
    if (mMode == eMetaStream_Write) {
        if (JSONValue* const entry = mpState->PutValue(kIntegerType<T>))
            entry->mData.mInt = int64_t(*value);
    } else if (mMode == eMetaStream_Read) {
        ValueHolder entry(mpState->mArena, mpState->TakeValue());
        if (entry.mpValue)
            ToInteger(*entry.mpValue, *value);
    }
}

template <class T>
void MetaStream_JSON::SerializeFloating(T* value) {
    if (mMode == eMetaStream_Write) {
        JSONValue* const entry = mpState->PutValue(sizeof(T) == 4 ? JSONValueType::Float : JSONValueType::Double);
        if (entry && sizeof(T) == 4)
            entry->mData.mFloat = float(*value);
        else if (entry)
            entry->mData.mDouble = double(*value);
    } else if (mMode == eMetaStream_Read) {
        ValueHolder entry(mpState->mArena, mpState->TakeValue());
        if (entry.mpValue)
            ToFloating(*entry.mpValue, *value);
    }
}

void MetaStream_JSON::Serialize64(uint64_t* bits, bool isSigned) {
    if (mMode == eMetaStream_Write) {
        if (JSONValue* const entry = mpState->PutValue(isSigned ? JSONValueType::Int64 : JSONValueType::UInt64))
            entry->mData.mBits = *bits;
    } else if (mMode == eMetaStream_Read) {
        ValueHolder entry(mpState->mArena, mpState->TakeValue());
        if (entry.mpValue && !To64Bits(*entry.mpValue, *bits))
            mpState->ValueError("a 64-bit value is not stored as Base64 text of 8 bytes");
    }
}

void MetaStream_JSON::serialize_float(float* value) { SerializeFloating(value); }
void MetaStream_JSON::serialize_double(double* value) { SerializeFloating(value); }
void MetaStream_JSON::serialize_int(int32_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_uint(uint32_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_int8(int8_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_uint8(uint8_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_int16(int16_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_uint16(uint16_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_int32(int32_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_uint32(uint32_t* value) { SerializeInteger(value); }

void MetaStream_JSON::serialize_int64(int64_t* value) {
    uint64_t bits = uint64_t(*value);
    Serialize64(&bits, true);
    *value = int64_t(bits);
}

void MetaStream_JSON::serialize_uint64(uint64_t* value) {
    Serialize64(value, false);
}

void MetaStream_JSON::serialize_Symbol(Symbol* value) {
    uint64_t crc = value->GetCRC();
    serialize_uint64(&crc);
    value->SetCRC(crc);
}

void MetaStream_JSON::serialize_String(String* value) {
    if (mMode == eMetaStream_Write) {
        if (JSONValue* const entry = mpState->PutValue(JSONValueType::Text, value->size()); entry && !value->empty())
            memcpy(entry->Bytes(), value->data(), value->size());
    } else if (mMode == eMetaStream_Read) {
        ValueHolder entry(mpState->mArena, mpState->TakeValue());
        if (entry.mpValue && entry.mpValue->mType == JSONValueType::Text)
            value->assign(entry.mpValue->Bytes(), entry.mpValue->mByteCount);
    }
}

void MetaStream_JSON::serialize_bool(bool* value) {
    if (mMode == eMetaStream_Write) {
        uint8_t raw;
        memcpy(&raw, value, 1);
        if (JSONValue* const entry = mpState->PutValue(JSONValueType::Bool))
            entry->mData.mBool = raw != 0;
    } else if (mMode == eMetaStream_Read) {
        ValueHolder entry(mpState->mArena, mpState->TakeValue());
        if (entry.mpValue)
            ToBool(*entry.mpValue, *value);
    }
}

void MetaStream_JSON::serialize_bytes(void* buffer, uint32_t length) {
    if (mMode == eMetaStream_Write) {
        WriteData(buffer, length);
        return;
    }
    if (mMode != eMetaStream_Read)
        return;
    ValueHolder value(mpState->mArena, mpState->TakeValue());
    uint64_t stored = 0;
    if (value.mpValue && DecodeBytes(value.mpValue, buffer, length, stored) && stored != length)
        mpState->ValueError("raw data does not have the size asked for");
}
