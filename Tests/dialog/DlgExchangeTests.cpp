// Exchange and text node instances: an exchange plays its node's chore (or
// one made for its lines) on a controller of its own and finishes when the
// controller does or when the chore reaches its crossfade time; walks pass
// it without playing; a text instance lets the visitors see it once and
// finishes at once. The playback clock is stepped by hand.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceExchange.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Scene.h"

#include "../chores/ChoresAgentFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace DlgExchangeTest {

// Counts what the execution's visitors are shown, by kind.
struct Seen {
    int32_t mExchanges = 0;
    int32_t mTexts = 0;
    int32_t mOthers = 0;
};

class CountingVisitor final : public DlgContextVisitor {
public:
    explicit CountingVisitor(Seen& seen) : mSeen(seen) {}
    void VisitExchange(const Ptr<DlgNodeInstance>&) override { ++mSeen.mExchanges; }
    void VisitText(const Ptr<DlgNodeInstance>&) override { ++mSeen.mTexts; }
    void VisitNode(const Ptr<DlgNodeInstance>&) override { ++mSeen.mOthers; }

private:
    Seen& mSeen;
};

class CountingFactory final : public DlgContextVisitorFactory {
public:
    explicit CountingFactory(Seen& seen) : mSeen(seen) {}
    Ptr<DlgContextVisitor> Create() override { return Ptr<DlgContextVisitor>(new CountingVisitor(mSeen)); }

private:
    Seen& mSeen;
};

// Counts the end callbacks a controller tells (Kill tells them).
class EndCounter final : public PlaybackCompletion {
public:
    void OnPlaybackFinished(PlaybackController*) override { ++mEnds; }
    int32_t mEnds = 0;
};

class DlgExchangeInstance : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        mDialog = Hold<Dlg>("probe.dlog");
        ASSERT_NE(mDialog.Get(), nullptr);
    }

    void TearDown() override {
        mInstance = nullptr;
        mContext = nullptr;
        DlgNodeExchange::GetChoreAgentRemap().clear();
        PlaybackController::KillAll();
        Scene::CloseAll();
        mScene.Clear();
        mDialog.Clear();
        ChoresAgentFixture::TearDown();
    }

    template <class Kind>
    Kind& AddNode(const char* id) {
        auto* const node = static_cast<Kind*>(mDialog.Get()->AddNode(std::make_unique<Kind>()));
        node->mDlgObjID.mID = Symbol(id);
        mDialog.Get()->IndexNodes();
        return *node;
    }

    DlgNodeExchange& AddExchange(const char* id, const std::vector<DlgNodeExchange::Entry>& entries,
                                 const Handle<Chore>& chore = Handle<Chore>(), float priority = 9900.0f) {
        DlgNodeExchange& node = AddNode<DlgNodeExchange>(id);
        for (const DlgNodeExchange::Entry& entry : entries)
            node.mEntries.PushBack(entry);
        node.mhChore = chore;
        node.mPriority = priority;
        return node;
    }

    // The execution's context in the run mode, watched by a counting visitor.
    void StartExecution(int32_t runMode) {
        mContext = Ptr<DlgContext>(new DlgContext(mDialog, runMode, &mGenerator));
        ASSERT_TRUE(mContext);
        mContext->AddVisitor(mFactory);
    }

    Ptr<DlgNodeInstanceChorePlayer> MakeInstance(DlgNode& node) {
        mInstance = node.CreateInstance(mContext, Handle<Dlg>());
        EXPECT_TRUE(mInstance);
        return Ptr<DlgNodeInstanceChorePlayer>(dynamic_cast<DlgNodeInstanceChorePlayer*>(mInstance.Get()));
    }

    int32_t Executions(const DlgNode& node) const { return mContext->GetExecutionCount(node.GetID()); }

    // A chore of `length` seconds; its first agent, "lead", is the dancer
    // once remapped.
    static Handle<Chore> LeadChore(const char* name, float length) { return HoldChore(name, {"lead"}, length); }

    // A chore of `length` seconds whose agent `agent` has a resource of its
    // own name holding the value `value` with samples at `times`.
    template <class T>
    static Handle<Chore> CrossfadeChore(const char* name, const char* agent, const char* value,
                                        const std::vector<float>& times, float length) {
        Handle<Chore> handle = HoldChore(name, {agent}, length);
        Chore& chore = *handle.Get();
        ChoreResource& resource = *chore.GetResource(chore.AddResource(Symbol(agent), nullptr, 0));
        auto keys = std::make_unique<KeyframedValue<T>>(Symbol(value));
        for (const float time : times)
            keys->AddSample(time, T(), eTangentStepped);
        resource.GetControlAnimation().AddAnimatedValue(std::move(keys));
        return handle;
    }

    static Chore* GeneratedChore(PlaybackController& controller) {
        return controller.GetObjData().GetObjData<Chore>(Symbol(DlgNodeInstanceExchange::kGeneratedChoreName));
    }

    // One frame of the playback clock.
    static void Step(float seconds) { PlaybackController::UpdateAll(seconds, seconds); }

    Handle<Dlg> mDialog;
    Handle<Scene> mScene;
    UID::Generator mGenerator;
    Seen mSeen;
    CountingFactory mFactory{mSeen};
    Ptr<DlgContext> mContext;
    Ptr<DlgNodeInstance> mInstance;
};

