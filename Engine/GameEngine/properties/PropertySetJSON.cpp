// Reading a JSON document into a property set: objects and arrays become
// embedded property sets, array elements are keyed "0", "1", ..., and
// scalars become keys of fixed types (null as int32 0, integers as int32,
// other numbers as double, strings as String).

#include "GameEngine/properties/PropertySet.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/metastream/JsonParser.h"
#include "GameEngine/resources/DataStream.h"

#include <yajl/yajl_parse.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The key of a member whose name is empty.
constexpr const char* kJsonEmptyKeyName = "Zero length JSON Key String";
// Deeper documents are refused: every level is an embedded set, and sets
// are destroyed recursively.
constexpr uint32_t kJsonMaxDepth = 1024;
// The document is read whole into one engine-heap block.
constexpr uint64_t kJsonMaxDocumentSize = std::numeric_limits<uint32_t>::max() - 64;

class JsonSetReader {
public:
    explicit JsonSetReader(PropertySet& set) { mTargets.push_back(&set); }

    // Why a callback stopped the parse; empty when none did.
    const String& GetFailure() const { return mFailure; }

    int OnNull() {
        const int32_t zero = 0;
        return Store(&zero, GetMetaClassDescription<int32_t>());
    }
    int OnBool(bool value) { return Store(&value, GetMetaClassDescription<bool>()); }
    int OnInteger(long long value) {
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
            char text[64];
            std::snprintf(text, sizeof(text), "integer %lld is outside the 32-bit range", value);
            mFailure = text;
            return 0;
        }
        const int32_t narrow = int32_t(value);
        return Store(&narrow, GetMetaClassDescription<int32_t>());
    }
    int OnDouble(double value) { return Store(&value, GetMetaClassDescription<double>()); }
    int OnString(const unsigned char* text, size_t length) {
        const String value(reinterpret_cast<const char*>(text), length);
        return Store(&value, GetMetaClassDescription<String>());
    }
    int OnMapKey(const unsigned char* text, size_t length) {
        if (length == 0)
            mPendingName = kJsonEmptyKeyName;
        else
            mPendingName.assign(reinterpret_cast<const char*>(text), length);
        mbNamePending = true;
        return 1;
    }
    int OnStartContainer(bool bArray) {
        if (mTargets.size() > kJsonMaxDepth) {
            mFailure = "the document nests too deeply";
            return 0;
        }
        PropertySet* target = mTargets.back();
        Symbol name;
        // A container with no name (the document itself) fills the set
        // being loaded.
        if (TakeName(name))
            target = target ? StoreEmptySet(*target, name) : nullptr;
        mTargets.push_back(target);
        if (bArray)
            mArrayPositions.push_back(0);
        return 1;
    }
    int OnEndContainer(bool bArray) {
        if (mTargets.size() > 1)
            mTargets.pop_back();
        if (bArray && !mArrayPositions.empty())
            mArrayPositions.pop_back();
        return 1;
    }

private:
    // The name of the next value: the pending member name, else the next
    // index of the innermost open array. False for a value outside both.
    bool TakeName(Symbol& name) {
        if (mbNamePending) {
            mbNamePending = false;
            name = Symbol(mPendingName);
            return true;
        }
        if (mArrayPositions.empty())
            return false;
        char index[16];
        std::snprintf(index, sizeof(index), "%d", mArrayPositions.back()++);
        name = Symbol(index);
        return true;
    }

    int Store(const void* value, MetaClassDescription* type) {
        Symbol name;
        PropertySet* const target = mTargets.back();
        if (TakeName(name) && target) {
            PropertySet* owner = nullptr;
            if (PropertySet::KeyInfo* key = target->GetKeyInfo(name, &owner, PropertySet::eLookup_FindOrCreate))
                key->SetValue(owner, value, type);
        }
        return 1;
    }

    // Stores a new empty set under the name and answers it. A callback run
    // by the write may have taken the key away again; the members are then
    // dropped (null).
    static PropertySet* StoreEmptySet(PropertySet& target, Symbol name) {
        PropertySet* owner = nullptr;
        PropertySet::KeyInfo* const key = target.GetKeyInfo(name, &owner, PropertySet::eLookup_FindOrCreate);
        if (!key)
            return nullptr;
        key->SetValue(owner, nullptr, GetMetaClassDescription<PropertySet>());
        return owner->GetKeyPropertySet(name, false);
    }

    String mPendingName;
    bool mbNamePending = false;
    std::vector<PropertySet*> mTargets;      // innermost last; null drops the members
    std::vector<int32_t> mArrayPositions;    // next index of each open array, innermost last
    String mFailure;
};

JsonSetReader& JsonReaderOf(void* context) { return *static_cast<JsonSetReader*>(context); }

const yajl_callbacks kSetCallbacks = {
    [](void* c) { return JsonReaderOf(c).OnNull(); },
    [](void* c, int value) { return JsonReaderOf(c).OnBool(value != 0); },
    [](void* c, long long value) { return JsonReaderOf(c).OnInteger(value); },
    [](void* c, double value) { return JsonReaderOf(c).OnDouble(value); },
    nullptr,
    [](void* c, const unsigned char* text, size_t length) { return JsonReaderOf(c).OnString(text, length); },
    [](void* c) { return JsonReaderOf(c).OnStartContainer(false); },
    [](void* c, const unsigned char* text, size_t length) { return JsonReaderOf(c).OnMapKey(text, length); },
    [](void* c) { return JsonReaderOf(c).OnEndContainer(false); },
    [](void* c) { return JsonReaderOf(c).OnStartContainer(true); },
    [](void* c) { return JsonReaderOf(c).OnEndContainer(true); },
};

void ReportJsonRefusal(const Ptr<DataStream>& stream, const char* reason) {
    ConsolePrintf("ERROR: JSON property set %s: %s\n", stream->GetResourceAddress().ToString().c_str(), reason);
}

// Parses the text into the set; false, with a console message, when the
// parser does not accept the whole document.
bool ParseJsonInto(PropertySet& set, const Ptr<DataStream>& stream, const void* text, size_t length) {
    JsonSetReader reader(set);
    yajl_handle_t* const parser = CreateJsonParser(&kSetCallbacks, &reader);
    if (!parser) {
        ReportJsonRefusal(stream, "no memory for a parser");
        return false;
    }
    String error;
    const bool parsed = ParseJsonDocument(parser, text, length, error);
    if (!parsed && !reader.GetFailure().empty()) {
        char where[64];
        std::snprintf(where, sizeof(where), " (at byte %zu of %zu)", yajl_get_bytes_consumed(parser), length);
        error = reader.GetFailure() + where;
    }
    FreeJsonParser(parser);
    if (!parsed)
        ReportJsonRefusal(stream, error.c_str());
    return parsed;
}

} // namespace

bool PropertySet::LoadFromJSON(Ptr<DataStream> stream) {
    if (!stream)
        return false;
    const uint64_t size = stream->GetSize();
    if (size == 0)
        return false;
    if (size > kJsonMaxDocumentSize) {
        ReportJsonRefusal(stream, "the document is too large");
        return false;
    }
    void* const text = EngineHeap::Alloc(uint32_t(size), 16);
    if (!text) {
        ReportJsonRefusal(stream, "no memory for the document");
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = text;
    op.mSize = uint32_t(size);
    bool loaded = false;
    if (!stream->Read(op) || op.mCompleted != op.mSize)
        ReportJsonRefusal(stream, "the document could not be read");
    else
        loaded = ParseJsonInto(*this, stream, text, size_t(size));
    EngineHeap::Free(text);
    return loaded;
}
