#include "GameEngine/metastream/JsonTreeBuilder.h"

#include "GameEngine/core/String.h"
#include "GameEngine/metastream/JsonParser.h"
#include "GameEngine/metastream/JsonTextWriter.h"
#include "GameEngine/metastream/MetaStreamJSONState.h"

#include <yajl/yajl_parse.h>

#include <cstring>
#include <vector>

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
    JSONKey mPendingKey;
    bool mbKeyPending = false;
    bool mbPendingStreamData = false;   // the pending key is "Stream Data"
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
            child = NewNode(mState.mArena, {ElementKey(current->mChildren.GetCount() + 1), JSONKeyKind::Crc});
        } else if (mbKeyPending) {
            child = NewNode(mState.mArena, mPendingKey);
            mbKeyPending = false;
        } else if (current != &mState.mRoot || current->mChildren.GetCount() || current->mbHasContent) {
            // A value with no key where keys are needed cannot come from a parser; stay safe.
            child = NewNode(mState.mArena, JSONKey());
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

    // Opens a map or an array in a new child of the current node (at the top
    // level, in the root itself) and makes it current.
    int OpenNode(bool array) {
        if (!Open(false))
            return 0;
        JSONNode* child = nullptr;
        if (!MakeChild(child))
            return Stop("no memory for the document");
        if (child)
            mState.mpCurrent = child;
        if (array)
            mState.mpCurrent->mbArray = true;
        mState.mpCurrent->mbHasContent = true;
        return 1;
    }

    int StartMap() {
        if (mState.mpCurrent->mbBinaryValues)
            return Stop("\"Stream Data\" holds a map");
        return OpenNode(false);
    }

    int StartArray() {
        JSONNode* const current = mState.mpCurrent;
        if (current->mbBinaryValues)
            return Stop("\"Stream Data\" holds an array");
        if (!current->mbArray && mbKeyPending && mbPendingStreamData) {
            if (!Open(true))
                return 0;
            mbKeyPending = false;
            current->mbBinaryValues = true;
            return 1;
        }
        return OpenNode(true);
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
        node->mValues.PushBack(value);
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
        const char* const key = reinterpret_cast<const char*>(text);
        builder.mPendingKey = ParseKey(key, length);
        builder.mbPendingStreamData = builder.mPendingKey.mKind == JSONKeyKind::Other &&
                                      length == strlen(MetaStream_JSON::kStreamDataKey) &&
                                      memcmp(key, MetaStream_JSON::kStreamDataKey, length) == 0;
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

} // namespace

bool BuildJsonTree(MetaStream_JSON::State& state, const char* text, size_t size, String& reason) {
    TreeBuilder builder(state);
    yajl_handle_t* const parser = CreateJsonParser(&kTreeCallbacks, &builder);
    const bool parsed = parser ? ParseJsonDocument(parser, text, size, reason) : false;
    FreeJsonParser(parser);
    if (!parsed) {
        if (!parser)
            reason = "no memory for a parser";
        else if (!builder.mError.empty())
            reason = builder.mError;
    }
    return parsed;
}
