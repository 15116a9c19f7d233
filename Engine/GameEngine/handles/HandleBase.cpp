/*
 * Implements counted references to named resource records, plus the operations by which the meta
 * system serializes, converts, compares, parses and checksums them. A name or address usually goes
 * through SetObject, which asks the registry for a record and adopts its reference; later reads go
 * from the handle through that record to the object. The typed operations bring in the target type
 * and then share the same paths. Lock handles let a plain handle do the reading, converting or
 * parsing and take over the result through their own Assign, so the lock count follows the
 * pointer. The description builders at the end install these functions as operation tables.
 */
#include "GameEngine/handles/HandleBase.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/handles/HandleComputedValue.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ResourceNameType.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace {

// Parsing compares against this text exactly, leading space included, and a match clears the
// handle instead of looking up a resource.
constexpr const char* kEmptyHandleText = " (empty)";

// Streams before version 5 store handles as name text.
bool StoresNamesAsSymbols(MetaStream* stream) {
    // A nonzero stream type settles the answer without looking at a version.
    if (stream->GetStreamType() != 0)
        return true;
    // The version is read through the binary class, so a type 0 stream of another class counts as
    // storing symbols. For a binary stream, version 4 means text and version 5 means symbols.
    const MetaStream_Binary* const binary = dynamic_cast<const MetaStream_Binary*>(stream);
    return !binary || binary->GetVersion() >= 5;
}

int32_t StreamResult(const MetaStream* stream) { return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed; }

// The type a typed handle takes a name as; a name of another type's file
// is reported, and the handle never holds it.
NamedType CheckName(const String& text, MetaClassDescription* target) {
    const NamedType named = TypeForName(text, target);
    // The report is made here, so callers have only to test mbRefused and leave their handle
    // alone.
    if (named.mbRefused)
        ReportRefusedName(text, named, target);
    return named;
}

// Handle<T> and HandleLock<T> values: both are a HandleBase.
bool IsHandleType(const MetaClassDescription* description) {
    // Lock descriptions are built without MetaFlag_Handle, so they are recognised by their
    // serialize function instead. Installing a different serialize operation for HandleLock<T>
    // would make conversions stop treating such values as handles. The callers cast the source
    // object to HandleBase on the strength of this answer.
    return description && (description->HasFlags(MetaFlag_Handle) ||
                            description->GetOperation(eMetaOpSerialize) == &HandleLockBase::MetaOperation_Serialize);
}

} // namespace

// ---- Construction and assignment ------------------------------------------------

HandleBase::HandleBase(const HandleBase& other) : mpHandleObjectInfo(other.mpHandleObjectInfo) {
    // A copy shares the record and accounts for itself with one more reference; the destructor
    // gives that reference back through Clear.
    if (mpHandleObjectInfo)
        mpHandleObjectInfo->ModifyRefCount(1);
}

HandleBase::~HandleBase() { Clear(); }

// Moves the reference across without raising the count: the source ends up empty, and what is
// released is the record this handle held before.
HandleBase& HandleBase::operator=(HandleBase&& other) noexcept {
    // Without this test a self-move would null the pointer just stored and then release the
    // record, leaving the handle empty.
    if (this != &other) {
        HandleObjectInfo* const old = mpHandleObjectInfo;
        mpHandleObjectInfo = other.mpHandleObjectInfo;
        other.mpHandleObjectInfo = nullptr;
        if (old)
            old->ModifyRefCount(-1);
    }
    return *this;
}

HandleBase HandleBase::ConstructFromInfo(HandleObjectInfo* info) {
    HandleBase handle;
    handle.SetHandleObjectInfo(info);
    return handle;
}

void HandleBase::Assign(const HandleBase& other) { SetHandleObjectInfo(other.mpHandleObjectInfo); }

// The new reference is added before the old one is dropped. If both are the same record with a
// count of 1, it goes 1, 2, 1; the other order would pass through 0 while the record is still
// wanted.
int32_t HandleBase::SetHandleObjectInfo(HandleObjectInfo* info) {
    if (info)
        info->ModifyRefCount(1);
    HandleObjectInfo* const old = mpHandleObjectInfo;
    mpHandleObjectInfo = info;
    return old ? old->ModifyRefCount(-1) : 0;
}

