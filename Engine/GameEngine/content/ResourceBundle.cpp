/*
 * Keeps a bundle's named entries and the one data stream from which stored entries are read as
 * ranges. An entry's state says where its content comes from, and so whether OpenEntry serves it
 * and what ResetEntry may do to its object. AttachTo gives the bundle its location, without which
 * no entry has an address, a handle or a created object. Loading and releasing data pass down to
 * loaded bundles held as entries, since those read from ranges of the outer stream. All living
 * bundles stand in one list, which the static functions walk to wait, release or reload.
 */
#include "GameEngine/content/ResourceBundle.h"

#include "GameEngine/content/ResourceBundleInternal.h"
#include "GameEngine/content/ResourceConcreteLocation_Bundle.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstring>

using ResourceBundleInternal::Registry;

namespace {

LinkedList<ResourceBundle> gBundles;   // oldest first

// Asked both when a handle is made on demand and when a resource is created, so these two stay
// resident either way.
bool IsKeptResidentName(Symbol name) {
    return name == Symbol("metadata_save.prop") || name == Symbol("metadata_slot.prop");
}

// Copies at most one byte less than the buffer holds, so a longer name is cut and the text still
// ends in a zero.
void CopyNameText(char (&out)[ResourceBundle::kNameTextSize], const String& text) {
    std::memset(out, 0, sizeof(out));
    std::memcpy(out, text.c_str(), std::min<size_t>(text.size(), sizeof(out) - 1));
}

} // namespace

ResourceBundle::ResourceBundle() { gBundles.PushBack(this); }

ResourceBundle::~ResourceBundle() {
    // A save in progress must complete while the entries and the stream still exist, as its
    // completion changes the bundle.
    WaitForPending();
    for (ResourceInfo& entry : mResourceInfo)
        ResetEntry(entry);
    gBundles.Remove(this);
}

// ---- Entries --------------------------------------------------------------------

const ResourceBundle::ResourceInfo* ResourceBundle::FindEntry(Symbol name) const {
    for (const ResourceInfo& entry : mResourceInfo)
        if (entry.mState != eEntry_Empty && entry.mResNameSymbol == name)
            return &entry;
    return nullptr;
}

ResourceBundle::ResourceInfo* ResourceBundle::FindEntryMutable(Symbol name) {
    return const_cast<ResourceInfo*>(FindEntry(name));
}

// Gives a blank entry for the name. An existing one is reset and keeps its slot, so the name is
// not listed twice; the caller must fill in the state, name and type.
ResourceBundle::ResourceInfo& ResourceBundle::EntryForName(Symbol name) {
    if (ResourceInfo* const entry = FindEntryMutable(name)) {
        ResetEntry(*entry);
        return *entry;
    }
    return *mResourceInfo.AddElement();
}

// The spelling comes from the location that holds the resource, as a Symbol alone does not give it
// here; without a location the text is empty.
void ResourceBundle::FillNameText(ResourceInfo& entry, Symbol name, const Ptr<ResourceConcreteLocation>& location) {
    String text;
    if (location)
        location->GetResourceName(text, name);
    CopyNameText(entry.mNameText, text);
}

ResourceAddress ResourceBundle::EntryAddress(Symbol name) const {
    return mpLocation ? mpLocation->GetAddress().CreateChild(name) : ResourceAddress();
}

void ResourceBundle::MakeEntryHandle(ResourceInfo& entry) {
    // Leaves an existing handle alone. Without a location or a registry the handle stays empty,
    // and GetResource then returns it so.
    if (!entry.mHandle.IsEmpty() || !mpLocation || !Registry())
        return;
    Registry()->GetHandle(entry.mHandle, EntryAddress(entry.mResNameSymbol), entry.mpType);
    HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
    if (info && IsKeptResidentName(entry.mResNameSymbol))
        info->SetKeepResident(true);
}

