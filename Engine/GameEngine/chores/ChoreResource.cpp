/*
 * Ties a chore's resource to the object it plays, gives it a length and control values, and stores
 * and reloads it. SetResource resolves a name to a handle and passes the object to Bind, which
 * runs the type's own length and set-up operations or the defaults defined near the end. Serialize
 * wraps the plain member pass and adds an embedded object through WriteEmbedded and ReadEmbedded.
 * ReadEmbedded takes a lock on the object's registry record and ReleaseObject gives it back, so
 * the two must change together. The flags mbEmbedded and mbIsAgentResource decide who frees the
 * object and must be right before ReleaseObject runs.
 */
#include "GameEngine/chores/ChoreResource.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/chores/ClipResourceFilter.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

// The one instantiation of this array; the header declares it extern, so users of the header rely
// on this line to link.
template class DCArray<ChoreResource::Block>;

namespace {

constexpr const char* kResourceWhat = "chore resource";
// ReadEmbedded answers this for refused types as well as for a failed New. Serialize compares
// results with eMetaOp_Succeed and passes the number on unchanged.
constexpr int32_t kOutOfMemory = 3;
// The type name read in place of a look-at stored by older records.
constexpr const char* kLookAtTypeName = "Procedural_LookAt";

// The named control value, added with its kind and a range of 0 to 1 when
// the control animation has no value of that name.
void EnsureControlValue(ChoreResource& resource, const char* name, uint32_t kind) {
    const Symbol key(name);
    if (resource.GetControlAnimation().FindAnimatedValue(key, nullptr))
        return;
    KeyframedValue<float>* const value = resource.AddControlValue(key, kind);
    if (!value)
        return;
    // The range is set on a newly made value; one that already existed returned above and keeps
    // its own range.
    value->mMinVal = 0.0f;
    value->mMaxVal = 1.0f;
}

int32_t SerializeObject(void* object, MetaClassDescription* type, MetaStream& stream) {
    // A type that installed its own serialize operation gets that one; otherwise the plain member
    // pass runs.
    return PerformMetaOperation(object, type, nullptr, eMetaOpSerialize, &MetaOperation_Serialize, &stream);
}

// A type name stored as a String (version 0) or a Symbol.
Symbol ReadTypeName(MetaStream& stream, int32_t version) {
    if (version == 0) {
        String text, name;
        stream.serialize_String(&text);
        NormaliseTypeName(text.c_str(), name);
        return Symbol(name);
    }
    Symbol name;
    stream.serialize_Symbol(&name);
    return name;
}

// The order here, concrete name, declared name, object, is the one ReadEmbedded expects. The
// record's single description supplies both names, so they come out equal and meet the derivation
// check on reading.
int32_t WriteEmbedded(ChoreResource& resource, MetaStream& stream) {
    HandleObjectInfo* const info = resource.mhObject.GetHandleObjectInfo();
    MetaClassDescription* const declared = info ? info->GetDescription() : nullptr;
    void* const object = info ? info->GetObject() : nullptr;
    if (!declared || !object)
        return eMetaOp_Fail;
    Symbol concreteName = declared->GetTypeSymbol();
    Symbol declaredName = declared->GetTypeSymbol();
    stream.serialize_Symbol(&concreteName);
    stream.serialize_Symbol(&declaredName);
    const int32_t result = SerializeObject(object, declared, stream);
    // A stream error overrides a successful result, so a half-written object is not reported as
    // stored.
    return stream.HasError() ? eMetaOp_Fail : result;
}

// The embedded object: both types must be known and the concrete one must
// be the declared one or derive from it; only a concrete chore is a cut.
int32_t ReadEmbedded(ChoreResource& resource, MetaStream& stream) {
    // The member pass has already filled this handle. Clearing it first means that each failure
    // below leaves the resource holding no object.
    resource.mhObject.Clear();
    const Symbol concreteName = ReadTypeName(stream, resource.mVersion);
    const Symbol declaredName = ReadTypeName(stream, resource.mVersion);
    if (stream.HasError())
        return eMetaOp_Fail;
    MetaClassDescription* const concrete = FindMetaClassDescription(concreteName);
    MetaClassDescription* const declared = FindMetaClassDescription(declaredName);
    if (!concrete || !declared) {
        stream.RefuseRead(kResourceWhat, "the embedded object's type is not known");
        return kOutOfMemory;
    }
    if (!concrete->IsDerivedFrom(declared)) {
        stream.RefuseRead(kResourceWhat, "%s is not a %s", concrete->mpTypeInfoName, declared->mpTypeInfoName);
        return kOutOfMemory;
    }
    MetaClassDescription* const choreType = GetMetaClassDescription<Chore>();
    // The comparison is exact: a type derived from Chore is refused too, since the object is cast
    // from a void pointer straight to Chore further down.
    if (resource.IsCut() && concrete != choreType) {
        stream.RefuseRead(kResourceWhat, "a cut holds a %s, not a chore", concrete->mpTypeInfoName);
        return kOutOfMemory;
    }
    // From here until the record takes it, this function owns the object, so each failing exit has
    // to delete it through its concrete type.
    void* const object = concrete->New();
    if (!object)
        return kOutOfMemory;
    int32_t result = eMetaOp_Succeed;
    // The stored bytes must still be consumed to keep the stream in step. A version 1 look-at
    // therefore reads a whole Animation into a temporary, and the object registered below is the
    // newly made one, untouched by the stream.
    if (resource.mVersion < 2 && concrete->GetTypeSymbol() == Symbol(kLookAtTypeName)) {
        // Older records stored the look-at as an animation: read and dropped.
        Animation stored;
        result = SerializeObject(&stored, GetMetaClassDescription<Animation>(), stream);
        stream.SetFlags(MetaStream::eStreamFlag_Converted);
    } else {
        result = SerializeObject(object, concrete, stream);
    }
    if (result == eMetaOp_Succeed && stream.HasError())
        result = eMetaOp_Fail;
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    // One exit serves a failed read and an absent registry. With a good read but no registry the
    // answer becomes eMetaOp_Fail, so success is not returned for a deleted object.
    if (result != eMetaOp_Succeed || !registry) {
        concrete->Delete(object);
        return result != eMetaOp_Succeed ? result : eMetaOp_Fail;
    }
    Symbol name;
    // The base link comes from mpChore, which is not stored, so it has the value the resource
    // holds at this moment. An object outside a cut keeps the empty name.
    if (resource.IsCut()) {
        static_cast<Chore*>(object)->mpBaseChore = resource.GetChore();
        name = resource.mResName;
    }
    // A record of that name that holds an object (the cut of another copy
    // of this chore) would take this one in its place and leave its own to
    // nobody: this one is then known by a generated name.
    HandleBase handle;
    if (!name.IsEmpty()) {
        registry->Find(handle, ResourceAddress(eResourceAddress_QbCache, name));
        if (handle.GetHandleObjectInfo() && handle.GetHandleObjectInfo()->GetObject())
            name = Symbol();
    }
    registry->AddCachedObject(handle, name, object, concrete, false);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // The record must hold this very object. If it holds another or none, ownership has not
    // passed, and the object is deleted here after its link to the base chore is cut.
    if (!info || info->GetObject() != object) {
        if (resource.IsCut())
            static_cast<Chore*>(object)->mpBaseChore = nullptr;
        concrete->Delete(object);
        stream.RefuseRead(kResourceWhat, "the embedded object could not be registered");
        return eMetaOp_Fail;
    }
    // ReleaseObject undoes both the lock and the dirty mark; changing one side without the other
    // leaves the count uneven.
    info->ModifyLockCount(1);
    info->SetDirty(true);
    resource.mhObject = std::move(handle);
    return eMetaOp_Succeed;
}

} // namespace