// Unlike SetHandleObjectInfo this adds no reference, because the caller's own passes to the
// handle. Adopting the record already held is still balanced: of the two references, the caller's
// and the handle's, one is released and one stays.
void HandleBase::AdoptHandleObjectInfo(HandleObjectInfo* info) {
    HandleObjectInfo* const old = mpHandleObjectInfo;
    mpHandleObjectInfo = info;
    if (old)
        old->ModifyRefCount(-1);
}

void HandleBase::SetObject(const ResourceAddress& address, MetaClassDescription* description) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry) {
        Clear();
        return;
    }
    // FindOrCreateCounted hands back a record with a reference already counted for the caller, so
    // it is adopted. Passing it to SetHandleObjectInfo would count it twice, and the record would
    // keep one reference that no handle gives back.
    AdoptHandleObjectInfo(registry->FindOrCreateCounted(address, description));
}

int32_t HandleBase::Clear() {
    // The pointer is nulled before the release, so the handle no longer refers to the record when
    // its count drops. Clearing an empty handle does nothing, which lets a destructor run after an
    // explicit Clear.
    HandleObjectInfo* const old = mpHandleObjectInfo;
    mpHandleObjectInfo = nullptr;
    return old ? old->ModifyRefCount(-1) : 0;
}

// ---- Queries ------------------------------------------------------------------------

Symbol HandleBase::GetObjectName() const { return mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName : Symbol(); }

// Like the other queries here, an empty handle answers with a null or default value, so callers
// need no check beforehand.
MetaClassDescription* HandleBase::GetTypeDescription() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->mpObjectDescription : nullptr;
}

Ptr<ResourceConcreteLocation> HandleBase::GetLocation() const {
    return mpHandleObjectInfo ? Ptr<ResourceConcreteLocation>(mpHandleObjectInfo->GetLocation()) : nullptr;
}

ResourceAddress HandleBase::GetObjectResourceAddress() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetResourceAddress() : ResourceAddress();
}

ResourceAddress HandleBase::GetLocationAddress() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetLocationAddress() : ResourceAddress();
}

bool HandleBase::IsLoaded() const { return mpHandleObjectInfo && mpHandleObjectInfo->HasFlags(eHandleFlag_Loaded); }

bool HandleBase::HasGeneratedName() const {
    return mpHandleObjectInfo && mpHandleObjectInfo->HasFlags(eHandleFlag_GeneratedName);
}

bool HandleBase::HasLoadFailed() const {
    return mpHandleObjectInfo && mpHandleObjectInfo->HasFlags(eHandleFlag_LoadFailed);
}

bool HandleBase::IsCreatedByRegistry() const {
    return mpHandleObjectInfo && mpHandleObjectInfo->HasFlags(eHandleFlag_CreatedByRegistry);
}

// Judges from the record's flags and name without starting a load, unlike EnsureLoaded. A loaded
// object is enough by itself, even for a record without a name; otherwise a name is needed, as
// there is nothing else here to load by.
bool HandleBase::CanProvideObject() const {
    if (!mpHandleObjectInfo)
        return false;
    if (mpHandleObjectInfo->HasFlags(eHandleFlag_Loaded))
        return true;
    return !mpHandleObjectInfo->mObjectName.IsEmpty() &&
           !mpHandleObjectInfo->HasFlags(eHandleFlag_CacheAddress | eHandleFlag_LoadFailed |
                                         eHandleFlag_FreeWhenUnreferenced);
}

// Besides the flags, the record must have no lock, must have an object to unload, and must not
// carry the current render use stamp. The lock test is what makes a HandleLock keep its object in
// memory.
bool HandleBase::IsUnloadable() const {
    const HandleObjectInfo* const info = mpHandleObjectInfo;
    return info && !info->HasFlags(eHandleFlag_Dirty | eHandleFlag_Loading | eHandleFlag_FreeWhenUnreferenced) &&
           info->GetLockCount() <= 0 && info->GetObject() && info->GetRenderStamp() != GetRenderUseCounter();
}

bool HandleBase::IsRegisteredObject(const void* object) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry || !object)
        return false;
    HandleBase found;
    registry->FindByObject(found, object);
    // The registry's null record counts as not found, so a non-null pointer in the local handle is
    // not enough. The local handle releases its reference on return.
    return found.mpHandleObjectInfo && found.mpHandleObjectInfo != HandleObjectInfoRegistry::GetNullRecord();
}

// ---- Access to the object -------------------------------------------------------------

