/*
 * Tests agents directly from C++, without a running engine: naming and lookup, set-up, visibility,
 * attachment, property sets, teardown and their ties to scripts and sound. The fixture builds an
 * agent and its chain of property sets by hand, and set-up follows when a test calls
 * Agent::ProcessPendingAgents while the agent's scene is active. After that, the usual path is a
 * write to a key of the runtime set, then PropertySet::ProcessPendingCallbacks, then a look at the
 * node or the hidden flag. Agents must be destroyed before their scenes, and before script or
 * scene services that a test installed are removed.
 */
#include "GameEngine/scene/Agent.h"

#include "GameEngine/audio/SoundSceneService.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneScriptLibrary.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include "SceneTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"
#include "../support/MetaExpect.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace AgentTest {

using SceneTest::LocationInfoKey;
using SceneTest::StartVisibilityKey;

// Holds the opposite of Agent::IsHidden. After set-up a write to it reaches the agent when the
// pending callbacks are processed.
const Symbol kVisibleKey("Runtime: Visible");

constexpr float kHalfRoot2 = 0.70710678f;
// +90 degrees about +Y: (x, y, z) -> (z, y, -x).
constexpr Quaternion kTurnY90{0.0f, kHalfRoot2, 0.0f, kHalfRoot2};

// Compares each component on its own with a small tolerance, because placements that pass through
// the quarter turn pick up rounding from kHalfRoot2.
void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Agents built as a scene builds them: the agent set, its transient set, the
// runtime set and the stored scene properties, chained in that order.
class AgentFixture : public SceneTest::SceneFixture {
protected:
    void TearDown() override {
        // Agents go first, since they refer to their scenes. Entries that Destroy has already
        // emptied are skipped.
        for (Ptr<Agent>& agent : mAgents)
            if (agent)
                Agent::DestroyAgent(agent);
        mAgents.clear();
        for (std::unique_ptr<Scene>& scene : mScenes)
            SetActive(*scene, false);
        mScenes.clear();
        // Catches an agent that a test made or kept outside the list; it would otherwise be
        // carried into the next test's counts.
        EXPECT_EQ(Agent::GetLiveCount(), 0u);
        SceneTest::SceneFixture::TearDown();
    }

    // The scenes are held by unique_ptr, so the raw pointers handed out stay valid when the vector
    // grows. The fixture keeps ownership until TearDown.
    Scene* NewScene(const char* name, bool bActive) {
        mScenes.push_back(std::make_unique<Scene>());
        Scene* const scene = mScenes.back().get();
        scene->SetName(String(name));
        SetActive(*scene, bActive);
        return scene;
    }

    // Opening and closing belong to the scene update; these tests only need
    // the flag the agent pass reads.
    static void SetActive(Scene& scene, bool bActive) {
        // The flag is reached through the class description: the member's offset is added to the
        // scene's address and a bool is written there. The member must therefore stay described
        // under this name and stay a bool.
        const MetaMemberDescription* const member = GetMetaClassDescription<Scene>()->FindMember("mbActive");
        ASSERT_NE(member, nullptr);
        *reinterpret_cast<bool*>(reinterpret_cast<char*>(&scene) + member->mOffset) = bActive;
    }

    // Leaves the agent pending; a test calls ProcessPendingAgents to have it set up. The scene may
    // be null. Values for the stored set go in through the callback, so that they are in place
    // before the agent receives its sets.
    Ptr<Agent> MakeAgent(const char* name, Scene* scene, const std::function<void(PropertySet&)>& fillSceneProps = {}) {
        Ptr<Agent> agent = Agent::Create(String(name), scene);
        const Handle<PropertySet> props = Agent::CreateAgentProperties(String(name));
        const std::string sceneName = scene ? scene->GetName().c_str() : "";
        // Sets are found by name and outlive the agent, so a second agent of the same name and
        // scene gets the same runtime and stored sets. That is why both are emptied below before
        // use.
        const Handle<PropertySet> runtime =
            GetOrCreatePropertySet(Symbol(("\"" + std::string(name) + ":" + sceneName + "\" Runtime Properties").c_str()));
        const Handle<PropertySet> stored =
            GetOrCreatePropertySet(Symbol(("stored " + sceneName + " " + name).c_str()));
        EXPECT_TRUE(props.IsLoaded() && runtime.IsLoaded() && stored.IsLoaded());
        runtime->ClearKeys(true);
        runtime->ClearParents(0);
        stored->ClearKeys(true);
        if (fillSceneProps)
            fillSceneProps(*stored);
        agent->SetPropertySets(props, runtime);
        const Handle<PropertySet> transient = agent->GetTransientProperties().GetHandle();
        // Each set becomes the parent of the one before it, so a lookup meets a runtime value
        // before the stored one. The runtime set's old parents were cleared above, which lets the
        // stored set be added anew.
        EXPECT_TRUE(props->AddParent(transient));
        EXPECT_TRUE(transient->AddParent(runtime));
        EXPECT_TRUE(runtime->AddParent(stored));
        mAgents.push_back(agent);
        return agent;
    }