ChoreResource::ChoreResource() { mResourceProperties.SetFlags(0x4); }

// For an agent resource ReleaseObject returns at once, so the handle is then left to its own
// destructor.
ChoreResource::~ChoreResource() { ReleaseObject(); }

KeyframedValue<bool>* ChoreResource::FindKeyframedBoolValue(Symbol name) const {
    // Two filters apply: the value type must be bool and the value must be keyframed. A bool value
    // of another form gives null, as does a missing name.
    return dynamic_cast<KeyframedValue<bool>*>(FindAnimatedValue(name, GetMetaClassDescription<bool>()));
}

KeyframedValue<float>* ChoreResource::AddControlValue(Symbol name, uint32_t kind) {
    std::unique_ptr<KeyframedValue<float>> made(new KeyframedValue<float>());
    if (!made)
        return nullptr;
    made->SetName(name);
    // The qualified call picks the base class's SetKind even if the keyframed class declares its
    // own.
    made->AnimationValueInterfaceBase::SetKind(kind);
    made->SetFlagBits(AnimationValueInterfaceBase::kFlagControlValue);
    // The raw pointer is taken before the move, which empties the owner. It is returned only if
    // the animation accepted the value.
    KeyframedValue<float>* const value = made.get();
    return mControlAnimation.AddAnimatedValue(std::move(made)) ? value : nullptr;
}

