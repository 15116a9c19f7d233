// The legacy dialog manager's requests, stops and removals across frames,
// and the background chores a run shares among its element instances.

#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "../../support/HandleRegistryFixture.h"
#include "../../support/HeldObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the static DialogManager through requests, updates and stops, and checks which runs exist
// and which UI events were heard along the way. A request returns an ID at once, but its run
// starts in a later Update, so the tests look both before and after that call. LegacyDialogManager
// builds one resource with two dialogs and a solo item; LegacyDialogBGChores gives both dialogs
// the same chore. The manager and DialogUI keep static state, so SetUp resets it and TearDown
// clears it before the resource and cache go.
bool sVersion2 = false;
// Registered as a function pointer in SetUp, so a test switches systems by changing the flag,
// without registering again.
bool QueryVersion2() { return sVersion2; }

// What the UI hears, in order: "+id" for begin, "-id" for end.
struct Heard {
    std::vector<std::string> events;
    // The event is recorded before OnBegin runs, so whatever a subclass triggers from there is
    // heard after it.
    void Begin(int32_t id) { events.push_back("+" + std::to_string(id)); OnBegin(id); }
    void End(int32_t id) { events.push_back("-" + std::to_string(id)); }
    virtual void OnBegin(int32_t) {}
    virtual ~Heard() = default;
    void Register() {
        // The callbacks point at this object, so they must not fire after it goes out of scope;
        // DestroyAllInstances, which TearDown calls before the reset, ends runs without an end
        // event.
        DialogUI::GetDialogBeginCallbacks().Add(CreateMethodCallback(this, this, &Heard::Begin));
        DialogUI::GetDialogEndCallbacks().Add(CreateMethodCallback(this, this, &Heard::End));
    }
};

// A run's end callbacks count how often the run ended.
struct Waiter {
    int32_t ends = 0;
    void Ended(int32_t) { ++ends; }
};

class LegacyDialogManager : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        mpCache = new ObjectCacheManager();
        sVersion2 = false;
        // IDs restart at 1 for each test, which the expected "+1" events rely on.
        DialogManager::ResetInstanceIDs();
        DialogManager::SetDialogSystem2Query(&QueryVersion2);
        mResource = HoldLoadedObject<DialogResource>("manager_test.dlg");
        DialogResource* const resource = mResource.Get();
        // Each branch offers one item, so an entered dialog waits for a
        // choice.
        uint32_t uid = 100;
        // The UIDs count up without repeats: intro 101, its branches 102 and 104 with items 103
        // and 105, outro and its parts 106 to 110, bark 111.
        for (const char* name : {"intro", "outro"}) {
            const Ptr<DialogDialog> dialog = resource->AddNewDialog();
            dialog->mName = String(name);
            dialog->mUID = ++uid;
            dialog->AddNewBranch()->mName = String("late");
            for (const Ptr<DialogBranch>& branch : {dialog->GetStartBranch(), dialog->FindBranchByName(String("late"))}) {
                branch->mUID = ++uid;
                branch->AddNewItem()->mUID = ++uid;
            }
        }
        const Ptr<DialogItem> bark = resource->AddNewSoloItem();
        bark->mName = String("bark");
        bark->mUID = ++uid;
    }
    void TearDown() override {
        // Instances go first, while the resource and the cache with the runtime state they use
        // still exist. The rest is undone from there, with the base fixture last.
        DialogManager::DestroyAllInstances();
        DialogUI::Reset();
        DialogManager::SetDialogSystem2Query(nullptr);
        mResource = Handle<DialogResource>();
        PropertySet::ProcessPendingCallbacks();
        mpCache->Shutdown();
        delete mpCache;
        HandleRegistryFixture::TearDown();
    }
    // Takes the name of a dialog or of a solo item and returns the new run's ID, or -1 when the
    // resource has neither.
    int32_t Run(const char* name) { return DialogManager::RunDialog(mResource, String(name), String()); }

    Handle<DialogResource> mResource;
    ObjectCacheManager* mpCache = nullptr;   // holds the runtime state set
};

