#include "GameEngine/net/EventStoragePage.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <cstddef>
#include <iterator>

namespace {

// The stream header with a short version table (Symbol keys add theirs), as
// a save writes it.
constexpr uint64_t kPageFileHeaderBytes = 20 + 5 * 12;
// "mVersion", "mSessionID", the name's block and length, the event count.
constexpr uint64_t kPageFixedBytes = 4 + 8 + 4 + 4 + 4;

} // namespace

EventStoragePage::EventStoragePage(int32_t heapSize)
    : mHeapSize(ClampHeapSize(heapSize)), mHeap(uint32_t(mHeapSize)) {}

EventStoragePage::EventStoragePage(const EventStoragePage& other)
    : mVersion(other.mVersion),
      mSessionID(other.mSessionID),
      mFlushedNameOnDisk(other.mFlushedNameOnDisk),
      mHeapSize(other.mHeapSize),
      mHeap(uint32_t(other.mHeapSize)) {
    other.ForEachEvent([this](const EventLoggerEvent& event) {
        Node* const node = NewNode();
        if (!node || !node->mEvent.CopyFrom(event))
            return;
        Link(node);
    });
}

EventStoragePage::~EventStoragePage() {
    mSaveState.WaitForPendingWork();
}

void* EventStoragePage::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void EventStoragePage::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

int32_t EventStoragePage::ClampHeapSize(int32_t requested) {
    if (requested <= 0)
        return kDefaultHeapSize;
    return requested > kMaxHeapSize ? kMaxHeapSize : requested;
}

EventStoragePage::Node* EventStoragePage::NewNode() {
    return mHeap.New<Node>(&mHeap);
}

bool EventStoragePage::Link(Node* node) {
    if (mBuckets.empty())
        mBuckets.assign(kBucketCount, nullptr);
    Node*& bucket = mBuckets[node->mEvent.mEventID % kBucketCount];
    node->mpNextInBucket = bucket;
    bucket = node;
    node->mpNext = nullptr;
    if (mpLast)
        mpLast->mpNext = node;
    else
        mpFirst = node;
    mpLast = node;
    ++mEventCount;
    return true;
}

EventLoggerEvent* EventStoragePage::AddEvent(uint32_t id) {
    Node* const node = NewNode();
    if (!node)
        return nullptr;
    node->mEvent.mEventID = id;
    Link(node);
    return &node->mEvent;
}

EventLoggerEvent* EventStoragePage::FindEvent(uint32_t id) const {
    if (mBuckets.empty())
        return nullptr;
    // A bucket lists its newest event first.
    Node* found = nullptr;
    for (Node* node = mBuckets[id % kBucketCount]; node; node = node->mpNextInBucket) {
        if (node->mEvent.mEventID == id)
            found = node;
    }
    return found ? &found->mEvent : nullptr;
}

uint64_t EventStoragePage::GetStoredSize() const {
    uint64_t bytes = kPageFixedBytes + mFlushedNameOnDisk.size();
    ForEachEvent([&bytes](const EventLoggerEvent& event) { bytes += event.GetStoredSize(); });
    return bytes;
}

uint64_t EventStoragePage::GetApproximateSizeOnDisk() const {
    return kPageFileHeaderBytes + GetStoredSize();
}

bool EventStoragePage::Flush(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    mFlushedNameOnDisk = name;
    return SaveEventStorageResource(this, GetMetaClassDescription<EventStoragePage>(), location, name);
}

int32_t EventStoragePage::WriteEvents(MetaStream* stream) {
    MetaClassDescription* const type = GetMetaClassDescription<EventLoggerEvent>();
    for (Node* node = mpFirst; node; node = node->mpNext) {
        void* const token = stream->BeginAnonObject(&node->mEvent);
        const int32_t result =
            PerformMetaOperation(&node->mEvent, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
        stream->EndAnonObject(token);
        if (result != eMetaOp_Succeed)
            return result;
    }
    return eMetaOp_Succeed;
}

int32_t EventStoragePage::ReadEvents(MetaStream* stream, uint32_t count) {
    if (stream->HasError())
        return eMetaOp_Fail;
    if (!stream->RecordsFit(count, EventLoggerEvent::kMinStoredBytes))
        return stream->RefuseRead("event page", "%u events do not fit what is left", count);
    MetaClassDescription* const type = GetMetaClassDescription<EventLoggerEvent>();
    for (uint32_t i = 0; i < count; ++i) {
        void* const token = stream->BeginAnonObject(nullptr);
        Node* const node = NewNode();
        int32_t result = eMetaOp_Fail;
        if (node)
            result = PerformMetaOperation(&node->mEvent, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize,
                                          stream);
        else
            stream->SetError();
        stream->EndAnonObject(token);
        if (result == eMetaOp_Succeed && stream->HasError())
            result = eMetaOp_Fail;
        // A failed event is left unlinked in the heap.
        if (result != eMetaOp_Succeed)
            return result;
        Link(node);
    }
    return eMetaOp_Succeed;
}

int32_t EventStoragePage::Serialize(MetaStream* stream, MetaClassDescription* description,
                                    MetaMemberDescription* member) {
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    if (members != eMetaOp_Succeed)
        return members;
    uint32_t count = mEventCount;
    stream->serialize_uint32(&count);
    stream->BeginObject("Events", 0);
    stream->SetObjectAsArrayType();
    int32_t events = eMetaOp_Succeed;
    if (stream->IsWriting())
        events = WriteEvents(stream);
    else if (stream->IsReading())
        events = ReadEvents(stream, count);
    stream->EndObject("Events");
    return events == eMetaOp_Succeed && stream->HasError() ? eMetaOp_Fail : events;
}

namespace {

// The copy is read from the stored page into a new page of the default heap.
int32_t CopyPage(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* request) {
    if (object)
        static_cast<EventStoragePage*>(object)->GetSaveState().WaitForPendingWork();
    return CopyResourceThroughStreams(object, description, member, request);
}

} // namespace

void MetaClassBuilder<EventStoragePage>::Build(MetaClassDescription& description) {
    using P = EventStoragePage;
    using Operations = EventStorageSaveOperations<P>;
    static MetaOperationDescription operations[4]{};
    static MetaMemberDescription members[3];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mVersion", uint32_t(offsetof(P, mVersion)), 0, GetMetaClassDescription<int32_t>()},
        {"mSessionID", uint32_t(offsetof(P, mSessionID)), 0, GetMetaClassDescription<uint64_t>()},
        {"mFlushedNameOnDisk", uint32_t(offsetof(P, mFlushedNameOnDisk)), 0, GetMetaClassDescription<String>()},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = P::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeEventLogObject<EventStoragePage>);
    ContainerMeta::Install(description, operations[1], eMetaOpSaveObject, &Operations::Save);
    ContainerMeta::Install(description, operations[2], eMetaOpCopyResource, &CopyPage);
    ContainerMeta::Install(description, operations[3], eMetaOpDeleteFromLocation, &Operations::DeleteFromLocation);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
