/*
 * Performs operations on objects through their type descriptions. A type's own handler is looked
 * up by id, and a fallback named by the caller or taken from a table of defaults serves types
 * without one. Several default handlers recurse through the member list and pass one record or
 * stream down through userData. Serialisation walks a member table built on first use; if the
 * version CRC in the stream differs from that of the running type, it follows the stored layout
 * instead and converts or skips members. The finish pass runs after a successful serialise pass.
 */
#include "GameEngine/meta/MetaOperations.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "Platform/win32/Win32.h"

#include <cstring>
#include <set>

namespace {

// Size of gDefaults, so valid ids run from 0 to 127. The get and set functions check this bound
// but InitialiseDefaults does not, so an id that is given a default there has to stay below it.
constexpr int32_t kMaxOperationId = 128;

char* AddressOf(void* object, const MetaMemberDescription* member) {
    return static_cast<char*>(object) + member->mOffset;
}

// Either the member or its type can rule it out. A member with no type description is judged by
// its own flag alone, so it can still get a table entry.
bool IsSerialized(const MetaMemberDescription* member) {
    return !(member->mFlags & MemberFlag_NotSerialized) &&
           !(member->mpMemberDesc && (member->mpMemberDesc->mFlags & MetaFlag_NotSerialized));
}

// Changing either flag changes the stored form: a blocked member has a block around its data that
// a reader can jump over, an unblocked one is only its data.
bool IsBlocked(const MetaMemberDescription* member) {
    return !(member->mFlags & MemberFlag_NoBlock) &&
           !(member->mpMemberDesc && (member->mpMemberDesc->mFlags & MetaFlag_NoBlock));
}

MetaOperation OperationOr(const MetaClassDescription* description, int32_t id, MetaOperation fallback) {
    const MetaOperation own = description ? description->GetOperation(id) : nullptr;
    return own ? own : fallback;
}

// Names of the types whose operation was reported missing, one set per operation.
class ReportedTypes {
public:
    // True the first time a name is seen.
    bool Add(const String& name) {
        // The lock covers lookup and insertion together, so two threads reporting the same name at
        // once cannot both get true.
        Win32::ScopedLock lock(mLock);
        return mNames.insert(name).second;
    }
private:
    Win32::CriticalSection mLock;
    std::set<String, String::LessThan> mNames;
};

// Prints once per type name held in `reported`, but returns failure on every call. A null
// description leaves the name empty, and the empty name is reported once like any other.
int32_t ReportNotImplemented(const char* format, ReportedTypes& reported, MetaClassDescription* description) {
    String name;
    if (description)
        description->GetTypeName(name);
    if (reported.Add(name))
        ConsolePrintf(format, name.c_str());
    return eMetaOp_Fail;
}

// ---- Object closing helpers of the serializer ----

struct ObjectScope {
    MetaStream* mpStream;
    // Null for an anonymous object, which is how Close chooses the matching end call.
    const char* mpName;
    void* mpToken;

