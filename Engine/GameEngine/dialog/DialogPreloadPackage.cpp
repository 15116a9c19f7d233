/*
 * Turns a dialog's stored preload data into timed load requests. PreloadDialog finds the resource
 * list for a node, either its own or that of the chain covering it, and packs the timing into a
 * Request. QueueResources then filters the list by that timing and hands each remaining resource
 * to the async loader in one batch. A short list of recent nodes, shared by all packages, stops
 * repeated requests before any lookup. The BuildMetaClassDescription functions describe the stored
 * types member by member.
 */
#include "GameEngine/dialog/DialogPreloadPackage.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>

// These match the extern template declarations in the header, which keep other units from
// instantiating the arrays implicitly. An element type added there needs its line here too.
template class DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>;
template class DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>;
template class DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>;

namespace PreloadPackage {

namespace {

constexpr int32_t kBlockingFrames = 0;
constexpr int32_t kNonBlockingFrames = -1;

// Newest first.
std::deque<DlgObjID>& RecentRequests() {
    // One list serves every RuntimeDataDialog object, so a node is recognised by its id alone,
    // whichever package it was asked of.
    static std::deque<DlgObjID> recent;
    return recent;
}

bool IsRecent(const DlgObjID& node) {
    const std::deque<DlgObjID>& recent = RecentRequests();
    return std::find(recent.begin(), recent.end(), node) != recent.end();
}

void RememberRequest(const DlgObjID& node) {
    std::deque<DlgObjID>& recent = RecentRequests();
    // The new node goes in before the oldest is dropped, so the list briefly holds six. With E D C
    // B A kept, adding F leaves F E D C B. A repeated node is not moved to the front, because
    // PreloadDialog returns before it gets here.
    recent.push_front(node);
    if (recent.size() > RuntimeDataDialog::kRecentRequestCount)
        recent.pop_back();
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void ResourceSeenTimes::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mfEarliest", META_MEMBER_OFFSET(ResourceSeenTimes, mfEarliest), 0, GetMetaClassDescription<float>()},
        {"mfLatest", META_MEMBER_OFFSET(ResourceSeenTimes, mfLatest), 0, GetMetaClassDescription<float>()},
        {"mAdditionalScenes", META_MEMBER_OFFSET(ResourceSeenTimes, mAdditionalScenes), 0,
         GetMetaClassDescription<Set<Symbol>>()},
    };
    // Ties the static storage to the table: a member added to one but not the other fails to
    // compile. The other descriptions below keep the same rule.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void StartNodeOffset::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mStartNodeChain", META_MEMBER_OFFSET(StartNodeOffset, mStartNodeChain), 0,
         GetMetaClassDescription<DlgObjID>()},
        {"fStartTimeSeconds", META_MEMBER_OFFSET(StartNodeOffset, fStartTimeSeconds), 0,
         GetMetaClassDescription<float>()},
        {"mfMinDurationToPreload", META_MEMBER_OFFSET(StartNodeOffset, mfMinDurationToPreload), 0,
         GetMetaClassDescription<float>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void RuntimeDataDialog::DialogResourceInfo::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mResourceKey", META_MEMBER_OFFSET(DialogResourceInfo, mResourceKey), 0,
         GetMetaClassDescription<ResourceKey>()},
        {"mResourceSeenTimes", META_MEMBER_OFFSET(DialogResourceInfo, mResourceSeenTimes), 0,
         GetMetaClassDescription<ResourceSeenTimes>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void RuntimeDataDialog::DlgObjIdAndResourceVector::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mID", META_MEMBER_OFFSET(DlgObjIdAndResourceVector, mID), 0, GetMetaClassDescription<DlgObjID>()},
        {"mVector", META_MEMBER_OFFSET(DlgObjIdAndResourceVector, mVector), 0,
         GetMetaClassDescription<DCArray<DialogResourceInfo>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void RuntimeDataDialog::DlgObjIdAndStartNodeOffset::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mID", META_MEMBER_OFFSET(DlgObjIdAndStartNodeOffset, mID), 0, GetMetaClassDescription<DlgObjID>()},
        {"mOffset", META_MEMBER_OFFSET(DlgObjIdAndStartNodeOffset, mOffset), 0,
         GetMetaClassDescription<StartNodeOffset>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// Besides its two arrays, the package sets a file extension and a name operation, which its nested
// types do not. mName is absent from the table, so it is not a described member.
void RuntimeDataDialog::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    static MetaOperationDescription setName{};
    description.mpExt = kExtension;
    const ContainerMeta::MemberLayout layout[] = {
        {"mDialogResourceVectors", META_MEMBER_OFFSET(RuntimeDataDialog, mDialogResourceVectors),
         kResourceVectorsMemberFlags, GetMetaClassDescription<DCArray<DlgObjIdAndResourceVector>>()},
        {"mStartNodeOffsets", META_MEMBER_OFFSET(RuntimeDataDialog, mStartNodeOffsets), 0,
         GetMetaClassDescription<DCArray<DlgObjIdAndStartNodeOffset>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, setName, eMetaOpSetObjectName, &SetPackageName<RuntimeDataDialog>);
}
#pragma GCC diagnostic pop

// Carries one call's settings from PreloadDialog to QueueResources. Times are in seconds, and
// mPosition stays 0 when the node has its own list.
struct RuntimeDataDialog::Request {
    // Added to both the start and the end time of each resource.
    float mStartDelay = 0.0f;
    float mWindow = 0.0f;      // 0 or less: unlimited
    float mPosition = 0.0f;    // seconds into the chain
    int32_t mPriority = 0;
    bool mbFromStart = false;
    bool mbWait = false;
    bool mbUntilLastUse = false;
};

const RuntimeDataDialog::DlgObjIdAndStartNodeOffset* RuntimeDataDialog::FindStartNodeOffset(
    const DlgObjID& node) const {
    // A linear search in stored order, so the first of several records with the same id wins. The
    // result points into the array and lasts only as long as the array is unchanged.
    for (const DlgObjIdAndStartNodeOffset& entry : mStartNodeOffsets)
        if (entry.mID == node)
            return &entry;
    return nullptr;
}

const RuntimeDataDialog::DlgObjIdAndResourceVector* RuntimeDataDialog::FindResourceVector(const DlgObjID& id) const {
    for (const DlgObjIdAndResourceVector& entry : mDialogResourceVectors)
        if (entry.mID == id)
            return &entry;
    return nullptr;
}

bool RuntimeDataDialog::PreloadDialog(const DlgObjID& node, float startDelay, float window, int32_t priority,
                                      bool bWait, bool bUntilLastUse) const {
    // Tested before anything else: a repeat answers true whatever its delay, window or priority,
    // and neither queues nor waits.
    if (IsRecent(node))
        return true;
    const DlgObjIdAndStartNodeOffset* const offset = FindStartNodeOffset(node);
    Request request;
    request.mStartDelay = startDelay;
    // The record's extra seconds count even when the node turns out to have its own list: a window
    // of 5 with 2 extra reads 7 seconds ahead.
    request.mWindow = window + (offset ? offset->mOffset.mfMinDurationToPreload : 0.0f);
    request.mPriority = priority;
    request.mbWait = bWait;
    request.mbUntilLastUse = bUntilLastUse;
    const DlgObjIdAndResourceVector* chain = FindResourceVector(node);
    request.mbFromStart = chain != nullptr;
    // The covering chain is used only when the node has no list of its own. Its times count from
    // the chain's start, so the node's start time becomes the position they are measured against.
    if (!chain && offset) {
        chain = FindResourceVector(offset->mOffset.mStartNodeChain);
        request.mPosition = offset->mOffset.fStartTimeSeconds;
    }
    if (!chain)
        return false;
    QueueResources(*chain, request);
    // Reached only once a list was found, so a node without one is looked up afresh on each
    // request.
    RememberRequest(node);
    return true;
}

// The lists come from a file: nothing here relies on their order.
void RuntimeDataDialog::QueueResources(const DlgObjIdAndResourceVector& chain, const Request& request) const {
    AsyncLoadManager* const loader = AsyncLoadManager::Get();
    if (!loader)
        return;
    // Requests kept until their last use go on the top scene's timer. The others, and those made
    // while there is no top scene, go on the object cache's timer.
    PreloadTimer* timer = nullptr;
    if (request.mbUntilLastUse)
        if (const Ptr<Scene> top = Scene::GetTopScene())
            timer = &top->GetPreloadTimer();
    if (!timer)
        if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
            timer = &cache->GetPreloadTimer();
    AsyncPreloadBatch batch = BeginPreloadBatch(timer);

    // A node reached part way through a chain skips what the chain used
    // before it, unless it waits; it never asks for what was last used before it.
    const bool bSkipEarlier = !request.mbFromStart && !request.mbWait;
    const bool bBlocking = request.mbUntilLastUse || request.mbWait;
    // Take position 10, window 5 and delay 2 in a covering chain. A resource used from 12 to 20
    // starts at 12 - 10 + 2 = 4 and, if kept until its last use, ends at 20 - 10 + 2 = 12. One
    // first used at 16 lies beyond 15 and is skipped. One used from 4 to 9 is over before the node
    // starts and is skipped as well.
    for (const DialogResourceInfo& info : chain.mVector) {
        const ResourceSeenTimes& times = info.mResourceSeenTimes;
        if (bSkipEarlier && times.mfEarliest < request.mPosition)
            continue;
        if (request.mWindow > 0.0f && times.mfEarliest > request.mPosition + request.mWindow)
            continue;
        if (times.mfLatest < request.mPosition)
            continue;
        // The stored 64-bit type CRC is passed as its low and then its high 32 bits. A resource
        // whose type is not found is skipped, and the rest of the list still loads.
        const uint64_t crc = info.mResourceKey.mMetaClassDescriptionCrc;
        MetaClassDescription* const type = FindMetaClassDescriptionBySymbolCrc(uint32_t(crc), uint32_t(crc >> 32));
        if (!type)
            continue;
        // Chain times become seconds from now. The clamp matters for a waiting request, which
        // keeps resources first used before the position: 7 - 10 + 2 would give -1 and becomes 0.
        const float start = std::max(times.mfEarliest - request.mPosition + request.mStartDelay, 0.0f);
        const float end = request.mbUntilLastUse
                              ? std::max(times.mfLatest - request.mPosition + request.mStartDelay, 0.0f)
                              : AsyncLoadManager::kNoDueTime;
        loader->Preload(batch, ResourceAddress::ConstructFromSymbol(info.mResourceKey.mResourceName), type,
                        request.mPriority, start, end, bBlocking ? kBlockingFrames : kNonBlockingFrames, false);
    }
    // Waits once, after the whole list has been put in the batch.
    if (request.mbWait)
        WaitForPreloadBatch(batch);
}

} // namespace PreloadPackage
