#include "GameEngine/metastream/JsonTree.h"

#include "GameEngine/metastream/MetaStreamJSON.h"

#include <array>
#include <charconv>
#include <cstring>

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

bool JSONTree::Start() {
    Release();
    return NewNode(JSONKey()) == kRoot;
}

void JSONTree::Release() {
    mNodes.Release();
    mValues.Release();
    mBytes.Release();
}

uint32_t JSONTree::NewNode(JSONKey key) {
    const uint32_t number = mNodes.Add();
    if (number) {
        JSONNode& node = mNodes[number];
        node.mKey = key.mCrc;
        node.mKeyKind = key.mKind;
    }
    return number;
}

uint32_t JSONTree::NewValue(JSONValueType type) {
    const uint32_t number = mValues.Add();
    if (number)
        mValues[number].mType = type;
    return number;
}

void JSONTree::AppendChild(uint32_t parent, uint32_t child) {
    JSONNode& node = mNodes[parent];
    mNodes[child].mParent = parent;
    if (node.mLastChild)
        mNodes[node.mLastChild].mNextSibling = child;
    else
        node.mFirstChild = child;
    node.mLastChild = child;
}

void JSONTree::PrependChild(uint32_t parent, uint32_t child) {
    JSONNode& node = mNodes[parent];
    mNodes[child].mParent = parent;
    mNodes[child].mNextSibling = node.mFirstChild;
    node.mFirstChild = child;
    if (!node.mLastChild)
        node.mLastChild = child;
}

void JSONTree::RemoveChild(uint32_t child) {
    JSONNode& parent = mNodes[mNodes[child].mParent];
    const uint32_t next = mNodes[child].mNextSibling;
    // Children are mostly taken from the front.
    uint32_t previous = 0;
    for (uint32_t at = parent.mFirstChild; at != child; at = mNodes[at].mNextSibling)
        previous = at;
    if (previous)
        mNodes[previous].mNextSibling = next;
    else
        parent.mFirstChild = next;
    if (parent.mLastChild == child)
        parent.mLastChild = previous;
    mNodes[child].mNextSibling = 0;
}

void JSONTree::AppendValue(uint32_t node, uint32_t value) {
    JSONNode& owner = mNodes[node];
    if (owner.mLastValue)
        mValues[owner.mLastValue].mNext = value;
    else
        owner.mFirstValue = value;
    owner.mLastValue = value;
}

uint32_t JSONTree::TakeFirstValue(uint32_t node) {
    JSONNode& owner = mNodes[node];
    const uint32_t value = owner.mFirstValue;
    if (value) {
        owner.mFirstValue = mValues[value].mNext;
        if (!owner.mFirstValue)
            owner.mLastValue = 0;
        mValues[value].mNext = 0;
    }
    return value;
}

uint32_t JSONTree::CountChildren(uint32_t node) const {
    uint32_t count = 0;
    for (uint32_t child = mNodes[node].mFirstChild; child; child = mNodes[child].mNextSibling)
        ++count;
    return count;
}

uint32_t JSONTree::CountValues(uint32_t node) const {
    uint32_t count = 0;
    for (uint32_t value = mNodes[node].mFirstValue; value; value = mValues[value].mNext)
        ++count;
    return count;
}

uint32_t JSONTree::NextNode(uint32_t node, uint32_t top) const {
    if (const uint32_t child = mNodes[node].mFirstChild)
        return child;
    for (; node != top; node = mNodes[node].mParent) {
        if (const uint32_t sibling = mNodes[node].mNextSibling)
            return sibling;
    }
    return 0;
}

uint64_t JSONTree::CountContent(uint32_t top, uint64_t& parsedNodes) const {
    uint64_t values = 0;
    for (uint32_t node = top; node; node = NextNode(node, top)) {
        values += CountValues(node);
        if (!mNodes[node].mbMissing)
            ++parsedNodes;
    }
    return values;
}
