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
    MetaStream_JSON& mOwner;
    ResourceAddress mStreamAddress;
    Symbol mStreamName;
    JSONBlockArena mArena;       // every node and value below the root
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
        : mOwner(owner), mConstructedVariant(variant), mVariant(variant) {}
    void Reset();

    // ---- Writing ----

    // The entry already made for `index` (after SetPos moved back), with its node.
    JSONValue* FindValue(int64_t index, JSONNode*& owner);
    // A new entry at the current position (replacing one made there before)
    // in the current node; the position moves on. Null when out of memory.
    JSONValue* PutValue(JSONValueType type, uint64_t byteCount = 0);

    // ---- Reading ----

    // The current node's next value, taken out of the tree; the position moves
    // on. Null inside a member missing from the document, and when the node
    // has no value left (which is an error).
    JSONValue* TakeValue();
    void ValueError(const char* text);
};
