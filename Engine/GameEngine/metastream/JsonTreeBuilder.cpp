#include "GameEngine/metastream/JsonTreeBuilder.h"

#include "GameEngine/core/String.h"
#include "GameEngine/metastream/JsonParser.h"
#include "GameEngine/metastream/JsonScanner.h"
#include "GameEngine/metastream/JsonTextWriter.h"
#include "GameEngine/metastream/MetaStreamJSONState.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Builds the tree from parse events, answering each as a yajl callback does.
// Each start of a map or an array records what it did, so that its end
// undoes exactly that.
class TreeBuilder {
public:
    explicit TreeBuilder(MetaStream_JSON::State& state) : mState(state), mTree(state.mTree) {}

    const String& GetError() const { return mError; }

    int Null() {
        mbKeyPending = false;
        return 1;
    }
    int Boolean(bool boolean) {
        JSONValue value;
        value.mType = JSONValueType::Bool;
        value.mData.mBool = boolean;
        return Value(value);
    }
    int Integer(int64_t integer) {
        JSONValue value;
        value.mType = JSONValueType::Integer;
        value.mData.mInt = integer;
        return Value(value);
    }
    int Double(double number) {
        JSONValue value;
        value.mType = JSONValueType::Double;
        value.mData.mDouble = number;
        return Value(value);
    }
    // Text of the document itself is pointed at where it holds no raw-byte
    // escape to undo; other text is copied into the tree.
    int Text(const char* text, size_t length, bool inDocument) {
        JSONValue value;
        value.mType = JSONValueType::Text;
        if (inDocument && !memchr(text, kRawByteLead, length)) {
            value.mData.mpBytes = text;
            value.mByteCount = uint32_t(length);
        } else if (length) {
            char* const bytes = mTree.NewBytes(length);
            if (!bytes)
                return Stop("no memory for the document");
            memcpy(bytes, text, length);
            value.mData.mpBytes = bytes;
            value.mByteCount = uint32_t(RestoreRawBytes(bytes, length));
        }
        return Value(value);
    }
    int MapKey(const char* key, size_t length) {
        // A document repeats a few keys many times: each is parsed once.
        KnownKey* known = nullptr;
        if (length <= sizeof(KnownKey::mText)) {
            known = &mKnownKeys[KeySlot(key, length)];
            if (known->mLength == length && SameText(known->mText, key, length)) {
                mPendingKey = known->mKey;
                mbPendingStreamData = known->mbStreamData;
                mbKeyPending = true;
                return 1;
            }
        }
        mPendingKey = ParseKey(key, length);
        mbPendingStreamData = mPendingKey.mKind == JSONKeyKind::Other &&
                              length == strlen(MetaStream_JSON::kStreamDataKey) &&
                              memcmp(key, MetaStream_JSON::kStreamDataKey, length) == 0;
        mbKeyPending = true;
        if (known) {
            memcpy(known->mText, key, length);
            known->mLength = uint32_t(length);
            known->mKey = mPendingKey;
            known->mbStreamData = mbPendingStreamData;
        }
        return 1;
    }
    int StartMap() {
        if (mState.Current().mbBinaryValues)
            return Stop("\"Stream Data\" holds a map");
        return OpenNode(false);
    }
    int StartArray() {
        JSONNode& current = mState.Current();
        if (current.mbBinaryValues)
            return Stop("\"Stream Data\" holds an array");
        if (!current.mbArray && mbKeyPending && mbPendingStreamData) {
            if (!Open(true))
                return 0;
            mbKeyPending = false;
            current.mbBinaryValues = true;
            return 1;
        }
        return OpenNode(true);
    }
    int EndMap() { return End(); }
    int EndArray() { return End(); }

private:
    struct Frame {
        uint32_t mPrevious;
        uint32_t mChildCount;   // of the node this frame opened
        bool mbBinary;
    };

    struct KnownKey {
        char mText[24];
        uint32_t mLength = UINT32_MAX;
        JSONKey mKey;
        bool mbStreamData = false;
    };
    static constexpr uint32_t kKnownKeyCount = 64;

    // A slot for a key by its length and its first and last bytes.
    static uint32_t KeySlot(const char* key, size_t length) {
        uint64_t bits = length;
        if (length) {
            uint64_t first = 0, last = 0;
            memcpy(&first, key, std::min<size_t>(length, 8));
            memcpy(&last, key + length - std::min<size_t>(length, 8), std::min<size_t>(length, 8));
            bits ^= first * 0x9E3779B97F4A7C15ull ^ last * 0xC2B2AE3D27D4EB4Full;
        }
        return uint32_t((bits * 0x9E3779B97F4A7C15ull) >> 58);
    }

    // Texts of at most 24 bytes compared a word at a time, no byte outside them read.
    static bool SameText(const char* a, const char* b, size_t length) {
        if (length < 8)
            return memcmp(a, b, length) == 0;
        const auto word = [](const char* text, size_t at) {
            uint64_t bits;
            memcpy(&bits, text + at, 8);
            return bits;
        };
        const size_t middle = std::min<size_t>(8, length - 8);
        return ((word(a, 0) ^ word(b, 0)) | (word(a, middle) ^ word(b, middle)) |
                (word(a, length - 8) ^ word(b, length - 8))) == 0;
    }