    // Empties the fixture's own reference first, so that TearDown does not destroy the agent
    // again. The argument must be the test's own pointer and not an entry of mAgents, or it would
    // be null before the last line; that line leaves it null for the caller.
    void Destroy(Ptr<Agent>& agent) {
        for (Ptr<Agent>& held : mAgents)
            if (held.Get() == agent.Get())
                held = nullptr;
        Agent::DestroyAgent(agent);
    }

    // Moves the node without touching the location key, so afterwards the key may hold a different
    // placement. Use it once pending location callbacks have run, as they may move the node again.
    static void Place(const Ptr<Agent>& agent, const Transform& local) {
        agent->GetNode()->SetLocalTransform(local);
    }

    // A second reference to each agent made, so that TearDown can destroy those a test leaves
    // alive.
    std::vector<Ptr<Agent>> mAgents;
    std::vector<std::unique_ptr<Scene>> mScenes;
};

TEST_F(AgentFixture, TheFirstAgentOfANameIsTheOneFound) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> first = MakeAgent("Boat", scene);
    Ptr<Agent> second = MakeAgent("Boat", scene);
    EXPECT_EQ(Agent::FindAgent(Symbol("Boat")).Get(), first.Get());
    EXPECT_EQ(Agent::GetLiveCount(), 2u);

    // The second boat never held the name, so its end must not remove the first one's entry.
    Destroy(second);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_EQ(Agent::FindAgent(Symbol("Boat")).Get(), first.Get()) << "destroying the second keeps the first";

    // The third is made while the first still holds the name. When the first goes, the lookup
    // finds nobody, although the third lives on and makes the count 1.
    Ptr<Agent> third = MakeAgent("Boat", scene);
    Destroy(first);
    EXPECT_EQ(Agent::FindAgent(Symbol("Boat")).Get(), nullptr) << "a later agent of the name is not promoted";
    EXPECT_EQ(Agent::GetLiveCount(), 1u);
    EXPECT_EQ(third->GetName(), String("Boat"));
}

