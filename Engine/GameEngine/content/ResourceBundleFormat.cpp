/*
 * Turns a bundle into its stored form and back, and connects it to the engine's type operations.
 * Writing puts the entries' bytes into the async section first, then the described members, then a
 * table with the full entry records. Reading takes the members, then the table if the version has
 * one, then the data section, and finally checks the entries against that data. The operation
 * functions in the second half unpack untyped arguments, add waits for a running save where the
 * file itself is touched, and are installed by the two Build functions.
 */
#include "GameEngine/content/ResourceBundle.h"

#include "GameEngine/content/ResourceBundleInternal.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstring>

// The bundle's stored form: the members, the entry table after them, the
// data section the entries point into, and the type description.

using ResourceBundleInternal::AsBinary;
using ResourceBundleInternal::EntryLabel;

namespace {

// offset, size, name text, name, type name.
constexpr uint64_t kEntryTableBytes = 4 + 4 + ResourceBundle::kNameTextSize + 8 + 8;

} // namespace

// ---- Stored form ---------------------------------------------------------------------

bool ResourceBundle::SerializeEntryTable(MetaStream* stream) {
    // Both directions share this code: the count is written from the array, or read over it and
    // checked before use.
    int32_t count = mResourceInfo.GetSize();
    stream->serialize_int32(&count);
    if (stream->IsReading()) {
        // Taking the smaller of size and position keeps the subtraction from wrapping when the
        // position lies past the end.
        const uint64_t left = stream->GetSize() - std::min(stream->GetSize(), stream->GetPos());
        // One record takes 4 + 4 + 16 + 8 + 8 = 40 bytes, so with 100 bytes left a count of 2
        // passes and 3 is refused. Checking first keeps a damaged count from causing a huge
        // allocation.
        if (stream->HasError() || count < 0 || uint64_t(count) > left / kEntryTableBytes) {
            ConsolePrintf("Bundle \"%s\": the entry count %d does not fit the %llu bytes left\n", mName.c_str(), count,
                          static_cast<unsigned long long>(left));
            stream->SetError();
            return false;
        }
        // Entries already read through the mResourceInfo member are dropped, because the table
        // holds the same name, offset and size plus the name text and type.
        mResourceInfo.Truncate(0);
        for (int32_t i = 0; i < count; ++i)
            if (!mResourceInfo.AddElement())
                return false;
    }
    for (ResourceInfo& entry : mResourceInfo) {
        stream->serialize_uint32(&entry.mStreamOffset);
        stream->serialize_uint32(&entry.mStreamSize);
        stream->serialize_bytes(entry.mNameText, kNameTextSize);
        // The text comes from the file as 16 raw bytes; forcing the last one to zero keeps later
        // string reads inside the array.
        entry.mNameText[kNameTextSize - 1] = 0;
        stream->serialize_Symbol(&entry.mResNameSymbol);
        // The type is stored by name, since a pointer means nothing in a file. An entry without a
        // type stores an empty symbol, which reads back as null.
        Symbol typeName = entry.mpType ? entry.mpType->GetTypeSymbol() : Symbol();
        stream->serialize_Symbol(&typeName);
        if (stream->IsReading()) {
            entry.mpType = typeName.IsEmpty() ? nullptr : FindMetaClassDescription(typeName);
            entry.mState = eEntry_Stored;
        }
    }
    return !stream->HasError();
}