using Entry = DlgNodeExchange::Entry;

// ---- Playing the node's chore ----------------------------------------------------------------

// The node's chore plays at the integer part of the node's priority on a
// new playing controller, its agents renamed through the exchange remap
// that scripts set; the execution is counted and the visitors see the
// exchange once.
TEST_F(DlgExchangeInstance, PlaysTheNodesChoreAtTheIntegerPriorityThroughTheRemap) {
    Agent& dancer = MakeAgent("dancer");
    for (const bool bRemap : {false, true}) {
        SCOPED_TRACE(bRemap ? "remapped" : "no remap");
        DlgNodeExchange::GetChoreAgentRemap().clear();
        if (bRemap)
            DlgNodeExchange::GetChoreAgentRemap()[String("lead")] = String("dancer");
        mSeen = Seen();
        StartExecution(DlgContext::eRunModeExecute);
        const Handle<Chore> chore = LeadChore(bRemap ? "remapped.chore" : "plain.chore", 3.0f);
        DlgNodeExchange& node = AddExchange(bRemap ? "remapped" : "plain", {{7, Entry::eLine}}, chore, 50.9f);
        const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(node);
        ASSERT_TRUE(exchange);

        EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
        PlaybackController* const controller = exchange->GetController();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->GetPriority(), 50);
        EXPECT_TRUE(controller->IsPlaying());
        EXPECT_EQ(controller->GetFlags() & PlaybackController::kFlagLooping, 0u);
        EXPECT_EQ(GeneratedChore(*controller), nullptr);
        EXPECT_EQ(controller->GetFlags() & DlgNodeInstanceExchange::kFlagPlaysGeneratedChore, 0u);
        const ChoreInst* const inst = controller->FindChoreInst();
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->GetChore(), chore.Get());
        ASSERT_EQ(inst->GetAgentInstCount(), bRemap ? 1u : 0u);
        if (bRemap)
            EXPECT_EQ(inst->GetAgentInst(0)->GetAgent(), &dancer);
        EXPECT_EQ(Executions(node), 1);
        EXPECT_EQ(mSeen.mExchanges, 1);

        EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning) << "still playing";
        EXPECT_EQ(Executions(node), 1) << "counted once";
        EXPECT_EQ(mSeen.mExchanges, 1) << "seen once";
        exchange->ReleasePlayback();
    }
}

// A priority plays at its integer part, held within int32 (a stored float
// may be anything); reaching the crossfade raises it by one unless it is
// at the top already.
TEST_F(DlgExchangeInstance, APriorityPlaysAtItsIntegerPartHeldWithinRange) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const struct {
        float priority;
        int32_t played;
        int32_t faded;
    } cases[] = {
        {50.9f, 50, 51},
        {-2.7f, -2, -1},
        {3.0e9f, kMax, kMax},
        {-3.0e9f, kMin, kMin + 1},
        {std::numeric_limits<float>::quiet_NaN(), 0, 1},
        {std::numeric_limits<float>::infinity(), kMax, kMax},
    };
    int32_t row = 0;
    for (const auto& c : cases) {
        const std::string name = "row" + std::to_string(row++);
        SCOPED_TRACE(name);
        StartExecution(DlgContext::eRunModeExecute);
        DlgNodeExchange& node = AddExchange(
            name.c_str(), {},
            CrossfadeChore<bool>((name + ".chore").c_str(), "hall.scene", "Chore Crossfade", {0.5f}, 3.0f),
            c.priority);
        const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(node);
        ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
        const Ptr<PlaybackController> controller(exchange->GetController());
        EXPECT_EQ(controller->GetPriority(), c.played);
        Step(0.5f);   // the controller's first pass only starts it
        Step(0.5f);
        ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(controller->GetPriority(), c.faded);
        controller->Kill();
    }
}

