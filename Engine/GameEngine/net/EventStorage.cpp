#include "GameEngine/net/EventStorage.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

template class DCArray<EventStorage::PageEntry>;
template struct DCArrayMeta<EventStorage::PageEntry>;

namespace {

// The stream header with a short version table, as a save writes it.
constexpr uint64_t kStoreFileHeaderBytes = 20 + 6 * 12;
// Every member but the name's text and the entries, then the page flag.
constexpr uint64_t kStoreFixedBytes = 4 + 8 + (4 + 4) + (4 + 4) + 4 + 4 + 1;
// One entry's handle block and its highest event id.
constexpr uint64_t kPageEntryBytes = 4 + 8 + 4;

} // namespace

EventStorage::EventStorage(const EventStorage& other)
    : mVersion(other.mVersion),
      mSessionID(other.mSessionID),
      mPages(other.mPages),
      mName(other.mName),
      mLastEventID(other.mLastEventID),
      mEventStoragePageSize(other.mEventStoragePageSize),
      mpCurrentPage(other.mpCurrentPage ? new EventStoragePage(*other.mpCurrentPage) : nullptr) {}

EventStorage::~EventStorage() {
    mSaveState.WaitForPendingWork();
    DiscardCurrentPage();
}

EventStoragePage* EventStorage::EnsureCurrentPage() {
    if (mpCurrentPage)
        return mpCurrentPage;
    mpCurrentPage = new EventStoragePage(mEventStoragePageSize);
    if (mpCurrentPage)
        mpCurrentPage->SetFileBudget(mSaveState.GetFileBudget());
    return mpCurrentPage;
}

EventLoggerEvent* EventStorage::AddEvent() {
    EventStoragePage* const page = EnsureCurrentPage();
    EventLoggerEvent* const event = page ? page->AddEvent(mLastEventID + 1) : nullptr;
    if (event)
        ++mLastEventID;
    return event;
}

void EventStorage::SetFileBudget(EventLogFileBudget* budget) {
    mSaveState.SetFileBudget(budget);
    if (mpCurrentPage)
        mpCurrentPage->SetFileBudget(budget);
}

bool EventStorage::FlushCurrentPage(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    if (!mpCurrentPage || !mpCurrentPage->Flush(location, name))
        return false;
    PageEntry* const entry = mPages.AddElement();
    if (!entry)
        return false;
    entry->mhPage = Handle<EventStoragePage>(Symbol(name));
    mpCurrentPage->ForEachEvent([entry](const EventLoggerEvent& event) {
        entry->mMaxEventID = std::max(entry->mMaxEventID, event.mEventID);
    });
    DiscardCurrentPage();
    return true;
}

void EventStorage::DiscardCurrentPage() {
    delete mpCurrentPage;
    mpCurrentPage = nullptr;
}

bool EventStorage::SaveAs(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    return SaveEventStorageResource(this, GetMetaClassDescription<EventStorage>(), location, name);
}

bool EventStorage::SaveWhereLoaded() {
    return mpHandleInfo && mpHandleInfo->Save();
}

uint64_t EventStorage::GetApproximateSizeOnDisk() const {
    uint64_t bytes = kStoreFileHeaderBytes + kStoreFixedBytes + mName.size() + kPageEntryBytes * uint64_t(mPages.GetSize());
    if (mpCurrentPage)
        bytes += mpCurrentPage->GetStoredSize();
    return bytes;
}

int32_t EventStorage::Serialize(MetaStream* stream, MetaClassDescription* description,
                                MetaMemberDescription* member) {
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    if (members != eMetaOp_Succeed)
        return members;
    bool hasPage = mpCurrentPage != nullptr;
    stream->serialize_bool(&hasPage);
    if (stream->HasError())
        return eMetaOp_Fail;
    if (!hasPage)
        return eMetaOp_Succeed;
    if (stream->IsReading() && !EnsureCurrentPage()) {
        stream->SetError();
        return eMetaOp_Fail;
    }
    const int32_t page = PerformMetaOperation(mpCurrentPage, GetMetaClassDescription<EventStoragePage>(), nullptr,
                                              eMetaOpSerialize, MetaOperation_Serialize, stream);
    return page == eMetaOp_Succeed && stream->HasError() ? eMetaOp_Fail : page;
}

int32_t EventStorage::SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    static_cast<EventStorage*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

int32_t EventStorage::WalkPageHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* value) {
    if (!object)
        return eMetaOp_Fail;
    MetaClassDescription* const handleType = GetMetaClassDescription<Handle<EventStoragePage>>();
    for (PageEntry& entry : static_cast<EventStorage*>(object)->mPages) {
        if (!entry.mhPage.IsEmpty())
            PerformMetaOperation(&entry.mhPage, handleType, nullptr, eMetaOpFloatPass, MetaOperationNotHandled, value);
    }
    return eMetaOp_Succeed;
}