// The length is stored before the set-up operation runs, so that operation can rely on mResLength.
// It starts at 0 and the operation's result is ignored, which is why the default may answer
// failure.
void ChoreResource::Bind(void* object, MetaClassDescription* type) {
    float length = 0.0f;
    PerformMetaOperation(object, type, nullptr, eMetaOpChoreFloatQuery, &DefaultResourceLength, &length);
    mResLength = length;
    PerformMetaOperation(object, type, nullptr, eMetaOpChorePlayback, &DefaultChoreResourceSetup, this);
}

float ChoreResource::GetFirstBlockStart() const {
    // Looks at block 0 alone and does not sort. A first block at 1.5 gives 1.5, one at -0.5 gives
    // 0, and no blocks give 0.
    return mBlocks.GetSize() > 0 && mBlocks[0].mStartTime > 0.0f ? mBlocks[0].mStartTime : 0.0f;
}

void ChoreResource::SetResource(Symbol name, MetaClassDescription* type, bool bSkipSetup) {
    // The old object is released before the handle is bound to a new one. With a null type the
    // handle stays empty; an agent or embedded resource keeps the object it has.
    if (!mbIsAgentResource && !mbEmbedded) {
        ReleaseObject();
        if (type)
            mhObject.SetObject(ResourceAddress::ConstructFromSymbol(name), type);
    }
    mResName = name;
    // Skipping leaves the previous length and control values in place, even though the name and
    // handle may have changed.
    if (bSkipSetup)
        return;
    void* const object = mhObject.IsEmpty() ? nullptr : mhObject.GetHandleObjectPointer();
    if (object) {
        Bind(object, mhObject.GetTypeDescription());
    } else if (!mbIsAgentResource) {
        mResLength = 0.0f;
        // The default set-up uses just its last argument, so it can be called without an object or
        // type. An agent resource without an object does not come here and keeps its length.
        DefaultChoreResourceSetup(nullptr, nullptr, nullptr, this);
    }
}

// Safe to repeat: the handle is empty after a release, so a second call returns at once. The
// embedded flag is left as it was; Serialize clears it when it writes a resource that has no
// object.
void ChoreResource::ReleaseObject() {
    if (mbIsAgentResource || mhObject.IsEmpty())
        return;
    if (!mbEmbedded) {
        mhObject.Clear();
        return;
    }
    // The chore owns its embedded objects: the record lets go of it, and
    // goes itself when nothing else refers to it.
    HandleObjectInfo* const info = mhObject.GetHandleObjectInfo();
    // Object and type are copied out first, because the registry may free the record before they
    // are needed for the delete.
    void* const object = info->GetObject();
    MetaClassDescription* const type = info->GetDescription();
    info->ModifyLockCount(-1);
    info->SetDirty(false);
    // The record loses its pointer before the registry handles it, so a record that survives
    // through other references cannot lead to the deleted object.
    if (object)
        info->SetHandleObjectPointer(nullptr);
    if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
        registry->ReleaseHandleAndFreeIfUnused(mhObject);
    mhObject.Clear();
    if (object && type)
        type->Delete(object);
}