// The chore plays on the top scene, when one is open and shown.
TEST_F(DlgExchangeInstance, TheControllerPlaysOnTheTopScene) {
    const ScopedService<PlaybackSceneClock> clock(mSceneLife);
    SceneTest::SceneLayout layout;
    layout.mName = "harbour.scene";
    mScene = MakeScene(layout);
    ASSERT_NE(mScene.Get(), nullptr);
    mScene->Open();
    Agent::ProcessPendingAgents();
    PropertySet::ProcessPendingCallbacks();
    StartExecution(DlgContext::eRunModeExecute);
    DlgNodeExchange& node = AddExchange("scened", {}, LeadChore("scened.chore", 1.0f), 100.0f);
    const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(node);
    ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
    EXPECT_EQ(exchange->GetController()->GetScene(), mScene.Get());
}

// The controller finishing finishes the exchange, which lets go of it.
TEST_F(DlgExchangeInstance, FinishesWhenTheControllerFinishes) {
    StartExecution(DlgContext::eRunModeExecute);
    DlgNodeExchange& node = AddExchange("short", {}, LeadChore("short.chore", 0.5f), 100.0f);
    const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(node);
    ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
    const Ptr<PlaybackController> controller(exchange->GetController());
    EndCounter ends;
    controller->AddCompletion(&ends);
    Step(0.3f);   // the controller's first pass only starts it
    EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
    Step(0.3f);
    Step(0.3f);   // past the end: the next pass ends it
    Step(0.1f);
    ASSERT_NE(controller->GetFlags() & PlaybackController::kFlagFinished, 0u) << "the chore ran out";
    EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_EQ(exchange->GetController(), nullptr);
    EXPECT_EQ(ends.mEnds, 1) << "a finished controller is not killed again";
    EXPECT_EQ(controller->GetFlags() & DlgNodeInstanceExchange::kFlagStoppedUnfinished, 0u);
    controller->RemoveCompletion(&ends);
}

// ---- The generated chore --------------------------------------------------------------------

// Without a chore, the lines play an empty chore made for them at 9900,
// without the remap; the controller owns it under "Exchange-generated
// chore". It runs out at once and the exchange finishes; the chore and its
// record go with the controller.
TEST_F(DlgExchangeInstance, LinesWithoutAChorePlayAGeneratedChoreThatGoesAfter) {
    MakeAgent("dancer");
    DlgNodeExchange::GetChoreAgentRemap()[String("lead")] = String("dancer");
    StartExecution(DlgContext::eRunModeExecute);
    DlgNodeExchange& node = AddExchange("spoken", {{3, Entry::eNote}, {7, Entry::eLine}, {9, Entry::eLine}},
                                        Handle<Chore>(), 50.9f);
    const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(node);

    ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
    Ptr<PlaybackController> controller(exchange->GetController());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->GetPriority(), DlgNodeInstanceExchange::kGeneratedChorePriority);
    EXPECT_NE(controller->GetFlags() & DlgNodeInstanceExchange::kFlagPlaysGeneratedChore, 0u);
    const Chore* const generated = GeneratedChore(*controller);
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->GetNumResources(), 0);
    EXPECT_EQ(generated->GetNumAgents(), 0);
    EXPECT_FLOAT_EQ(generated->mLength, 0.0f) << "computed from no resources";
    const ChoreInst* const inst = controller->FindChoreInst();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->GetChore(), generated);
    ASSERT_NE(generated->mpHandleInfo, nullptr);
    const ResourceAddress address(eResourceAddress_QbCache, generated->mpHandleInfo->mObjectName);
    EXPECT_TRUE(HandleObjectInfoRegistry::Get()->Contains(address)) << "registered under a name of its own";
    EXPECT_EQ(Executions(node), 1);

    Step(0.1f);   // the controller's first pass only starts it
    Step(0.1f);   // nothing to play: it ends
    EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_EQ(exchange->GetController(), nullptr);
    mInstance = nullptr;
    EXPECT_EQ(controller->GetRefCount(), 1) << "nothing else holds the controller";
    controller = nullptr;
    PlaybackController::DestroyUnreferenced();
    EXPECT_FALSE(HandleObjectInfoRegistry::Get()->Contains(address));
}

