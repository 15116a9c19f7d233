#pragma once

// The tree a JSON meta stream writes into and reads from: nodes (members,
// arrays, elements, leaves) holding child nodes and values, all cut from the
// stream's JSONBlockArena. Only the stream's own files include this header.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/metastream/JsonArena.h"

#include <cstddef>
#include <cstdint>

// What a value entry holds. Text is a String (written, or parsed from a JSON
// string); Bytes are raw bytes written; Integer is a parsed JSON integer.
enum class JSONValueType : uint8_t {
    Bool, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double, Text, Bytes, Integer,
};

// One value, listed in its node; text and raw bytes follow the record in the
// same block.
struct JSONValue : ListNode<JSONValue> {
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

using JSONValueList = LinkedList<JSONValue>;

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
// its parent.
struct JSONNode : ListNode<JSONNode> {
    using ChildList = LinkedList<JSONNode>;

    JSONNode* mpParent = nullptr;
    ChildList mChildren;
    JSONValueList mValues;
    uint64_t mKey = 0;              // the CRC, for a key of kind Crc
    int32_t mIndex = 0;
    int32_t mNesting = 0;           // open BeginObjectSymbol calls on this node
    uint32_t mElementCounter = 0;   // anonymous objects opened in it
    JSONKeyKind mKeyKind = JSONKeyKind::None;
    // Bit fields keep a node, the most common block of a document, small.
    bool mbHasContent : 1 = false;
    bool mbBinaryValues : 1 = false;    // values of a "Stream Data" array go here
    bool mbMissing : 1 = false;         // not in the document: reads inside change nothing
    bool mbArray : 1 = false;
    bool mbInsertAtTail : 1 = true;

    static JSONNode* NextSibling(const JSONNode* node) { return ChildList::Next(const_cast<JSONNode*>(node)); }
    static JSONValue* NextValue(const JSONValue* value) { return JSONValueList::Next(const_cast<JSONValue*>(value)); }

    bool HasKey() const { return mKeyKind != JSONKeyKind::None; }
    bool KeyIs(uint64_t crc) const { return mKeyKind == JSONKeyKind::Crc && mKey == crc; }
};

// Empties a node that owns nothing any more (a root after its arena released).
void InitNode(JSONNode& node);

JSONNode* NewNode(JSONBlockArena& arena, JSONKey key);
JSONValue* NewValue(JSONBlockArena& arena, JSONValueType type, uint64_t byteCount = 0);

// A value taken out of the tree, freed when the holder goes.
struct ValueHolder {
    JSONBlockArena& mArena;
    JSONValue* mpValue;
    ValueHolder(JSONBlockArena& arena, JSONValue* value) : mArena(arena), mpValue(value) {}
    ~ValueHolder() {
        if (mpValue)
            mArena.Free(mpValue);
    }
    ValueHolder(const ValueHolder&) = delete;
    ValueHolder& operator=(const ValueHolder&) = delete;
};

void AppendChild(JSONNode* parent, JSONNode* child);
void PrependChild(JSONNode* parent, JSONNode* child);

// Frees the node's values and everything below it, without recursion;
// answers the number of values freed and adds the nodes freed that came from
// the document to `parsedNodes`.
uint64_t FreeContent(JSONBlockArena& arena, JSONNode* top, uint64_t& parsedNodes);
// FreeContent, and the node itself (already taken out of its parent).
uint64_t FreeSubtree(JSONBlockArena& arena, JSONNode* node, uint64_t& parsedNodes);

// Pre-order walk below and including `top`.
JSONNode* NextNode(JSONNode* node, const JSONNode* top);