    // The first byte of the code points that stand for raw bytes.
    static constexpr int kRawByteLead = 0xF4;

    int Stop(const char* reason) {
        if (mError.empty())
            mError = reason;
        return 0;
    }

    // The child a new map, array or value of the current node goes into: an
    // element inside an array, else a member named by the pending key. 0 (no
    // child) at the top level.
    bool MakeChild(uint32_t& child) {
        const JSONNode& current = mState.Current();
        child = 0;
        if (current.mbArray) {
            const uint32_t number = mFrames.empty() ? mTree.CountChildren(mState.mCurrent) + 1 : ++mFrames.back().mChildCount;
            child = mTree.NewNode({ElementKey(number), JSONKeyKind::Crc});
        } else if (mbKeyPending) {
            child = mTree.NewNode(mPendingKey);
            mbKeyPending = false;
        } else if (mState.mCurrent != JSONTree::kRoot || current.HasChildren() || current.mbHasContent) {
            // A value with no key where keys are needed cannot come from a parser; stay safe.
            child = mTree.NewNode(JSONKey());
        } else {
            return true;
        }
        if (!child || !mTree.AppendChild(mState.mCurrent, child))
            return false;
        ++mState.mRemainingNodes;
        return true;
    }

    bool Open(bool binary) {
        if (mFrames.size() >= MetaStream_JSON::kMaxDepth)
            return Stop("the document nests deeper than the stream allows"), false;
        mFrames.push_back({mState.mCurrent, 0, binary});
        return true;
    }

    // Opens a map or an array in a new child of the current node (at the top
    // level, in the root itself) and makes it current.
    int OpenNode(bool array) {
        uint32_t child = 0;
        if (!MakeChild(child))
            return Stop("no memory for the document");
        if (!Open(false))
            return 0;
        if (child)
            mState.mCurrent = child;
        JSONNode& current = mState.Current();
        if (array)
            current.mbArray = true;
        current.mbHasContent = true;
        return 1;
    }

    int End() {
        if (mFrames.empty())
            return Stop("unbalanced document");
        const Frame frame = mFrames.back();
        mFrames.pop_back();
        if (frame.mbBinary) {
            mState.Current().mbBinaryValues = false;
            mbKeyPending = false;
        }
        mState.mCurrent = frame.mPrevious;
        return 1;
    }

    // A value goes into a leaf made for it, or with "Stream Data" (and at
    // the top level) into the current node.
    int Value(const JSONValue& value) {
        uint32_t leaf = 0;
        if (!mState.Current().mbBinaryValues && !MakeChild(leaf))
            return Stop("no memory for the document");
        JSONValue* const stored = mTree.AppendValue(leaf ? leaf : mState.mCurrent);
        if (!stored)
            return Stop("no memory for the document");
        *stored = value;
        ++mState.mRemainingValues;
        return 1;
    }

    MetaStream_JSON::State& mState;
    JSONTree& mTree;
    std::vector<Frame> mFrames;
    JSONKey mPendingKey;
    bool mbKeyPending = false;
    bool mbPendingStreamData = false;   // the pending key is "Stream Data"
    KnownKey mKnownKeys[kKnownKeyCount];
    String mError;
};

// yajl's callbacks onto the builder. yajl's text lives only for the call.
TreeBuilder& Of(void* context) { return *static_cast<TreeBuilder*>(context); }

const yajl_callbacks kTreeCallbacks = {
    [](void* context) { return Of(context).Null(); },
    [](void* context, int boolean) { return Of(context).Boolean(boolean != 0); },
    [](void* context, long long integer) { return Of(context).Integer(integer); },
    [](void* context, double number) { return Of(context).Double(number); },
    nullptr,
    [](void* context, const unsigned char* text, size_t length) {
        return Of(context).Text(reinterpret_cast<const char*>(text), length, false);
    },
    [](void* context) { return Of(context).StartMap(); },
    [](void* context, const unsigned char* text, size_t length) {
        return Of(context).MapKey(reinterpret_cast<const char*>(text), length);
    },
    [](void* context) { return Of(context).EndMap(); },
    [](void* context) { return Of(context).StartArray(); },
    [](void* context) { return Of(context).EndArray(); },
};

bool BuildWithYajl(MetaStream_JSON::State& state, const char* text, size_t size, String& reason) {
    TreeBuilder builder(state);
    yajl_handle_t* const parser = CreateJsonParser(&kTreeCallbacks, &builder);
    const bool parsed = parser ? ParseJsonDocument(parser, text, size, reason) : false;
    FreeJsonParser(parser);
    if (!parsed) {
        if (!parser)
            reason = "no memory for a parser";
        else if (!builder.GetError().empty())
            reason = builder.GetError();
    }
    return parsed;
}

} // namespace

bool BuildJsonTree(MetaStream_JSON::State& state, const char* text, size_t size, String& reason) {
    {
        TreeBuilder builder(state);
        JSONScanner scanner(text, size);
        if (scanner.Run(builder) == JSONScanner::Result::Done)
            return true;
    }
    // Whatever the scanner does not take, yajl reads (or refuses) from the start.
    state.mRemainingValues = state.mRemainingNodes = 0;
    if (!state.StartTree(false)) {
        reason = "no memory for the document";
        return false;
    }
    return BuildWithYajl(state, text, size, reason);
}