void* HandleBase::GetHandleObjectPointer() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetHandleObjectPointer() : nullptr;
}

// Goes through the on-demand read, so asking can trigger a load and counts as a use of the record.
// IsLoaded answers from the flag alone.
bool HandleBase::EnsureLoaded() const { return GetHandleObjectPointer() != nullptr; }

bool HandleBase::Save() const { return mpHandleObjectInfo && mpHandleObjectInfo->Save(); }

bool HandleBase::Revert() const { return mpHandleObjectInfo && mpHandleObjectInfo->Revert(); }

bool HandleBase::Equals(const HandleBase& other) const {
    const HandleObjectInfo* const a = mpHandleObjectInfo;
    const HandleObjectInfo* const b = other.mpHandleObjectInfo;
    // Two empty handles are equal; an empty and a set one are not.
    if (!a || !b)
        return a == b;
    const void* const objectA = a->GetObject();
    const void* const objectB = b->GetObject();
    // With both objects present the objects decide, so two different records that point at one
    // object compare equal. If either object is absent, only handles on the same record are equal.
    // The comparison uses GetObject rather than the on-demand read.
    if (objectA && objectB)
        return objectA == objectB;
    return a == b;
}

// ---- Meta operations ---------------------------------------------------------------------

int32_t HandleBase::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    HandleBase* const handle = static_cast<HandleBase*>(object);
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    if (stream->IsWriting()) {
        MetaClassDescription* const type = handle->GetTypeDescription();
        // A record without a type is written with an empty name, as a handle that is not set. The
        // reader looks the type up by its CRC, which such a record cannot supply.
        Symbol name = type ? handle->GetObjectName() : Symbol();
        stream->serialize_Symbol(&name);
        // The type's CRC follows only a name that is not empty. The reading branch tests the same
        // condition, and the two must stay in step or the fields after the handle would be read
        // from the wrong position.
        if (!name.IsEmpty()) {
            uint64_t typeCrc = type->mHash.GetCRC();
            stream->serialize_uint64(&typeCrc);
        }
        return StreamResult(stream);
    }
    if (StoresNamesAsSymbols(stream)) {
        Symbol name;
        stream->serialize_Symbol(&name);
        if (!name.IsEmpty()) {
            uint64_t typeCrc = 0;
            stream->serialize_uint64(&typeCrc);
            // Stops before the lookup, so a type CRC that was not read properly is not used to
            // choose a record.
            if (stream->HasError())
                return eMetaOp_Fail;
            // The lookup takes the low half first: 0x1122334455667788 is passed as 0x55667788,
            // then 0x11223344. An empty name skips all of this and leaves the handle as it was.
            MetaClassDescription* const type =
                FindMetaClassDescriptionBySymbolCrc(uint32_t(typeCrc), uint32_t(typeCrc >> 32));
            handle->SetObject(ResourceAddress::ConstructFromSymbol(name), type);
        }
        return StreamResult(stream);
    }
    String text;
    stream->serialize_String(&text);
    if (!text.empty() && !stream->HasError()) {
        // The text form carries no type CRC, so the type comes from the name's extension.
        const String extension = text.GetExtension();
        MetaClassDescription* const type = FindMetaClassDescriptionByExtension(extension.c_str());
        if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
            registry->GetHandle(*handle, ResourceAddress::ConstructFromString(text), type);
    }
    return StreamResult(stream);
}

// Writes the name alone, without the type CRC of the general form, because the reader already
// knows the target type. Data written by one form therefore can't be read by the other in the
// symbol layout.
int32_t HandleBase::SerializeTyped(HandleBase* handle, MetaClassDescription* target, void* userData) {
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    if (stream->IsWriting()) {
        Symbol name = handle->GetObjectName();
        stream->serialize_Symbol(&name);
        return StreamResult(stream);
    }
    Symbol name;
    if (StoresNamesAsSymbols(stream)) {
        stream->serialize_Symbol(&name);
    } else {
        String text;
        stream->serialize_String(&text);
        // A refused name leaves the handle unchanged but doesn't fail the read: the text has been
        // consumed, and the result reports only the stream's state, so the data that follows can
        // still be read.
        if (!text.empty() && !stream->HasError() && CheckName(text, target).mbRefused)
            return StreamResult(stream);
        if (!text.empty())
            name = Symbol(text);
    }
    if (!name.IsEmpty() && !stream->HasError())
        handle->SetObject(ResourceAddress::ConstructFromSymbol(name), target);
    return StreamResult(stream);
}

