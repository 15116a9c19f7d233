#include "GameEngine/dialog/DialogPreloadPackage.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <deque>

namespace PreloadPackage {

namespace {

constexpr int32_t kBlockingFrames = 0;
constexpr int32_t kNonBlockingFrames = -1;

// Newest first.
std::deque<uint64_t>& RecentRequests() {
    static std::deque<uint64_t> recent;
    return recent;
}

bool IsRecent(uint64_t objectId) {
    const std::deque<uint64_t>& recent = RecentRequests();
    return std::find(recent.begin(), recent.end(), objectId) != recent.end();
}

void RememberRequest(uint64_t objectId) {
    std::deque<uint64_t>& recent = RecentRequests();
    recent.push_front(objectId);
    if (recent.size() > RuntimeDataDialog::kRecentRequestCount)
        recent.pop_back();
}

} // namespace

void RuntimeDataDialog::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaOperationDescription setName{};
    description.mpExt = kExtension;
    ContainerMeta::Install(description, setName, eMetaOpSetObjectName, &SetPackageName<RuntimeDataDialog>);
}

struct RuntimeDataDialog::Request {
    uint64_t mDialogId = 0;
    uint64_t mObjectId = 0;
    float mStartDelay = 0.0f;
    float mWindow = 0.0f;      // 0 or less: unlimited
    float mPosition = 0.0f;    // seconds into the dialog
    int32_t mPriority = 0;
    bool mbFromStart = false;
    bool mbWait = false;
    bool mbUntilLastUse = false;
};

bool RuntimeDataDialog::PreloadDialog(uint64_t objectId, float startDelay, float window, int32_t priority, bool bWait,
                                      bool bUntilLastUse) const {
    const auto node = std::find_if(mStartNodeOffsets.begin(), mStartNodeOffsets.end(),
                                   [objectId](const DlgObjIdAndStartNodeOffset& entry) {
                                       return entry.mObjectId == objectId;
                                   });
    const bool bNodeFound = node != mStartNodeOffsets.end();
    if (bNodeFound)
        window += node->mWindowExtension;

    Request request;
    request.mDialogId = objectId;
    request.mObjectId = objectId;
    request.mStartDelay = startDelay;
    request.mWindow = window;
    request.mPriority = priority;
    request.mbFromStart = true;
    request.mbWait = bWait;
    request.mbUntilLastUse = bUntilLastUse;
    const bool bHandled = Run(request);
    if (bHandled || !bNodeFound)
        return bHandled;
    // Not a dialog of the package: the node's own dialog, from the node on.

    request.mDialogId = node->mDialogId;
    request.mPosition = node->mPosition;
    request.mbFromStart = false;
    return Run(request);
}

bool RuntimeDataDialog::Run(const Request& request) const {
    if (IsRecent(request.mObjectId))
        return true;
    const auto dialog = std::find_if(mDialogs.begin(), mDialogs.end(), [&](const DlgObjIdAndResourceVector& d) {
        return d.mDialogId == request.mDialogId;
    });
    if (dialog == mDialogs.end())
        return false;
    QueueResources(*dialog, request);
    RememberRequest(request.mObjectId);
    return true;
}

void RuntimeDataDialog::QueueResources(const DlgObjIdAndResourceVector& dialog, const Request& request) const {
    AsyncLoadManager* const loader = AsyncLoadManager::Get();
    if (!loader)
        return;
    PreloadTimer* timer = nullptr;
    if (request.mbUntilLastUse)
        if (const Ptr<Scene> top = Scene::GetTopScene())
            timer = &top->GetPreloadTimer();
    if (!timer)
        if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
            timer = &cache->GetPreloadTimer();
    AsyncPreloadBatch batch = BeginPreloadBatch(timer);

    const std::vector<DialogResourceInfo>& resources = dialog.mResources;
    auto first = resources.begin();
    if (!request.mbFromStart && !request.mbWait)
        first = std::lower_bound(resources.begin(), resources.end(), request.mPosition,
                                 [](const DialogResourceInfo& info, float position) {
                                     return info.mTimes.mfEarliest < position;
                                 });
    const bool bBlocking = request.mbUntilLastUse || request.mbWait;
    for (auto it = first; it != resources.end(); ++it) {
        const uint64_t crc = it->mKey.mMetaClassDescriptionCrc;
        MetaClassDescription* const type = FindMetaClassDescriptionBySymbolCrc(uint32_t(crc), uint32_t(crc >> 32));
        if (!type)
            continue;
        if (request.mWindow > 0.0f && it->mTimes.mfEarliest > request.mPosition + request.mWindow)
            break;
        if (it->mTimes.mfLatest < request.mPosition)
            continue;
        const float start = std::max(it->mTimes.mfEarliest - request.mPosition + request.mStartDelay, 0.0f);
        const float end = request.mbUntilLastUse
                              ? std::max(it->mTimes.mfLatest - request.mPosition + request.mStartDelay, 0.0f)
                              : AsyncLoadManager::kNoDueTime;
        loader->Preload(batch, ResourceAddress::ConstructFromSymbol(it->mKey.mResourceName), type, request.mPriority,
                        start, end, bBlocking ? kBlockingFrames : kNonBlockingFrames, false);
    }
    if (request.mbWait)
        WaitForPreloadBatch(batch);
}

} // namespace PreloadPackage
