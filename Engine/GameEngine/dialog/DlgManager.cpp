#include "GameEngine/dialog/DlgManager.h"

#include "GameEngine/core/EngineHeap.h"

namespace {
DlgManager* gpDlgManager = nullptr;
uint32_t gDlgClassRegistrations = 0;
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

// No dialog class exists yet: the registration only counts itself.
void DlgManager::RegisterClasses() { ++gDlgClassRegistrations; }

uint32_t DlgManager::GetRegisterClassesCount() { return gDlgClassRegistrations; }

void* DlgManager::operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size)); }

void DlgManager::operator delete(void* block) noexcept { EngineHeap::Free(block); }
