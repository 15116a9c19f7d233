#include "GameEngine/scene/SaveLoadManager.h"

#include "GameEngine/core/EngineHeap.h"

namespace {
SaveLoadManager* gpSaveLoadManager = nullptr;
}

bool SaveLoadManager::Initialize() {
    if (!gpSaveLoadManager)
        gpSaveLoadManager = new SaveLoadManager();
    return gpSaveLoadManager != nullptr;
}

void SaveLoadManager::Shutdown() {
    delete gpSaveLoadManager;
    gpSaveLoadManager = nullptr;
}

SaveLoadManager* SaveLoadManager::Get() { return gpSaveLoadManager; }

void SaveLoadManager::Update() {}

void* SaveLoadManager::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eSceneAlloc, uint32_t(size));
}

void SaveLoadManager::operator delete(void* block) noexcept { EngineHeap::Free(block); }