TEST_F(AgentFixture, SetUpWaitsUntilTheSceneIsActive) {
    Scene* const scene = NewScene("harbour.scene", false);
    Ptr<Agent> agent = MakeAgent("Gull", scene, [](PropertySet& stored) {
        stored.SetKeyValue<bool>(StartVisibilityKey(), false);
    });
    EXPECT_EQ(Agent::GetPendingCount(), 1u);

    Agent::ProcessPendingAgents();
    EXPECT_EQ(Agent::GetPendingCount(), 1u) << "an inactive scene's agent stays pending";
    // Starts as the opposite of the stored value, so reading false proves that the key supplied
    // it.
    bool bVisible = true;
    EXPECT_TRUE(agent->GetRuntimeProperties()->GetKeyBool(kVisibleKey, bVisible, 0))
        << "the visibility key is made for pending agents too";
    EXPECT_FALSE(bVisible);
    EXPECT_FALSE(agent->IsHidden()) << "no set-up, so no visibility callback yet";

    SetActive(*scene, true);
    Agent::ProcessPendingAgents();
    EXPECT_EQ(Agent::GetPendingCount(), 0u);
    EXPECT_TRUE(agent->IsHidden()) << "set-up delivers the start visibility";

    // The write alone does not change the agent; the change arrives with the callback pass on the
    // next line.
    agent->GetRuntimeProperties()->SetKeyValue<bool>(kVisibleKey, true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(agent->IsHidden()) << "the key drives the agent after set-up";
}

TEST_F(AgentFixture, VisibilityOfTheSceneAgentIsTheScenes) {
    Scene* const scene = NewScene("harbour.scene", true);
    Scene::AgentInfo* const record = scene->AddAgentInfo(String("harbour.scene"));
    ASSERT_NE(record, nullptr);
    // The agent bears the scene's own name, and the scene's record has to point at it for
    // GetSceneAgent to return it.
    record->mpAgent = MakeAgent("harbour.scene", scene);
    Ptr<Agent> sceneAgent = record->mpAgent;
    Agent::ProcessPendingAgents();
    ASSERT_EQ(scene->GetSceneAgent().Get(), sceneAgent.Get());

    struct Step {
        const char* what;
        bool bSceneHiddenBefore;
        bool bVisible;
        bool bSceneHiddenAfter;
    };
    // The steps depend on their order, each starting from the visibility the last one left. In the
    // first the agent is already visible and true is written again: nothing is called, and the
    // scene's flag, preset to hidden, stays hidden. In the second the agent goes from visible to
    // hidden and takes the scene with it.
    const Step steps[] = {
        // The scene's flag is set aside by hand: a call that changes nothing must not touch it.
        {"same value calls nothing", true, true, true},
        {"hiding hides the scene", false, false, true},
        {"hiding again calls nothing", false, false, false},
        {"showing shows the scene", true, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        scene->SetHidden(step.bSceneHiddenBefore);
        sceneAgent->GetRuntimeProperties()->SetKeyValue<bool>(kVisibleKey, step.bVisible);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(sceneAgent->IsHidden(), !step.bVisible);
        EXPECT_EQ(scene->IsHidden(), step.bSceneHiddenAfter);
    }
    // The record lets go of the agent before TearDown destroys it.
    record->mpAgent = nullptr;
}

TEST_F(AgentFixture, AttachingWritesTheLocationAndTheCallbackMovesTheNode) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> boat = MakeAgent("Boat", scene);
    Ptr<Agent> crate = MakeAgent("Crate", scene);
    Agent::ProcessPendingAgents();
    // The crate is 4 units along world +X from the boat. The boat's turn carries its own +Z onto
    // world +X, so the crate's offset in the boat's frame is (0, 0, 4), and (1, 0, 0) + (4, 0, 0)
    // gives (5, 0, 0) again.
    Place(boat, {kTurnY90, {1, 0, 0}});
    Place(crate, {Quaternion(), {5, 0, 0}});

    struct Case {
        const char* what;
        bool bKeepWorld;
        Vector3 local;
        Vector3 world;
    };
    const Case cases[] = {
        {"keeping the world", true, {0, 0, 4}, {5, 0, 0}},
        // The stored transform is the one just written: the same offset again.
        {"without keeping it", false, {0, 0, 4}, {5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This call records the new parent and offset in the runtime set; the node is looked at
        // only after the callbacks have run.
        ASSERT_TRUE(crate->AttachToNode(boat->GetNode(), c.bKeepWorld));
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(crate->GetNode()->GetParent(), boat->GetNode());
        const LocationInfo* const info =
            crate->GetRuntimeProperties()->FindKeyValueAs<LocationInfo>(LocationInfoKey(), 0);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mAttachmentAgent, String("Boat"));
        // Attached to the agent's main node, the location gives that node's name, which is the
        // same as the agent's.
        EXPECT_EQ(info->mAttachmentNode, Symbol("Boat"));
        ExpectNear(info->mInitialLocalTransform.mTrans, c.local);
        ExpectNear(crate->GetWorldPosition(), c.world);
    }

    // Detached keeping the world: no parent, and the world transform is stored as the local one.
    crate->Detach(true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(crate->GetNode()->GetParent(), nullptr);
    const LocationInfo* const info = crate->GetRuntimeProperties()->FindKeyValueAs<LocationInfo>(LocationInfoKey(), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->mAttachmentAgent.empty());
    ExpectNear(info->mInitialLocalTransform.mTrans, {5, 0, 0});
    ExpectNear(crate->GetWorldPosition(), {5, 0, 0});
}

TEST_F(AgentFixture, AttachingToANodeOfNoAgentIsRefused) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> crate = MakeAgent("Crate", scene);
    Agent::ProcessPendingAgents();
    Ptr<Node> loose = Node::Create();
    // A location names its parent by agent, and this node has none to name. The call returns false
    // and leaves both the node and the key as they were.
    EXPECT_FALSE(crate->AttachToNode(loose, true));
    EXPECT_EQ(crate->GetNode()->GetParent(), nullptr);
    EXPECT_FALSE(crate->GetRuntimeProperties()->ExistKey(LocationInfoKey(), true));
}

TEST_F(AgentFixture, SmallLocationChangesUnderTheSameParentLeaveTheNodeAlone) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> boat = MakeAgent("Boat", scene);
    Ptr<Agent> crate = MakeAgent("Crate", scene);
    Agent::ProcessPendingAgents();
    ASSERT_TRUE(crate->AttachToNode(boat->GetNode(), false));

    struct Case {
        const char* what;
        Quaternion rotation;
        Vector3 position;
        bool bMoves;
    };
    // Each pair lies on either side of a limit. Rotation is compared by component, with 0.0009
    // ignored and 0.0011 applied; position is compared by squared distance, with 1e-14 ignored and
    // 4e-12 applied.
    const Case cases[] = {
        {"rotation within 0.001", {0.0009f, 0, 0, 1}, {0, 0, 0}, false},
        {"rotation beyond 0.001", {0.0011f, 0, 0, 1}, {0, 0, 0}, true},
        {"position moved 1e-7 (squared 1e-14)", {0, 0, 0, 1}, {1e-7f, 0, 0}, false},
        {"position moved 2e-6 (squared 4e-12)", {0, 0, 0, 1}, {2e-6f, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the node back to no offset, so that a transform applied in one case is not the
        // starting point of the next.
        Place(crate, Transform());
        const LocationInfo moved(String("Boat"), Symbol("Boat"), Transform(c.rotation, c.position));
        crate->GetRuntimeProperties()->SetKeyValue(LocationInfoKey(), moved);
        crate->GetRuntimeProperties()->CallModifiedKeyCallbacks(true);
        PropertySet::ProcessPendingCallbacks();
        const Transform& local = crate->GetNode()->GetLocalTransform();
        // True only if the node took over the written transform. In the third case the rotations
        // agree anyway, but x is still 0 and not 1e-7, so the node was left alone.
        EXPECT_EQ(local.mRot == c.rotation && local.mTrans.x == c.position.x, c.bMoves);
        EXPECT_EQ(crate->GetNode()->GetParent(), boat->GetNode());
    }
}

TEST_F(AgentFixture, TheFirstPassAttachesToTheStoredLocation) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> boat = MakeAgent("Boat", scene);
    // Names the agent but no node; the crate then hangs from the boat's own node.
    const LocationInfo onBoat(String("Boat"), Symbol(), Transform(Quaternion(), {0, 2, 0}));
    Ptr<Agent> crate = MakeAgent("Crate", scene, [&](PropertySet& stored) {
        stored.SetKeyValue(LocationInfoKey(), onBoat);
    });
    Ptr<Agent> orphan = MakeAgent("Orphan", scene, [](PropertySet& stored) {
        stored.SetKeyValue(LocationInfoKey(), LocationInfo(String("Nobody"), Symbol(), Transform()));
    });
    // One pass does both the set-up and the attaching, with no separate callback pass.
    Agent::ProcessPendingAgents();
    EXPECT_EQ(crate->GetNode()->GetParent(), boat->GetNode());
    EXPECT_EQ(orphan->GetNode()->GetParent(), nullptr) << "a location naming no agent leaves the node unattached";
}

TEST_F(AgentFixture, DetachAllMovesChildrenToTheParentWhereTheyAre) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> ship = MakeAgent("Ship", scene);
    Ptr<Agent> boat = MakeAgent("Boat", scene);
    Ptr<Agent> crate = MakeAgent("Crate", scene);
    Agent::ProcessPendingAgents();
    ASSERT_TRUE(boat->AttachToNode(ship->GetNode(), false));
    ASSERT_TRUE(crate->AttachToNode(boat->GetNode(), false));
    // The attachments have to be carried out before the nodes are placed by hand, or the callbacks
    // could overwrite the placements below.
    PropertySet::ProcessPendingCallbacks();
    Place(ship, {Quaternion(), {100, 0, 0}});
    Place(boat, {kTurnY90, {1, 0, 0}});
    Place(crate, {Quaternion(), {0, 0, 3}});
    // The boat's turn carries the crate's (0, 0, 3) to (3, 0, 0), so the sum is 100 + 1 + 3 = 104.
    ExpectNear(crate->GetWorldPosition(), {104, 0, 0});

    for (const bool bThroughProperties : {false, true}) {
        SCOPED_TRACE(bThroughProperties ? "through properties" : "directly");
        // The boat loses its own parent as well as its child. The crate moves up to the ship, and
        // its world position must stay at 104 in both rounds.
        boat->DetachAll(bThroughProperties);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(crate->GetNode()->GetParent(), ship->GetNode());
        EXPECT_EQ(boat->GetNode()->GetParent(), nullptr);
        ExpectNear(crate->GetWorldPosition(), {104, 0, 0});
        const LocationInfo* const info =
            crate->GetRuntimeProperties()->FindKeyValueAs<LocationInfo>(LocationInfoKey(), 0);
        ASSERT_NE(info, nullptr);
        // Done directly, only the nodes change, and the crate's key still names the boat it has
        // left. Done through properties, the key names the ship.
        EXPECT_EQ(info->mAttachmentAgent, String(bThroughProperties ? "Ship" : "Boat"))
            << "only the properties' way records the move";
        // Back as before for the next round.
        ASSERT_TRUE(boat->AttachToNode(ship->GetNode(), true));
        // The boat is back on the ship by now, and both attachments keep the world placement, so
        // the next round starts from the same 104.
        ASSERT_TRUE(crate->AttachToNode(boat->GetNode(), true));
        PropertySet::ProcessPendingCallbacks();
    }
}

TEST_F(AgentFixture, HidingPropagatesToAttachedAgents) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> boat = MakeAgent("Boat", scene);
    Ptr<Agent> crate = MakeAgent("Crate", scene);
    Ptr<Agent> lamp = MakeAgent("Lamp", scene);
    Agent::ProcessPendingAgents();
    ASSERT_TRUE(crate->AttachToNode(boat->GetNode(), false));
    ASSERT_TRUE(lamp->AttachToNode(crate->GetNode(), false));
    // A node of the boat's own between it and an attached agent is walked through.
    Ptr<Node> mast = Node::Create();
    // Marks the mast as one of the boat's own nodes and not as another agent, so hiding has to
    // look past it to reach the flag.
    mast->SetAgent(boat.Get());
    AttachNode(mast, boat->GetNode(), false);
    Ptr<Agent> flag = MakeAgent("Flag", scene);
    // The flag was made after the first pass and needs its own set-up before its visibility can be
    // driven.
    Agent::ProcessPendingAgents();
    AttachNode(flag->GetNode(), mast, false);
    PropertySet::ProcessPendingCallbacks();

    // No callback pass follows, so the checks below require the hidden flag and the key to change
    // within this call, down to the lamp two levels below.
    boat->PropagateHidden(true, nullptr);
    for (const Ptr<Agent>& agent : {crate, lamp, flag}) {
        SCOPED_TRACE(agent->GetName().c_str());
        EXPECT_TRUE(agent->IsHidden());
        bool bVisible = true;
        EXPECT_TRUE(agent->GetRuntimeProperties()->GetKeyBool(kVisibleKey, bVisible, 0));
        EXPECT_FALSE(bVisible);
    }
    EXPECT_FALSE(boat->IsHidden()) << "only what hangs below is hidden";
    // The mast's only counted reference is a local that ends with the test, so it is taken off the
    // boat first.
    DetachNode(mast, false);
}

