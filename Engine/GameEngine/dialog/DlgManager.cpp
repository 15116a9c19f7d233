#include "GameEngine/dialog/DlgManager.h"

#include "GameEngine/core/EngineHeap.h"

namespace {
DlgManager* gpDlgManager = nullptr;
}

bool DlgManager::Initialize() {
    if (!gpDlgManager)
        gpDlgManager = new DlgManager();
    return gpDlgManager != nullptr;
}

void DlgManager::Shutdown() {
    delete gpDlgManager;
    gpDlgManager = nullptr;
}

DlgManager* DlgManager::Get() { return gpDlgManager; }

// The manager holds no dialog yet: there is nothing to stop.
void DlgManager::Reset() {}

// No dialog class exists yet: there is nothing to register.
void DlgManager::RegisterClasses() {}

void* DlgManager::operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size)); }

void DlgManager::operator delete(void* block) noexcept { EngineHeap::Free(block); }
