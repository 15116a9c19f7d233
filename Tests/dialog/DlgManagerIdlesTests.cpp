// The idles a dialog plays end with it: as a performed dialog leaves the
// manager, every slot of its idle group fades out in the slot's own way
// (here the built-in one: no preferences).

#include "../chores/ChoresAgentFixture.h"

#include "GameEngine/acting/IdleManager.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <memory>

namespace {

// Runs one small dialog twice at once and checks that stopping one run fades out only the idle
// that run played. SetUp makes the agent, the chore and a dialog whose idle node leads to a wait.
// The test starts both contexts at the idle node, steps the manager once so that each idle starts,
// then stops one by its id. The two runs share the dialog and the slot number, so their idles are
// told apart by idle groups, found through each context's debug name.
class DlgManagerIdles : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        IdleManager::Create();
        MakeAgent("idler");
        mhChore = HoldChore("fidget.chore", {"idler"}, 2.0f);
        ASSERT_TRUE(DlgManager::Initialize());
        mDialog.mName = "idles.dlog";
        HandleObjectInfoRegistry::Get()->SetObject(mhDialog, ResourceAddress::ConstructFromString(String("idles.dlog")),
                                                   &mDialog, GetMetaClassDescription<Dlg>());
        mpIdle = AddNode<DlgNodeIdle>("idle");
        mpIdle->mhIdle = mhChore;
        mpIdle->mIdleSlot = kSlot;
        mpIdle->mTransitionStyleOverride = IdleInstance::kStyleCut;
        mpIdle->mOverrideOptionStyle = DlgNodeIdle::eOverride;
        DlgNodeWait* const wait = AddNode<DlgNodeWait>("wait");
        // The link holds the wait's id, not a pointer, so the wait must already carry its id here.
        // Without the wait the chain would end after the idle node, and the runs could leave
        // before the test stops one.
        mpIdle->mNext.mDlgObjID = wait->mDlgObjID;
        // The wait never ends by itself.
        DlgConditionTime* const forever =
            static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
        forever->mDurationClass = DlgConditionTime::eIndefinitely;
        wait->AddCondition(forever);
    }
    void TearDown() override {
        DlgManager::Shutdown();
        mDialog.Clear();
        // The handle's object info points at a member of this fixture, so the pointer is taken
        // back before the handle lets go. The check covers a SetUp that gave up at its assertion,
        // before the object was set.
        if (mhDialog.GetHandleObjectInfo())
            mhDialog.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        mhDialog.Clear();
        IdleManager::Destroy();
        mhChore = Handle<Chore>();
        ChoresAgentFixture::TearDown();
    }

    template <class Kind>
    Kind* AddNode(const char* name) {
        auto made = std::make_unique<Kind>();
        made->mName = Symbol(name);
        made->mDlgObjID = DlgObjID(Symbol(name));
        // The plain pointer is taken before the move, which leaves `made` empty. The dialog owns
        // the node from then on, so the pointer is good only until the dialog is cleared.
        Kind* const node = made.get();
        mDialog.AddNode(std::move(made));
        mDialog.IndexNodes();
        return node;
    }

    IdleInstance* SlotOf(const Ptr<DlgContext>& context) const {
        IdleGroup* const group = IdleManager::Get()->FindIdleGroup(Symbol(context->GetDebugName()));
        return group ? group->GetIdleInstance(kSlot, false) : nullptr;
    }

    static constexpr int32_t kSlot = 4;
    Handle<Chore> mhChore;
    Dlg mDialog;
    HandleBase mhDialog;
    DlgNodeIdle* mpIdle = nullptr;
};

TEST_F(DlgManagerIdles, ADialogLeavingStopsTheIdlesItPlayed) {
    DlgManager* const manager = DlgManager::Get();
    const Ptr<DlgContext> stopped(new DlgContext(Handle<Dlg>(mhDialog), DlgContext::eRunModeExecute, manager));
    const Ptr<DlgContext> running(new DlgContext(Handle<Dlg>(mhDialog), DlgContext::eRunModeExecute, manager));
    const int32_t stoppedID = manager->RunDlg(stopped, mpIdle->mDlgObjID, false);
    manager->RunDlg(running, mpIdle->mDlgObjID, false);
    manager->Update();
    for (const Ptr<DlgContext>& context : {stopped, running}) {
        IdleInstance* const slot = SlotOf(context);
        ASSERT_NE(slot, nullptr) << "each dialog plays in its own group";
        EXPECT_NE(slot->GetCurrentController(), nullptr) << "the idle cut in";
    }

    manager->StopInstance(stoppedID, true, false);
    // The slot is looked up afresh and must still exist after its dialog has gone, because it
    // holds the controller that is fading out.
    IdleInstance* const ended = SlotOf(stopped);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->GetCurrentController(), nullptr);
    EXPECT_EQ(ended->GetOutgoingControllers().size(), 1u) << "fading out over the slot's out time";
    EXPECT_GT(ended->GetTransitionOutTime(), 0.0f);
    EXPECT_NE(SlotOf(running)->GetCurrentController(), nullptr) << "the other dialog's idle plays on";
}

}  // namespace
