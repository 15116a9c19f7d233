#include "GameEngine/properties/PropertySetStream.h"

#include "GameEngine/containers/List.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySetInternal.h"

#include <cstddef>
#include <cstdio>
#include <map>
#include <vector>

// Named, not anonymous: the folder is compiled as one unit.
namespace PropertySetStreamDetail {

using ParentNameList = List<Handle<PropertySet>>;

// Bits the stored flag word never carries, and those a read never takes from it.
constexpr uint32_t kNeverStoredFlags = PropertySet::eFlag_NotStored1000 | PropertySet::eFlag_NotStored2000;
constexpr uint32_t kClearedByReadFlags = PropertySet::eFlag_AnonymousHandle | PropertySet::eFlag_KeptOnRead;
// A nested set is never written, so the bit that announces one is written clear.
constexpr uint32_t kClearedForWriteFlags = kNeverStoredFlags | PropertySet::eFlag_StreamNestedSet;

// Smallest stored sizes, for checking counts against the bytes left: a
// group is its type and key count, a key its name (each a Symbol, or a
// String length in the text-name version).
constexpr uint32_t kSymbolBytes = 8;
constexpr uint32_t kTextLengthBytes = 4;
constexpr uint32_t kCountBytes = 4;

// Sets stored inside sets are read recursively; legitimate data never nests
// this deep, damaged data could nest until the stack runs out.
constexpr uint32_t kMaxNestingDepth = 64;
thread_local uint32_t tNestingDepth = 0;

MetaClassDescription* ParentListType() { return GetMetaClassDescription<ParentNameList>(); }

void ReportRefusal(MetaStream* stream, const char* what, const char* detail) {
    ConsolePrintf("ERROR: property set in meta stream %s: %s%s%s\n", stream->GetStreamNameText().c_str(), what,
                  *detail ? " " : "", detail);
}

// Whether `count` stored items of at least `minBytes` each fit what the
// stream still holds. A count that does not fit is reported and puts the
// stream in error.
bool StoredCountFits(MetaStream* stream, int32_t count, uint32_t minBytes, const char* what) {
    bool fits = count >= 0;
    if (fits && count > 0) {
        if (stream->GetStreamType() == 0) {
            const uint64_t size = stream->GetSize();
            const uint64_t position = stream->GetPos();
            fits = position <= size && uint64_t(count) * minBytes <= size - position;
        } else {
            fits = stream->CountFits(uint64_t(count));
        }
    }
    if (!fits) {
        char text[16];
        snprintf(text, sizeof(text), "%d", count);
        ReportRefusal(stream, what, text);
        stream->SetError();
    }
    return fits;
}

int32_t SerializeParentList(ParentNameList& parents, MetaStream* stream) {
    return PerformMetaOperation(&parents, ParentListType(), nullptr, eMetaOpSerialize, MetaOperation_Serialize,
                                stream);
}

int32_t SerializeValue(void* value, MetaClassDescription* type, MetaStream* stream) {
    return PerformMetaOperation(value, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
}

// A type name or key name: text in the oldest version, else a Symbol.
void SerializeName(Symbol& name, String* text, int32_t version, MetaStream* stream) {
    if (version != PropertySetStream::kTextNamesVersion) {
        stream->serialize_Symbol(&name);
        return;
    }
    String stored;
    stream->serialize_String(&stored);
    name = Symbol(stored);
    if (text)
        *text = stored;
}

// ---- Writing -------------------------------------------------------------------------

// A parent is left out when its set is at hand and either has a generated
// name or asks not to be stored as a parent; one that cannot be loaded is
// kept by name.
bool IsParentWritten(const Handle<PropertySet>& parent) {
    if (parent.GetObjectName().IsEmpty())
        return false;
    PropertySet* const set = parent.Get();
    if (!set)
        return true;
    if (parent.HasGeneratedName())
        return false;
    return !set->HasFlags(PropertySet::eFlag_NotPropagated | PropertySet::eFlag_NotWrittenAsParent);
}

int32_t WriteKeys(PropertySet* set, MetaStream* stream) {
    // Groups by type in the order of the type names' Symbols, keys by name
    // within: the same set writes the same bytes in every run, whatever
    // order the type descriptions were made in. The description breaks a
    // tie of two types under one name.
    using GroupKey = std::pair<Symbol, MetaClassDescription*>;
    std::map<GroupKey, std::vector<PropertySet::KeyInfo*>> groups;
    for (PropertySet::KeyInfo& key : set->GetKeyMap()) {
        if (MetaClassDescription* const type = key.mValue.GetType())
            groups[{type->GetTypeSymbol(), type}].push_back(&key);
    }
    int32_t groupCount = int32_t(groups.size());
    stream->serialize_int(&groupCount);
    bool allWritten = true;
    for (auto& [group, keys] : groups) {
        MetaClassDescription* const type = group.second;
        Symbol typeName = type->GetTypeSymbol();
        stream->serialize_Symbol(&typeName);
        int32_t keyCount = int32_t(keys.size());
        stream->serialize_int(&keyCount);
        for (PropertySet::KeyInfo* key : keys) {
            Symbol keyName = key->mKeyName;
            stream->serialize_Symbol(&keyName);
            stream->BeginObjectSymbol(keyName, 0);
            allWritten &= SerializeValue(key->mValue.GetValueAddress(), type, stream) == eMetaOp_Succeed;
            stream->EndObjectSymbol(keyName);
        }
    }
    return allWritten ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t WriteSet(PropertySet* set, MetaClassDescription* description, MetaMemberDescription* member,
                 MetaStream* stream) {
    set->mPropVersion = PropertySetStream::kCurrentVersion;
    if (set->HasFlags(PropertySet::eFlag_ChangedSinceSave)) {
        if (HandleObjectInfo* const own = set->GetOwnHandleInfo())
            own->SetDirty(false);
        set->ClearFlags(PropertySet::eFlag_ChangedSinceSave);
    }

    const uint32_t kept = set->GetFlags() & kClearedForWriteFlags;
    set->ClearFlags(kClearedForWriteFlags);
    // Version and flag word, through the default member walk.
    const int32_t membersResult = MetaOperation_Serialize(set, description, member, stream);
    set->SetFlags(kept);
    if (membersResult != eMetaOp_Succeed)
        return membersResult;

    stream->BeginBlock();
    ParentNameList parents;
    if (!set->HasFlags(PropertySet::eFlag_TrackModifications)) {
        for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
            if (IsParentWritten(parent.mhParent))
                parents.push_back(parent.mhParent);
        }
    }
    const bool parentsWritten = SerializeParentList(parents, stream) == eMetaOp_Succeed;
    const bool keysWritten = WriteKeys(set, stream) == eMetaOp_Succeed;
    stream->EndBlock();
    return parentsWritten && keysWritten && !stream->HasError() ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Reading -------------------------------------------------------------------------

int32_t ReadSet(PropertySet* set, MetaClassDescription* description, MetaMemberDescription* member,
                MetaStream* stream);

// The new parent list: one unlinked entry per stored name. A handle without
// a name (an empty one, or the registry's null record, which a name the
// registry cannot take gives) names no set and is never written: it is
// skipped.
bool ReadParents(PropertySet* set, MetaStream* stream, ParentNameList& parents) {
    if (SerializeParentList(parents, stream) != eMetaOp_Succeed || stream->HasError()) {
        ReportRefusal(stream, "parent list", "cannot be read");
        return false;
    }
    if (!set->GetParentList().empty())
        set->ClearParents(0);
    PropertySet::ParentList& list = set->GetParentList();
    for (const Handle<PropertySet>& parent : parents) {
        if (parent.GetObjectName().IsEmpty())
            continue;
        PropertySet::ParentInfo& entry = list.emplace_back();
        entry.mhParent = parent;
    }
    return true;
}

// Reads one group's keys into the set. False when the read must stop: a
// value that failed (its key keeps what the value's own read left: what a
// type keeps of a value cut short is its read's to say) or a damaged stream.
bool ReadGroupKeys(PropertySet* set, MetaClassDescription* type, int32_t keyCount, int32_t version,
                   MetaStream* stream) {
    for (int32_t i = 0; i < keyCount; ++i) {
        Symbol keyName;
        SerializeName(keyName, nullptr, version, stream);
        if (stream->HasError())
            return false;
        PropertySet* owner = nullptr;
        PropertySet::KeyInfo* const key = set->GetKeyInfo(keyName, &owner, PropertySet::eLookup_FindOrCreate);
        if (!key)
            return false;
        if (!key->SetValue(set, nullptr, type))
            return false;
        stream->BeginObjectSymbol(keyName, 0);
        const int32_t result = SerializeValue(key->mValue.GetValueAddress(), type, stream);
        stream->EndObjectSymbol(keyName);
        if (result != eMetaOp_Succeed || stream->HasError())
            return false;
    }
    return true;
}

// 1 when every group's type is known and every count fits; a value that
// fails to read ends the keys early (`endedEarly`) without failing the read:
// the stream, even one whose data ran short there, goes on at the block's end.
int32_t ReadKeys(PropertySet* set, int32_t version, MetaStream* stream, bool& endedEarly) {
    const bool textNames = version == PropertySetStream::kTextNamesVersion;
    const uint32_t nameBytes = textNames ? kTextLengthBytes : kSymbolBytes;
    int32_t groupCount = 0;
    stream->serialize_int(&groupCount);
    if (stream->HasError() || !StoredCountFits(stream, groupCount, nameBytes + kCountBytes, "group count"))
        return eMetaOp_Fail;
    for (int32_t group = 0; group < groupCount; ++group) {
        Symbol typeName;
        String typeText;
        SerializeName(typeName, &typeText, version, stream);
        int32_t keyCount = 0;
        stream->serialize_int(&keyCount);
        if (stream->HasError())
            return eMetaOp_Fail;
        MetaClassDescription* const type =
            textNames ? FindMetaClassDescriptionByStoredName(typeText) : FindMetaClassDescription(typeName);
        if (!type) {
            ReportRefusal(stream, "unknown value type", textNames ? typeText.c_str() : typeName.AsCrcText());
            return eMetaOp_Fail;
        }
        // A file names its types: only values are made, whatever else is registered.
        if (!IsValueType(type)) {
            String refusedName;
            type->GetTypeName(refusedName);
            ReportRefusal(stream, "not a value type", refusedName.c_str());
            return eMetaOp_Fail;
        }
        if (!StoredCountFits(stream, keyCount, nameBytes, "key count"))
            return eMetaOp_Fail;
        if (!ReadGroupKeys(set, type, keyCount, version, stream)) {
            if (stream->HasError() && !stream->ResumeAtEndOfBlock())
                return eMetaOp_Fail;
            endedEarly = true;
            break;
        }
    }
    return eMetaOp_Succeed;
}

// An older stream carries one more set after the keys; it is read and dropped.
int32_t SkipNestedSet(MetaClassDescription* description, MetaStream* stream) {
    PropertySet nested;
    return ReadSet(&nested, description, nullptr, stream);
}

int32_t ReadSet(PropertySet* set, MetaClassDescription* description, MetaMemberDescription* member,
                MetaStream* stream) {
    if (tNestingDepth >= kMaxNestingDepth) {
        ReportRefusal(stream, "sets nested too deeply", "");
        stream->SetError();
        return eMetaOp_Fail;
    }
    struct DepthScope {
        DepthScope() { ++tNestingDepth; }
        ~DepthScope() { --tNestingDepth; }
    } depth;

    set->mPropVersion = 0;
    const uint32_t remembered = set->GetFlags() & (kNeverStoredFlags | PropertySet::eFlag_KeptOnRead);
    set->ClearFlags(kNeverStoredFlags);
    // Version and flag word, through the default member walk.
    const int32_t membersResult = MetaOperation_Serialize(set, description, member, stream);
    if (membersResult != eMetaOp_Succeed)
        return membersResult;
    const int32_t version = set->mPropVersion;
    if (version < PropertySetStream::kTextNamesVersion || version > PropertySetStream::kCurrentVersion)
        set->mPropVersion = PropertySetStream::kFallbackVersion;
    const bool hasNestedSet = set->HasFlags(PropertySet::eFlag_StreamNestedSet);
    set->ClearFlags(kClearedByReadFlags | kNeverStoredFlags);
    set->SetFlags(remembered & kNeverStoredFlags);

    stream->BeginBlock();
    ParentNameList parents;
    int32_t result = ReadParents(set, stream, parents) ? eMetaOp_Succeed : eMetaOp_Fail;
    // The parents were read whole, so the block began inside the data.
    bool keysEndedEarly = false;
    if (result == eMetaOp_Succeed)
        result = ReadKeys(set, set->mPropVersion, stream, keysEndedEarly);
    if (result == eMetaOp_Succeed && hasNestedSet && !keysEndedEarly && !stream->HasError())
        result = SkipNestedSet(description, stream);
    stream->EndBlock();
    if (result != eMetaOp_Succeed)
        return eMetaOp_Fail;

    for (const Handle<PropertySet>& parent : parents) {
        HandleObjectInfo* const info = parent.GetHandleObjectInfo();
        if (info && !parent.GetObjectResourceAddress().GetResourceName().IsEmpty())
            info->RequestLoad(stream);
    }
    set->SetFlags(remembered & PropertySet::eFlag_KeptOnRead);
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// ---- Meta operations ----------------------------------------------------------------

int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    PropertySet* const set = static_cast<PropertySet*>(object);
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    if (!set || !stream || !description)
        return eMetaOp_Fail;
    // What the values log belongs to no surrounding event.
    const EventValueBlock block;
    if (stream->IsWriting())
        return WriteSet(set, description, member, stream);
    if (stream->IsReading())
        return ReadSet(set, description, member, stream);
    return eMetaOp_Succeed;
}

// Values that need their owning set attach to it once the set is complete.
int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData) {
    PropertySet* const set = static_cast<PropertySet*>(object);
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    const int32_t result = MetaOperation_SerializeFinish(object, description, member, userData);
    if (!set || !stream || !stream->IsReading())
        return result;
    set->LinkToParents();
    PropertyValueAttachRecord record;
    record.mpSet = set;
    record.mpStream = stream;
    for (PropertySet::KeyInfo& key : set->GetKeyMap()) {
        if (MetaClassDescription* const type = key.mValue.GetType())
            PerformMetaOperationDefault(key.mValue.GetValueAddress(), type, nullptr, eMetaOpPropertyValueHook79,
                                        &record);
    }
    return result;
}

void ReportAsyncSaveResult(void*, int32_t result) {
    if (result != eJobResult_Success)
        ConsoleSetStatus(1, "PropertySet");
}

// Values first save what they keep beside the set. On the main thread the
// set is serialised now and written by jobs; the set keeps the request
// until it completes. Elsewhere, or without jobs, it is written directly.
int32_t Save(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    PropertySet* const set = static_cast<PropertySet*>(object);
    ResourceSaveRequest* const request = static_cast<ResourceSaveRequest*>(userData);
    if (!set || !request)
        return eMetaOp_Fail;
    const bool async = Thread::IsMainThread() && AsyncCallQueue::Get() && GetJobScheduler();
    PropertyValueSaveRecord record;
    record.mpLocation = request->mpLocation.Get();
    record.mName = request->mName;
    record.mbAsync = async;
    for (PropertySet::KeyInfo& key : set->GetKeyMap()) {
        if (MetaClassDescription* const type = key.mValue.GetType())
            PerformMetaOperationDefault(key.mValue.GetValueAddress(), type, nullptr, eMetaOpPropertyValueHook80,
                                        &record);
    }
    if (!async)
        return SaveObjectDefault(object, description, member, userData);
    return SaveMetaObjectAtLocationAsync(set, description, member, request, &PropertySetAccess::PendingSave(*set),
                                         &ReportAsyncSaveResult)
        ? eMetaOp_Succeed
        : eMetaOp_Fail;
}

// Copying and deleting the stored resource wait for a save still being written.
int32_t CopyResource(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData) {
    if (object)
        static_cast<PropertySet*>(object)->WaitForPendingSave();
    return CopyResourceThroughStreams(object, description, member, userData);
}

int32_t DeleteFromLocation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData) {
    if (object)
        static_cast<PropertySet*>(object)->WaitForPendingSave();
    return DeleteFromLocationDefault(object, description, member, userData);
}

int32_t AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                       void* userData) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, userData);
    PropertySet* const set = static_cast<PropertySet*>(object);
    HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(userData);
    if (result != eMetaOp_Succeed || !set || !info)
        return result;
    PropertySetOwnHandle::Take(set, info);
    if (!info->HasGeneratedName())
        set->RegisterEmbeddedSets(info);
    return result;
}