TEST_F(AgentFixture, RenamingMovesTheAgentAndTheLocationsThatNameIt) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> boat = MakeAgent("Boat", scene);
    Ptr<Agent> crate = MakeAgent("Crate", scene, [](PropertySet& stored) {
        stored.SetKeyValue(LocationInfoKey(), LocationInfo(String("Boat"), Symbol("Boat"), Transform()));
    });
    Agent::ProcessPendingAgents();
    ASSERT_EQ(crate->GetNode()->GetParent(), boat->GetNode());

    // Three things move together: the entry by which the agent is found, the name of its node, and
    // the locations of other agents that name it.
    boat->Rename(String("Dinghy"));
    EXPECT_EQ(Agent::FindAgent(Symbol("Boat")).Get(), nullptr);
    EXPECT_EQ(Agent::FindAgent(Symbol("Dinghy")).Get(), boat.Get());
    EXPECT_EQ(boat->GetNode()->GetName(), Symbol("Dinghy"));
    // Looks in the stored set, where the crate's location was written, so the rename must reach
    // scene data and not just runtime keys. The node's name there follows too, as it was the
    // boat's own node.
    const LocationInfo* const stored =
        crate->GetBaseProperties()->FindKeyValueAs<LocationInfo>(LocationInfoKey(), 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mAttachmentAgent, String("Dinghy"));
    EXPECT_EQ(stored->mAttachmentNode, Symbol("Dinghy"));
}