// However the exchange ends (released while playing, or dropped without a
// release), the generated chore goes with its controller; a handle to it
// that a script kept is left empty rather than pointing at it, and its
// record goes with that handle.
TEST_F(DlgExchangeInstance, AGeneratedChoreGoesWithItsControllerHoweverTheExchangeEnds) {
    for (const bool bRelease : {true, false}) {
        SCOPED_TRACE(bRelease ? "released" : "dropped");
        StartExecution(DlgContext::eRunModeExecute);
        DlgNodeExchange& node = AddExchange(bRelease ? "released" : "dropped", {{1, Entry::eLine}});
        MakeInstance(node);
        ASSERT_EQ(mInstance->Update(), DlgNodeInstance::eStateRunning);
        Ptr<DlgNodeInstanceChorePlayer> exchange(static_cast<DlgNodeInstanceChorePlayer*>(mInstance.Get()));
        Ptr<PlaybackController> controller(exchange->GetController());
        HandleObjectInfo* const record = GeneratedChore(*controller)->mpHandleInfo;
        ASSERT_NE(record, nullptr);
        const ResourceAddress address(eResourceAddress_QbCache, record->mObjectName);
        Handle<Chore> kept;
        kept.SetHandleObjectInfo(record);
        if (bRelease) {
            exchange->ReleasePlayback();
            EXPECT_TRUE(controller->IsKilled());
            EXPECT_NE(controller->GetFlags() & DlgNodeInstanceExchange::kFlagStoppedUnfinished, 0u);
        }
        exchange = nullptr;
        mInstance = nullptr;
        controller = nullptr;
        Step(0.1f);
        Step(0.1f);
        PlaybackController::DestroyUnreferenced();
        EXPECT_EQ(record->GetObject(), nullptr) << "the kept handle names no deleted chore";
        EXPECT_TRUE(HandleObjectInfoRegistry::Get()->Contains(address));
        kept.Clear();
        EXPECT_FALSE(HandleObjectInfoRegistry::Get()->Contains(address));
    }
}

// ---- Finishing at once ----------------------------------------------------------------------

