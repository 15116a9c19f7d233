#pragma once

// The dialog manager with the Dlg script functions, the script waits and an
// object cache (which keeps the dialog state set), and an empty dialog
// ("probe.dlog" unless named otherwise) held under its name. Probe nodes
// are a node kind of the tests' own: each counts its execution when it
// first runs and then completes at once, after some updates, or never, and
// may run a hook on its first update. The Lua helpers: step_dialogs(n) runs
// the manager's frame step n times, node_id(name) answers the id text of a
// node or child, probe_updates(name) how often the node's instances were
// updated, chore_remap() the exchange chore agent remap as a table.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/dialog/DialogScriptLibrary.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgScriptServices.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace DialogTest {

class ProbeNodeInstance;

class ProbeNode final : public DlgNode {
public:
    static constexpr int32_t kForever = -1;

    ProbeNode() { AddChildSet(Symbol("choices"), &mChoices); }

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    const Flags& GetClassFlags() const override { return mClassFlags; }
    int32_t GetType() const override { return eTypeNotes; }
    DlgNodeClassInfo* GetClassInfo() const override { return &mInfo; }
    MetaClassDescription* GetMetaClassDescription() const override { return ::GetMetaClassDescription<DlgNode>(); }
    int32_t GetChildSets(std::vector<DlgChildSet*>& sets) const override {
        sets.push_back(const_cast<DlgChildSetChoice*>(&mChoices));
        return int32_t(sets.size());
    }

    // Updates that answer "running" before the node completes; kForever
    // never completes.
    int32_t mRunningUpdates = 0;
    std::function<void(ProbeNodeInstance&)> mOnFirstUpdate;
    int32_t mUpdates = 0;

    Flags mClassFlags{eClassFlagHasChildSets};
    mutable DlgNodeClassInfo mInfo;
    DlgChildSetChoice mChoices;
};

class ProbeNodeInstance final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    Ptr<DlgChildInstance> GetChildInstance(const DlgObjID& childID) override { return MakeChildInstance(childID); }
    int32_t Update() override {
        int32_t result = 0;
        if (RunOpeningSteps(result))
            return result;
        ProbeNode* const node = static_cast<ProbeNode*>(GetNode());
        if (!node)
            return eStateFinished;
        ++node->mUpdates;
        if (mState == eStateNotStarted) {
            IncrementExecutionCount(node->GetID());
            mState = eStateRunning;
            if (node->mOnFirstUpdate)
                node->mOnFirstUpdate(*this);
        }
        if (node->mRunningUpdates == ProbeNode::kForever || mUpdatesRunning++ < node->mRunningUpdates)
            return eStateRunning;
        mState = eStateFinished;
        return mState;
    }

private:
    int32_t mUpdatesRunning = 0;
};

inline Ptr<DlgNodeInstance> ProbeNode::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<ProbeNodeInstance>(*this, parent, dialog);
}

class DlgManagerFixture : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A probe node of the dialog, named and identified by `name`.
    ProbeNode* AddProbe(const char* name, int32_t runningUpdates = 0);
    // A choice of the node, named and identified by `name`, heading a chain
    // of the nodes.
    DlgChoice* AddChoice(ProbeNode& owner, const char* name, std::initializer_list<DlgNode*> chain);
    void Chain(std::initializer_list<DlgNode*> nodes);

    Handle<Dlg> DialogHandle() const { return Handle<Dlg>(mhDialog); }
    // Started through the manager in a new context of the run mode.
    int32_t Run(const DlgNode& node, int32_t runMode = DlgContext::eRunModeExecute);
    Ptr<DlgContext> NewContext(int32_t runMode) const;

    // The dialog's name and resource name; set before SetUp.
    const char* mpDialogName = "probe.dlog";
    DlgManager* mpManager = nullptr;
    // Keeps "all_dlg_state.prop", made in memory.
    ObjectCacheManager* mpCache = nullptr;
    std::unique_ptr<Dlg> mDialog;
    HandleBase mhDialog;
    std::vector<std::unique_ptr<DlgChainHead>> mHeads;
};

}  // namespace DialogTest