void ChoreResource::LoadDependentResources() {
    if (!mbEnabled)
        return;
    HandleObjectInfo* const info = mhObject.GetHandleObjectInfo();
    void* const object = info ? mhObject.GetHandleObjectPointer() : nullptr;
    // The type is taken from the record, and a type without this operation is skipped without
    // effect.
    if (object)
        PerformMetaOperation(object, info->GetDescription(), nullptr, eMetaOpLoadDependentResources, &MetaOpSkip,
                             nullptr);
}

void ChoreResource::ReleaseObjectAndBlocks() {
    ReleaseObject();
    // The blocks go even for an agent resource, whose object ReleaseObject leaves alone.
    mBlocks.Truncate(0);
}

bool ChoreResource::HasEnabledRule() { return mResourceProperties.ExistKey(SoundKeys::kChoreEnabledRule, true); }

// Asking has a side effect, since a missing rule is created. Use HasEnabledRule to test for one.
// The chore's flags are added on each call and the rule's other bits stay.
Rule* ChoreResource::GetEnabledRule() {
    const Symbol key = SoundKeys::kChoreEnabledRule;
    Rule* rule = mResourceProperties.FindKeyValueAs<Rule>(key);
    if (!rule)
        rule = static_cast<Rule*>(mResourceProperties.CreateKey(key, GetMetaClassDescription<Rule>()));
    if (rule)
        rule->mFlags.mFlags |= ChoreAgent::kRuleFlags;
    return rule;
}

PerAgentClipResourceFilter* ChoreResource::GetClipResourceFilter() {
    // Without the flag a filter held in the properties is ignored, so the flag switches it on and
    // off without removing it.
    if (!(mFlags.mFlags & eFlag_ClipFilter))
        return nullptr;
    return mResourceProperties.FindKeyValueAs<PerAgentClipResourceFilter>(SoundKeys::kChoreClipResourceFilter);
}

bool ChoreResource::IsSilent() {
    MetaClassDescription* const type = mhObject.GetTypeDescription();
    if (type == GetMetaClassDescription<LanguageResource>() || type == GetMetaClassDescription<LanguageRes>()) {
        void* const line = mhObject.GetHandleObjectPointer();
        // A line whose object cannot be had counts as not silent, whereas a sub-chore that cannot
        // be had counts as silent below.
        if (!line)
            return false;
        const Handle<SoundData> voice = type == GetMetaClassDescription<LanguageResource>()
                                            ? static_cast<LanguageResource*>(line)->GetVoiceHandle()
                                            : static_cast<LanguageRes*>(line)->GetVoiceHandle(true);
        return voice.Get() == nullptr;
    }
    // The type alone decides here; the sound itself is not fetched.
    if (type == GetMetaClassDescription<SoundData>() || type == GetMetaClassDescription<SoundEventData>())
        return false;
    if (type != GetMetaClassDescription<Chore>())
        return true;
    // The sub-chore is found by mResName, not through mhObject, so the name must be kept current.
    // Its own IsSilent then looks at its resources, which makes the test recursive.
    const Handle<Chore> sub(mResName);
    Chore* const chore = sub.Get();
    return !chore || chore->IsSilent(true);
}

