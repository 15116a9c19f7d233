#include "GameEngine/metastream/JsonTree.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/metastream/MetaStreamJSON.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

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
    constexpr uint32_t kCached = 1024;
    static const std::array<uint64_t, kCached> cache = [] {
        std::array<uint64_t, kCached> keys = {};
        for (uint32_t i = 1; i < kCached; ++i)
            keys[i] = ElementSymbol(i).GetCRC();
        return keys;
    }();
    // The hash runs on over the last digits from the key of the leading ones.
    char digits[10];
    char* first = digits + sizeof(digits);
    for (; number >= kCached; number /= 10)
        *--first = char('0' + number % 10);
    if (first == digits + sizeof(digits))
        return cache[number];
    return Crc64(cache[number], first, size_t(digits + sizeof(digits) - first));
}

namespace {

// The value of eight digits loaded as one little-endian word (already
// less '0' in every byte), by pairs, then fours, then the whole.
uint64_t EightDigits(uint64_t chunk) {
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFull;
    chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFull;
    return (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFull;
}

// True when all eight bytes of the word are digits; `chunk` becomes their values.
bool TakeEightDigits(const char* text, uint64_t& chunk) {
    memcpy(&chunk, text, 8);
    chunk -= 0x3030303030303030ull;
    // A byte below '0' borrows into its top bit; one above '9' carries there with 0x76 added.
    return ((chunk | (chunk + 0x7676767676767676ull)) & 0x8080808080808080ull) == 0;
}

// Digits without a leading zero, at most 64 bits: their value in `value`.
bool CrcTextValue(const char* text, size_t length, uint64_t& value) {
    constexpr char kLargest[] = "18446744073709551615";
    constexpr size_t kMaxDigits = sizeof(kLargest) - 1;
    if (length > kMaxDigits || (text[0] == '0' && length > 1))
        return false;
    uint64_t number = 0;
    size_t at = 0;
    for (uint64_t chunk = 0; length - at >= 8; at += 8) {
        if (!TakeEightDigits(text + at, chunk))
            return false;
        number = number * 100000000 + EightDigits(chunk);
    }
    for (; at < length; ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        number = number * 10 + uint64_t(text[at] - '0');
    }
    // Digit strings of the same length compare as their numbers.
    if (length == kMaxDigits && memcmp(text, kLargest, kMaxDigits) > 0)
        return false;
    value = number;
    return true;
}

} // namespace

JSONKey ParseKey(const char* text, size_t length) {
    JSONKey key;
    if (length == 0)
        return key;
    key.mKind = JSONKeyKind::Other;
    // Only the text KeyOf writes: digits without a leading zero, at most 64 bits.
    if (CrcTextValue(text, length, key.mCrc)) {
        key.mKind = JSONKeyKind::Crc;
    } else if (strlen(MetaStream_JSON::kVersionBlockName) == length &&
               memcmp(text, MetaStream_JSON::kVersionBlockName, length) == 0) {
        key.mKind = JSONKeyKind::VersionBlockName;
    }
    return key;
}

bool JSONTree::Start(bool trackPositions) {
    Release();
    mbTrackPositions = trackPositions;
    return NewNode(JSONKey()) == kRoot;
}

void JSONTree::Release() {
    mNodes.Release();
    mValues.Release();
    mWritten.Release();
    std::vector<WrittenRun>().swap(mRuns);
    mBytes.Release();
    std::vector<uint32_t>().swap(mPending);
}

uint32_t JSONTree::AddWrittenRun(uint32_t entry, int64_t position) {
    mRuns.push_back({position, entry, 1});
    return entry;
}

void JSONTree::DropWritten() {
    mWritten.DropLast();
    if (--mRuns.back().mCount == 0)
        mRuns.pop_back();
}

bool JSONTree::UnpackOnlyValue(uint32_t nodeNumber) {
    JSONNode& node = mNodes[nodeNumber];
    const uint32_t number = mValues.Add();
    if (!number)
        return false;
    mValues[number].mValue = node.mContent.mOnlyValue;
    node.mbOnlyValue = false;
    node.mContent.mLinks = {0, 0, number, number};
    return true;
}

bool JSONTree::PrependChild(uint32_t parent, uint32_t child) {
    if (!Unpack(parent))
        return false;
    JSONNode::Links& links = mNodes[parent].mContent.mLinks;
    mNodes[child].mNextSibling = links.mFirstChild;
    links.mFirstChild = child;
    if (!links.mLastChild)
        links.mLastChild = child;
    return true;
}

void JSONTree::RemoveLaterChild(uint32_t parent, uint32_t child) {
    JSONNode::Links& links = mNodes[parent].mContent.mLinks;
    const uint32_t next = mNodes[child].mNextSibling;
    uint32_t previous = 0;
    for (uint32_t at = links.mFirstChild; at != child; at = mNodes[at].mNextSibling)
        previous = at;
    if (previous)
        mNodes[previous].mNextSibling = next;
    else
        links.mFirstChild = next;
    if (links.mLastChild == child)
        links.mLastChild = previous;
    mNodes[child].mNextSibling = 0;
}

JSONValue* JSONTree::AppendListedValue(uint32_t number, uint32_t entry) {
    JSONNode& node = mNodes[number];
    uint32_t value = 0;
    if (!Unpack(number) || !(value = mValues.Add()) || (entry && (value & kListedValue))) {
        if (value)
            mValues.DropLast();
        if (entry)
            DropWritten();
        return nullptr;
    }
    if (entry)
        mWritten[entry] = value | kListedValue;
    JSONNode::Links& links = node.mContent.mLinks;
    if (links.mLastValue)
        mValues[links.mLastValue].mNext = value;
    else
        links.mFirstValue = value;
    links.mLastValue = value;
    return &mValues[value].mValue;
}

JSONValue* JSONTree::FindValue(int64_t position) {
    // Values are never taken out of a tree being written, and each position has one.
    for (const WrittenRun& run : mRuns) {
        if (position < run.mFirstPosition || position - run.mFirstPosition >= int64_t(run.mCount))
            continue;
        const uint32_t written = mWritten[run.mFirstEntry + uint32_t(position - run.mFirstPosition)];
        if (written & kListedValue)
            return &mValues[written & ~kListedValue].mValue;
        // A node's only value becomes its first listed value once it holds more.
        JSONNode& node = mNodes[written];
        return node.mbOnlyValue ? &node.mContent.mOnlyValue : &mValues[node.mContent.mLinks.mFirstValue].mValue;
    }
    return nullptr;
}

uint32_t JSONTree::CountChildren(uint32_t node) const {
    uint32_t count = 0;
    for (uint32_t child = mNodes[node].FirstChild(); child; child = mNodes[child].mNextSibling)
        ++count;
    return count;
}

uint32_t JSONTree::CountValues(uint32_t node) const {
    uint32_t count = 0;
    VisitValues(node, [&count](const JSONValue&) { return ++count != 0; });
    return count;
}

uint64_t JSONTree::CountSubtree(uint32_t top, uint64_t& parsedNodes) const {
    if (!mNodes[top].HasChildren()) {
        parsedNodes += mNodes[top].mbMissing ? 0 : 1;
        return CountValues(top);
    }
    // Depth first with a stack of the siblings still to visit: nodes know no parent.
    uint64_t values = 0;
    std::vector<uint32_t>& pending = mPending;
    pending.assign(1, top);
    while (!pending.empty()) {
        const uint32_t node = pending.back();
        pending.pop_back();
        values += CountValues(node);
        if (!mNodes[node].mbMissing)
            ++parsedNodes;
        if (node != top && mNodes[node].mNextSibling)
            pending.push_back(mNodes[node].mNextSibling);
        if (const uint32_t child = mNodes[node].FirstChild())
            pending.push_back(child);
    }
    return values;
}