int32_t HandleBase::MetaOperation_ConvertFrom(void* object, MetaClassDescription* description,
                                              MetaMemberDescription* member, void* userData) {
    const MetaConvertFromRecord* const record = static_cast<const MetaConvertFromRecord*>(userData);
    // Between handles the record itself is shared, with its type as it stands; no name is looked
    // up again. Other source types go to the generic conversion.
    if (IsHandleType(record->mpFromObjDescription)) {
        static_cast<HandleBase*>(object)->Assign(*static_cast<const HandleBase*>(record->mpFromObject));
        return eMetaOp_Succeed;
    }
    return ::MetaOperation_ConvertFrom(object, description, member, userData);
}

// Turns a string or another handle into an address, then looks that address up under the chosen
// type. Other sources go to the generic conversion. The handle is changed only after the new
// record has been obtained, so a refused name leaves it as it was.
int32_t HandleBase::ConvertFromTyped(HandleBase* handle, MetaClassDescription* target,
                                     MetaClassDescription* description, void* userData) {
    const MetaConvertFromRecord* const record = static_cast<const MetaConvertFromRecord*>(userData);
    MetaClassDescription* const from = record->mpFromObjDescription;
    ResourceAddress address;
    MetaClassDescription* type = target;
    if (from && from == GetMetaClassDescription<String>()) {
        const String& text = *static_cast<const String*>(record->mpFromObject);
        const NamedType named = CheckName(text, target);
        if (named.mbRefused)
            return eMetaOp_Fail;
        // For text, the lookup uses the type that the name check returned, which replaces the
        // target set above.
        type = named.mpType;
        address = ResourceAddress::ConstructFromString(text);
    } else if (IsHandleType(from)) {
        // Only the name is taken from the source handle; the lookup then uses the target type, not
        // the type of the source's record.
        address = ResourceAddress::ConstructFromSymbol(static_cast<const HandleBase*>(record->mpFromObject)->GetObjectName());
    } else {
        return ::MetaOperation_ConvertFrom(handle, description, nullptr, userData);
    }
    // The temporary holds its own reference across the Clear below. If the lookup returns the
    // record the handle already has, with no other references, the count goes 2, 1, 2 and then
    // back to 1 when the temporary is destroyed, without reaching 0.
    HandleBase temporary;
    temporary.SetObject(address, type);
    handle->Clear();
    handle->SetHandleObjectInfo(temporary.mpHandleObjectInfo);
    return eMetaOp_Succeed;
}

int32_t HandleBase::MetaOperation_ComputeChecksum(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                  void* userData) {
    const HandleBase* const handle = static_cast<const HandleBase*>(object);
    // An empty handle adds nothing, so the running checksum passes through unchanged.
    if (handle->mpHandleObjectInfo) {
        MetaComputeChecksumRecord* const record = static_cast<MetaComputeChecksumRecord*>(userData);
        const uint64_t crc = handle->GetObjectName().GetCRC();
        // Splitting the name's CRC by shifts fixes the order at lowest byte first, whatever the
        // machine's byte order. 0x0102030405060708 is fed in as 08 07 06 05 04 03 02 01. Hashing
        // the integer's memory directly would give other checksums on a big-endian machine.
        const uint8_t bytes[8] = {uint8_t(crc),       uint8_t(crc >> 8),  uint8_t(crc >> 16), uint8_t(crc >> 24),
                                  uint8_t(crc >> 32), uint8_t(crc >> 40), uint8_t(crc >> 48), uint8_t(crc >> 56)};
        record->mCrc = Crc32(record->mCrc, bytes, sizeof(bytes));
    }
    return eMetaOp_Succeed;
}