int32_t DetachFromHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData) {
    const int32_t result = UnregisterEmbeddedResources(object, description, member, userData);
    PropertySet* const set = static_cast<PropertySet*>(object);
    if (result != eMetaOp_Succeed || !set)
        return result;
    HandleObjectInfo* const own = set->GetOwnHandleInfo();
    if (!own || set->HasNamedOwnHandle())
        set->DetachEmbeddedSets();
    // Only the set's own record: leaving another record keeps the children.
    if (own && own == userData && own->HasFlags(eHandleFlag_CacheAddress)) {
        set->DetachChildren();
        PropertySetOwnHandle::Forget(set);
    }
    return result;
}

// Passed on to every key value; the parents take no part.
int32_t FloatPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    PropertySet* const set = static_cast<PropertySet*>(object);
    if (!set)
        return eMetaOp_Fail;
    for (PropertySet::KeyInfo& key : set->GetKeyMap()) {
        if (MetaClassDescription* const type = key.mValue.GetType())
            PerformMetaOperation(key.mValue.GetValueAddress(), type, nullptr, eMetaOpFloatPass,
                                 MetaOperationNotHandled, userData);
    }
    return eMetaOp_Succeed;
}

MetaMemberDescription gVersionMember;
MetaMemberDescription gFlagsMember;
MetaMemberDescription gKeyMapMember;
MetaOperationDescription gOperations[] = {
    {eMetaOpSerialize, &Serialize, nullptr},
    {eMetaOpSerializeFinish, &SerializeFinish, nullptr},
    {eMetaOpSetObjectName, &MetaOpReturnSuccess, nullptr},
    {eMetaOpLoadObject, &LoadObjectDefault, nullptr},
    {eMetaOpSaveObject, &Save, nullptr},
    {eMetaOpCopyResource, &CopyResource, nullptr},
    {eMetaOpDeleteFromLocation, &DeleteFromLocation, nullptr},
    {eMetaOpAttachToHandle, &AttachToHandle, nullptr},
    {eMetaOpDetachFromHandle, &DetachFromHandle, nullptr},
    {eMetaOpFloatPass, &FloatPass, nullptr},
};