TEST_F(AgentFixture, ReCreatingAgentPropertiesEmptiesTheSet) {
    const Handle<PropertySet> first = Agent::CreateAgentProperties(String("Gull"));
    ASSERT_TRUE(first.IsLoaded());
    EXPECT_EQ(first.GetObjectName(), Symbol("\"Gull:Gull\" Agent Properties"));
    // The key and the parent are there only to be lost: they show that the second call empties the
    // set.
    first->SetKeyValue<bool>(kVisibleKey, true);
    const Handle<PropertySet> parent = GetOrCreatePropertySet(Symbol("gull parent"));
    first->AddParent(parent);

    const Handle<PropertySet> second = Agent::CreateAgentProperties(String("Gull"));
    EXPECT_EQ(second.Get(), first.Get()) << "the set of the name is reused";
    EXPECT_EQ(second->GetNumKeys(false), 0);
    EXPECT_TRUE(second->GetParentList().empty());
    // Tests that all four bits of the mask are set; further flags on the set would not fail it.
    EXPECT_EQ(second->GetFlags() & 0x28280u, 0x28280u);
}

TEST_F(AgentFixture, RuntimeSetsAreMadeOnceAndFlagged) {
    const Handle<PropertySet> first = GetOrCreatePropertySet(Symbol("runtime_game_logic.prop"));
    ASSERT_TRUE(first.IsLoaded());
    EXPECT_TRUE(first->HasFlags(kRuntimePropertySetFlag));
    first->SetKeyValue<bool>(kVisibleKey, true);
    // Unlike CreateAgentProperties, a second request keeps the contents. MakeAgent relies on
    // clearing these sets itself for that reason.
    const Handle<PropertySet> again = GetOrCreatePropertySet(Symbol("runtime_game_logic.prop"));
    EXPECT_EQ(again.Get(), first.Get());
    EXPECT_TRUE(again->ExistKey(kVisibleKey, false));
    EXPECT_FALSE(GetOrCreatePropertySet(Symbol()).IsLoaded()) << "no set without a name";
}