TEST_F(LegacyDialogManager, RequestsStartAtTheNextUpdateAndTheFirstIDIsOne) {
    Heard heard;
    heard.Register();
    const int32_t first = Run("intro");
    EXPECT_EQ(first, 1);
    // The failed request uses up no ID, as the next one gets 2, and it does not displace the
    // pending intro.
    EXPECT_EQ(Run("nothing"), -1);
    EXPECT_EQ(DialogManager::GetCurrentInstance(), nullptr);
    DialogManager::Update();
    EXPECT_EQ(heard.events, (std::vector<std::string>{"+1"}));
    ASSERT_NE(DialogManager::GetCurrentInstance(), nullptr);
    EXPECT_EQ(DialogManager::GetCurrentInstance()->GetActiveDialogName(), String("intro"));
    // A new dialog ends the current one: its end is heard before the new begin.
    const int32_t second = Run("outro");
    EXPECT_EQ(second, 2);
    DialogManager::Update();
    EXPECT_EQ(heard.events, (std::vector<std::string>{"+1", "-1", "+2"}));
    EXPECT_EQ(DialogManager::GetActingDialogID(), 2);
    // A solo item does not stop the current dialog.
    const int32_t bark = Run("bark");
    EXPECT_TRUE(DialogManager::IsSoloItemPending(bark));
    DialogManager::Update();
    EXPECT_EQ(DialogManager::GetActingDialogID(), 2);
    EXPECT_NE(DialogManager::FindInstance(bark)->GetSoloItemInstance(), nullptr);
}

// A replaced request is ended and deleted, so whoever waits on it resumes.
TEST_F(LegacyDialogManager, OfTwoRequestsInAFrameOnlyTheSecondStarts) {
    Heard heard;
    heard.Register();
    Waiter waiter;
    const int32_t first = Run("intro");
    DialogManager::FindInstance(first)->GetEndCallbacks().Add(CreateMethodCallback(&waiter, &waiter, &Waiter::Ended));
    const int32_t second = Run("outro");
    // The end callback has already run inside the second request, before any update.
    EXPECT_EQ(waiter.ends, 1);
    EXPECT_EQ(DialogManager::FindInstance(first), nullptr);
    DialogManager::Update();
    // The replaced run had not begun, so the UI hears neither a begin nor an end for it; the
    // waiter was told through the run's own end callbacks.
    EXPECT_EQ(heard.events, (std::vector<std::string>{"+" + std::to_string(second)}));
    EXPECT_EQ(DialogManager::FindInstance(first), nullptr);
}

TEST_F(LegacyDialogManager, StopAllIsSeenRunningUntilTheNextUpdate) {
    Heard heard;
    heard.Register();
    const int32_t running = Run("intro");
    DialogManager::Update();
    const int32_t pending = Run("bark");
    // The two runs are treated differently: the pending one is deleted inside this call, while the
    // running one can still be found until the update ends it.
    DialogManager::StopAllDialogs();
    EXPECT_NE(DialogManager::FindInstance(running), nullptr);
    EXPECT_EQ(DialogManager::FindInstance(pending), nullptr);
    DialogManager::Update();
    EXPECT_EQ(DialogManager::FindInstance(running), nullptr);
    EXPECT_FALSE(DialogManager::IsAnyDialogActive());
    EXPECT_EQ(heard.events, (std::vector<std::string>{"+1", "-1"}));
}

TEST_F(LegacyDialogManager, DialogSystem2StartsNothing) {
    Heard heard;
    heard.Register();
    sVersion2 = true;
    const int32_t id = Run("intro");
    DialogManager::Update();
    EXPECT_TRUE(heard.events.empty());
    EXPECT_EQ(DialogManager::GetCurrentInstance(), nullptr);
    // The update leaves the request in place instead of dropping it, so its ID can still be looked
    // up.
    EXPECT_NE(DialogManager::FindInstance(id), nullptr);
}

