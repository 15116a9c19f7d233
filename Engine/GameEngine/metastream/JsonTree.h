#pragma once

// The tree a JSON meta stream writes into and reads from: nodes (members,
// arrays, elements, leaves) holding child nodes and values, kept in the
// tree's arena and linked by number. Only the stream's own files include
// this header.

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/metastream/JsonArena.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What a value entry holds. Text is a String (written, or parsed from a JSON
// string); Bytes are raw bytes written; Integer is a parsed JSON integer.
enum class JSONValueType : uint8_t {
    Bool, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double, Text, Bytes, Integer,
};

// One value. Text and raw bytes lie elsewhere: in the tree's bytes, or in
// the document read.
struct JSONValue {
    union {
        bool mBool;
        int64_t mInt;      // every integer type, parsed integers too
        uint64_t mBits;    // int64 and uint64
        float mFloat;
        double mDouble;
        const char* mpBytes;
    } mData = {};
    uint32_t mByteCount = 0;
    JSONValueType mType = JSONValueType::Bool;

    const char* Bytes() const { return mData.mpBytes; }
};

// A value listed in its node.
struct JSONValueEntry {
    JSONValue mValue;
    uint32_t mNext = 0;
};

// Floats and doubles that JSON numbers cannot express are stored as strings.
inline constexpr const char* kNaNText = "NaN";
inline constexpr const char* kInfinityText = "Infinity";
inline constexpr const char* kNegativeInfinityText = "-Infinity";

// The decimal text of a key, terminated: a Symbol's CRC is at most 20 digits.
struct KeyText {
    char mText[24];
    uint32_t mLength;
};

KeyText KeyOf(uint64_t crc);
// The Symbol of a number's decimal text.
Symbol ElementSymbol(uint32_t number);
// The key of the n-th element (from 1) of an array or of anonymous objects:
// the CRC of the number's decimal text.
uint64_t ElementKey(uint32_t number);

// What a node's key is. A key is written as the decimal text of a Symbol's
// CRC, so a document's key that is such a text is kept as the CRC; any other
// key can match no member and is only told apart when it is the version
// block's plain name.
enum class JSONKeyKind : uint8_t { None, Crc, VersionBlockName, Other };

struct JSONKey {
    uint64_t mCrc = 0;
    JSONKeyKind mKind = JSONKeyKind::None;
};

// The key a document's key text stands for.
JSONKey ParseKey(const char* text, size_t length);

// A member object, an array, an element or a leaf holding values, listed in
// its parent. A node that holds just one value and nothing else (most of a
// document) keeps the value in place of its links. Links are node and value
// numbers of the tree, 0 for none; only the tree reads them.
struct JSONNode {
    struct Links {
        uint32_t mFirstChild;
        uint32_t mLastChild;
        uint32_t mFirstValue;
        uint32_t mLastValue;
    };

    uint64_t mKey = 0;              // the CRC, for a key of kind Crc
    union {
        Links mLinks;
        JSONValue mOnlyValue;       // when mbOnlyValue
    } mContent = {{0, 0, 0, 0}};
    uint32_t mNextSibling = 0;
    JSONKeyKind mKeyKind = JSONKeyKind::None;
    // Bit fields keep a node, the most common record of a document, small.
    bool mbOnlyValue : 1 = false;
    bool mbHasContent : 1 = false;
    bool mbBinaryValues : 1 = false;    // values of a "Stream Data" array go here
    bool mbMissing : 1 = false;         // not in the document: reads inside change nothing
    bool mbArray : 1 = false;
    bool mbInsertAtTail : 1 = true;

    bool HasKey() const { return mKeyKind != JSONKeyKind::None; }
    bool KeyIs(uint64_t crc) const { return mKeyKind == JSONKeyKind::Crc && mKey == crc; }
    uint32_t FirstChild() const { return mbOnlyValue ? 0 : mContent.mLinks.mFirstChild; }
    bool HasChildren() const { return FirstChild() != 0; }
    bool HasValues() const { return mbOnlyValue || mContent.mLinks.mFirstValue != 0; }
    bool HasOneValue() const {
        return mbOnlyValue || (mContent.mLinks.mFirstValue && mContent.mLinks.mFirstValue == mContent.mLinks.mLastValue);
    }
};

static_assert(sizeof(JSONNode) == 32, "a document holds about one node per value: keep it small");

// Nodes, values and bytes of one stream. Node 1, made by Start, is the root
// (no key). Records never move: pointers to them stay good until Release.
class JSONTree {
public:
    static constexpr uint32_t kRoot = 1;

    // Drops everything and makes an empty root; false when memory ran out.
    // Values of a tree that tracks write positions carry the position each
    // was written at.
    bool Start(bool trackPositions);
    void Release();

    JSONNode& Node(uint32_t number) { return mNodes[number]; }
    const JSONNode& Node(uint32_t number) const { return mNodes[number]; }

    // 0 when memory ran out.
    uint32_t NewNode(JSONKey key);
    // Room for `count` bytes; null when memory ran out.
    char* NewBytes(uint64_t count) { return mBytes.Alloc(count); }

    // False when memory ran out.
    bool AppendChild(uint32_t parent, uint32_t child);
    bool PrependChild(uint32_t parent, uint32_t child);
    // Takes `child` out of its parent's list.
    void RemoveChild(uint32_t parent, uint32_t child);
    // A new value at the end of the node's list (in place of the links of a
    // node that had nothing), written at `position`; null when memory ran out.
    JSONValue* AppendValue(uint32_t node, int64_t position = 0);
    // The node's first value, taken out of it, good until the next call;
    // null when it has none.
    const JSONValue* TakeFirstValue(uint32_t node);
    // The value written at `position`; null when there is none.
    JSONValue* FindValue(int64_t position);

    uint32_t CountChildren(uint32_t node) const;
    uint32_t CountValues(uint32_t node) const;
    // Calls `visit` with each value of the node in order, while it answers true.
    template <class Visit>
    void VisitValues(uint32_t node, Visit&& visit) const;

    // Answers the values below and including `top` and adds the nodes there
    // that came from the document to `parsedNodes`.
    uint64_t CountContent(uint32_t top, uint64_t& parsedNodes) const;

    // About the length of the text the tree makes, for a first buffer: a few
    // characters per node and value, and its bytes.
    uint64_t EstimateTextSize() const {
        return (uint64_t(mNodes.GetCount()) + mValues.GetCount()) * 16 + mBytes.GetBytes();
    }

private:
    // Values written one after another, at consecutive positions from the first.
    struct WrittenRun {
        int64_t mFirstPosition;
        uint32_t mFirstEntry;   // in mWritten
        uint32_t mCount;
    };
    // Marks a listed value's number in mWritten; other entries are node numbers.
    static constexpr uint32_t kListedValue = 0x80000000u;

    void RemoveLaterChild(uint32_t parent, uint32_t child);
    uint64_t CountSubtree(uint32_t top, uint64_t& parsedNodes) const;
    // Moves a node's only value into its list, so that it can take more.
    bool Unpack(uint32_t node) { return !mNodes[node].mbOnlyValue || UnpackOnlyValue(node); }
    bool UnpackOnlyValue(uint32_t node);
    // The entry of a value written at `position`, in its run; 0 when memory ran out.
    uint32_t AddWritten(int64_t position);
    uint32_t AddWrittenRun(uint32_t entry, int64_t position);
    JSONValue* AppendListedValue(uint32_t node, uint32_t entry);
    // Takes back the last entry added.
    void DropWritten();

    JSONSlab<JSONNode, 10> mNodes;
    JSONSlab<JSONValueEntry, 10> mValues;
    // When tracked, each value in the order written: the node holding it as its
    // only value (or first listed value), or the listed value's number with
    // kListedValue; the runs give each entry its position.
    JSONSlab<uint32_t, 12> mWritten;
    std::vector<WrittenRun> mRuns;
    JSONByteArena mBytes;
    JSONValue mTaken;
    // CountContent's stack, kept between calls: it runs as each member is done with.
    mutable std::vector<uint32_t> mPending;
    bool mbTrackPositions = false;
};

// The calls below run once or more per value of a document: kept inline.

inline uint32_t JSONTree::NewNode(JSONKey key) {
    const uint32_t number = mNodes.Add();
    if (number) {
        JSONNode& node = mNodes[number];
        node.mKey = key.mCrc;
        node.mKeyKind = key.mKind;
    }
    return number;
}

inline bool JSONTree::AppendChild(uint32_t parent, uint32_t child) {
    if (!Unpack(parent))
        return false;
    JSONNode::Links& links = mNodes[parent].mContent.mLinks;
    if (links.mLastChild)
        mNodes[links.mLastChild].mNextSibling = child;
    else
        links.mFirstChild = child;
    links.mLastChild = child;
    return true;
}

inline uint32_t JSONTree::AddWritten(int64_t position) {
    const uint32_t entry = mWritten.Add();
    // Most values follow the one written before: one run covers them all.
    if (entry && !mRuns.empty()) {
        WrittenRun& run = mRuns.back();
        if (run.mFirstPosition + int64_t(run.mCount) == position && run.mFirstEntry + run.mCount == entry) {
            ++run.mCount;
            return entry;
        }
    }
    return entry ? AddWrittenRun(entry, position) : 0;
}

inline JSONValue* JSONTree::AppendValue(uint32_t number, int64_t position) {
    uint32_t entry = 0;
    if (mbTrackPositions && ((number & kListedValue) || !(entry = AddWritten(position))))
        return nullptr;
    JSONNode& node = mNodes[number];
    if (!node.mbOnlyValue && !node.mContent.mLinks.mFirstChild && !node.mContent.mLinks.mFirstValue) {
        node.mbOnlyValue = true;
        node.mContent.mOnlyValue = JSONValue();
        if (entry)
            mWritten[entry] = number;
        return &node.mContent.mOnlyValue;
    }
    return AppendListedValue(number, entry);
}

inline void JSONTree::RemoveChild(uint32_t parent, uint32_t child) {
    // Children are mostly taken from the front.
    JSONNode::Links& links = mNodes[parent].mContent.mLinks;
    if (links.mFirstChild != child)
        return RemoveLaterChild(parent, child);
    links.mFirstChild = mNodes[child].mNextSibling;
    if (links.mLastChild == child)
        links.mLastChild = 0;
    mNodes[child].mNextSibling = 0;
}

inline uint64_t JSONTree::CountContent(uint32_t top, uint64_t& parsedNodes) const {
    // A member read to its end holds nothing more.
    const JSONNode& node = mNodes[top];
    if (!node.mbOnlyValue && !node.mContent.mLinks.mFirstChild && !node.mContent.mLinks.mFirstValue) {
        parsedNodes += node.mbMissing ? 0 : 1;
        return 0;
    }
    return CountSubtree(top, parsedNodes);
}

inline const JSONValue* JSONTree::TakeFirstValue(uint32_t number) {
    JSONNode& node = mNodes[number];
    if (node.mbOnlyValue) {
        mTaken = node.mContent.mOnlyValue;
        node.mbOnlyValue = false;
        node.mContent.mLinks = {0, 0, 0, 0};
        return &mTaken;
    }
    JSONNode::Links& links = node.mContent.mLinks;
    const uint32_t value = links.mFirstValue;
    if (!value)
        return nullptr;
    links.mFirstValue = mValues[value].mNext;
    if (!links.mFirstValue)
        links.mLastValue = 0;
    mValues[value].mNext = 0;
    return &mValues[value].mValue;
}

template <class Visit>
void JSONTree::VisitValues(uint32_t number, Visit&& visit) const {
    const JSONNode& node = mNodes[number];
    if (node.mbOnlyValue) {
        visit(node.mContent.mOnlyValue);
        return;
    }
    for (uint32_t value = node.mContent.mLinks.mFirstValue; value; value = mValues[value].mNext) {
        if (!visit(mValues[value].mValue))
            return;
    }
}
