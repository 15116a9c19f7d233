#include "GameEngine/metastream/JsonTree.h"

#include "GameEngine/metastream/MetaStreamJSON.h"

#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

KeyText KeyOf(uint64_t crc) {
    KeyText key;
    char* const end = std::to_chars(key.mText, key.mText + sizeof(key.mText) - 1, crc).ptr;
    *end = '\0';
    key.mLength = uint32_t(end - key.mText);
    return key;
}

Symbol ElementSymbol(uint32_t number) {
    char digits[16];
    *std::to_chars(digits, digits + sizeof(digits) - 1, number).ptr = '\0';
    return Symbol(digits);
}

uint64_t ElementKey(uint32_t number) {
    constexpr uint32_t kCached = 256;
    static const std::array<uint64_t, kCached + 1> cache = [] {
        std::array<uint64_t, kCached + 1> keys = {};
        for (uint32_t i = 1; i <= kCached; ++i)
            keys[i] = ElementSymbol(i).GetCRC();
        return keys;
    }();
    return number <= kCached ? cache[number] : ElementSymbol(number).GetCRC();
}

namespace {

bool IsCrcText(const char* text, size_t length) {
    constexpr char kLargest[] = "18446744073709551615";
    constexpr size_t kMaxDigits = sizeof(kLargest) - 1;
    if (length > kMaxDigits || (text[0] == '0' && length > 1))
        return false;
    for (size_t i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // Digit strings of the same length compare as their numbers.
    return length < kMaxDigits || memcmp(text, kLargest, kMaxDigits) <= 0;
}

// The number of a digit string known to fit 64 bits. Its two halves are
// separate chains of multiplications, which the processor overlaps.
uint64_t DecimalValue(const char* text, size_t length) {
    const size_t split = length / 2;
    uint64_t high = 0;
    for (size_t i = 0; i < split; ++i)
        high = high * 10 + uint64_t(text[i] - '0');
    uint64_t low = 0;
    uint64_t scale = 1;
    for (size_t i = split; i < length; ++i) {
        low = low * 10 + uint64_t(text[i] - '0');
        scale *= 10;
    }
    return high * scale + low;
}

} // namespace

JSONKey ParseKey(const char* text, size_t length) {
    JSONKey key;
    if (length == 0)
        return key;
    key.mKind = JSONKeyKind::Other;
    // Only the text KeyOf writes: digits without a leading zero, at most 64 bits.
    if (IsCrcText(text, length)) {
        key.mCrc = DecimalValue(text, length);
        key.mKind = JSONKeyKind::Crc;
    } else if (strlen(MetaStream_JSON::kVersionBlockName) == length &&
               memcmp(text, MetaStream_JSON::kVersionBlockName, length) == 0) {
        key.mKind = JSONKeyKind::VersionBlockName;
    }
    return key;
}

void InitNode(JSONNode& node) {
    std::destroy_at(&node);
    std::construct_at(&node);
}

JSONNode* NewNode(JSONBlockArena& arena, JSONKey key) {
    void* const block = arena.Alloc(sizeof(JSONNode));
    if (!block)
        return nullptr;
    auto* const node = new (block) JSONNode;
    node->mKey = key.mCrc;
    node->mKeyKind = key.mKind;
    return node;
}

JSONValue* NewValue(JSONBlockArena& arena, JSONValueType type, uint64_t byteCount) {
    if (byteCount > UINT32_MAX)
        return nullptr;
    void* const block = arena.Alloc(sizeof(JSONValue) + byteCount);
    if (!block)
        return nullptr;
    auto* const value = new (block) JSONValue;
    value->mIndex = 0;
    value->mByteCount = uint32_t(byteCount);
    value->mType = type;
    value->mData.mBits = 0;
    return value;
}

void AppendChild(JSONNode* parent, JSONNode* child) {
    child->mpParent = parent;
    parent->mChildren.PushBack(child);
}

void PrependChild(JSONNode* parent, JSONNode* child) {
    child->mpParent = parent;
    parent->mChildren.PushFront(child);
}

namespace {

uint64_t FreeValues(JSONBlockArena& arena, JSONNode* node) {
    const uint64_t count = node->mValues.GetCount();
    while (JSONValue* const value = node->mValues.GetHead()) {
        node->mValues.Remove(value);
        arena.Free(value);
    }
    return count;
}

} // namespace

uint64_t FreeContent(JSONBlockArena& arena, JSONNode* top, uint64_t& parsedNodes) {
    uint64_t values = 0;
    JSONNode* node = top;
    for (;;) {
        if (JSONNode* const child = node->mChildren.GetHead()) {
            node = child;
            continue;
        }
        values += FreeValues(arena, node);
        if (node == top)
            break;
        JSONNode* const parent = node->mpParent;
        parent->mChildren.Remove(node);
        parsedNodes += node->mbMissing ? 0 : 1;
        arena.Free(node);
        node = parent;
    }
    return values;
}

uint64_t FreeSubtree(JSONBlockArena& arena, JSONNode* node, uint64_t& parsedNodes) {
    const uint64_t values = FreeContent(arena, node, parsedNodes);
    parsedNodes += node->mbMissing ? 0 : 1;
    arena.Free(node);
    return values;
}

JSONNode* NextNode(JSONNode* node, const JSONNode* top) {
    if (JSONNode* const child = node->mChildren.GetHead())
        return child;
    for (; node != top; node = node->mpParent) {
        if (JSONNode* const sibling = JSONNode::NextSibling(node))
            return sibling;
    }
    return nullptr;
}