// Lets go of an entry's object before blanking the entry. A replaced entry's handle was supplied
// by the caller, so its object is neither released nor unloaded. Otherwise the object is unloaded
// unless it is dirty, loading or locked: a stored entry with unsaved changes stays loaded.
void ResourceBundle::ResetEntry(ResourceInfo& entry) {
    HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
    if (info) {
        // Must come before the flag test below: a created object is marked dirty from the start
        // and would otherwise never be unloaded here.
        if (entry.mState == eEntry_Created)
            info->SetDirty(false);
        if (entry.mState != eEntry_Replaced && info->IsLoaded() && entry.mpType == GetMetaClassDescription<ResourceBundle>())
            static_cast<ResourceBundle*>(info->GetObject())->ReleaseData();
        if (entry.mState != eEntry_Replaced && !info->HasFlags(eHandleFlag_Dirty | eHandleFlag_Loading) &&
            info->GetLockCount() == 0)
            info->Unload();
    }
    entry = ResourceInfo();
}

// Fills the gap with the last entry, so the order is not kept: removing index 1 of 5 moves entry 4
// to slot 1 and leaves 4 entries. A caller that is looping must look at the same index again.
void ResourceBundle::RemoveEntryAt(int32_t index) {
    ResetEntry(mResourceInfo[index]);
    const int32_t last = mResourceInfo.GetSize() - 1;
    if (index != last)
        mResourceInfo[index] = std::move(mResourceInfo[last]);
    mResourceInfo.Truncate(last);
}

HandleBase ResourceBundle::CreateResource(const String& name, MetaClassDescription* type) {
    if (!mpLocation || !type || !Registry())
        return {};
    const Symbol symbol(name);
    // A name already present keeps its entry, and its handle is returned even when the type asked
    // for differs.
    if (FindEntry(symbol))
        return GetResource(symbol);
    // The object is made before the entry is added, so a failure here leaves no half-filled entry
    // behind.
    void* const object = type->New();
    if (!object)
        return {};
    ResourceInfo& entry = *mResourceInfo.AddElement();
    entry.mState = eEntry_Created;
    entry.mResNameSymbol = symbol;
    entry.mpType = type;
    CopyNameText(entry.mNameText, name);
    // The object is told the name as the entry stores it, cut to the buffer, while the Symbol is
    // made from the full name.
    String text(entry.mNameText);
    PerformMetaOperation(object, type, nullptr, eMetaOpSetObjectName, MetaOperationNotHandled, &text);

    const ResourceAddress address = EntryAddress(symbol);
    // The registry may still hold a record for this address, for instance from a removed entry
    // that was locked. That record is reused, so handles already pointing to it see the new
    // object.
    HandleBase existing;
    if (Registry()->Contains(address))
        Registry()->Find(existing, address);
    if (HandleObjectInfo* const info = existing.GetHandleObjectInfo()) {
        // The old object has to go before the pointer is replaced. The loaded flag is then set by
        // hand, since the new object was never read from a stream.
        if (info->IsLoaded())
            info->Unload();
        info->ResetLoadState();
        info->SetFlags(eHandleFlag_Loaded);
        info->SetHandleObjectPointer(object);
        entry.mHandle = existing;
    } else {
        Registry()->SetObject(entry.mHandle, address, object, type);
    }
    if (HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo()) {
        info->SetDirty(true);
        if (IsKeptResidentName(symbol))
            info->SetKeepResident(true);
    }
    return entry.mHandle;
}

// The entry shares the caller's handle, which keeps its own address outside this bundle. A handle
// without a name is ignored.
void ResourceBundle::SetResource(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    if (name.IsEmpty())
        return;
    ResourceInfo& entry = EntryForName(name);
    entry.mState = eEntry_Replaced;
    entry.mResNameSymbol = name;
    entry.mpType = handle.GetTypeDescription();
    entry.mHandle = handle;
    FillNameText(entry, name, handle.GetLocation());
}