// Checks that names are unique and that each byte range lies inside the data section. Without a
// data stream the size counts as 0, so just entries of offset 0 and size 0 pass; a bundle with no
// entries passes too.
bool ResourceBundle::EntriesFitData() const {
    const uint64_t dataSize = mpDataStream ? mpDataStream->GetSize() : 0;
    Set<Symbol> names;
    for (const ResourceInfo& entry : mResourceInfo) {
        if (!names.insert(entry.mResNameSymbol).second) {
            ConsolePrintf("Bundle \"%s\": the entry name \"%s\" appears twice\n", mName.c_str(), EntryLabel(entry));
            return false;
        }
        // The sum is made in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus size 0x20 would wrap to
        // 0x10 and seem to fit.
        if (uint64_t(entry.mStreamOffset) + entry.mStreamSize > dataSize) {
            ConsolePrintf("Bundle \"%s\": entry \"%s\": bytes [%u, +%u) lie outside the %llu-byte data section\n",
                          mName.c_str(), entry.mNameText, entry.mStreamOffset, entry.mStreamSize,
                          static_cast<unsigned long long>(dataSize));
            return false;
        }
    }
    return true;
}

// The old stream is released first, so a file without an async section can't leave entries
// pointing into earlier data. The entry check runs whether or not a section was found.
bool ResourceBundle::TakeDataSection(MetaStream* stream) {
    mpDataStream = nullptr;
    MetaStream_Binary* const binary = AsBinary(stream);
    if (binary && binary->HasAsyncSection() && binary->BeginAsyncSection()) {
        binary->ReadSubStream(mpDataStream, binary->GetSize());
        binary->EndAsyncSection();
    }
    return EntriesFitData();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// A friend of the bundle, so it can take the offsets of private members for the type description
// and fill in entries while they are being read.
struct ResourceBundleAccess {
    static constexpr uint32_t kVersion = uint32_t(offsetof(ResourceBundle, mVersion));
    static constexpr uint32_t kName = uint32_t(offsetof(ResourceBundle, mName));
    static constexpr uint32_t kEntries = uint32_t(offsetof(ResourceBundle, mResourceInfo));

    // Entries of version-0 files are named by a Symbol member "mResName" and
    // typed by a Symbol member "mDescSymbol", which closes the entry.
    struct OlderEntries {
        ResourceBundle* mpBundle;
        // Index of the entry that the next older member belongs to.
        int32_t mCurrent;
    };

    // Called for stored members the current description lacks. False means the member is not
    // handled here; true means this function has dealt with it, even if its value had to be
    // dropped.
    static bool ReadOlderEntryMember(MetaStream* stream, const MetaStoredMember& member, void* userData) {
        OlderEntries& older = *static_cast<OlderEntries*>(userData);
        ResourceBundle& bundle = *older.mpBundle;
        MetaClassDescription* const symbolType = GetMetaClassDescription<Symbol>();
        // The version test works during the entry read only because mVersion is described, and so
        // read, before mResourceInfo. The type check makes sure the value can be read as a Symbol.
        if (bundle.mVersion != 0 || !member.mpName || member.mTypeSymbolCrc != symbolType->mHash.GetCRC())
            return false;
        const bool isName = std::strcmp(member.mpName, "mResName") == 0;
        if (!isName && std::strcmp(member.mpName, "mDescSymbol") != 0)
            return false;
        Symbol value;
        if (PerformMetaOperation(&value, symbolType, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream) !=
                eMetaOp_Succeed ||
            older.mCurrent >= bundle.mResourceInfo.GetSize())
            return true;
        ResourceBundle::ResourceInfo& entry = bundle.mResourceInfo[older.mCurrent];
        if (isName) {
            entry.mResNameSymbol = value;
        } else {
            entry.mpType = value.IsEmpty() ? nullptr : FindMetaClassDescription(value);
            // Starting from 0, "mResName" names entry 0, then "mDescSymbol" types it and moves on
            // to entry 1. The name must therefore come first within an entry.
            ++older.mCurrent;
        }
        return true;
    }
};
#pragma GCC diagnostic pop

int32_t ResourceBundle::Serialize(MetaStream* stream, MetaClassDescription* description,
                                  MetaMemberDescription* member) {
    if (stream->IsWriting()) {
        // A bundle read from a version-0 file is written in the current form, so its table is
        // written too.
        mVersion = kCurrentVersion;
        if (!stream->BeginAsyncSection())
            return eMetaOp_Fail;
        // Runs before the members and the table, so the offsets and sizes they store are those
        // left by this step. The section is closed before the result is checked, so a failure does
        // not leave it open.
        const bool written = WriteEntries(stream);
        stream->EndAsyncSection();
        if (!written)
            return eMetaOp_Fail;
    }
    // Counting starts at the number of entries present before the members are read.
    ResourceBundleAccess::OlderEntries older = {this, mResourceInfo.GetSize()};
    if (!stream->PushMissingMemberHandler(&ResourceBundleAccess::ReadOlderEntryMember, &older))
        return eMetaOp_Fail;
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    // The handler refers to the local `older`, so it must be removed before any return below.
    stream->PopMissingMemberHandler();
    if (members != eMetaOp_Succeed)
        return members;
    if (stream->IsReading() && mVersion < 0) {
        ConsolePrintf("Bundle \"%s\": version %d is not known\n", mName.c_str(), mVersion);
        stream->SetError();
        return eMetaOp_Fail;
    }
    // Version 0 has no table, and its entries keep what the members and the older-member handler
    // gave them.
    if (mVersion > 0 && !SerializeEntryTable(stream))
        return eMetaOp_Fail;
    if (stream->IsReading()) {
        // mState is not a described member, and without a table nothing has set it yet.
        for (ResourceInfo& entry : mResourceInfo)
            entry.mState = eEntry_Stored;
        if (!TakeDataSection(stream)) {
            stream->SetError();
            return eMetaOp_Fail;
        }
    }
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// ---- Type description ------------------------------------------------------------------

namespace {

ResourceBundle* AsBundle(void* object) { return static_cast<ResourceBundle*>(object); }

int32_t SerializeBundle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* stream) {
    if (!object || !stream)
        return eMetaOp_Fail;
    return AsBundle(object)->Serialize(static_cast<MetaStream*>(stream), description, member);
}

// Success means the image was made and its copy started, not that the file has been written. A
// copy that fails later shows up in GetFailedSaveCount.
int32_t SaveBundle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const ResourceSaveRequest* const request = static_cast<const ResourceSaveRequest*>(userData);
    if (!object || !request)
        return eMetaOp_Fail;
    return AsBundle(object)->SaveTo(request->mpLocation, request->mName) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The copy is the stored file itself, taken once a save in progress has
// reached it; an existing destination is replaced through a temporary file.
int32_t CopyBundle(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ResourceCopyRequest* const request = static_cast<ResourceCopyRequest*>(userData);
    if (!object || !request || !request->mpSourceLocation || !request->mpDestLocation || !request->mpDestName)
        return eMetaOp_Fail;
    AsBundle(object)->WaitForPending();
    Ptr<DataStream> source;
    request->mpSourceLocation->OpenResource(source, request->mSourceName, kResourceOpenRead, 0);
    if (!source)
        return eMetaOp_Fail;
    ResourceConcreteLocation* const target = request->mpDestLocation.Get();
    const Symbol destName(*request->mpDestName);
    const bool isNew = !target->HasResource(destName);
    // A missing destination is created first. `made` goes out of scope before the replacement, so
    // this function no longer holds the new file's stream by then.
    if (isNew) {
        Ptr<DataStream> made;
        target->Create(made, *request->mpDestName, kResourceOpenWrite);
        if (!made)
            return eMetaOp_Fail;
    }
    if (ReplaceResourceBytes(target, destName, source.Get()))
        return eMetaOp_Succeed;
    // Removes just the file created above; a destination that already existed is not deleted on
    // failure.
    if (isNew)
        target->Delete(destName);
    return eMetaOp_Fail;
}

int32_t DeleteBundle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData) {
    // A copy still running could otherwise put the file back after it was deleted.
    if (object)
        AsBundle(object)->WaitForPending();
    return DeleteFromLocationDefault(object, description, member, userData);
}

int32_t AttachBundle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData) {
    // The embedded resources are registered first, and the bundle attaches only if that succeeded.
    // DetachBundle undoes the two steps in reverse order.
    const int32_t result = RegisterEmbeddedResources(object, description, member, userData);
    if (result == eMetaOp_Succeed && object && userData)
        AsBundle(object)->AttachTo(static_cast<HandleObjectInfo*>(userData));
    return result;
}

