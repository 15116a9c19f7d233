/*
 * Turns a package's list of resource keys into requests on the asynchronous loader, and describes
 * the package's layout to the meta system. Preload opens a batch, finds each key's type from its
 * CRC and queues one load for each key it keeps. A waiting call then passes that same batch to
 * WaitForPreloadBatch, which reads the handles to wait for from it, so queueing and waiting must
 * share one batch.
 */
#include "GameEngine/scene/PreloadPackage.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/CacheUnloadRing.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/Scene.h"

#include <cstddef>
#include <iterator>

// Matches the extern template declaration in the header, which stops files that include it from
// instantiating the array themselves.
template class DCArray<PreloadPackage::ResourceKey>;

namespace PreloadPackage {

namespace {

// A load a waiting preload asks for blocks its frame; others do not.
constexpr int32_t kBlockingFrames = 0;
constexpr int32_t kNonBlockingFrames = -1;

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void ResourceKey::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mResourceName", META_MEMBER_OFFSET(ResourceKey, mResourceName), 0, GetMetaClassDescription<Symbol>()},
        {"mMetaClassDescriptionCrc", META_MEMBER_OFFSET(ResourceKey, mMetaClassDescriptionCrc), 0,
         GetMetaClassDescription<uint64_t>()},
    };
    // Ties the static storage to the table, so a member added to only one of them fails the build
    // instead of overrunning the array.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void RuntimeDataScene::BuildMetaClassDescription(MetaClassDescription& description) {
    // Static because the description is handed the addresses of these objects, which must stay
    // valid after this function returns.
    static MetaMemberDescription resources{};
    static MetaOperationDescription setName{};
    description.mpExt = kExtension;
    ContainerMeta::Install(description, setName, eMetaOpSetObjectName, &SetPackageName<RuntimeDataScene>);
    ContainerMeta::SetMember(resources, "mResources", META_MEMBER_OFFSET(RuntimeDataScene, mResources), 0,
                             GetMetaClassDescription<DCArray<ResourceKey>>());
    description.AddMember(&resources);
}
#pragma GCC diagnostic pop

void RuntimeDataScene::Preload(float startTime, int32_t priority, bool bWait, bool bSkipRenderResources) const {
    AsyncLoadManager* const loader = AsyncLoadManager::Get();
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!loader)
        return;
    AsyncPreloadBatch batch = BeginPreloadBatch(cache ? &cache->GetPreloadTimer() : nullptr);
    const bool bSkipGraphics = bSkipRenderResources && Scene::GetSkipRenderResourcesDuringPreload();
    for (const ResourceKey& key : mResources) {
        const uint64_t crc = key.mMetaClassDescriptionCrc;
        // The low half of the CRC goes first, then the high half: 0x1122334455667788 is looked up
        // as 0x55667788, 0x11223344. A key whose type is not found is passed over and the rest of
        // the package still loads.
        MetaClassDescription* const type = FindMetaClassDescriptionBySymbolCrc(uint32_t(crc), uint32_t(crc >> 32));
        if (!type || (bSkipGraphics && type->HasFlags(kMetaFlagGraphicsResource)))
            continue;
        loader->Preload(batch, ResourceAddress::ConstructFromSymbol(key.mResourceName), type, priority, startTime,
                        AsyncLoadManager::kNoDueTime, bWait ? kBlockingFrames : kNonBlockingFrames, false);
    }
    if (!bWait)
        return;
    WaitForPreloadBatch(batch);
    // The loads may have made graphics objects the render thread must take.
    if (Thread::IsMainThread()) {
        // Reached only on the main thread; a waiting call on another thread returns as soon as the
        // loads are done.
        RenderThread::EndFrame();
        RenderThread::Flush();
        RenderThread::ReleaseDevice();
    }
}

AsyncPreloadBatch BeginPreloadBatch(PreloadTimer* timer) {
    AsyncPreloadBatch batch;
    if (timer) {
        batch.mTimeBase = timer->GetTime();
        // A weak reference, so the batch does not keep the timer alive.
        batch.mpRequester = WeakPtr<WeakPointerID>(timer);
    }
    return batch;
}

void WaitForPreloadBatch(const AsyncPreloadBatch& batch) {
    AsyncLoadManager* const loader = AsyncLoadManager::Get();
    if (!loader)
        return;
    std::vector<HandleObjectInfo*> infos;
    infos.reserve(batch.mHandles.size());
    // Handles without object info have nothing to wait on and are left out: three handles, one of
    // them without info, give a list of two.
    for (const HandleBase& handle : batch.mHandles)
        if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
            infos.push_back(info);
    loader->WaitForAll(infos);
}

const RuntimeDataScene* GetLoadedScenePackage(const HandleBase& handle) {
    // The type must match exactly, because the object pointer is cast without any further check.
    if (!handle.IsLoaded() || handle.GetTypeDescription() != GetMetaClassDescription<RuntimeDataScene>())
        return nullptr;
    return static_cast<const RuntimeDataScene*>(handle.GetHandleObjectPointer());
}

} // namespace PreloadPackage