    ObjectScope(MetaStream* stream, MetaMemberDescription* member) : mpStream(stream), mpName(nullptr), mpToken(nullptr) {
        if (member && member->mpName) {
            mpName = member->mpName;
            stream->BeginObject(mpName, 0);
        } else {
            mpToken = stream->BeginAnonObject(nullptr);
        }
    }
    // No destructor does this, so every return after the scope is opened must pass its result
    // through Close once, or the stream's object nesting stays open.
    int32_t Close(int32_t result) const {
        if (mpName)
            mpStream->EndObject(mpName);
        else
            mpStream->EndAnonObject(mpToken);
        return result;
    }
};

void ReportStreamProblem(const char* what, MetaStream* stream, MetaClassDescription* description) {
    String name;
    if (description)
        description->GetTypeName(name);
    ConsolePrintf("%s: type \"%s\" in meta stream %s\n", what, name.c_str(), stream->GetStreamNameText().c_str());
}

// Old layouts read inside old layouts, on this thread. A record that lists a
// member of its own type, directly or through other records, would nest
// without end; legitimate data never comes near the bound.
constexpr uint32_t kMaxStoredLayoutDepth = 64;
// Counted per thread because each thread nests its own reads. With a limit of 64, entry depths 0
// to 63 are accepted and a 65th nested layout is refused.
thread_local uint32_t tStoredLayoutDepth = 0;

// Reads (and drops) one stored member's data that has no place in the running type.
bool SkipStoredMember(MetaStream* stream, const MetaStoredMember& stored) {
    if (stored.mbBlocked)
        stream->BeginBlock();
    bool ok = true;
    // The missing-member handler gets the first chance at the data. If it declines, the data is
    // passed over by block, else by reading it as its old type, else by the stored size. The
    // stream has to end up past the member, or the members after it are read from the wrong place.
    if (!stream->CallMissingMemberHandler(stored)) {
        MetaClassDescription* storedType = FindMetaClassDescription(Symbol::FromCrc(stored.mTypeSymbolCrc));
        if (stored.mbBlocked) {
            stream->SkipToEndOfBlock();
        } else if (storedType) {
            void* temporary = storedType->New();
            if (temporary) {
                // Value and result code are both dropped; the call is made for how far it moves
                // the stream. A stream error raised inside is still seen by the HasError check in
                // MetaOperation_Serialize.
                PerformMetaOperation(temporary, storedType, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
                storedType->Delete(temporary);
            } else {
                ok = false;
            }
        } else {
            stream->Advance(int32_t(stored.mSize));
        }
    }
    if (stored.mbBlocked)
        stream->EndBlock();
    return ok;
}

// Reads the members of an object written with an older layout.
int32_t SerializeFromStoredLayout(void* object, MetaClassDescription* description, MetaStream* stream,
                                  const MetaStoredLayout& layout) {
    // A failure is remembered but does not stop the loop, so later members are still read and the
    // caller gets eMetaOp_Fail at the end.
    bool ok = true;
    const uint32_t count = layout.GetMemberCount();
    // Follows the order of the stored layout, since that is how the data lies in the stream.
    // Members of the running type that the layout does not list are not touched and keep the
    // values they had.
    for (uint32_t i = 0; i < count; ++i) {
        const MetaStoredMember stored = layout.GetMember(i);
        MetaMemberDescription* member = description->FindMember(stored.mpName);
        if (member && member->mpMemberDesc && IsSerialized(member)) {
            MetaClassDescription* memberType = member->mpMemberDesc;
            // With the type unchanged, the member is read in place. The block is opened as the
            // stored record says, not as IsBlocked says, because the member's flags may have
            // changed since the data was written.
            if (memberType->mHash.GetCRC() == stored.mTypeSymbolCrc) {
                if (stored.mbBlocked)
                    stream->BeginBlock();
                if (PerformMetaOperation(AddressOf(object, member), memberType, member, eMetaOpSerialize,
                                         MetaOperation_Serialize, stream) != eMetaOp_Succeed)
                    ok = false;
                if (stored.mbBlocked)
                    stream->EndBlock();
                continue;
            }
            ReportStreamProblem("WARNING: member type changed", stream, description);
            MetaClassDescription* storedType = FindMetaClassDescription(Symbol::FromCrc(stored.mTypeSymbolCrc));
            if (storedType) {
                // The old value is read as its old type and then converted into the member. The
                // temporary is owned here and must outlive the conversion, because the record only
                // points at it.
                void* temporary = storedType->New();
                if (temporary) {
                    if (stored.mbBlocked)
                        stream->BeginBlock();
                    const int32_t read = PerformMetaOperation(temporary, storedType, nullptr, eMetaOpSerialize,
                                                              MetaOperation_Serialize, stream);
                    MetaConvertFromRecord record = {temporary, storedType};
                    // After a failed read the conversion is left out, so the member keeps its
                    // earlier value.
                    const int32_t converted = read == eMetaOp_Succeed
                        ? PerformMetaOperation(AddressOf(object, member), memberType, member, eMetaOpConvertFrom,
                                               MetaOperation_ConvertFrom, &record)
                        : eMetaOp_Fail;
                    storedType->Delete(temporary);
                    if (read != eMetaOp_Succeed || converted != eMetaOp_Succeed)
                        ok = false;
                    if (stored.mbBlocked)
                        stream->EndBlock();
                    // Set whether or not the conversion worked. The member must not be skipped as
                    // well, because its data has already been read.
                    stream->SetFlags(MetaStream::eStreamFlag_Converted);
                    continue;
                }
            }
            // Reached when the old type is not registered or its New gave null. Nothing of the
            // member has been read yet, so SkipStoredMember can still step over it and keep the
            // next members aligned.
            ok = false;
        }
        if (!SkipStoredMember(stream, stored))
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Conversion helpers ----

struct ConvertSymbols {
    Symbol mBool{"bool"}, mInt32{"int32"}, mUint32{"uint32"}, mUint64{"uint64"}, mInt16{"int16"};
    Symbol mFloat{"float"}, mEnumBase{"EnumBase"}, mTextAlignment{"TextAlignmentType"};
    Symbol mEnumH{"EnumHTextAlignmentType"}, mEnumV{"EnumVTextAlignmentType"};
    Symbol mVector2{"Vector2"}, mColor{"Color"}, mColorHDR{"ColorHDR"};
};

const ConvertSymbols& GetConvertSymbols() {
    static const ConvertSymbols symbols;
    return symbols;
}

// The address of the base sub-object named `base` (by Symbol), or null.
const void* FindBaseBySymbol(const MetaClassDescription* description, const void* object, const Symbol& base) {
    if (description->mHash == base)
        return object;
    for (MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember) {
        if (!(member->mFlags & MemberFlag_BaseClass) || !member->mpMemberDesc)
            continue;
        // Offsets add up along the recursion: a base at offset 16 that holds the wanted base at
        // offset 8 gives object + 24. The search is depth first, so the first match in member
        // order is returned.
        const void* found = FindBaseBySymbol(member->mpMemberDesc, static_cast<const char*>(object) + member->mOffset, base);
        if (found)
            return found;
    }
    return nullptr;
}

// Goes through memcpy so that the address needs no particular alignment or declared type.
int32_t ReadInt32(const void* p) { int32_t v; memcpy(&v, p, 4); return v; }
void WriteInt32(void* p, int32_t v) { memcpy(p, &v, 4); }

// The value is compared whole, not masked: 4 gives 3, while 0, 8 or a sum such as 5 gives 0.
int32_t HTextAlignmentFrom(int32_t flags) {
    switch (flags) { case 1: return 1; case 2: return 2; case 4: return 3; default: return 0; }
}
int32_t VTextAlignmentFrom(int32_t flags) {
    switch (flags) { case 8: return 1; case 16: return 2; case 32: return 3; default: return 0; }
}

// The word that holds an enumeration wrapper's value.
void* EnumValueAddress(MetaClassDescription* description, void* object) {
    // Without an EnumBase in the type, the start of the object is taken as the value word. The
    // cast only undoes the const added by FindBaseBySymbol; the object came in writable.
    const void* base = FindBaseBySymbol(description, object, GetConvertSymbols().mEnumBase);
    return const_cast<void*>(base ? base : object);
}

// The defaults callers pass when a type has no function of its own.
MetaOperation gDefaults[kMaxOperationId] = {};

// Ids not assigned here stay null until SetDefaultMetaOperation fills them. For a null slot,
// PerformMetaOperationDefault returns eMetaOp_Invalid when the type has no handler of its own.
bool InitialiseDefaults() {
    gDefaults[eMetaOpChoreValue] = MetaOpSucceedNoOp;
    gDefaults[eMetaOpConvertFrom] = MetaOperation_ConvertFrom;
    gDefaults[eMetaOpCreateAnimationMixer] = MetaOperation_Unsupported;
    gDefaults[eMetaOpEquivalence] = MetaOpEquivalenceDefault;
    gDefaults[eMetaOpFromString] = MetaOperation_FromStringDefault;
    gDefaults[eMetaOpChoreFloatQuery] = MetaOperation_ChoreFloatQueryDefault;
    gDefaults[eMetaOpLoadDependentResources] = MetaOpSkip;
    gDefaults[eMetaOpComputeChecksum] = MetaOperation_ComputeChecksum;
    gDefaults[eMetaOpGetVersionInfo] = BuildVersionInfoFromMembers;
    gDefaults[eMetaOpSetObjectName] = MetaOperationNotHandled;
    gDefaults[eMetaOpToString] = MetaOperation_ReturnFailure;
    gDefaults[eMetaOpGetObjectName] = MetaOperation_GetObjectNameDefault;
    // Loading, saving and resource copies need the resource layer, which
    // installs them; until then they fail.
    gDefaults[eMetaOpLoadObject] = MetaOperation_ReturnFailure;
    gDefaults[eMetaOpSaveObject] = MetaOperation_ReturnFailure;
    gDefaults[eMetaOpCopyResource] = MetaOperation_ReturnFailure;
    gDefaults[eMetaOpDeleteFromLocation] = MetaOperation_ReturnFailure;
    // No embedded resources are registered until the handle layer installs its defaults.
    gDefaults[eMetaOpAttachToHandle] = MetaOpReturnSuccess;
    gDefaults[eMetaOpDetachFromHandle] = MetaOpReturnSuccess;
    gDefaults[eMetaOpCollectObjects] = MetaOperation_CollectObjects;
    gDefaults[eMetaOpDialogMemberPass] = MetaOperation_DialogMemberPass;
    gDefaults[eMetaOpComparison] = MetaOperation_ComparisonDefault;
    gDefaults[eMetaOpArithmetic] = MetaOperation_ArithmeticDefault;
    gDefaults[eMetaOpFloatPass] = MetaOperationNotHandled;
    gDefaults[eMetaOpCollectResources] = MetaOpReturnSuccess;
    gDefaults[eMetaOpSerialize] = MetaOperation_Serialize;
    gDefaults[eMetaOpSerializeFinish] = MetaOperation_SerializeFinish;
    gDefaults[eMetaOpDestroy] = MetaOperation_DestroyDefault;
    gDefaults[eMetaOpRenderIntegerQuery] = MetaOperation_RenderIntegerQueryDefault;
    gDefaults[eMetaOpPropertyValueHook79] = MetaOpReturnSuccess;
    gDefaults[eMetaOpPropertyValueHook80] = MetaOpReturnSuccess;
    return true;
}

// Has to run before gDefaults is read or replaced: if a replacement could come first, this filling
// would overwrite it. The local static makes the filling happen once, even with several threads
// arriving together.
void EnsureDefaults() {
    static const bool initialised = InitialiseDefaults();
    (void)initialised;
}

}

// ---- Lookup and installation ------------------------------------------------

MetaOperation MetaClassDescription::GetOperation(int32_t id) const {
    // Searches this type's own list only; handlers of base classes are not consulted.
    for (const MetaOperationDescription* record = mMetaOperationsList; record; record = record->mpNext) {
        if (record->id == id)
            return record->mpOpFn;
    }
    return nullptr;
}

// The first record for an id wins, and a later one is left unlinked. The record itself becomes the
// list node, so it must live as long as the description uses it and cannot be in two lists.
void MetaClassDescription::InstallOperation(MetaOperationDescription* record) {
    if (!record)
        return;
    for (const MetaOperationDescription* existing = mMetaOperationsList; existing; existing = existing->mpNext) {
        if (existing->id == record->id)
            return;
    }
    record->mpNext = mMetaOperationsList;
    mMetaOperationsList = record;
    if (record->id == eMetaOpEquivalence) {
        // mpEquivalence is a second copy of the handler and has to follow the list. Setting
        // mPlainBytesKind back to 0 drops any value it held before this handler was installed.
        mpEquivalence = record->mpOpFn;
        __atomic_store_n(&mPlainBytesKind, uint8_t(0), __ATOMIC_RELAXED);
    }
}

// A null description is allowed and leads to the fallback, which must then cope with it.
// eMetaOp_Invalid comes back when neither the type nor the caller supplies a function.
int32_t PerformMetaOperation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             int32_t id, MetaOperation defaultFn, void* userData) {
    const MetaOperation fn = OperationOr(description, id, defaultFn);
    return fn ? fn(object, description, member, userData) : eMetaOp_Invalid;
}

// A failure does not end the walk; the remaining members are still visited. Only eMetaOp_Fail
// makes the result false, so eMetaOp_Invalid passes as nothing to do. A null description or an
// empty member list gives true.
bool PerformMetaOperationOnMembers(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                   int32_t id, MetaOperation defaultFn, void* userData) {
    bool ok = true;
    for (MetaMemberDescription* member = description ? description->mpFirstMember : nullptr; member;
         member = member->mpNextMember) {
        const MetaOperation fn = OperationOr(member->mpMemberDesc, id, defaultFn);
        const int32_t result = fn ? fn(AddressOf(object, member), member->mpMemberDesc, member, userData) : eMetaOp_Invalid;
        if (result == eMetaOp_Fail)
            ok = false;
    }
    return ok;
}

// Any result other than eMetaOp_Succeed is returned at once, so the finish handlers do not run on
// an object that was only partly read.
int32_t MetaSerializeFull(MetaStream* stream, void* object, MetaClassDescription* description) {
    const int32_t result = PerformMetaOperation(object, description, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
    if (result != eMetaOp_Succeed)
        return result;
    return PerformMetaOperation(object, description, nullptr, eMetaOpSerializeFinish, MetaOperation_SerializeFinish, stream);
}

// The handler gets a null object and works from the record alone. The result code is not looked
// at: the answer is the mixer pointer, which stays null unless a handler sets it.
void* CreateAnimationMixerForType(MetaClassDescription* description, void* context) {
    MetaCreateAnimationMixerRecord record = {context, nullptr};
    PerformMetaOperation(nullptr, description, nullptr, eMetaOpCreateAnimationMixer, MetaOperation_Unsupported, &record);
    return record.mpMixer;
}

int32_t MetaToString(String* value, String* out) {
    static const Symbol kString("String");
    MetaClassDescription* description = FindMetaClassDescription(kString);
    return PerformMetaOperation(value, description, nullptr, eMetaOpToString, MetaOperation_ReturnFailure, out);
}

MetaOperation GetDefaultMetaOperation(int32_t id) {
    EnsureDefaults();
    if (id < 0 || id >= kMaxOperationId)
        return nullptr;
    return __atomic_load_n(&gDefaults[id], __ATOMIC_ACQUIRE);
}

// Returns the previous handler so that the caller can chain to it or restore it; null means an
// empty slot or an id out of range. Calls that name their fallback directly, as MetaSerializeFull
// does, are not affected by the replacement.
MetaOperation SetDefaultMetaOperation(int32_t id, MetaOperation fn) {
    EnsureDefaults();
    if (id < 0 || id >= kMaxOperationId)
        return nullptr;
    return __atomic_exchange_n(&gDefaults[id], fn, __ATOMIC_ACQ_REL);
}

int32_t PerformMetaOperationDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    int32_t id, void* userData) {
    return PerformMetaOperation(object, description, member, id, GetDefaultMetaOperation(id), userData);
}

// ---- Trivial handlers ---------------------------------------------------------

int32_t MetaOperation_ReturnFailure(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }
// The choice between eMetaOp_Invalid and eMetaOp_Fail matters in PerformMetaOperationOnMembers,
// where only the latter makes the whole walk fail.
int32_t MetaOperationNotHandled(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Invalid; }
int32_t MetaOpSkip(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Invalid; }
int32_t MetaOpSucceedNoOp(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }
int32_t MetaOperation_Unsupported(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }
int32_t MetaOpReturnSuccess(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

int32_t MetaOperation_FromStringDefault(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Fail; }

// Writes a name even though it returns eMetaOp_Fail, so the caller has text to show and can still
// tell that the type supplied none.
int32_t MetaOperation_GetObjectNameDefault(void*, MetaClassDescription*, MetaMemberDescription*, void* out) {
    if (out)
        *static_cast<String*>(out) = kDefaultObjectDisplayName;
    return eMetaOp_Fail;
}

int32_t MetaOperation_ChoreFloatQueryDefault(void*, MetaClassDescription*, MetaMemberDescription*, void* outFloat) {
    if (outFloat)
        *static_cast<float*>(outFloat) = 0.0f;
    return eMetaOp_Fail;
}

// Unlike MetaOperation_ChoreFloatQueryDefault, which also writes zero, this reports success, so
// the zero counts as an answer.
int32_t MetaOperation_RenderIntegerQueryDefault(void*, MetaClassDescription*, MetaMemberDescription*, void* outInt) {
    if (outInt)
        *static_cast<int32_t*>(outInt) = 0;
    return eMetaOp_Succeed;
}

// Ends the object's life through the type's Delete, so the caller must not use the pointer
// afterwards.
int32_t MetaOperation_DestroyDefault(void* object, MetaClassDescription* description, MetaMemberDescription*, void*) {
    if (description)
        description->Delete(object);
    return eMetaOp_Succeed;
}

// Member types without a handler of their own come back here, which carries the record down to
// nested members. A type with no members succeeds.
int32_t MetaOperation_DialogMemberPass(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* record) {
    return PerformMetaOperationOnMembers(object, description, member, eMetaOpDialogMemberPass,
                                         MetaOperation_DialogMemberPass, record) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t MetaOperation_ComparisonDefault(void*, MetaClassDescription* description, MetaMemberDescription*, void*) {
    static ReportedTypes reported;
    return ReportNotImplemented("Need to implement MetaOperation_Comparison for \"%s\"", reported, description);
}

int32_t MetaOperation_ArithmeticDefault(void*, MetaClassDescription* description, MetaMemberDescription*, void*) {
    static ReportedTypes reported;
    return ReportNotImplemented("Need to implement MetaOperation_Arithmetic for \"%s\"", reported, description);
}

int32_t MetaOperation_CollectObjects(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaCollectObjectsRecord*>(userData);
    if (!record || !description || !object)
        return eMetaOp_Fail;
    // A match ends the descent: objects of the wanted type held inside a matching object are not
    // collected. The callback receives the address of the base sub-object, which need not be the
    // start of the object.
    if (void* base = description->CastToBase(object, record->mpTypeToCollect)) {
        if (record->mpAddObject)
            record->mpAddObject(record->mpOutput, base, record->mpTypeToCollect);
        return eMetaOp_Succeed;
    }
    return PerformMetaOperationOnMembers(object, description, nullptr, eMetaOpCollectObjects,
                                         MetaOperation_CollectObjects, userData) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Serialisation --------------------------------------------------------------

MetaSerializeTableEntry* MetaClassDescription::BuildSerializeTable() {
    // Handlers are captured when the table is built, so an operation installed on a member's type
    // afterwards is not seen by a table that already exists. The acquire load makes entries
    // written by another thread visible.
    MetaSerializeTableEntry* table = __atomic_load_n(&mpSerializeTable, __ATOMIC_ACQUIRE);
    if (table)
        return table;
    uint64_t count = 0;
    for (MetaMemberDescription* member = mpFirstMember; member; member = member->mpNextMember) {
        if (IsSerialized(member))
            ++count;
    }
    // The loops over the table test the pointer first, so null means there are no members to
    // visit.
    if (count == 0)
        return nullptr;
    // One extra entry holds the terminator: three serialised members take four entries. The
    // product is formed in 64 bits so that the check sees the true size before the cast to 32
    // bits.
    const uint64_t bytes = (count + 1) * sizeof(MetaSerializeTableEntry);
    if (bytes > UINT32_MAX)
        return nullptr;
    table = static_cast<MetaSerializeTableEntry*>(EngineHeap::Alloc(uint32_t(bytes), 16));
    if (!table)
        return nullptr;
    MetaSerializeTableEntry* entry = table;
    for (MetaMemberDescription* member = mpFirstMember; member; member = member->mpNextMember) {
        if (!IsSerialized(member))
            continue;
        // OperationOr cannot give null here because the fallback is a real function. That matters,
        // since a null mpSerialize marks the end of the table.
        entry->mpSerialize = OperationOr(member->mpMemberDesc, eMetaOpSerialize, MetaOperation_Serialize);
        entry->mpSerializeFinish = OperationOr(member->mpMemberDesc, eMetaOpSerializeFinish, MetaOperation_SerializeFinish);
        entry->mpMember = member;
        ++entry;
    }
    *entry = {nullptr, nullptr, nullptr};
    // Several threads may build the table at once without a lock. One exchange wins; a loser frees
    // its own copy and returns the winner's, which the failed exchange has placed in `expected`.
    MetaSerializeTableEntry* expected = nullptr;
    if (!__atomic_compare_exchange_n(&mpSerializeTable, &expected, table, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        EngineHeap::Free(table);
        return expected;
    }
    return table;
}

int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!stream || !description)
        return eMetaOp_Fail;
    // Tested before the scope is opened, so an excluded object leaves no trace in the stream.
    if ((description->mFlags & MetaFlag_NotSerialized) || (member && (member->mFlags & MemberFlag_NotSerialized)))
        return eMetaOp_Invalid;

    const ObjectScope scope(stream, member);
    bool matches = true;
    const MetaVersionInfo* stored = nullptr;
    if (stream->IsWriting()) {
        // Leaves the type's CRC and layout CRC with the stream, the pair that reading looks up and
        // compares below.
        stream->RecordVersionInfo({description->mHash.GetCRC(), GetMetaVersionCrc(description)});
    } else if (stream->IsReading() && !(stream->GetFlags() & MetaStream::eStreamFlag_VersionsMatch)) {
        stored = stream->FindVersionInfo(description);
        if (!stored) {
            ReportStreamProblem("ERROR: missing version information", stream, description);
            return scope.Close(eMetaOp_Fail);
        }
        matches = stored->mVersionCrc == GetMetaVersionCrc(description);
    }

    // Differing CRCs mean the data has another member list. Without that list the members cannot
    // be told apart, so a missing service or layout fails the object.
    if (!matches) {
        MetaStoredLayoutService* const layouts = Service<MetaStoredLayoutService>::Get();
        const MetaStoredLayout* const layout =
            layouts ? layouts->RetrieveStoredLayout(stored->mTypeSymbolCrc, stored->mVersionCrc) : nullptr;
        if (!layout) {
            ReportStreamProblem("ERROR: stored layout not found", stream, description);
            return scope.Close(eMetaOp_Fail);
        }
        if (tStoredLayoutDepth >= kMaxStoredLayoutDepth) {
            ReportStreamProblem("ERROR: stored layouts nest too deeply (a record lists its own type)", stream,
                                description);
            // The return value alone could get lost, because SkipStoredMember ignores the result
            // of its read. The error on the stream reaches the HasError checks of the outer calls.
            stream->SetError();
            return scope.Close(eMetaOp_Fail);
        }
        ++tStoredLayoutDepth;
        const int32_t result = SerializeFromStoredLayout(object, description, stream, *layout);
        --tStoredLayoutDepth;
        return scope.Close(stream->HasError() ? eMetaOp_Fail : result);
    }

    // Writing and reading the current layout share this loop, so the nesting of block, object and
    // data is the same both ways. Unlike the stored-layout path, the first member that does not
    // succeed ends the walk, after its object and block have been closed.
    for (const MetaSerializeTableEntry* entry = description->BuildSerializeTable(); entry && entry->mpSerialize; ++entry) {
        MetaMemberDescription* entryMember = entry->mpMember;
        const bool blocked = IsBlocked(entryMember);
        if (blocked)
            stream->BeginBlock();
        stream->BeginObject(entryMember->mpName, 0);
        const int32_t result = entry->mpSerialize(AddressOf(object, entryMember), entryMember->mpMemberDesc, entryMember, stream);
        stream->EndObject(entryMember->mpName);
        if (blocked)
            stream->EndBlock();
        if (result != eMetaOp_Succeed)
            return scope.Close(result);
    }
    return scope.Close(stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed);
}

int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription*, void* stream) {
    if (!description)
        return eMetaOp_Fail;
    // Uses the running type's table even after an old layout was read, so members that the stream
    // did not contain are finished too.
    for (const MetaSerializeTableEntry* entry = description->BuildSerializeTable(); entry && entry->mpSerialize; ++entry) {
        MetaMemberDescription* member = entry->mpMember;
        const int32_t result = entry->mpSerializeFinish
            ? entry->mpSerializeFinish(AddressOf(object, member), member->mpMemberDesc, member, stream)
            : eMetaOp_Succeed;
        if (result != eMetaOp_Succeed)
            return result;
    }
    return eMetaOp_Succeed;
}

// ---- Conversion, equivalence, checksum ----------------------------------------------

int32_t MetaOperation_ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaConvertFromRecord*>(userData);
    if (!object || !description || !record || !record->mpFromObject || !record->mpFromObjDescription)
        return eMetaOp_Fail;
    const void* source = record->mpFromObject;
    MetaClassDescription* sourceType = record->mpFromObjDescription;
    const ConvertSymbols& s = GetConvertSymbols();
    const Symbol to = description->mHash;
    const Symbol from = sourceType->mHash;

    // Containers are tried first, through the service. If there is none or it declines, the fixed
    // type pairs below are tried, and a pair not found there fails.
    MetaContainerService* const containers = Service<MetaContainerService>::Get();
    if (containers && containers->ConvertContainers(object, description, source, sourceType))
        return eMetaOp_Succeed;
    if (to == s.mBool && from == s.mInt32) {
        *static_cast<bool*>(object) = ReadInt32(source) != 0;
        return eMetaOp_Succeed;
    }
    if (to == s.mInt32) {
        // Matches by base class rather than by type name, so it covers any source type whose
        // description has EnumBase among its bases. The value is read where that base lies.
        if (const void* base = FindBaseBySymbol(sourceType, source, s.mEnumBase)) {
            WriteInt32(object, ReadInt32(base));
            return eMetaOp_Succeed;
        }
    }
    if (to == s.mUint32 && from == s.mUint64) {
        uint64_t value;
        memcpy(&value, source, 8);
        // Keeps the low 32 bits: 0x100000002 becomes 2.
        const uint32_t low = uint32_t(value);
        memcpy(object, &low, 4);
        return eMetaOp_Succeed;
    }
    if (to == s.mInt16 && from == s.mInt32) {
        // Keeps the low 16 bits: 70000 becomes 4464.
        const int16_t low = int16_t(ReadInt32(source));
        memcpy(object, &low, 2);
        return eMetaOp_Succeed;
    }
    if (to == s.mInt32 && from == s.mInt32) {
        WriteInt32(object, ReadInt32(source));
        return eMetaOp_Succeed;
    }
    if (from == s.mTextAlignment) {
        if (to == s.mEnumH) {
            WriteInt32(EnumValueAddress(description, object), HTextAlignmentFrom(ReadInt32(source)));
            return eMetaOp_Succeed;
        }
        if (to == s.mEnumV) {
            WriteInt32(EnumValueAddress(description, object), VTextAlignmentFrom(ReadInt32(source)));
            return eMetaOp_Succeed;
        }
    }
    if (to == s.mVector2 && from == s.mFloat) {
        float value;
        memcpy(&value, source, 4);
        const float both[2] = {value, value};
        memcpy(object, both, sizeof(both));
        return eMetaOp_Succeed;
    }
    if (to == s.mColorHDR && from == s.mColor) {
        float rgba[4];
        memcpy(rgba, source, sizeof(rgba));
        // The source's alpha is dropped. The fourth component becomes 1, which changes nothing
        // when the opposite conversion multiplies by it.
        const float hdr[4] = {rgba[0], rgba[1], rgba[2], 1.0f};
        memcpy(object, hdr, sizeof(hdr));
        return eMetaOp_Succeed;
    }
    if (to == s.mColor && from == s.mColorHDR) {
        float hdr[4];
        memcpy(hdr, source, sizeof(hdr));
        // The fourth component scales the other three: (0.5, 0.25, 1, 2) becomes (1, 0.5, 2, 1).
        // The products are not clamped.
        const float rgba[4] = {hdr[0] * hdr[3], hdr[1] * hdr[3], hdr[2] * hdr[3], 1.0f};
        memcpy(object, rgba, sizeof(rgba));
        return eMetaOp_Succeed;
    }
    return eMetaOp_Fail;
}

int32_t MetaOpEquivalenceDefault(void* object, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!record || !description)
        return eMetaOp_Fail;
    // A type without members is compared by its bytes, so padding counts and the floats 0.0 and
    // -0.0 differ. The answer is in mbEqual; the member loop below reads that and ignores the
    // result code.
    if (!description->mpFirstMember) {
        record->mbEqual = memcmp(object, record->mpOther, description->mClassSize) == 0;
        return eMetaOp_Fail;
    }
    record->mbEqual = true;
    for (MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember) {
        // Starts as false, so a handler that returns without filling in the record, as this
        // function does for a null description, counts as a difference.
        MetaEquivalenceRecord sub = {false, static_cast<const char*>(record->mpOther) + member->mOffset};
        const MetaOperation fn = OperationOr(member->mpMemberDesc, eMetaOpEquivalence, MetaOpEquivalenceDefault);
        fn(AddressOf(object, member), member->mpMemberDesc, member, &sub);
        if (!sub.mbEqual) {
            record->mbEqual = false;
            break;
        }
    }
    return eMetaOp_Succeed;
}

int32_t MetaOperation_ComputeChecksum(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    auto* record = static_cast<MetaComputeChecksumRecord*>(userData);
    if (!record || !description)
        return eMetaOp_Fail;
    if ((description->mFlags & MetaFlag_NoChecksum) || (member && (member->mFlags & MemberFlag_NoChecksum)))
        return eMetaOp_Succeed;
    // Nothing is added to mCrc here directly. Contributions come from types with a checksum
    // handler of their own, in member order, through the one shared record.
    bool ok = true;
    for (MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember) {
        if ((m->mFlags & MemberFlag_NoChecksum) || !m->mpMemberDesc || (m->mpMemberDesc->mFlags & MetaFlag_NoChecksum))
            continue;
        const MetaOperation fn = OperationOr(m->mpMemberDesc, eMetaOpComputeChecksum, MetaOperation_ComputeChecksum);
        if (fn(AddressOf(object, m), m->mpMemberDesc, m, record) == eMetaOp_Fail)
            ok = false;
    }
    // Nested calls share the record, so with mbReport set the inner types print before the outer
    // one. Each line shows the running CRC so far, not the CRC of that type alone.
    if (record->mbReport) {
        String name;
        description->GetTypeName(name);
        ConsolePrintf("Checksum of \"%s\": %08x\n", name.c_str(), record->mCrc);
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Version CRCs -----------------------------------------------------------------

uint32_t ComputeMetaLayoutCrc(const MetaClassDescription* description) {
    // Derived from the member list on every call, without the record GetMetaVersionCrc asks for.
    // No object is passed, since the layout belongs to the type.
    SerializedVersionInfo record;
    BuildVersionInfoFromMembers(nullptr, const_cast<MetaClassDescription*>(description), nullptr, &record);
    return record.mVersionCrc;
}

// Gives the running type's side of the version check in MetaOperation_Serialize; 0 means no record
// was available.
uint32_t GetMetaVersionCrc(MetaClassDescription* description) {
    const SerializedVersionInfo* const record = GetSerializedVersionInfo(description);
    return record ? record->mVersionCrc : 0;
}

