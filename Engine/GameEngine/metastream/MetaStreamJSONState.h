#pragma once

// What one JSON meta stream holds between Open and Close: the tree, where
// reading or writing stands in it, and the version table. Shared by the
// stream and the tree builder that fills it from a document.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/metastream/JsonTree.h"
#include "GameEngine/metastream/MetaStreamJSON.h"
#include "GameEngine/resources/DataStream.h"

#include <vector>

struct MetaStream_JSON::State {
    // A node between its BeginObjectSymbol and the matching end.
    struct OpenNode {
        uint32_t mNode;
        int32_t mIndex;             // it was opened at; 0 for a node of the document
        int32_t mNesting;           // open BeginObjectSymbol calls on it
        uint32_t mElementCounter;   // anonymous objects opened in it
    };

    // The text of a member name recently opened, with its Symbol.
    struct NameEntry {
        char mText[40] = {};
        Symbol mSymbol;
    };
    static constexpr uint32_t kNameCacheSize = 16;

    MetaStream_JSON& mOwner;
    ResourceAddress mStreamAddress;
    Symbol mStreamName;
    JSONTree mTree;
    std::vector<OpenNode> mOpen;   // from the root to the current node
    uint32_t mCurrent = JSONTree::kRoot;
    char* mpDocument = nullptr;  // reading: the text, which strings of the tree point into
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
    // Where each cached name was, apart from the text so that a look-up scans one line.
    const char* mNamePointers[kNameCacheSize] = {};
    NameEntry mNames[kNameCacheSize];
    uint32_t mNextName = 0;
    uint32_t mLastName = 0;      // the entry found or made last

    State(MetaStream_JSON& owner, int32_t variant)
        : mOwner(owner), mConstructedVariant(variant), mVariant(variant) {}
    ~State() { Reset(); }
    // Drops the tree and the document.
    void Reset();
    // An empty tree to fill, the root open; false when memory ran out.
    bool StartTree(bool writing);
    // Opens a child of the current node and makes it current.
    void Enter(uint32_t node, int32_t index);
    // Makes the parent of the current node current.
    void Leave();
    void ToRoot();

    JSONNode& Current() { return mTree.Node(mCurrent); }
    JSONNode& Root() { return mTree.Node(JSONTree::kRoot); }

    // The Symbol of a member name: serializers open the same few names many times.
    Symbol NameSymbol(const char* name);

    // ---- Writing ----

    // A new entry at the current position (replacing one made there before)
    // in the current node, holding a copy of `byteCount` bytes at `bytes`;
    // the position moves on. Null when out of memory.
    JSONValue* PutValue(JSONValueType type, const void* bytes = nullptr, uint64_t byteCount = 0);

    // ---- Reading ----

    // The current node's next value, taken out of its list (it stays good
    // until Reset); the position moves on. Null inside a member missing from the document, and when the node
    // has no value left (which is an error).
    const JSONValue* TakeValue();
    void ValueError(const char* text);
};