int32_t EventStorage::Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* request) {
    if (!object)
        return eMetaOp_Fail;
    EventStorage* const store = static_cast<EventStorage*>(object);
    int32_t result = EventStorageSaveOperations<EventStorage>::Save(object, description, member, request);
    if (store->mSaveState.GetFileBudget())
        return result;
    // Every page is tried, whatever the others did.
    for (PageEntry& entry : store->mPages) {
        if (entry.mhPage.IsEmpty() || !entry.mhPage.Save())
            result = eMetaOp_Fail;
    }
    return result;
}

// The copy is a new store with the source's session, version and page size;
// the pages stay the source's.
int32_t EventStorage::CopyResource(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                   void* userData) {
    if (object)
        static_cast<EventStorage*>(object)->mSaveState.WaitForPendingWork();
    ResourceCopyRequest* const request = static_cast<ResourceCopyRequest*>(userData);
    if (!ReadResourceCopySource(request, description))
        return eMetaOp_Fail;
    EventStorage* const source = static_cast<EventStorage*>(request->mpNewObject);
    EventStorage* const copy = static_cast<EventStorage*>(description->New());
    if (copy) {
        copy->mVersion = source->mVersion;
        copy->mSessionID = source->mSessionID;
        copy->mEventStoragePageSize = source->mEventStoragePageSize;
    }
    description->Delete(source);
    request->mpNewObject = copy;
    return SaveResourceCopy(request, description);
}

int32_t EventStorage::DeleteFromLocation(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* request) {
    const int32_t result =
        EventStorageSaveOperations<EventStorage>::DeleteFromLocation(object, description, member, request);
    if (result != eMetaOp_Succeed || !object)
        return result;
    // A page already gone is no failure of the store's.
    MetaClassDescription* const pageType = GetMetaClassDescription<EventStoragePage>();
    for (PageEntry& entry : static_cast<EventStorage*>(object)->mPages) {
        HandleObjectInfo* const info = entry.mhPage.GetHandleObjectInfo();
        if (!info)
            continue;
        info->ResolveLocation();
        ResourceSaveRequest page;
        page.mpInfo = info;
        page.mName = info->mObjectName;
        page.mpLocation = info->GetLocation();
        if (page.mpLocation)
            PerformMetaOperation(info->GetObject(), pageType, nullptr, eMetaOpDeleteFromLocation,
                                 DeleteFromLocationDefault, &page);
    }
    return result;
}

int32_t EventStorage::AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                     void* userData) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, userData);
    HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(userData);
    if (result != eMetaOp_Succeed || !object || !info)
        return result;
    info->SetKeepResident(true);
    static_cast<EventStorage*>(object)->mpHandleInfo = info;
    return result;
}

int32_t EventStorage::DetachFromHandle(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData) {
    if (object && static_cast<EventStorage*>(object)->mpHandleInfo == userData)
        static_cast<EventStorage*>(object)->mpHandleInfo = nullptr;
    return UnregisterEmbeddedResources(object, description, member, userData);
}

void MetaClassBuilder<EventStorage::PageEntry>::Build(MetaClassDescription& description) {
    using E = EventStorage::PageEntry;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mhPage", uint32_t(offsetof(E, mhPage)), 0, GetMetaClassDescription<Handle<EventStoragePage>>()},
        {"mMaxEventID", uint32_t(offsetof(E, mMaxEventID)), 0, GetMetaClassDescription<uint32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<EventStorage>::Build(MetaClassDescription& description) {
    using S = EventStorage;
    static MetaOperationDescription operations[8]{};
    static MetaMemberDescription members[6];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mVersion", uint32_t(offsetof(S, mVersion)), 0, GetMetaClassDescription<int32_t>()},
        {"mSessionID", uint32_t(offsetof(S, mSessionID)), 0, GetMetaClassDescription<uint64_t>()},
        {"mPages", uint32_t(offsetof(S, mPages)), 0, GetMetaClassDescription<DCArray<S::PageEntry>>()},
        {"mName", uint32_t(offsetof(S, mName)), 0, GetMetaClassDescription<String>()},
        {"mLastEventID", uint32_t(offsetof(S, mLastEventID)), 0, GetMetaClassDescription<uint32_t>()},
        {"mEventStoragePageSize", uint32_t(offsetof(S, mEventStoragePageSize)), 0,
         GetMetaClassDescription<int32_t>()},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = S::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeEventLogObject<EventStorage>);
    ContainerMeta::Install(description, operations[1], eMetaOpSetObjectName, &S::SetObjectName);
    ContainerMeta::Install(description, operations[2], eMetaOpFloatPass, &S::WalkPageHandles);
    ContainerMeta::Install(description, operations[3], eMetaOpSaveObject, &S::Save);
    ContainerMeta::Install(description, operations[4], eMetaOpCopyResource, &S::CopyResource);
    ContainerMeta::Install(description, operations[5], eMetaOpDeleteFromLocation, &S::DeleteFromLocation);
    ContainerMeta::Install(description, operations[6], eMetaOpAttachToHandle, &S::AttachToHandle);
    ContainerMeta::Install(description, operations[7], eMetaOpDetachFromHandle, &S::DetachFromHandle);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