int32_t ChoreResource::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* userData) {
    auto& resource = *static_cast<ChoreResource*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsWriting()) {
        // The version is a member, so it has to be stamped before the member pass writes it.
        resource.mVersion = kWrittenVersion;
        const HandleObjectInfo* const info = resource.mhObject.GetHandleObjectInfo();
        // The stored flag tells the reader whether an object follows. It is cleared before the
        // members are written, since otherwise WriteEmbedded would fail for want of an object. The
        // change stays on the live resource.
        if (resource.mbEmbedded && !(info && info->GetObject()))
            resource.mbEmbedded = false;
    } else {
        // The old object must go while the flags still describe it. The member pass overwrites the
        // handle and both flags, after which an owned object could no longer be found or freed.
        resource.ReleaseObject();
    }
    // An embedded object outside a cut (or a cut whose name another copy of
    // the chore holds) is known by a name made from its address, which
    // names nothing once written (the read registers the object that
    // follows afresh): its handle is written empty, so the same chore writes
    // the same bytes wherever its objects lie.
    HandleBase addressNamed;
    if (stream.IsWriting() && resource.mbEmbedded && resource.mhObject.HasGeneratedName())
        addressNamed = std::move(resource.mhObject);
    // Calls the plain member pass directly. Going through the type's installed operation would
    // lead back into this method.
    int32_t result = MetaOperation_Serialize(object, description, member, userData);
    // The handle returns before the result is looked at, so a failed write does not lose the
    // object, and WriteEmbedded below finds it again.
    if (!addressNamed.IsEmpty())
        resource.mhObject = std::move(addressNamed);
    if (result != eMetaOp_Succeed)
        return result;
    if (stream.HasError())
        return eMetaOp_Fail;
    // Versions 0 to 2 pass and 3 is refused. The test sits before the embedded part because
    // ReadEmbedded chooses its format by version.
    if (stream.IsReading() && (resource.mVersion < 0 || resource.mVersion > kWrittenVersion))
        return stream.RefuseRead(kResourceWhat, "version %d is not known", resource.mVersion);
    if (resource.mbEmbedded) {
        result = stream.IsWriting() ? WriteEmbedded(resource, stream) : ReadEmbedded(resource, stream);
        if (result != eMetaOp_Succeed) {
            // ReadEmbedded left the handle empty, so the flag is dropped to match and the resource
            // no longer claims to own an object.
            if (stream.IsReading())
                resource.mbEmbedded = false;
            return result;
        }
    }
    // An agent resource keeps no object from the stream, yet an embedded one had to be read to get
    // past its bytes. ReleaseObject ignores agent resources, so the flag is lowered for the call
    // and raised again.
    if (stream.IsReading() && resource.mbIsAgentResource) {
        const bool embedded = resource.mbEmbedded;
        resource.mbIsAgentResource = false;
        resource.ReleaseObject();
        resource.mbIsAgentResource = true;
        resource.mbEmbedded = embedded;
    }
    return eMetaOp_Succeed;
}

int32_t DefaultChoreResourceSetup(void*, MetaClassDescription*, MetaMemberDescription*, void* choreResource) {
    auto* const resource = static_cast<ChoreResource*>(choreResource);
    if (!resource)
        return eMetaOp_Succeed;
    // An existing value is kept, so a resource that already has "time" but not "contribution"
    // gains just the second.
    EnsureControlValue(*resource, "time", AnimationValueInterfaceBase::eKindControlTime);
    EnsureControlValue(*resource, "contribution", AnimationValueInterfaceBase::eKindControlContribution);
    return eMetaOp_Succeed;
}