int32_t HandleBase::MetaOperation_LoadDependentResources(void* object, MetaClassDescription*,
                                                         MetaMemberDescription*, void* userData) {
    HandleBase* const handle = static_cast<HandleBase*>(object);
    HandleObjectInfo* const info = handle->mpHandleObjectInfo;
    if (!info || !info->Load(nullptr))
        return eMetaOp_Fail;
    // The lock spans the whole nested operation, during which IsUnloadable refuses this record.
    // There is no return between here and the matching -1; an early exit added in between would
    // leave the lock count raised.
    info->ModifyLockCount(1);
    void* const loaded = handle->GetHandleObjectPointer();
    const int32_t result = loaded ? PerformMetaOperation(loaded, info->mpObjectDescription, nullptr,
                                                         eMetaOpLoadDependentResources, MetaOpSkip, userData)
                                  : eMetaOp_Fail;
    info->ModifyLockCount(-1);
    // Folds whatever the nested operation returned into plain success or failure.
    return result == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The output is the text form of the name's CRC, since GetObjectName returns a Symbol and not the
// characters of the name.
int32_t HandleBase::MetaOperation_GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* out) {
    *static_cast<String*>(out) = static_cast<const HandleBase*>(object)->GetObjectName().AsCrcText();
    return eMetaOp_Succeed;
}

int32_t HandleBase::MetaOperation_Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    MetaEquivalenceRecord* const record = static_cast<MetaEquivalenceRecord*>(userData);
    record->mbEqual = static_cast<const HandleBase*>(object)->Equals(*static_cast<const HandleBase*>(record->mpOther));
    return eMetaOp_Succeed;
}

int32_t HandleBase::MetaOperation_FromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    HandleBase* const handle = static_cast<HandleBase*>(object);
    const String& text = *static_cast<const String*>(userData);
    if (text == kEmptyHandleText) {
        handle->Clear();
        return eMetaOp_Succeed;
    }
    const String extension = text.GetExtension();
    MetaClassDescription* type = nullptr;
    // A name without an extension is accepted and looked up with a null type. One whose extension
    // belongs to no known type fails here, before the handle is touched.
    if (!extension.empty()) {
        type = FindMetaClassDescriptionByExtension(extension.c_str());
        if (!type)
            return eMetaOp_Fail;
    }
    handle->SetObject(ResourceAddress::ConstructFromString(text), type);
    // The null record means the lookup gave no usable record, for instance because the type
    // conflicts with an existing one. The handle becomes empty rather than pointing at it, yet the
    // operation still reports success.
    if (handle->mpHandleObjectInfo && handle->mpHandleObjectInfo == HandleObjectInfoRegistry::GetNullRecord())
        handle->Clear();
    return eMetaOp_Succeed;
}

// Prepares and checks the text, then leaves the parsing to the general form. The caller's string
// is edited in place, so it may come back with an extension it did not have.
int32_t HandleBase::FromStringTyped(HandleBase* handle, MetaClassDescription* target, void* userData) {
    String& text = *static_cast<String*>(userData);
    // The general form derives the type from the extension, so a bare name needs the target's
    // added or it would be looked up with a null type. The text for an empty handle is left out,
    // because with an extension it would no longer match and would be taken as a name.
    if (target && target->mpExt && *target->mpExt && !text.empty() && text.GetExtension().empty() &&
        text != kEmptyHandleText)
        text.SetExtension(target->mpExt);
    if (text != kEmptyHandleText && CheckName(text, target).mbRefused)
        return eMetaOp_Fail;
    return MetaOperation_FromString(handle, GetMetaClassDescription<HandleBase>(), nullptr, &text);
}

