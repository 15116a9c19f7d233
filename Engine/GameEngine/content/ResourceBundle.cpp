#include "GameEngine/content/ResourceBundle.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/content/ResourceConcreteLocation_Bundle.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstring>

namespace {

LinkedList<ResourceBundle> gBundles;   // oldest first
std::atomic<uint32_t> gFailedSaves{0};

// offset, size, name text, name, type name.
constexpr uint64_t kEntryTableBytes = 4 + 4 + ResourceBundle::kNameTextSize + 8 + 8;
constexpr uint32_t kCopyChunk = 16384;

bool IsKeptResidentName(Symbol name) {
    return name == Symbol("metadata_save.prop") || name == Symbol("metadata_slot.prop");
}

void CopyNameText(char (&out)[ResourceBundle::kNameTextSize], const String& text) {
    std::memset(out, 0, sizeof(out));
    std::memcpy(out, text.c_str(), std::min<size_t>(text.size(), sizeof(out) - 1));
}

// The name text, or the name's hash when the text is not known.
const char* EntryLabel(const ResourceBundle::ResourceInfo& entry) {
    return entry.mNameText[0] ? entry.mNameText : entry.mResNameSymbol.AsCrcText();
}

HandleObjectInfoRegistry* Registry() { return HandleObjectInfoRegistry::Get(); }

MetaStream_Binary* AsBinary(MetaStream* stream) {
    return stream && stream->GetStreamType() == 0 ? static_cast<MetaStream_Binary*>(stream) : nullptr;
}

// `size` bytes of `source` from `offset` appended to the stream's current section.
bool CopyBytesInto(MetaStream* stream, const Ptr<DataStream>& source, uint64_t offset, uint64_t size) {
    alignas(16) uint8_t buffer[kCopyChunk];
    DataStreamCursor cursor(source, offset);
    while (size) {
        const uint32_t chunk = uint32_t(std::min<uint64_t>(size, kCopyChunk));
        if (!cursor.ReadExact(buffer, chunk) || !stream->WriteData(buffer, chunk))
            return false;
        size -= chunk;
    }
    return true;
}

struct BundleCopyJob {
    Ptr<ResourceConcreteLocation> mpLocation;
    Symbol mName;
    Ptr<DataStream> mpBytes;
    uint32_t mDelayMs = 0;
    std::atomic<bool> mbSucceeded{false};
};

void RunBundleCopy(void* data, JobWorker*) {
    BundleCopyJob* const job = static_cast<BundleCopyJob*>(data);
    if (job->mDelayMs)
        Win32::Sleep(job->mDelayMs);
    job->mbSucceeded.store(ReplaceResourceBytes(job->mpLocation.Get(), job->mName, job->mpBytes.Get()),
                           std::memory_order_release);
}

} // namespace

namespace {
// One copy record per bundle with a save in progress, keyed by the bundle.
struct PendingCopy : ListNode<PendingCopy> {
    ResourceBundle* mpBundle = nullptr;
    BundleCopyJob mJob;
};
LinkedList<PendingCopy> gPendingCopies;

PendingCopy* FindCopy(ResourceBundle* bundle) {
    for (PendingCopy* copy : gPendingCopies)
        if (copy->mpBundle == bundle)
            return copy;
    return nullptr;
}
} // namespace

ResourceBundle::ResourceBundle() { gBundles.PushBack(this); }

ResourceBundle::~ResourceBundle() {
    WaitForPending();
    for (ResourceInfo& entry : mResourceInfo)
        ResetEntry(entry);
    gBundles.Remove(this);
}


uint32_t ResourceBundle::GetFailedSaveCount() { return gFailedSaves.load(std::memory_order_acquire); }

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

ResourceBundle::ResourceInfo& ResourceBundle::EntryForName(Symbol name) {
    if (ResourceInfo* const entry = FindEntryMutable(name)) {
        ResetEntry(*entry);
        return *entry;
    }
    return *mResourceInfo.AddElement();
}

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
    if (!entry.mHandle.IsEmpty() || !mpLocation || !Registry())
        return;
    Registry()->GetHandle(entry.mHandle, EntryAddress(entry.mResNameSymbol), entry.mpType);
    HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
    if (info && IsKeptResidentName(entry.mResNameSymbol))
        info->SetKeepResident(true);
}