// The answer is failure although the float is written; Bind uses the float and not the answer.
int32_t DefaultResourceLength(void*, MetaClassDescription*, MetaMemberDescription*, void* length) {
    if (length)
        *static_cast<float*>(length) = 0.0f;
    return eMetaOp_Fail;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ChoreResource::Block>::Build(MetaClassDescription& description) {
    using B = ChoreResource::Block;
    static MetaMemberDescription members[5];
    // The header's raw block decoder depends on this order and these types: floats at bytes 0 and
    // 4, the bool at 8 and the scale at 9, 13 bytes in total. Change both together; mbSelected
    // takes no stored bytes.
    const ContainerMeta::MemberLayout layout[] = {
        {"mStartTime", META_MEMBER_OFFSET(B, mStartTime), 0, GetMetaClassDescription<float>()},
        {"mEndTime", META_MEMBER_OFFSET(B, mEndTime), 0, GetMetaClassDescription<float>()},
        {"mbLoopingBlock", META_MEMBER_OFFSET(B, mbLoopingBlock), 0, GetMetaClassDescription<bool>()},
        {"mScale", META_MEMBER_OFFSET(B, mScale), 0, GetMetaClassDescription<float>()},
        {"mbSelected", META_MEMBER_OFFSET(B, mbSelected), MemberFlag_NotSerialized, GetMetaClassDescription<bool>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<ChoreResource>::Build(MetaClassDescription& description) {
    using R = ChoreResource;
    static MetaOperationDescription serialize{};
    static MetaMemberDescription members[20];
    // mpChore is left out because it is a link to the owner. mhObject stands before mbEmbedded, so
    // the handle is read before it is known whether an object follows; Serialize sorts that out
    // after the pass.
    const ContainerMeta::MemberLayout layout[] = {
        {"mVersion", META_MEMBER_OFFSET(R, mVersion), 0, GetMetaClassDescription<int32_t>()},
        {"mResName", META_MEMBER_OFFSET(R, mResName), 0, GetMetaClassDescription<Symbol>()},
        {"mResLength", META_MEMBER_OFFSET(R, mResLength), 0, GetMetaClassDescription<float>()},
        {"mPriority", META_MEMBER_OFFSET(R, mPriority), 0, GetMetaClassDescription<int32_t>()},
        {"mFlags", META_MEMBER_OFFSET(R, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mResourceGroup", META_MEMBER_OFFSET(R, mResourceGroup), 0, GetMetaClassDescription<String>()},
        {"mhObject", META_MEMBER_OFFSET(R, mhObject), 0, GetMetaClassDescription<HandleBase>()},
        {"mControlAnimation", META_MEMBER_OFFSET(R, mControlAnimation), 0, GetMetaClassDescription<Animation>()},
        {"mBlocks", META_MEMBER_OFFSET(R, mBlocks), 0, GetMetaClassDescription<DCArray<R::Block>>()},
        {"mbNoPose", META_MEMBER_OFFSET(R, mbNoPose), 0, GetMetaClassDescription<bool>()},
        {"mbEmbedded", META_MEMBER_OFFSET(R, mbEmbedded), 0, GetMetaClassDescription<bool>()},
        {"mbEnabled", META_MEMBER_OFFSET(R, mbEnabled), 0, GetMetaClassDescription<bool>()},
        {"mbIsAgentResource", META_MEMBER_OFFSET(R, mbIsAgentResource), 0, GetMetaClassDescription<bool>()},
        {"mbViewGraphs", META_MEMBER_OFFSET(R, mbViewGraphs), 0, GetMetaClassDescription<bool>()},
        {"mbViewEmptyGraphs", META_MEMBER_OFFSET(R, mbViewEmptyGraphs), 0, GetMetaClassDescription<bool>()},
        {"mbViewProperties", META_MEMBER_OFFSET(R, mbViewProperties), 0, GetMetaClassDescription<bool>()},
        {"mbViewResourceGroups", META_MEMBER_OFFSET(R, mbViewResourceGroups), 0, GetMetaClassDescription<bool>()},
        {"mResourceProperties", META_MEMBER_OFFSET(R, mResourceProperties), 0, GetMetaClassDescription<PropertySet>()},
        {"mResourceGroupInclude", META_MEMBER_OFFSET(R, mResourceGroupInclude), 0,
         GetMetaClassDescription<Map<String, float>>()},
        {"mAAStatus", META_MEMBER_OFFSET(R, mAAStatus), 0, GetMetaClassDescription<AutoActStatus>()},
    };
    // A row added above without enlarging the static array, or the reverse, stops the build here.
    static_assert(std::size(layout) == std::size(members));
    // The control values are keyframed floats: their type must be known
    // before a stored resource names it.
    GetMetaClassDescription<KeyframedValue<float>>();
    // Makes Serialize the type's own operation, so resources stored as part of something else also
    // get their embedded object handled.
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &ChoreResource::Serialize);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