void SetMember(MetaMemberDescription& member, const char* name, uint32_t offset, uint32_t flags,
               MetaClassDescription* type) {
    member = {};
    member.mpName = name;
    member.mOffset = offset;
    member.mFlags = flags;
    member.mpMemberDesc = type;
}

} // namespace PropertySetStreamDetail

using namespace PropertySetStreamDetail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
uint32_t PropertySetAccess::KeyMapOffset() { return uint32_t(offsetof(PropertySet, mKeyMap)); }
static constexpr uint32_t kPropVersionOffset = uint32_t(offsetof(PropertySet, mPropVersion));
static constexpr uint32_t kPropertyFlagsOffset = uint32_t(offsetof(PropertySet, mPropertyFlags));
#pragma GCC diagnostic pop

void MetaClassBuilder<PropertySet>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    description.mpExt = "prop";
    SetMember(gVersionMember, "mPropVersion", kPropVersionOffset, 0, GetMetaClassDescription<int32_t>());
    SetMember(gFlagsMember, "mPropertyFlags", kPropertyFlagsOffset, 0, GetMetaClassDescription<Flags>());
    SetMember(gKeyMapMember, "mKeyMap", PropertySetAccess::KeyMapOffset(), MemberFlag_NotSerialized,
              GetMetaClassDescription<PropertySet::KeyMap>());
    description.AddMember(&gVersionMember);
    description.AddMember(&gFlagsMember);
    description.AddMember(&gKeyMapMember);
    for (MetaOperationDescription& operation : gOperations)
        description.InstallOperation(&operation);
}

void PropertySet::WaitForPendingSave() {
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    while (mpPendingSave) {
        const AsyncCallRequest* const waited = mpPendingSave.Get();
        if (queue)
            queue->WaitForCall(mpPendingSave, AsyncCallQueue::kMainQueue);
        if (mpPendingSave.Get() == waited)
            mpPendingSave = nullptr;
    }
}

int32_t SerializePropertySet(PropertySet* set, MetaStream* stream) {
    return PerformMetaOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                MetaOperation_Serialize, stream);
}