void ResourceBundle::CarryResource(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    if (name.IsEmpty())
        return;
    // An existing entry changes only its state and keeps its handle. A new one gets no handle, so
    // nothing is loaded for it here.
    if (ResourceInfo* const entry = FindEntryMutable(name)) {
        entry->mState = eEntry_Carried;
        return;
    }
    ResourceInfo& entry = *mResourceInfo.AddElement();
    entry.mState = eEntry_Carried;
    entry.mResNameSymbol = name;
    entry.mpType = handle.GetTypeDescription();
    FillNameText(entry, name, handle.GetLocation());
}

bool ResourceBundle::RemoveResource(Symbol name) {
    bool removed = false;
    // The index moves on only when nothing was removed, because a removal puts the former last
    // entry into this slot.
    for (int32_t i = 0; i < mResourceInfo.GetSize();) {
        if (mResourceInfo[i].mState != eEntry_Empty && mResourceInfo[i].mResNameSymbol == name) {
            RemoveEntryAt(i);
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

// Returns how many entries were removed. With entries A, B, C and only B kept, A goes and C takes
// slot 0, then C goes and B takes it, giving 2.
int32_t ResourceBundle::RemoveEntriesNotIn(const Set<Symbol>& keep) {
    int32_t removed = 0;
    for (int32_t i = 0; i < mResourceInfo.GetSize();) {
        if (keep.find(mResourceInfo[i].mResNameSymbol) == keep.end()) {
            RemoveEntryAt(i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

HandleBase ResourceBundle::GetResource(Symbol name) {
    ResourceInfo* const entry = FindEntryMutable(name);
    if (!entry)
        return {};
    MakeEntryHandle(*entry);
    return entry->mHandle;
}

// Adds to the set without clearing it; a null type lists entries of every type.
void ResourceBundle::GetResources(Set<Symbol>& out, MetaClassDescription* type) const {
    for (const ResourceInfo& entry : mResourceInfo)
        if (entry.mState != eEntry_Empty && (!type || entry.mpType == type))
            out.insert(entry.mResNameSymbol);
}

// No wait for a save in progress: its memory image stays readable until the
// completion swaps in the file.
Ptr<DataStream> ResourceBundle::OpenEntry(Symbol name) {
    // Only stored entries have a range in the stream; created, replaced and carried ones give
    // null, as does a bundle whose data was released.
    const ResourceInfo* const entry = FindEntry(name);
    if (!entry || entry->mState != eEntry_Stored || !mpDataStream)
        return nullptr;
    // A range of size 0 would reach to the end of the data.
    if (!entry->mStreamSize)
        return DataStreamMemory::Create(EntryAddress(name));
    // An offset of 4096 and a size of 100 give a stream over bytes 4096 to 4195 of the bundle's
    // data.
    DataStreamRange range;
    range.mResourceAddress = EntryAddress(name);
    range.mStart = entry->mStreamOffset;
    range.mSize = entry->mStreamSize;
    Ptr<DataStream> out;
    mpDataStream->GetSubStream(out, range);
    return out;
}

String ResourceBundle::GetEntryName(Symbol name) const {
    const ResourceInfo* const entry = FindEntry(name);
    return entry ? String(entry->mNameText) : String();
}

// ---- Data sections ------------------------------------------------------------------

bool ResourceBundle::LoadData(const Ptr<DataStream>& stream) {
    MetaStream_Binary reader;
    if (!stream || !reader.Open(stream, MetaStream::eMetaStream_Read))
        return false;
    const bool taken = TakeDataSection(&reader);
    // Closed before the result is tested, so a failed read closes the reader too.
    reader.Close();
    if (!taken)
        return false;
    // Nested bundles already loaded must move to ranges of the new stream, or they would go on
    // reading the old one. A failure in one of them does not change the result.
    for (ResourceInfo& entry : mResourceInfo) {
        HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
        if (entry.mpType != GetMetaClassDescription<ResourceBundle>() || !info || !info->IsLoaded() ||
            !mpDataStream || !entry.mStreamSize)
            continue;
        static_cast<ResourceBundle*>(info->GetObject())
            ->LoadData(mpDataStream->GetSubStream(entry.mStreamOffset, entry.mStreamSize));
    }
    return true;
}

// The device position of the start of the data; 0 is also the answer when there is no stream.
uint64_t ResourceBundle::GetDataOffset() const {
    if (!mpDataStream)
        return 0;
    DataStreamInfo info;
    mpDataStream->GetInfo(info, 0);
    return info.mDevicePosition;
}

void ResourceBundle::ReleaseData() {
    // Waiting comes first, because a save completing later would swap in its file and give the
    // bundle a stream again.
    WaitForPending();
    for (ResourceInfo& entry : mResourceInfo) {
        HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
        if (entry.mpType == GetMetaClassDescription<ResourceBundle>() && info && info->IsLoaded())
            static_cast<ResourceBundle*>(info->GetObject())->ReleaseData();
    }
    mpDataStream = nullptr;
}

// Needs AttachTo to have run. When the file cannot be found or opened it returns before touching
// the current data.
bool ResourceBundle::ReloadFromFile() {
    if (!mpHandleInfo)
        return false;
    const Ptr<ResourceConcreteLocation> location = mpHandleInfo->GetLocation();
    if (!location)
        return false;
    Ptr<DataStream> file;
    location->OpenResource(file, mpHandleInfo->GetName(), kResourceOpenRead, 0);
    return file && LoadData(file);
}

void ResourceBundle::WaitForAllPending() {
    for (ResourceBundle* bundle : gBundles)
        bundle->WaitForPending();
}

// Only asks and never waits, unlike WaitForAllPending.
bool ResourceBundle::IsAnyWritePending() {
    for (const ResourceBundle* bundle : gBundles)
        if (bundle->HasPending())
            return true;
    return false;
}

void ResourceBundle::ReleaseAllData() {
    for (ResourceBundle* bundle : gBundles)
        bundle->ReleaseData();
}

// Brings back the streams that ReleaseAllData dropped. A bundle that cannot be reloaded does not
// stop the rest.
void ResourceBundle::ReloadAll() {
    for (ResourceBundle* bundle : gBundles) {
        bundle->WaitForPending();
        bundle->ReloadFromFile();
    }
}

// ---- Handles ------------------------------------------------------------------------

void ResourceBundle::AttachTo(HandleObjectInfo* info) {
    info->SetKeepResident(true);
    mpHandleInfo = info;
    const Ptr<ResourceConcreteLocation> holder = info->GetLocation();
    Symbol locationName;
    if (holder) {
        holder->GetResourceName(mName, info->GetName());
        // A holder named "<User>/" and a bundle "slot1.bundle" give the location name
        // "<User>/slot1.bundle/".
        locationName = Symbol::Concat(holder->GetName(), (mName + "/").c_str());
    } else {
        // With no holder to name it, the bundle's own memory address serves as its name, which no
        // other living bundle shares.
        mName = String::FromUInt64(uint64_t(reinterpret_cast<uintptr_t>(this)));
        locationName = Symbol::Concat(Symbol("<Cache>/"), (mName + "/").c_str());
    }
    // A location already known by this name is used again; a new one is made only when there is
    // none.
    mpLocation = ResourceConcreteLocation::Find(locationName);
    if (!mpLocation)
        ResourceConcreteLocation_Bundle::Create(mpLocation, locationName, info->GetResourceAddress().Resolve());
    // A bundle is a save: no location vouches for one that nothing holds.
    if (mpLocation) {
        if (holder)
            mpLocation->TakeDataOnlyFrom(*holder);
        else
            mpLocation->SetDataOnly(true);
    }
    // Entries present now are marked stored whatever their state was, so OpenEntry serves them
    // from the stream; resources must therefore be created or set after attaching.
    for (ResourceInfo& entry : mResourceInfo)
        entry.mState = eEntry_Stored;
}

void ResourceBundle::DetachFrom(HandleObjectInfo* info) {
    // A record other than the attached one changes nothing. The location stays, so entry addresses
    // still work, but ReloadFromFile fails from here on.
    if (mpHandleInfo == info)
        mpHandleInfo = nullptr;
}
