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

    // Moves a node's only value into its list, so that it can take more.
    bool Unpack(uint32_t node);
    // The entry of a value written at `position`, in its run; 0 when memory ran out.
    uint32_t AddWritten(int64_t position);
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