// Looks at the pointer alone, so a handle on the registry's null record also counts as set. The
// builders install it under eMetaOpFloatPass.
int32_t HandleBase::MetaOperation_IsSet(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    return static_cast<const HandleBase*>(object)->mpHandleObjectInfo ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Type descriptions ---------------------------------------------------------------------

namespace {

void* NewHandle() {
    void* const block = EngineHeap::Alloc(uint32_t(sizeof(HandleBase)), 16);
    return block ? new (block) HandleBase() : nullptr;
}

void DeleteHandle(void* object) {
    if (!object)
        return;
    // The object was built by placement new in heap memory, so its destructor is run by hand to
    // release the record before the block goes back to the same heap.
    static_cast<HandleBase*>(object)->~HandleBase();
    EngineHeap::Free(object);
}

void* ConstructHandle(void* address) { return address ? new (address) HandleBase() : nullptr; }

void CopyConstructHandle(void* address, const void* source) {
    if (!address)
        return;
    // The address is raw memory. Constructing first gives the pointer a null value, so the calls
    // below don't try to release a record through leftover bytes.
    HandleBase* const handle = new (address) HandleBase();
    handle->Clear();
    handle->SetHandleObjectInfo(static_cast<const HandleBase*>(source)->GetHandleObjectInfo());
}

void DestroyHandle(void* object) {
    if (object)
        static_cast<HandleBase*>(object)->~HandleBase();
}

// Shared by HandleBase and Handle<T>, which works because Handle<T> adds no data to its base.
// BuildLockDescription does not install it: destroying an object as a plain HandleBase drops the
// reference but not a lock.
constexpr MetaObjectOperations kHandleObjectOperations = {NewHandle, DeleteHandle, ConstructHandle,
                                                          CopyConstructHandle, DestroyHandle, nullptr};

// Copies a builder's operation table into the description's static records
// and installs them in table order.
template <size_t N>
void InstallOperations(MetaClassDescription& description, MetaOperationDescription (&records)[N],
                       const MetaOperationDescription (&operations)[N]) {
    // Both arrays take the same N, so an operation list whose length differs from the record set's
    // kOperationCount does not compile. Adding an operation means raising that constant too.
    for (size_t i = 0; i < N; ++i) {
        records[i] = operations[i];
        // What gets installed is the address of the caller's static record, not of the operations
        // table, which is a local of the builder and gone when it returns.
        description.InstallOperation(&records[i]);
    }
}

} // namespace

void MetaClassBuilder<HandleBase>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    description.mpObjectOperations = &kHandleObjectOperations;
    // Static because the description is given pointers to these entries, which must outlive this
    // call.
    static MetaOperationDescription operations[] = {
        {eMetaOpSerialize, HandleBase::MetaOperation_Serialize, nullptr},
        {eMetaOpConvertFrom, HandleBase::MetaOperation_ConvertFrom, nullptr},
        {eMetaOpComputeChecksum, HandleBase::MetaOperation_ComputeChecksum, nullptr},
        {eMetaOpLoadDependentResources, HandleBase::MetaOperation_LoadDependentResources, nullptr},
        {eMetaOpGetObjectName, HandleBase::MetaOperation_GetObjectName, nullptr},
        {eMetaOpEquivalence, HandleBase::MetaOperation_Equivalence, nullptr},
        {eMetaOpFromString, HandleBase::MetaOperation_FromString, nullptr},
        {eMetaOpFloatPass, HandleBase::MetaOperation_IsSet, nullptr},
    };
    for (MetaOperationDescription& operation : operations)
        description.InstallOperation(&operation);
}

// Serialize, convert and parse are passed in because they need T's description as their target.
// The remaining operations work from the record alone, so all handle types share one function for
// each.
void HandleBase::BuildTypedDescription(MetaClassDescription& description, HandleTypedDescriptionRecords& records,
                                       MetaOperation serialize, MetaOperation convertFrom, MetaOperation fromString) {
    description.mFlags |= MetaFlag_Handle | MetaFlag_BasicType;
    description.mpObjectOperations = &kHandleObjectOperations;

    MetaMemberDescription& base = records.mBaseClass;
    // Resets the static record, so fields not set below hold their default values.
    base = {};
    base.mpName = "Baseclass_HandleBase";
    // HandleBase is the sole base of Handle<T>, so it starts where the handle itself starts.
    base.mOffset = 0;
    base.mFlags = MemberFlag_BaseClass;
    base.mpMemberDesc = GetMetaClassDescription<HandleBase>();
    description.AddMember(&base);

    const MetaOperationDescription operations[] = {
        {eMetaOpSerialize, serialize, nullptr},
        {eMetaOpComputeChecksum, HandleBase::MetaOperation_ComputeChecksum, nullptr},
        {eMetaOpEquivalence, HandleBase::MetaOperation_Equivalence, nullptr},
        {eMetaOpConvertFrom, convertFrom, nullptr},
        {eMetaOpLoadDependentResources, HandleBase::MetaOperation_LoadDependentResources, nullptr},
        {eMetaOpGetObjectName, HandleBase::MetaOperation_GetObjectName, nullptr},
        {eMetaOpCreateComputedValue, MetaOperation_CreateHandleComputedValue, nullptr},
        {eMetaOpFromString, fromString, nullptr},
        {eMetaOpFloatPass, HandleBase::MetaOperation_IsSet, nullptr},
    };
    InstallOperations(description, records.mOperations, operations);
}

// ---- HandleLock ---------------------------------------------------------------------------

HandleLockBase::~HandleLockBase() { Clear(); }