TEST_F(AgentFixture, PropertyQueriesWalkTheRuntimeSetsParents) {
    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> agent = MakeAgent("Gull", scene);
    // The base set is the stored one, the parent that MakeAgent gives the runtime set.
    const Handle<PropertySet> base = agent->GetBaseProperties();
    ASSERT_TRUE(base.IsLoaded());
    EXPECT_EQ(base.GetObjectName(), Symbol("stored harbour.scene Gull"));

    const Handle<PropertySet> bird = GetOrCreatePropertySet(Symbol("bird.prop"));
    const Handle<PropertySet> hidden = GetOrCreatePropertySet(Symbol("hidden class.prop"));
    const Handle<PropertySet> flaggedFar = GetOrCreatePropertySet(Symbol("flagged far.prop"));
    // This flag keeps a set out of the class properties, while 0x1 is the one
    // FindFlaggedProperties looks for.
    hidden->SetFlags(0x10000);
    bird->SetFlags(0x1);
    flaggedFar->SetFlags(0x1);
    ASSERT_TRUE(base->AddParent(bird));
    ASSERT_TRUE(base->AddParent(hidden));
    ASSERT_TRUE(bird->AddParent(flaggedFar));

    const Set<Handle<PropertySet>> classes = agent->GetClassProperties();
    // Of the base set's two parents only the bird counts: the other carries 0x10000, and the far
    // set is a parent of the bird and not of the base.
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes.begin()->GetObjectName(), Symbol("bird.prop"));
    // The walk meets the bird first and the far set one level later. Both carry 0x1, and the later
    // one wins.
    EXPECT_EQ(agent->FindFlaggedProperties().GetObjectName(), Symbol("flagged far.prop"))
        << "the last flagged set of the breadth-first walk";
    bird->ClearFlags(0x1);
    flaggedFar->ClearFlags(0x1);
    EXPECT_TRUE(agent->FindFlaggedProperties().IsEmpty());
}