void ResourceBundle::ResetEntry(ResourceInfo& entry) {
    HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
    if (info) {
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
    if (FindEntry(symbol))
        return GetResource(symbol);
    void* const object = type->New();
    if (!object)
        return {};
    ResourceInfo& entry = *mResourceInfo.AddElement();
    entry.mState = eEntry_Created;
    entry.mResNameSymbol = symbol;
    entry.mpType = type;
    CopyNameText(entry.mNameText, name);
    String text(entry.mNameText);
    PerformMetaOperation(object, type, nullptr, eMetaOpSetObjectName, MetaOperationNotHandled, &text);

    const ResourceAddress address = EntryAddress(symbol);
    HandleBase existing;
    if (Registry()->Contains(address))
        Registry()->Find(existing, address);
    if (HandleObjectInfo* const info = existing.GetHandleObjectInfo()) {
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

void ResourceBundle::GetResources(Set<Symbol>& out, MetaClassDescription* type) const {
    for (const ResourceInfo& entry : mResourceInfo)
        if (entry.mState != eEntry_Empty && (!type || entry.mpType == type))
            out.insert(entry.mResNameSymbol);
}

// No wait for a save in progress: its memory image stays readable until the
// completion swaps in the file.
Ptr<DataStream> ResourceBundle::OpenEntry(Symbol name) {
    const ResourceInfo* const entry = FindEntry(name);
    if (!entry || entry->mState != eEntry_Stored || !mpDataStream)
        return nullptr;
    // A range of size 0 would reach to the end of the data.
    if (!entry->mStreamSize)
        return DataStreamMemory::Create(EntryAddress(name));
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

// ---- Serialising ------------------------------------------------------------------

bool ResourceBundle::WriteObject(MetaStream* stream, ResourceInfo& entry, void* object) {
    MetaStream_Binary* const binary = AsBinary(stream);
    if (!binary || !entry.mpType || !binary->BeginNestedStream())
        return false;
    const bool written = MetaSerializeFull(binary, object, entry.mpType) == eMetaOp_Succeed;
    const bool closed = binary->EndNestedStream();
    if (!written || !closed)
        return false;
    if (!mpLocation)
        return true;
    if (entry.mState == eEntry_Created) {
        if (HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo())
            info->SetDirty(false);
    } else if (entry.mState == eEntry_Replaced && Registry()) {
        entry.mHandle.Clear();
        Registry()->GetHandle(entry.mHandle, EntryAddress(entry.mResNameSymbol), entry.mpType);
    }
    entry.mState = eEntry_Stored;
    return true;
}

bool ResourceBundle::WriteCarried(MetaStream* stream, ResourceInfo& entry) {
    CurrentSaveService* const saves = Service<CurrentSaveService>::Get();
    ResourceBundle* const save = saves ? saves->GetCurrentSave() : nullptr;
    const ResourceInfo* const source = save ? save->FindEntry(entry.mResNameSymbol) : nullptr;
    if (source && source->mStreamSize && save->mpDataStream) {
        if (!CopyBytesInto(stream, save->mpDataStream, source->mStreamOffset, source->mStreamSize))
            return false;
        if (mpLocation && Registry()) {
            entry.mHandle.Clear();
            Registry()->GetHandle(entry.mHandle, EntryAddress(entry.mResNameSymbol), entry.mpType);
            // An object loaded from the old bytes is read again from the new ones.
            HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
            if (info && info->IsLoaded() && !info->HasFlags(eHandleFlag_Dirty))
                info->Unload();
            entry.mState = eEntry_Stored;
        }
        return true;
    }
    // No current save to take it from: the entry keeps the bytes it has.
    if (entry.mStreamSize && mpDataStream)
        return CopyBytesInto(stream, mpDataStream, entry.mStreamOffset, entry.mStreamSize);
    ConsolePrintf("Bundle \"%s\": carried entry \"%s\" has no bytes to keep\n", mName.c_str(), EntryLabel(entry));
    return true;
}

bool ResourceBundle::WriteEntries(MetaStream* stream) {
    for (ResourceInfo& entry : mResourceInfo) {
        const uint64_t start = stream->GetPos();
        bool written = true;
        if (entry.mState == eEntry_Carried) {
            written = WriteCarried(stream, entry);
        } else {
            if (entry.mState == eEntry_Replaced)
                MakeEntryHandle(entry);
            HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
            void* object = info ? info->GetObject() : nullptr;
            if (!object && info && (entry.mState == eEntry_Replaced || entry.mState == eEntry_Created))
                object = info->GetHandleObjectPointer();
            if (object)
                written = WriteObject(stream, entry, object);
            else if (entry.mStreamSize && mpDataStream)
                written = CopyBytesInto(stream, mpDataStream, entry.mStreamOffset, entry.mStreamSize);
        }
        const uint64_t end = stream->GetPos();
        if (!written || stream->HasError() || end > UINT32_MAX) {
            ConsolePrintf("Bundle \"%s\": entry \"%s\" could not be written\n", mName.c_str(), EntryLabel(entry));
            return false;
        }
        entry.mStreamOffset = uint32_t(start);
        entry.mStreamSize = uint32_t(end - start);
    }
    return true;
}

bool ResourceBundle::SerializeEntryTable(MetaStream* stream) {
    int32_t count = mResourceInfo.GetSize();
    stream->serialize_int32(&count);
    if (stream->IsReading()) {
        const uint64_t left = stream->GetSize() - std::min(stream->GetSize(), stream->GetPos());
        if (stream->HasError() || count < 0 || uint64_t(count) > left / kEntryTableBytes) {
            ConsolePrintf("Bundle entry table: count %d does not fit the %llu bytes left\n", count,
                          static_cast<unsigned long long>(left));
            stream->SetError();
            return false;
        }
        mResourceInfo.Truncate(0);
        for (int32_t i = 0; i < count; ++i)
            if (!mResourceInfo.AddElement())
                return false;
    }
    for (ResourceInfo& entry : mResourceInfo) {
        stream->serialize_uint32(&entry.mStreamOffset);
        stream->serialize_uint32(&entry.mStreamSize);
        stream->serialize_bytes(entry.mNameText, kNameTextSize);
        entry.mNameText[kNameTextSize - 1] = 0;
        stream->serialize_Symbol(&entry.mResNameSymbol);
        Symbol typeName = entry.mpType ? entry.mpType->GetTypeSymbol() : Symbol();
        stream->serialize_Symbol(&typeName);
        if (stream->IsReading()) {
            entry.mpType = typeName.IsEmpty() ? nullptr : FindMetaClassDescription(typeName);
            entry.mState = eEntry_Stored;
        }
    }
    return !stream->HasError();
}

bool ResourceBundle::EntriesFitData() const {
    const uint64_t dataSize = mpDataStream ? mpDataStream->GetSize() : 0;
    Set<Symbol> names;
    for (const ResourceInfo& entry : mResourceInfo) {
        if (!names.insert(entry.mResNameSymbol).second) {
            ConsolePrintf("Bundle entry \"%s\": the name appears twice\n", EntryLabel(entry));
            return false;
        }
        if (uint64_t(entry.mStreamOffset) + entry.mStreamSize > dataSize) {
            ConsolePrintf("Bundle entry \"%s\": bytes [%u, +%u) lie outside the %llu-byte data section\n",
                          entry.mNameText, entry.mStreamOffset, entry.mStreamSize,
                          static_cast<unsigned long long>(dataSize));
            return false;
        }
    }
    return true;
}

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
struct ResourceBundleAccess {
    static constexpr uint32_t kVersion = uint32_t(offsetof(ResourceBundle, mVersion));
    static constexpr uint32_t kName = uint32_t(offsetof(ResourceBundle, mName));
    static constexpr uint32_t kEntries = uint32_t(offsetof(ResourceBundle, mResourceInfo));

    // Entries of version-0 files are named by a Symbol member "mResName" and
    // typed by a Symbol member "mDescSymbol", which closes the entry.
    struct OlderEntries {
        ResourceBundle* mpBundle;
        int32_t mCurrent;
    };

    static bool ReadOlderEntryMember(MetaStream* stream, const MetaStoredMember& member, void* userData) {
        OlderEntries& older = *static_cast<OlderEntries*>(userData);
        ResourceBundle& bundle = *older.mpBundle;
        MetaClassDescription* const symbolType = GetMetaClassDescription<Symbol>();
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
            ++older.mCurrent;
        }
        return true;
    }
};
#pragma GCC diagnostic pop

int32_t ResourceBundle::Serialize(MetaStream* stream, MetaClassDescription* description,
                                  MetaMemberDescription* member) {
    if (stream->IsWriting()) {
        mVersion = kCurrentVersion;
        if (!stream->BeginAsyncSection())
            return eMetaOp_Fail;
        const bool written = WriteEntries(stream);
        stream->EndAsyncSection();
        if (!written)
            return eMetaOp_Fail;
    }
    ResourceBundleAccess::OlderEntries older = {this, mResourceInfo.GetSize()};
    if (!stream->PushMissingMemberHandler(&ResourceBundleAccess::ReadOlderEntryMember, &older))
        return eMetaOp_Fail;
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    stream->PopMissingMemberHandler();
    if (members != eMetaOp_Succeed)
        return members;
    if (stream->IsReading() && mVersion < 0) {
        ConsolePrintf("Bundle \"%s\": version %d is not known\n", mName.c_str(), mVersion);
        stream->SetError();
        return eMetaOp_Fail;
    }
    if (mVersion > 0 && !SerializeEntryTable(stream))
        return eMetaOp_Fail;
    if (stream->IsReading()) {
        for (ResourceInfo& entry : mResourceInfo)
            entry.mState = eEntry_Stored;
        if (!TakeDataSection(stream)) {
            stream->SetError();
            return eMetaOp_Fail;
        }
    }
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// ---- Data sections ------------------------------------------------------------------

bool ResourceBundle::LoadData(const Ptr<DataStream>& stream) {
    MetaStream_Binary reader;
    if (!stream || !reader.Open(stream, MetaStream::eMetaStream_Read))
        return false;
    const bool taken = TakeDataSection(&reader);
    reader.Close();
    if (!taken)
        return false;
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

uint64_t ResourceBundle::GetDataOffset() const {
    if (!mpDataStream)
        return 0;
    DataStreamInfo info;
    mpDataStream->GetInfo(info, 0);
    return info.mDevicePosition;
}

void ResourceBundle::ReleaseData() {
    WaitForPending();
    for (ResourceInfo& entry : mResourceInfo) {
        HandleObjectInfo* const info = entry.mHandle.GetHandleObjectInfo();
        if (entry.mpType == GetMetaClassDescription<ResourceBundle>() && info && info->IsLoaded())
            static_cast<ResourceBundle*>(info->GetObject())->ReleaseData();
    }
    mpDataStream = nullptr;
}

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

void ResourceBundle::ReleaseAllData() {
    for (ResourceBundle* bundle : gBundles)
        bundle->ReleaseData();
}

void ResourceBundle::ReloadAll() {
    for (ResourceBundle* bundle : gBundles) {
        bundle->WaitForPending();
        bundle->ReloadFromFile();
    }
}

// ---- Saving -------------------------------------------------------------------------

void ResourceBundle::WaitForPending() {
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    while (mpPendingCall) {
        const AsyncCallRequest* const waited = mpPendingCall.Get();
        if (queue)
            queue->WaitForCall(mpPendingCall, AsyncCallQueue::kMainQueue);
        if (mpPendingCall.Get() == waited)
            mpPendingCall = nullptr;
    }
}

bool ResourceBundle::SaveTo(const Ptr<ResourceConcreteLocation>& location, Symbol name) {
    if (!mpLocation || !location || name.IsEmpty())
        return false;
    WaitForPending();
    // A target that cannot be opened for writing (a bundle inside a bundle)
    // fails now rather than after every retry.
    Ptr<DataStream> probe;
    if (location->GetResourceState(name) & kResourceStateWritable)
        location->OpenResource(probe, name, kResourceOpenRead | kResourceOpenWrite, 0);
    if (!probe) {
        ConsolePrintf("Bundle \"%s\": the target cannot be written\n", mName.c_str());
        return false;
    }
    probe = nullptr;
    MetaStream_Binary writer;
    if (!writer.OpenForWriteToMemory(location->GetAddress().CreateChild(name)))
        return false;
    const bool serialized =
        MetaSerializeFull(&writer, this, GetMetaClassDescription<ResourceBundle>()) == eMetaOp_Succeed &&
        !writer.HasError();
    Ptr<DataStream> image;
    writer.CloseAndGetStream(image);
    if (!serialized || !image || !LoadData(image))
        return false;

    mpSaveMemory = image;
    mpSaveLocation = location;
    mSaveName = name;
    mSaveAttempt = 0;
    StartCopy(0);
    return true;
}

void ResourceBundle::StartCopy(uint32_t delayMs) {
    ++mSaveAttempt;
    PendingCopy* copy = FindCopy(this);
    if (!copy) {
        copy = new PendingCopy;
        copy->mpBundle = this;
        gPendingCopies.PushBack(copy);
    }
    copy->mJob.mpLocation = mpSaveLocation;
    copy->mJob.mName = mSaveName;
    copy->mJob.mpBytes = mpSaveMemory;
    copy->mJob.mDelayMs = delayMs;
    copy->mJob.mbSucceeded.store(false, std::memory_order_relaxed);

    JobScheduler* const scheduler = GetJobScheduler();
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    const JobHandleBase job =
        scheduler ? scheduler->SubmitGenericJob(&RunBundleCopy, &copy->mJob, kFileJobQueue, 1, 0.0f, 0, 0)
                  : JobHandleBase();
    if (job.IsEmpty() || !queue ||
        !queue->StartCall(mpPendingCall, job, &ResourceBundle::CopyFinished, this, AsyncCallQueue::kMainQueue)) {
        // No background: copy here.
        if (!job.IsEmpty())
            scheduler->Wait(job, nullptr);
        else
            RunBundleCopy(&copy->mJob, nullptr);
        CopyFinished(this);
    }
}

void ResourceBundle::CopyFinished(void* data) {
    ResourceBundle* const bundle = static_cast<ResourceBundle*>(data);
    PendingCopy* const copy = FindCopy(bundle);
    const bool succeeded = copy && copy->mJob.mbSucceeded.load(std::memory_order_acquire);
    if (!succeeded && bundle->mSaveAttempt < kMaxSaveAttempts) {
        ConsolePrintf("Bundle \"%s\": writing the file failed (attempt %d of %d), trying again\n",
                      bundle->mName.c_str(), bundle->mSaveAttempt, kMaxSaveAttempts);
        bundle->StartCopy(kSaveRetryDelayMs << (bundle->mSaveAttempt - 1));
        return;
    }
    if (copy) {
        gPendingCopies.Remove(copy);
        delete copy;
    }
    if (succeeded) {
        bundle->ReloadFromFile();
    } else {
        gFailedSaves.fetch_add(1, std::memory_order_acq_rel);
        ConsolePrintf("Bundle \"%s\": the file could not be written after %d attempts; the saved state stays in "
                      "memory\n",
                      bundle->mName.c_str(), kMaxSaveAttempts);
    }
    bundle->mpSaveMemory = nullptr;
    bundle->mpSaveLocation = nullptr;
}

// ---- Handles ------------------------------------------------------------------------

void ResourceBundle::AttachTo(HandleObjectInfo* info) {
    info->SetKeepResident(true);
    mpHandleInfo = info;
    const Ptr<ResourceConcreteLocation> holder = info->GetLocation();
    Symbol locationName;
    if (holder) {
        holder->GetResourceName(mName, info->GetName());
        locationName = Symbol::Concat(holder->GetName(), (mName + "/").c_str());
    } else {
        mName = String::FromUInt64(uint64_t(reinterpret_cast<uintptr_t>(this)));
        locationName = Symbol::Concat(Symbol("<Cache>/"), (mName + "/").c_str());
    }
    mpLocation = ResourceConcreteLocation::Find(locationName);
    if (!mpLocation)
        ResourceConcreteLocation_Bundle::Create(mpLocation, locationName, info->GetResourceAddress().Resolve());
    for (ResourceInfo& entry : mResourceInfo)
        entry.mState = eEntry_Stored;
}

void ResourceBundle::DetachFrom(HandleObjectInfo* info) {
    if (mpHandleInfo == info)
        mpHandleInfo = nullptr;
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
    if (isNew) {
        Ptr<DataStream> made;
        target->Create(made, *request->mpDestName, kResourceOpenWrite);
        if (!made)
            return eMetaOp_Fail;
    }
    if (ReplaceResourceBytes(target, destName, source.Get()))
        return eMetaOp_Succeed;
    if (isNew)
        target->Delete(destName);
    return eMetaOp_Fail;
}

int32_t DeleteBundle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData) {
    if (object)
        AsBundle(object)->WaitForPending();
    return DeleteFromLocationDefault(object, description, member, userData);
}

int32_t AttachBundle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData) {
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
    description.AddMember(&gVersionMember);
    description.AddMember(&gNameMember);
    description.AddMember(&gEntriesMember);
    for (MetaOperationDescription& operation : gBundleOperations)
        description.InstallOperation(&operation);
}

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