int32_t DetachBundle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData) {
    if (object)
        AsBundle(object)->DetachFrom(static_cast<HandleObjectInfo*>(userData));
    return UnregisterEmbeddedResources(object, description, member, userData);
}

// Operations are installed by address, so the table has static storage and stays valid after Build
// returns. The last two entries report success without doing anything.
MetaOperationDescription gBundleOperations[] = {
    {eMetaOpSerialize, &SerializeBundle, nullptr},
    {eMetaOpSaveObject, &SaveBundle, nullptr},
    {eMetaOpCopyResource, &CopyBundle, nullptr},
    {eMetaOpDeleteFromLocation, &DeleteBundle, nullptr},
    {eMetaOpAttachToHandle, &AttachBundle, nullptr},
    {eMetaOpDetachFromHandle, &DetachBundle, nullptr},
    {eMetaOpSetObjectName, &MetaOpReturnSuccess, nullptr},
    {eMetaOpFloatPass, &MetaOpReturnSuccess, nullptr},
};

MetaMemberDescription gVersionMember;
MetaMemberDescription gNameMember;
MetaMemberDescription gEntriesMember;
MetaMemberDescription gEntryNameMember;
MetaMemberDescription gEntryOffsetMember;
MetaMemberDescription gEntrySizeMember;