TEST_F(AgentFixture, DescriptionNamesTheAgentAndCountsScriptLocks) {
    Ptr<Agent> agent = MakeAgent("Gull", nullptr);
    MetaClassDescription* const type = GetMetaClassDescription<Agent>();
    String name;
    EXPECT_EQ(PerformMetaOperation(agent.Get(), type, nullptr, eMetaOpGetObjectName, nullptr, &name), eMetaOp_Succeed);
    EXPECT_EQ(name, String("Agent: Gull"));
    // Two locks are added and one removed, which leaves 1; the last removal below brings the count
    // back to 0 before teardown.
    PerformMetaOperation(agent.Get(), type, nullptr, eMetaOpAddScriptReference, nullptr, nullptr);
    PerformMetaOperation(agent.Get(), type, nullptr, eMetaOpAddScriptReference, nullptr, nullptr);
    PerformMetaOperation(agent.Get(), type, nullptr, eMetaOpRemoveScriptReference, nullptr, nullptr);
    EXPECT_EQ(agent->GetScriptLockCount(), 1);
    PerformMetaOperation(agent.Get(), type, nullptr, eMetaOpRemoveScriptReference, nullptr, nullptr);

    // The list is compared in order, so a described member that is added, renamed or moved has to
    // be changed here too.
    EXPECT_EQ(MetaExpect::MemberNames(type), (std::vector<std::string>{"mName", "mNameSymbol", "mpNode", "mpScene", "mhAgentProps",
                                                 "mAgentTransientProps", "mhRuntimeProps", "mbHidden",
                                                 "mbReferenced", "mScriptLockCount"}));
}

TEST_F(AgentFixture, TeardownCallsTheDestroyCallbacksWithTheAgent) {
    Ptr<Agent> agent = MakeAgent("Gull", nullptr);
    // Static because the member functions of a local class cannot use the test's automatic
    // variables. It is cleared next, as it keeps its contents if the test is run again in one
    // process.
    static std::vector<std::string> heard;
    heard.clear();
    struct Listener {
        static void Global(Agent& gone) { heard.push_back("all: " + std::string(gone.GetName().c_str())); }
        static void Own(Agent& gone) { heard.push_back("own: " + std::string(gone.GetName().c_str())); }
    };
    Agent::GetAgentDestroyedCallbacks().Add(CreateFunctionCallback(&Listener::Global));
    agent->GetDestroyCallbacks().Add(CreateFunctionCallback(&Listener::Own));
    Destroy(agent);
    // The global list outlives the agent. A listener left in it would also hear the agents of
    // later tests go.
    Agent::GetAgentDestroyedCallbacks().Clear();
    // The callbacks for all agents come before the agent's own, and its name can still be read in
    // both.
    EXPECT_EQ(heard, (std::vector<std::string>{"all: Gull", "own: Gull"}));
}

