#pragma once

// What the dialog benchmarks share: the script state, an object cache for
// the dialog state set and the manager, started once; and a dialog held
// under its name, as the manager finds it by handle.

#include "../support/ScriptRuntime.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <memory>
#include <string>
#include <vector>

namespace DlgBench {

// False when any part could not start.
inline bool StartDialogRuntime() {
    static const bool started = [] {
        if (!BenchSupport::StartScriptRuntime())
            return false;
        if (!ObjectCacheManager::Get())
            new ObjectCacheManager();
        return DlgManager::Initialize() && DlgManager::Get();
    }();
    return started;
}

struct HeldDialog {
    explicit HeldDialog(const char* name) {
        dialog.mName = name;
        if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get())
            registry->SetObject(handle, ResourceAddress::ConstructFromString(String(name)),
                                &dialog, GetMetaClassDescription<Dlg>());
    }

    template <class Kind>
    Kind* Add(const std::string& name) {
        auto made = std::make_unique<Kind>();
        made->mName = Symbol(name.c_str());
        made->mDlgObjID = DlgObjID(Symbol(name.c_str()));
        return static_cast<Kind*>(dialog.AddNode(std::move(made)));
    }

    // A new execution of the dialog.
    Ptr<DlgContext> NewContext() const {
        return Ptr<DlgContext>(new DlgContext(Handle<Dlg>(handle), DlgContext::eRunModeExecute, DlgManager::Get(),
                                              DlgManager::GetDialogStateProps()));
    }

    // A wait node of 1,000 timed seconds heading a chain of its own: what
    // runs on it holds until it is stopped.
    DlgNodeWait* AddLongWait(const std::string& name) {
        DlgNodeWait* const wait = Add<DlgNodeWait>(name);
        auto* const time = static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
        time->mSeconds = 1000.0f;
        time->mDurationClass = DlgConditionTime::eTimed;
        wait->AddCondition(time);
        heads.push_back(std::make_unique<DlgChainHead>());
        LinkDlgChain(*heads.back(), {wait});
        return wait;
    }

    // Started through the manager in a new execution.
    int32_t Run(const DlgNode& node) { return DlgManager::Get()->RunDlg(NewContext(), node.GetID(), false); }

    Dlg dialog;
    HandleBase handle;
    std::vector<std::unique_ptr<DlgChainHead>> heads;
};

}  // namespace DlgBench
