#include "GameEngine/render/core/RenderOverlayManager.h"

#include "GameEngine/core/EngineHeap.h"

#include <algorithm>

namespace {
RenderOverlayManager* gOverlayManager = nullptr;
}

void* RenderOverlayManager::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size), 16);
}

void RenderOverlayManager::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void RenderOverlayManager::Create() {
    if (!gOverlayManager)
        gOverlayManager = new RenderOverlayManager;
}

RenderOverlayManager* RenderOverlayManager::Get() {
    return gOverlayManager;
}

void RenderOverlayManager::Destroy() {
    delete gOverlayManager;
    gOverlayManager = nullptr;
}

void RenderOverlayManager::EndFrame(bool bFrameRendered) {
    if (!gOverlayManager || !bFrameRendered)
        return;
    for (Entry& entry : gOverlayManager->mEntries) {
        if (entry.mHideCountdown > 0 && --entry.mHideCountdown == 0)
            gOverlayManager->Queue(entry.mOverlay, kHide);
    }
}

void RenderOverlayManager::Clear() {
    mEntries.clear();
    mQueued.clear();
}

std::vector<RenderOverlayCommand> RenderOverlayManager::TakeQueuedCommands() {
    std::vector<RenderOverlayCommand> taken;
    taken.swap(mQueued);
    for (const RenderOverlayCommand& command : taken) {
        if (command.mKind != RenderOverlayCommand::kKindVisibility || command.mValue != kHide)
            continue;
        if (Entry* const entry = FindEntry(command.mOverlay, false))
            entry->mbShowing = false;
    }
    return taken;
}

bool RenderOverlayManager::IsShowing(Symbol overlay) const {
    for (const Entry& entry : mEntries) {
        if (entry.mOverlay == overlay)
            return entry.mbShowing;
    }
    return false;
}

int32_t RenderOverlayManager::GetHideCountdown(Symbol overlay) const {
    for (const Entry& entry : mEntries) {
        if (entry.mOverlay == overlay)
            return entry.mHideCountdown;
    }
    return -1;
}

RenderOverlayManager::Entry* RenderOverlayManager::FindEntry(Symbol overlay, bool bCreate) {
    for (Entry& entry : mEntries) {
        if (entry.mOverlay == overlay)
            return &entry;
    }
    if (!bCreate)
        return nullptr;
    mEntries.push_back(Entry{overlay, 0});
    return &mEntries.back();
}

void RenderOverlayManager::Queue(Symbol overlay, int32_t value) {
    mQueued.push_back(RenderOverlayCommand{overlay, RenderOverlayCommand::kKindVisibility, value, 0.0f});
}

// The overlay's render object comes with the render side's overlays.
void RenderOverlayManager::QueueForEntry(Entry& entry, const RenderOverlayCommand& command) {
    entry.mbShowing = true;
    entry.mHideCountdown = 0;
    mQueued.push_back(command);
}

void QueueOverlayCommand(Symbol overlay, int32_t command) {
    RenderOverlayManager* const manager = RenderOverlayManager::Get();
    if (!manager)
        return;
    RenderOverlayManager::Entry* const entry = manager->FindEntry(overlay, command != RenderOverlayManager::kHide);
    if (!entry)
        return;
    manager->QueueForEntry(*entry, RenderOverlayCommand{overlay, RenderOverlayCommand::kKindVisibility, command, 0.0f});
}

void QueueOverlayBump(Symbol overlay, int32_t kind, float amount) {
    RenderOverlayManager* const manager = RenderOverlayManager::Get();
    if (!manager)
        return;
    if (RenderOverlayManager::Entry* const entry = manager->FindEntry(overlay, true))
        manager->QueueForEntry(*entry, RenderOverlayCommand{overlay, kind, 0, amount});
}

void QueueOverlayDelayedHide(Symbol overlay) {
    RenderOverlayManager* const manager = RenderOverlayManager::Get();
    if (!manager)
        return;
    if (RenderOverlayManager::Entry* const entry = manager->FindEntry(overlay, false))
        entry->mHideCountdown = std::max(entry->mHideCountdown, RenderOverlayManager::kDelayedHideFrames);
}