// Keeps the rule that a set lock handle holds one lock on its record. This hides
// HandleBase::Assign and is not virtual: the inherited SetObject, SetHandleObjectInfo and
// AdoptHandleObjectInfo move the pointer without moving the lock, so code that changes a lock
// handle should end in this method.
void HandleLockBase::Assign(const HandleBase& other) {
    HandleObjectInfo* const next = other.GetHandleObjectInfo();
    // The same record is already locked by this handle, so its count stays as it is.
    if (next == mpHandleObjectInfo)
        return;
    if (next)
        next->ModifyLockCount(1);
    // The old record is unlocked while this handle still holds its reference. HandleBase::Assign
    // drops that reference, after which the record may no longer exist.
    if (mpHandleObjectInfo)
        mpHandleObjectInfo->ModifyLockCount(-1);
    HandleBase::Assign(other);
}

void HandleLockBase::Clear() {
    // Must come before HandleBase::Clear, which nulls the pointer and would leave nothing to
    // unlock. When the destructor calls this, the base destructor then finds an empty handle and
    // does nothing more.
    if (mpHandleObjectInfo)
        mpHandleObjectInfo->ModifyLockCount(-1);
    HandleBase::Clear();
}

int32_t HandleLockBase::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription* member,
                                                void* stream) {
    HandleLockBase* const lock = static_cast<HandleLockBase*>(object);
    MetaClassDescription* const general = GetMetaClassDescription<HandleBase>();
    if (static_cast<MetaStream*>(stream)->IsWriting())
        return HandleBase::MetaOperation_Serialize(lock, general, member, stream);
    // The read works on a plain copy, since the base code would replace the record without
    // touching locks. Starting from the current record matters for an empty name: the copy stays
    // as it was, and the Assign below changes nothing.
    HandleBase read(*lock);
    const int32_t result = HandleBase::MetaOperation_Serialize(&read, general, member, stream);
    if (result == eMetaOp_Succeed)
        lock->Assign(read);
    return result;
}

int32_t HandleLockBase::ConvertFromTyped(HandleLockBase* lock, MetaClassDescription* target,
                                         MetaClassDescription* description, void* record) {
    // A handle to a record of another type is not taken as a name: the
    // generic conversion decides.
    const MetaConvertFromRecord* const from = static_cast<const MetaConvertFromRecord*>(record);
    if (IsHandleType(from->mpFromObjDescription)) {
        const HandleObjectInfo* const info = static_cast<const HandleBase*>(from->mpFromObject)->GetHandleObjectInfo();
        // An empty source, or one whose record has no type, passes this test and is converted by
        // name below.
        if (info && info->GetDescription() && info->GetDescription() != target)
            return ::MetaOperation_ConvertFrom(lock, description, nullptr, record);
    }
    // The conversion runs on a plain handle, and the lock moves only if it succeeds. A failure
    // leaves both the record and its lock as they were.
    HandleBase converted(*lock);
    const int32_t result = HandleBase::ConvertFromTyped(&converted, target, description, record);
    if (result == eMetaOp_Succeed)
        lock->Assign(converted);
    return result;
}

int32_t HandleLockBase::FromStringTyped(HandleLockBase* lock, MetaClassDescription* target, void* text) {
    // Parsing may clear or replace the record, so it too runs on a plain copy. Text for an empty
    // handle succeeds with an empty copy, and Assign then drops the old lock and reference.
    HandleBase parsed(*lock);
    const int32_t result = HandleBase::FromStringTyped(&parsed, target, text);
    if (result == eMetaOp_Succeed)
        lock->Assign(parsed);
    return result;
}

void HandleLockBase::BuildLockDescription(MetaClassDescription& description, HandleLockDescriptionRecords& records,
                                          MetaOperation convertFrom, MetaOperation fromString) {
    // MetaFlag_Handle is left out, so IsHandleType has to find these descriptions by the serialize
    // function installed below.
    description.mFlags |= MetaFlag_BasicType;
    const MetaOperationDescription operations[] = {
        {eMetaOpSerialize, HandleLockBase::MetaOperation_Serialize, nullptr},
        {eMetaOpComputeChecksum, HandleBase::MetaOperation_ComputeChecksum, nullptr},
        {eMetaOpFromString, fromString, nullptr},
        {eMetaOpEquivalence, HandleBase::MetaOperation_Equivalence, nullptr},
        {eMetaOpConvertFrom, convertFrom, nullptr},
    };
    InstallOperations(description, records.mOperations, operations);
}