// An exchange that has nothing to play, a walk past one and an exchange
// whose node is gone finish in their first Update and start no
// controller; executions are counted in run modes 1 and 3 while the node
// exists. The visitors see each exchange once.
TEST_F(DlgExchangeInstance, FinishesAtOnceWithoutPlaying) {
    struct Case {
        const char* name;
        int32_t runMode;
        std::vector<Entry> entries;
        bool bChore;
        bool bNodeGone;
        int32_t executions;
    };
    const std::vector<Case> cases = {
        {"notes only", DlgContext::eRunModeExecute, {{3, Entry::eNote}, {4, Entry::eNote}}, false, false, 1},
        {"no entries", DlgContext::eRunModeExecute, {}, false, false, 1},
        {"walk", DlgContext::eRunModeWalk, {{7, Entry::eLine}}, true, false, 0},
        {"counting walk", DlgContext::eRunModeWalkCounting, {{7, Entry::eLine}}, true, false, 1},
        {"node gone", DlgContext::eRunModeExecute, {{7, Entry::eLine}}, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mSeen = Seen();
        StartExecution(c.runMode);
        const uint32_t controllers = PlaybackController::GetCount();
        const Handle<Chore> chore = c.bChore ? LeadChore((std::string(c.name) + ".chore").c_str(), 2.0f) : Handle<Chore>();
        std::unique_ptr<DlgNodeExchange> standalone;
        DlgNodeExchange* node = nullptr;
        if (c.bNodeGone) {
            standalone = std::make_unique<DlgNodeExchange>();
            standalone->mDlgObjID.mID = Symbol(c.name);
            standalone->mhChore = chore;
            node = standalone.get();
        } else {
            node = &AddExchange(c.name, c.entries, chore, 100.0f);
        }
        const DlgObjID id = node->GetID();
        const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(*node);
        standalone.reset();

        EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(exchange->GetState(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(exchange->GetController(), nullptr);
        EXPECT_EQ(PlaybackController::GetCount(), controllers) << "no controller made";
        EXPECT_EQ(mContext->GetExecutionCount(id), c.executions);
        EXPECT_EQ(mSeen.mExchanges, 1);
        EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(mContext->GetExecutionCount(id), c.executions) << "counted once";
    }
}

// ---- Crossfade ------------------------------------------------------------------------------

// The crossfade time is the last sample of a keyframed bool "Chore
// Crossfade" of a resource named after a ".scene" agent; other values and
// other agents give none.
TEST_F(DlgExchangeInstance, TheCrossfadeTimeComesFromSceneAgentsBoolValues) {
    struct Case {
        const char* name;
        Handle<Chore> chore;
        float expected;
    };
    const std::vector<Case> cases = {
        {"scene agent", CrossfadeChore<bool>("a.chore", "hall.scene", "Chore Crossfade", {1.5f, 2.0f}, 3.0f), 2.0f},
        {"not a scene agent", CrossfadeChore<bool>("b.chore", "hall", "Chore Crossfade", {1.5f}, 3.0f), -1.0f},
        {"float value", CrossfadeChore<float>("c.chore", "hall.scene", "Chore Crossfade", {1.5f}, 3.0f), -1.0f},
        {"other name", CrossfadeChore<bool>("d.chore", "hall.scene", "Crossfade", {1.5f}, 3.0f), -1.0f},
        {"no samples", CrossfadeChore<bool>("e.chore", "hall.scene", "Chore Crossfade", {}, 3.0f), -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartExecution(DlgContext::eRunModeExecute);
        DlgNodeExchange& node = AddExchange(c.name, {}, c.chore, 100.0f);
        const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(node);
        EXPECT_FLOAT_EQ(exchange->GetEarlyFinishTime(), -1.0f) << "before the start";
        ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
        EXPECT_FLOAT_EQ(exchange->GetEarlyFinishTime(), c.expected);
        exchange->ReleasePlayback();
    }
}

// Samples at 1.5 and 2.0 finish the exchange when the controller reaches
// 2.0, not before; the controller, one priority higher, fades out over the
// second left of its three and keeps playing after the exchange is gone.
TEST_F(DlgExchangeInstance, ReachingTheCrossfadeFinishesEarlyAndFadesTheRestOut) {
    StartExecution(DlgContext::eRunModeExecute);
    DlgNodeExchange& node =
        AddExchange("faded", {}, CrossfadeChore<bool>("fade.chore", "hall.scene", "Chore Crossfade", {1.5f, 2.0f}, 3.0f),
                    50.0f);
    MakeInstance(node);
    Ptr<DlgNodeInstanceChorePlayer> exchange(static_cast<DlgNodeInstanceChorePlayer*>(mInstance.Get()));
    ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
    const Ptr<PlaybackController> controller(exchange->GetController());
    EndCounter ends;
    controller->AddCompletion(&ends);

    Step(1.0f);   // the controller's first pass only starts it
    Step(1.5f);
    ASSERT_EQ(controller->GetSynchronisedTime(), 1.5f);
    EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning) << "the first sample is not the one";
    EXPECT_EQ(controller->GetPriority(), 50);
    Step(0.5f);
    ASSERT_EQ(controller->GetSynchronisedTime(), 2.0f);
    EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_FLOAT_EQ(exchange->GetEarlyFinishTime(), 0.0f);
    EXPECT_EQ(controller->GetPriority(), 51);
    EXPECT_TRUE(controller->IsFading());
    EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagFadingOut, 0u);
    EXPECT_EQ(controller->GetFlags() & PlaybackController::kFlagFinished, 0u) << "still playing";
    EXPECT_EQ(exchange->GetController(), controller.Get()) << "kept, not released";

    EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_EQ(controller->GetPriority(), 51) << "raised once";

    exchange = nullptr;
    mInstance = nullptr;
    EXPECT_EQ(ends.mEnds, 0) << "dropping the exchange does not stop the fade";
    Step(0.5f);
    EXPECT_NEAR(controller->GetContribution(), 0.5f, 0.05f) << "half of the remaining second";
    EXPECT_EQ(controller->GetFlags() & PlaybackController::kFlagFinished, 0u);
    Step(0.6f);
    Step(0.1f);
    EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagFinished, 0u) << "faded out";
    controller->RemoveCompletion(&ends);
}

// ---- Pause, resume and release -------------------------------------------------------------

// Pause and Resume act on the controller; Resume of a controller that is
// not paused changes nothing. Before the start and after the release
// there is no controller to act on.
TEST_F(DlgExchangeInstance, PauseAndResumeActOnTheController) {
    StartExecution(DlgContext::eRunModeExecute);
    DlgNodeExchange& node = AddExchange("paused", {}, LeadChore("paused.chore", 3.0f), 100.0f);
    const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(node);
    exchange->Pause();
    exchange->Resume();
    ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
    PlaybackController& controller = *exchange->GetController();
    Step(0.5f);
    Step(0.5f);
    const uint32_t playing = controller.GetFlags();
    ASSERT_EQ(playing & PlaybackController::kFlagPaused, 0u);

    exchange->Resume();
    EXPECT_EQ(controller.GetFlags(), playing) << "not paused: nothing to resume";

    exchange->Pause();
    EXPECT_TRUE(controller.IsPaused());
    const float pausedAt = controller.GetSynchronisedTime();
    Step(0.5f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(controller.GetSynchronisedTime(), pausedAt);
    EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);

    exchange->Resume();
    EXPECT_FALSE(controller.IsPaused());
    EXPECT_TRUE(controller.IsPlaying());
    Step(0.5f);
    Step(0.5f);
    EXPECT_GT(controller.GetSynchronisedTime(), pausedAt);
}

// A stop requested while the chore plays stops and kills the controller
// (its end callbacks told once) and the exchange reports 4 from then on;
// ReleasePlayback of a finished controller leaves it as it is.
TEST_F(DlgExchangeInstance, AStopReleasesAnUnfinishedControllerOnce) {
    for (const bool bFinished : {false, true}) {
        SCOPED_TRACE(bFinished ? "finished" : "playing");
        StartExecution(DlgContext::eRunModeExecute);
        DlgNodeExchange& node =
            AddExchange(bFinished ? "ended" : "playing", {}, LeadChore(bFinished ? "ended.chore" : "playing.chore", 3.0f), 100.0f);
        const Ptr<DlgNodeInstanceChorePlayer> exchange = MakeInstance(node);
        ASSERT_EQ(exchange->Update(), DlgNodeInstance::eStateRunning);
        const Ptr<PlaybackController> controller(exchange->GetController());
        EndCounter ends;
        controller->AddCompletion(&ends);
        if (bFinished)
            controller->Kill();
        const int32_t endsBefore = ends.mEnds;

        exchange->RequestStop();
        EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateStopped);
        EXPECT_EQ(exchange->GetController(), nullptr);
        EXPECT_TRUE(controller->IsKilled());
        EXPECT_EQ(ends.mEnds, 1);
        EXPECT_EQ(ends.mEnds - endsBefore, bFinished ? 0 : 1);
        EXPECT_EQ((controller->GetFlags() & DlgNodeInstanceExchange::kFlagStoppedUnfinished) != 0, !bFinished);
        EXPECT_EQ(exchange->Update(), DlgNodeInstance::eStateStopped);
        EXPECT_EQ(ends.mEnds, 1);
        controller->RemoveCompletion(&ends);
    }
}