// Each loaded script's "OnSetupAgent" runs once per agent set-up, in load
// order; one that fails or reports is reported and the next still runs.
TEST_F(AgentFixture, SetUpCallsEveryScriptsAgentSetupFunction) {
    InstallScriptServices();
    InstallSceneServices();
    RegisterSceneScriptFunctions();
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    // The first fails with a Lua error on indexing nil, the second calls error itself, and the
    // third keeps its argument. Each adds its name to "order" before that, so the string shows who
    // ran and when.
    const struct {
        const char* file;
        const char* source;
    } scripts[] = {
        {"first.lua", "function OnSetupAgent(agent) order = (order or '') .. 'first ' local none = nil none.x = 1 end"},
        {"second.lua", "function OnSetupAgent(agent) order = (order or '') .. 'second ' error('refused') end"},
        {"third.lua", "function OnSetupAgent(agent) order = (order or '') .. 'third ' held = agent end"},
    };
    for (const auto& script : scripts) {
        const std::string text = script.source;
        // The scripts are enciphered before they are written to the folder, from which
        // RunScriptFile loads them by name.
        const SceneTest::Bytes bytes =
            ScriptManager::EncipherScript(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        ASSERT_TRUE(SceneTest::WriteFileBytes(Folder() + script.file, bytes));
        ASSERT_TRUE(ScriptManager::RunScriptFile(String(script.file))) << script.file;
    }
    // Held by pointer so that capturing can end before the closing Lua checks, whose own reports
    // should not be swallowed.
    std::unique_ptr<ConsoleCapture> console = std::make_unique<ConsoleCapture>();

    Scene* const scene = NewScene("harbour.scene", true);
    Ptr<Agent> agent = MakeAgent("Gull", scene);
    Agent::ProcessPendingAgents();
    // The agent is no longer pending, so this second pass must not call the functions again;
    // "order" would otherwise hold each name twice.
    Agent::ProcessPendingAgents();

    // The Lua error of the first and the report of the second.
    EXPECT_EQ(console->CountCategory("ScriptError"), 2) << console->Text();
    EXPECT_NE(console->Text().find("first.lua:1: attempt to index"), std::string::npos) << console->Text();
    EXPECT_NE(console->Text().find("refused"), std::string::npos) << console->Text();
    console.reset();
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(order, 'first second third ', 'once each, in load order') "
                                   "expect_eq(held, AgentFind('Gull'), 'the function gets the agent')",
                                   "agent_setup.lua"));

    // The agent goes while the script manager and the services still stand, since TearDown would
    // reach it only after they are gone. What was installed first is removed last.
    Destroy(agent);
    ScriptManager::Shutdown();
    RemoveSceneServices();
    RemoveScriptServices();
}

// A script keeps the agent's table past the agent's teardown: the table
// becomes a dead reference and the collector frees its script object.
TEST_F(AgentFixture, TeardownWhileAScriptHoldsTheAgent) {
    InstallScriptServices();
    InstallSceneServices();
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    lua_State* const L = ScriptManager::GetLuaState();
    ASSERT_NE(L, nullptr);

    Ptr<Agent> agent = MakeAgent("Gull", nullptr);
    {
        // The braces end this reference once the table is in the global "held", so that afterwards
        // only Lua keeps the script object in use.
        const Ptr<ScriptObject> object = ScriptObject::FindOrCreate(agent.Get(), GetMetaClassDescription<Agent>());
        ASSERT_NE(object, nullptr);
        ASSERT_GT(object->Push(L, true), 0);
        lua_setglobal(L, "held");
    }
    // The one lock comes from the script object that was pushed.
    EXPECT_EQ(agent->GetScriptLockCount(), 1);

    // Kept only as an address to look up. The agent is gone by the next use, so it must not be
    // dereferenced.
    const Agent* const gone = agent.Get();
    Destroy(agent);
    EXPECT_EQ(ScriptObject::Find(gone), nullptr);
    lua_getglobal(L, "held");
    {
        // Dropped before the collection: a script object still held from C++
        // stays until teardown deletes it, so no holder may outlive that.
        const Ptr<ScriptObject> dead = ScriptManager::GetScriptObject(L, -1, true);
        // Either answer will do: no script object for the table, or one that no longer points at
        // an object.
        EXPECT_TRUE(!dead || dead->GetObject() == nullptr) << "the table no longer reaches an agent";
    }
    lua_pop(L, 1);
    // Clearing the global removes the last Lua reference to the table, and a full collection then
    // frees its script object.
    ASSERT_EQ(luaL_dostring(L, "held = nil collectgarbage('collect')"), LUA_OK) << lua_tostring(L, -1);

    ScriptManager::Shutdown();
    RemoveSceneServices();
    RemoveScriptServices();
}

// The sound layer names a speaking agent by its name while it lives and by
// nothing once it is gone.
TEST_F(AgentFixture, TheSoundLayerSeesTheAgentsNameWhileItLives) {
    InstallSceneServices();
    SoundSceneService* const sound = Service<SoundSceneService>::Get();
    ASSERT_NE(sound, nullptr);
    Ptr<Agent> agent = MakeAgent("Keeper", nullptr);
    // A weak pointer does not keep the agent alive, so it can be passed again after the agent is
    // destroyed; the sound layer must then answer with the empty symbol.
    const WeakPtr<Agent> speaker(agent.Get());
    EXPECT_EQ(sound->GetAgentNameSymbol(speaker), Symbol("Keeper"));
    Destroy(agent);
    EXPECT_EQ(sound->GetAgentNameSymbol(speaker), Symbol());
    RemoveSceneServices();
}

}  // namespace AgentTest