// A continue, then a stop or a stop-all, in one frame: the run is deleted
// once and nothing starts on it (ASan sees any second delete or late use).
TEST_F(LegacyDialogManager, ContinueThenStopInOneFrameStartsNothing) {
    struct Case {
        const char* label;
        bool bStopFirst;
        bool bStopAll;
    };
    const Case cases[] = {{"continue, stop-all", false, true}, {"continue, stop", false, false},
                          {"stop, continue", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Heard heard;
        heard.Register();
        const int32_t id = Run("intro");
        DialogManager::Update();
        if (c.bStopFirst) {
            DialogManager::StopDialog(id);
            // A stopped run refuses a continue, even before the next update.
            EXPECT_FALSE(DialogManager::ContinueDialog(id, String("outro"), String()));
        } else {
            EXPECT_TRUE(DialogManager::ContinueDialog(id, String("outro"), String()));
            if (c.bStopAll)
                DialogManager::StopAllDialogs();
            else
                DialogManager::StopDialog(id);
        }
        DialogManager::Update();
        EXPECT_EQ(DialogManager::FindInstance(id), nullptr);
        // Even where the continue was accepted, outro raises no event. The ID goes up with each
        // case, so the expected text is built from it.
        EXPECT_EQ(heard.events, (std::vector<std::string>{"+" + std::to_string(id), "-" + std::to_string(id)}));
        DialogManager::Update();
        DialogManager::DestroyAllInstances();
        // Drops the callbacks that point at this round's Heard before it is destroyed.
        DialogUI::Reset();
    }
}

// Destroying everything after a continue deletes the run once, without
// callbacks, and leaves nothing to start.
TEST_F(LegacyDialogManager, DestroyAllAfterAContinueDeletesOnce) {
    Heard heard;
    heard.Register();
    const int32_t id = Run("intro");
    DialogManager::Update();
    EXPECT_TRUE(DialogManager::ContinueDialog(id, String("outro"), String()));
    DialogManager::DestroyAllInstances();
    EXPECT_FALSE(DialogManager::IsAnyDialogActive());
    DialogManager::Update();
    EXPECT_EQ(heard.events, (std::vector<std::string>{"+" + std::to_string(id)}));
}

// A begin callback that requests a run and stops another: both take effect.
TEST_F(LegacyDialogManager, RequestsAndStopsFromABeginCallbackTakeEffect) {
    struct Reentrant : Heard {
        Handle<DialogResource> resource;
        int32_t toStop = -1;
        int32_t started = -1;
        void OnBegin(int32_t) override {
            // The outro run requested below begins too and comes back here, so without this check
            // each begin would request another run.
            if (started != -1)
                return;
            started = DialogManager::RunDialog(resource, String("outro"), String());
            DialogManager::StopDialog(toStop);
        }
    } heard;
    heard.resource = mResource;
    heard.Register();
    Run("intro");
    heard.toStop = Run("bark");
    DialogManager::Update();
    EXPECT_EQ(DialogManager::FindInstance(heard.toStop), nullptr);
    ASSERT_NE(heard.started, -1);
    DialogManager::Update();
    ASSERT_NE(DialogManager::GetCurrentInstance(), nullptr);
    EXPECT_EQ(DialogManager::GetCurrentInstance()->GetActiveDialogName(), String("outro"));
}

TEST_F(LegacyDialogManager, BranchPrioritiesStepByTwentyPerStackLevel) {
    DialogDialogInstance dialog(mResource.Get()->FindDialogByName(String("intro")), 1,
                                DialogDialogInstance::kDialogPriority, String());
    // The steps are -998 for the dialog, -998 + 20 = -978 for its start branch and -978 + 20 =
    // -958 for the pushed one.
    EXPECT_EQ(dialog.GetPriority(), -998);
    ASSERT_EQ(dialog.GetBranchCount(), 1);
    EXPECT_EQ(dialog.GetCurrentBranchInstance()->GetPriority(), -978);
    EXPECT_EQ(dialog.PushBranch()->GetPriority(), -958);
    const DialogDialogInstance missing(mResource.Get()->FindDialogByName(String("intro")), 1,
                                       DialogDialogInstance::kDialogPriority, String("nowhere"));
    // An unknown branch name does not fall back to the start branch; the branch stack stays empty.
    EXPECT_EQ(missing.GetBranchCount(), 0);
}

// A branch set on a dialog the run has not used yet is where a later
// continue into that dialog enters; the active dialog stays meanwhile.
TEST_F(LegacyDialogManager, SetActiveBranchIsEnteredByTheNextContinue) {
    const int32_t id = Run("intro");
    DialogManager::Update();
    DialogInstance* const run = DialogManager::FindInstance(id);
    run->SetActiveBranch(String("OUTRO"), String("late"));
    // The name of a missing branch is ignored, so the "late" set above stays. Dialog names match
    // whatever their case.
    run->SetActiveBranch(String("outro"), String("nowhere"));
    EXPECT_EQ(run->GetActiveDialogName(), String("intro"));
    DialogDialogInstance* const outro = run->FindDialogInstanceByName(String("outro"));
    ASSERT_NE(outro, nullptr);
    EXPECT_EQ(outro->GetBranchCount(), 1);
    EXPECT_TRUE(DialogManager::ContinueDialog(id, String("OUTRO"), String()));
    DialogManager::Update();
    // The active name is the spelling given to the continue, while the instance is the one
    // SetActiveBranch created.
    EXPECT_EQ(run->GetActiveDialogName(), String("OUTRO"));
    ASSERT_EQ(run->GetActiveDialogInstance(), outro);
    EXPECT_EQ(outro->GetCurrentBranchInstance()->GetElement()->mName, String("late"));
    // Continuing the active dialog changes nothing.
    EXPECT_TRUE(DialogManager::ContinueDialog(id, String("outro"), String("start")));
    EXPECT_EQ(DialogManager::FindInstance(id), run);
}

// An element's state outlives its instance only while it holds a value.
TEST_F(LegacyDialogManager, ElementStateGoesWhenItHoldsNothing) {
    const Ptr<DialogDialog> intro = mResource.Get()->FindDialogByName(String("intro"));
    for (const bool bWrite : {false, true}) {
        SCOPED_TRACE(bWrite ? "a value written" : "nothing written");
        auto dialog = std::make_unique<DialogDialogInstance>(intro, -1, DialogDialogInstance::kDialogPriority, String());
        const Symbol key(dialog->GetStateKey().c_str());
        // HasState tells whether a state set exists, not whether it holds values: GetStateSet
        // creates it on first use, after which HasState is true even with nothing written.
        EXPECT_FALSE(dialog->HasState());
        PropertySet* const state = dialog->GetStateSet();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(dialog->GetStateSet(), state);
        if (bWrite)
            state->SetKeyValue<int32_t>(Symbol("times"), 3);
        EXPECT_TRUE(dialog->HasState());
        dialog.reset();
        PropertySet* const runtime = DialogManager::GetRuntimeStateSet().Get();
        // Checked before the update as well, which shows that the destructor removes an empty
        // state itself.
        EXPECT_EQ(runtime->ExistKey(key, false), bWrite);
        DialogManager::Update();
        EXPECT_EQ(runtime->ExistKey(key, false), bWrite);
        DialogManager::ClearRuntimeState();
        EXPECT_FALSE(runtime->ExistKey(key, false));
    }
}

// Two dialogs of one run with the same background chore.
class LegacyDialogBGChores : public LegacyDialogManager {
protected:
    void SetUp() override {
        LegacyDialogManager::SetUp();
        mChore = HoldLoadedObject<Chore>("ambience.chore");
        mChore.Get()->mLength = 5.0f;
        for (const char* name : {"intro", "outro"})
            mResource.Get()->FindDialogByName(String(name))->mhBackgroundChore = mChore;
    }
    // The caller owns the result. The owner ID names the run in which the instance finds its chore
    // controller.
    DialogDialogInstance* Make(const char* name, int32_t owner, int32_t priority) {
        return new DialogDialogInstance(mResource.Get()->FindDialogByName(String(name)), owner, priority, String());
    }
    void TearDown() override {
        mChore = Handle<Chore>();
        LegacyDialogManager::TearDown();
    }
    Handle<Chore> mChore;
};

TEST_F(LegacyDialogBGChores, HoldsShareOneControllerAndTheLastReleaseStopsIt) {
    struct Case {
        const char* label;
        bool bVersion2;
        uint32_t choreFlags;
    };
    // The behaviour switch is never cleared: version 1 comes first.
    const Case cases[] = {{"version 1", false, 0},
                          {"version 2, fade", true, Chore::eFlag_BackgroundFade},
                          {"version 2, kill", true, 0}};
    const Symbol name = mChore.GetObjectName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.bVersion2)
            DialogManager::SetBehaviorFlag(DialogManager::eDialogBehavior_BGChoreVersion2);
        mChore.Get()->mFlags.mFlags = c.choreFlags;
        // The run is left pending, with no update, so it starts no chore itself and the two
        // instances made here are the ones that ask for it.
        const int32_t id = Run("intro");
        DialogInstance* const run = DialogManager::FindInstance(id);
        DialogDialogInstance* const first = Make("intro", id, -998);
        DialogDialogInstance* const second = Make("outro", id, -978);
        ASSERT_TRUE(first->StartBGChore());
        // A second start on the same instance is refused, so it cannot take two holds.
        EXPECT_FALSE(first->StartBGChore());
        PlaybackController* const controller = run->GetBGChoreController(name);
        ASSERT_NE(controller, nullptr);
        // Keeps the controller alive after the run lets go of it, for the checks at the end of the
        // case.
        const Ptr<PlaybackController> kept(controller);
        EXPECT_EQ(controller->IsFading(), (c.choreFlags & Chore::eFlag_BackgroundFade) != 0);
        controller->Advance(1.0f, 1.0f);   // past any fade-in
        EXPECT_EQ(controller->GetPriority(), -998);
        ASSERT_TRUE(second->StartBGChore());
        // In version 1 the second start succeeds without taking a hold, which is why the first's
        // release stops the chore.
        EXPECT_EQ(second->HoldsBGChore(), c.bVersion2);
        EXPECT_EQ(run->GetBGChoreController(name), controller);
        if (c.bVersion2) {
            EXPECT_EQ(controller->GetPriority(), -978);
            // Dropping the second hold hands the priority back: -998, then -978 while both hold,
            // then -998 again.
            delete second;
            EXPECT_EQ(controller->GetPriority(), -998);
            delete first;
        } else {
            // The first's release stops it though the second still runs.
            delete first;
            EXPECT_FALSE(run->IsBGChorePlaying(name));
            delete second;
        }
        EXPECT_FALSE(run->IsBGChorePlaying(name));
        // With the fade flag the last release begins a fade, so the controller still exists but
        // the run no longer counts it as playing; otherwise it is killed at once.
        if (c.choreFlags & Chore::eFlag_BackgroundFade)
            EXPECT_TRUE(controller->IsFading());
        else
            EXPECT_TRUE(controller->IsKilled());
        DialogManager::DestroyAllInstances();
    }
}

