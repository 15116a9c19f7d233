#include "GameEngine/dialog/DlgManager.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeKinds.h"

namespace {
DlgManager* gpDlgManager = nullptr;
}

// The node kinds and child classes are registered while the manager lives.
bool DlgManager::Initialize() {
    if (gpDlgManager)
        return true;
    gpDlgManager = new DlgManager();
    if (!gpDlgManager)
        return false;
    RegisterDlgNodeClasses();
    RegisterDlgChildClasses();
    return true;
}

void DlgManager::Shutdown() {
    if (!gpDlgManager)
        return;
    delete gpDlgManager;
    gpDlgManager = nullptr;
    ClearDlgNodeClassInfos();
    ClearDlgChildClassInfos();
}

DlgManager* DlgManager::Get() { return gpDlgManager; }

UID::Generator* DlgManager::GetExecutionIDGenerator() { return gpDlgManager ? &gpDlgManager->mIDGenerator : nullptr; }

// The manager holds no dialog yet: there is nothing to stop.
void DlgManager::Reset() {}

// The dialog's description brings its folder and node kinds with it.
void DlgManager::RegisterClasses() { GetMetaClassDescription<Dlg>(); }

DlgNode* DlgManager::FindNode(const DlgContext& context, const DlgNodeCriteria& criteria, Symbol name) {
    const Dlg* const dialog = context.GetDlg();
    if (!dialog)
        return nullptr;
    for (const std::unique_ptr<DlgNode>& node : dialog->GetNodes())
        if (node->mName == name && criteria.Test(*node))
            return node.get();
    return nullptr;
}

void* DlgManager::operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size)); }

void DlgManager::operator delete(void* block) noexcept { EngineHeap::Free(block); }