void SetMember(MetaMemberDescription& member, const char* name, uint32_t offset, MetaClassDescription* type) {
    // Clearing first gives each field not set below its default value, even if the member was
    // filled before.
    member = {};
    member.mpName = name;
    member.mOffset = offset;
    member.mpMemberDesc = type;
}

} // namespace

void MetaClassBuilder<ResourceBundle>::Build(MetaClassDescription& description) {
    description.mpExt = "bundle";
    SetMember(gVersionMember, "mVersion", ResourceBundleAccess::kVersion, GetMetaClassDescription<int32_t>());
    SetMember(gNameMember, "mName", ResourceBundleAccess::kName, GetMetaClassDescription<String>());
    SetMember(gEntriesMember, "mResourceInfo", ResourceBundleAccess::kEntries,
              GetMetaClassDescription<DCArray<ResourceBundle::ResourceInfo>>());
    // mVersion must stay ahead of mResourceInfo, because ReadOlderEntryMember tests the version
    // while entries are being read.
    description.AddMember(&gVersionMember);
    description.AddMember(&gNameMember);
    description.AddMember(&gEntriesMember);
    for (MetaOperationDescription& operation : gBundleOperations)
        description.InstallOperation(&operation);
}

// Describes just the name, offset and size. The name text and type name travel in the entry table,
// and the state is set again on reading.
void MetaClassBuilder<ResourceBundle::ResourceInfo>::Build(MetaClassDescription& description) {
    using Info = ResourceBundle::ResourceInfo;
    SetMember(gEntryNameMember, "mResNameSymbol", uint32_t(offsetof(Info, mResNameSymbol)),
              GetMetaClassDescription<Symbol>());
    SetMember(gEntryOffsetMember, "mStreamOffset", uint32_t(offsetof(Info, mStreamOffset)),
              GetMetaClassDescription<uint32_t>());
    SetMember(gEntrySizeMember, "mStreamSize", uint32_t(offsetof(Info, mStreamSize)),
              GetMetaClassDescription<uint32_t>());
    description.AddMember(&gEntryNameMember);
    description.AddMember(&gEntryOffsetMember);
    description.AddMember(&gEntrySizeMember);
}