// A suspended dialog lets its chore go; resumed, it takes it again.
TEST_F(LegacyDialogBGChores, SuspendLetsTheChoreGoAndResumeTakesItAgain) {
    const Symbol name = mChore.GetObjectName();
    const int32_t id = Run("intro");
    DialogInstance* const run = DialogManager::FindInstance(id);
    const std::unique_ptr<DialogDialogInstance> dialog(Make("intro", id, -998));
    ASSERT_TRUE(dialog->StartBGChore());
    // The doubled calls must count once: a second Suspend must not release again and a second
    // Resume must not take another hold, which leaves one hold in both rounds.
    for (int32_t round = 0; round < 2; ++round) {
        dialog->Suspend();
        dialog->Suspend();
        EXPECT_FALSE(run->IsBGChorePlaying(name));
        dialog->Resume();
        dialog->Resume();
        EXPECT_EQ(run->GetBGChoreHolds(name), 1);
    }
}

// A run destroyed while its chore is held twice stops the chore.
TEST_F(LegacyDialogBGChores, DestroyingARunStopsAChoreHeldTwice) {
    const Symbol name = mChore.GetObjectName();
    mChore.Get()->mFlags.mFlags = Chore::kFlag_BackgroundLoop;
    // Made without the manager, so the test has to delete it itself.
    auto* const run = new DialogInstance(mResource);
    run->PlayBGChore(name, -998);
    run->PlayBGChore(name, -978);
    EXPECT_EQ(run->GetBGChoreHolds(name), 2);
    const Ptr<PlaybackController> controller(run->GetBGChoreController(name));
    ASSERT_TRUE(controller);
    EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagLooping, 0u);
    // Neither hold is released first; the run's destructor has to stop the chore however many are
    // left.
    delete run;
    EXPECT_TRUE(controller->IsKilled());
}

} // namespace