// ---- Text -----------------------------------------------------------------------------------

// A text node finishes in its first Update in every run mode, a stop
// requested or not; the visitors see it once; its execution is counted in
// run modes 1 and 3 while the node exists.
TEST_F(DlgExchangeInstance, TextFinishesInItsFirstUpdate) {
    struct Case {
        const char* name;
        int32_t runMode;
        bool bStop;
        bool bNodeGone;
        int32_t executions;
    };
    const Case cases[] = {
        {"execute", DlgContext::eRunModeExecute, false, false, 1},
        {"walk", DlgContext::eRunModeWalk, false, false, 0},
        {"counting walk", DlgContext::eRunModeWalkCounting, false, false, 1},
        {"stop requested", DlgContext::eRunModeExecute, true, false, 1},
        {"node gone", DlgContext::eRunModeExecute, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mSeen = Seen();
        StartExecution(c.runMode);
        std::unique_ptr<DlgNodeText> standalone;
        DlgNodeText* node = nullptr;
        if (c.bNodeGone) {
            standalone = std::make_unique<DlgNodeText>();
            standalone->mDlgObjID.mID = Symbol(c.name);
            node = standalone.get();
        } else {
            node = &AddNode<DlgNodeText>(c.name);
        }
        const DlgObjID id = node->GetID();
        const Ptr<DlgNodeInstance> text = node->CreateInstance(mContext, Handle<Dlg>());
        ASSERT_TRUE(text);
        standalone.reset();
        if (c.bStop)
            text->RequestStop();

        EXPECT_EQ(text->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(mSeen.mTexts, 1);
        EXPECT_EQ(mSeen.mExchanges + mSeen.mOthers, 0);
        EXPECT_EQ(mContext->GetExecutionCount(id), c.executions);
        EXPECT_EQ(text->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(mSeen.mTexts, 1) << "seen once";
        EXPECT_EQ(mContext->GetExecutionCount(id), c.executions) << "counted once";
    }
}

// ---- In a running dialog --------------------------------------------------------------------

// A dialog waits on its exchange while the chore plays, then goes on to the
// text after it and finishes in the same step.
TEST_F(DlgExchangeInstance, ADialogWaitsOnItsExchangeThenGoesOnToTheText) {
    StartExecution(DlgContext::eRunModeExecute);
    DlgNodeExchange& exchange = AddExchange("spoken", {}, LeadChore("spoken.chore", 0.5f), 100.0f);
    DlgNodeText& text = AddNode<DlgNodeText>("after");
    exchange.mNext.mDlgObjID = text.GetID();
    DlgExecutor executor;
    const int32_t id = executor.RunDlg(mContext, exchange.GetID(), false);
    ASSERT_NE(id, -1);
    const Ptr<DlgInstance> instance = executor.FindInstance(id);

    executor.Update();
    EXPECT_EQ(instance->GetStatus(), DlgInstance::eStatusWaiting);
    EXPECT_EQ(mSeen.mExchanges, 1);
    EXPECT_EQ(mSeen.mTexts, 0);
    Step(0.5f);   // the controller's first pass only starts it
    executor.Update();
    EXPECT_EQ(instance->GetStatus(), DlgInstance::eStatusWaiting) << "still playing";
    Step(0.5f);
    Step(0.5f);   // past the end: the next pass ends it
    Step(0.1f);
    executor.Update();
    EXPECT_EQ(instance->GetStatus(), DlgInstance::eStatusFinished);
    EXPECT_TRUE(executor.IsEmpty());
    EXPECT_EQ(mSeen.mExchanges, 1);
    EXPECT_EQ(mSeen.mTexts, 1);
    EXPECT_EQ(Executions(exchange), 1);
    EXPECT_EQ(Executions(text), 1);
}

// Pausing and resuming the dialog pause and resume the exchange's
// controller; stopping the dialog stops and kills it.
TEST_F(DlgExchangeInstance, PausingResumingAndStoppingTheDialogReachTheController) {
    StartExecution(DlgContext::eRunModeExecute);
    DlgNodeExchange& exchange = AddExchange("long", {}, LeadChore("long.chore", 5.0f), 100.0f);
    DlgExecutor executor;
    const int32_t id = executor.RunDlg(mContext, exchange.GetID(), true);
    const Ptr<DlgInstance> instance = executor.FindInstance(id);
    ASSERT_TRUE(instance);
    const Ptr<DlgNodeInstanceChorePlayer> playing(
        dynamic_cast<DlgNodeInstanceChorePlayer*>(instance->GetCurrentNode().Get()));
    ASSERT_TRUE(playing);
    const Ptr<PlaybackController> controller(playing->GetController());
    ASSERT_TRUE(controller);

    executor.PauseInstance(id);
    EXPECT_TRUE(controller->IsPaused());
    executor.ResumeInstance(id);
    EXPECT_FALSE(controller->IsPaused());
    EXPECT_TRUE(controller->IsPlaying());

    executor.StopInstance(id, true, false);
    EXPECT_TRUE(controller->IsKilled());
    EXPECT_NE(controller->GetFlags() & DlgNodeInstanceExchange::kFlagStoppedUnfinished, 0u);
    EXPECT_EQ(playing->GetController(), nullptr);
    EXPECT_TRUE(executor.IsEmpty());
}

} // namespace DlgExchangeTest
