// Agent records changed at run time: a record added with its start keys and
// parents, an existing record refreshed only for a transient add, records
// renamed with their runtime sets, and records moved in scene order.

#include "SceneTestSupport.h"

#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace SceneTest {
namespace {

// The tests change a scene's agent records and read the outcome from the record's own properties,
// the order of the list and the names of the runtime sets. The first fixture works on a bare Scene
// that is not opened, so records can be checked without live agents. The second builds a scene
// from a layout, and its Open helper must run before agents can be found, as it also processes the
// pending agents and property callbacks. There the tests compare three things that have to agree:
// the record, the live agent and the agent's node.
std::vector<std::string> ParentNames(const PropertySet& props) {
    std::vector<std::string> names;
    // A parent other than the three known sets comes out as "?", so an unexpected one makes the
    // comparison fail and is not lost.
    for (const PropertySet::ParentInfo& parent : props.GetParentList())
        names.push_back(parent.mhParent.GetObjectName() == Symbol("crate.prop")    ? "crate"
                        : parent.mhParent.GetObjectName() == Symbol("barrel.prop") ? "barrel"
                        : parent.mhParent.GetObjectName() == Symbol("group.prop")  ? "group"
                                                                                   : "?");
    return names;
}

LocationInfo LocationOf(Scene::AgentInfo& record) {
    LocationInfo info;
    // A missing key fails the test but still returns a default location, so the caller goes on
    // with empty values.
    EXPECT_TRUE(record.mAgentSceneProps.GetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info, 0));
    return info;
}

bool OwnBool(Scene::AgentInfo& record, Symbol key) {
    // The false default cannot pass for a stored false, because a missing key is itself a failure
    // here.
    bool value = false;
    EXPECT_TRUE(record.mAgentSceneProps.GetKeyBool(key, value, 0));
    return value;
}

class SceneRecords : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mCrate = MakePropFile("crate.prop");
        mBarrel = MakePropFile("barrel.prop");
        // A set that stands for its parents.
        mGroup = MakePropFile("group.prop", [this](PropertySet& props) {
            // A record added with this set gets crate and barrel as its parents and not the group,
            // as the "Grouped" case below expects.
            props.SetFlags(2);
            props.AddParent(mCrate);
            props.AddParent(mBarrel);
        });
        mpScene = new Scene();
        mpScene->SetName("yard.scene");
    }
    void TearDown() override {
        // The scene goes first, while the sets that its records have as parents are still held.
        // The handles are then cleared before the base fixture is torn down.
        delete mpScene;
        mCrate.Clear();
        mBarrel.Clear();
        mGroup.Clear();
        SceneFixture::TearDown();
    }

    Handle<PropertySet> mCrate;
    Handle<PropertySet> mBarrel;
    Handle<PropertySet> mGroup;
    // Owned by the fixture: made in SetUp and deleted in TearDown.
    Scene* mpScene = nullptr;
};

TEST_F(SceneRecords, NewRecordHasItsStartKeysAndParents) {
    Map<String, String> remap;
    remap[String("idle")] = String("idle_tired");
    const Map<String, String> none;
    // The handles and maps are held by pointer; they belong to the fixture and to this test, which
    // outlast the table.
    const struct Case {
        const char* name;
        const Handle<PropertySet>* props;
        Vector3 position;
        bool bTransient;
        bool bHidden;
        const Map<String, String>* remap;
        std::vector<std::string> parents;
    } cases[] = {
        {"Plain", &mCrate, Vector3(1, 2, 3), false, false, &none, {"crate"}},
        {"Hidden", &mBarrel, Vector3(0, 0, 0), true, true, &none, {"barrel"}},
        {"Grouped", &mGroup, Vector3(-4, 0, 9), false, false, &remap, {"crate", "barrel"}},
    };
    // Any turn other than the default would do: a rotation argument that was ignored would leave
    // Quaternion() in the record and fail the check.
    const Quaternion turned(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene::AgentInfo* const record =
            mpScene->AddAgentRecord(c.name, *c.props, c.position, turned, c.bTransient, c.bHidden, *c.remap);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(mpScene->FindAgentInfo(Symbol(c.name)), record);
        const LocationInfo info = LocationOf(*record);
        // A new record starts unattached, which is stored as an empty agent name and an empty node
        // symbol.
        EXPECT_TRUE(info.mAttachmentAgent.empty());
        EXPECT_EQ(info.mAttachmentNode, Symbol());
        EXPECT_EQ(info.mInitialLocalTransform.mTrans, c.position);
        EXPECT_EQ(info.mInitialLocalTransform.mRot, turned);
        EXPECT_EQ(OwnBool(*record, SceneKeys::Transient()), c.bTransient);
        // The key holds the opposite of the argument: bHidden true is stored as a start visibility
        // of false.
        EXPECT_EQ(OwnBool(*record, SceneKeys::StartVisibility()), !c.bHidden);
        // The remap key is written only for a map with entries. "Grouped" has it, while the other
        // two have no such key at all, not an empty map.
        EXPECT_EQ(record->mAgentSceneProps.ExistKey(SceneKeys::IdleAgentRemap(), false), !c.remap->empty());
        EXPECT_EQ(ParentNames(record->mAgentSceneProps), c.parents);
    }
    // All three records went into one scene, so this also shows that new records are added at the
    // end.
    EXPECT_EQ(RecordNames(*mpScene), (std::vector<std::string>{"Plain", "Hidden", "Grouped"}));

    // The short form takes only a name and a set; the record then has the default rotation, is not
    // transient and starts visible.
    Scene::AgentInfo* const plain = mpScene->AddAgentRecord("Plain2", mCrate);
    EXPECT_EQ(LocationOf(*plain).mInitialLocalTransform.mRot, Quaternion());
    EXPECT_FALSE(OwnBool(*plain, SceneKeys::Transient()));
    EXPECT_TRUE(OwnBool(*plain, SceneKeys::StartVisibility()));
}

TEST_F(SceneRecords, ExistingRecordChangesOnlyForATransientAdd) {
    const Map<String, String> none;
    Scene::AgentInfo* const record =
        mpScene->AddAgentRecord("Crate", mCrate, Vector3(1, 0, 0), Quaternion(), false, false, none);
    ASSERT_NE(record, nullptr);

    // The name exists and the add is not transient, so the call just returns the old record. The
    // new set, position and hidden flag are all ignored.
    EXPECT_EQ(mpScene->AddAgentRecord("Crate", mBarrel, Vector3(5, 5, 5), Quaternion(), false, true, none), record);
    EXPECT_EQ(LocationOf(*record).mInitialLocalTransform.mTrans, Vector3(1, 0, 0));
    EXPECT_EQ(ParentNames(record->mAgentSceneProps), (std::vector<std::string>{"crate"}));
    EXPECT_FALSE(OwnBool(*record, SceneKeys::Transient()));

    // The same call with the transient flag set refreshes the record in place. The position
    // becomes (5, 5, 5) and barrel replaces crate instead of joining it, but the hidden flag is
    // still ignored.
    EXPECT_EQ(mpScene->AddAgentRecord("Crate", mBarrel, Vector3(5, 5, 5), Quaternion(), true, true, none), record);
    EXPECT_EQ(LocationOf(*record).mInitialLocalTransform.mTrans, Vector3(5, 5, 5));
    EXPECT_EQ(ParentNames(record->mAgentSceneProps), (std::vector<std::string>{"barrel"}));
    EXPECT_TRUE(OwnBool(*record, SceneKeys::Transient()));
    EXPECT_TRUE(OwnBool(*record, SceneKeys::StartVisibility())) << "the start visibility stays";
    EXPECT_EQ(mpScene->GetAgentList().GetCount(), 1u);
}

// Runtime sets live in the object cache under names built from the agent's
// and the scene's names; a rename moves them.
TEST_F(SceneRecords, RenamesMoveRuntimeSetsToTheirNewNames) {
    std::vector<PropertySet*> sets;
    // The first record bears the scene's own name, which makes it the record of the scene agent.
    // The sets are kept in this order, so sets[1] is Crate's.
    for (const char* name : {"yard.scene", "Crate", "Barrel"}) {
        Scene::AgentInfo* const record = mpScene->AddAgentInfo(name);
        PropertySet* const set = new PropertySet();
        sets.push_back(set);
        // The set is registered under the name the scene builds for this record, as a rename has
        // to find it under that same name.
        record->mhRuntimeProps = mpCache->RegisterRuntimeObject(Symbol(mpScene->GetRuntimePropertySetName(*record)),
                                                                set, GetMetaClassDescription<PropertySet>());
    }
    EXPECT_EQ(mpScene->GetAgentRuntimeProps("Crate").GetObjectName(),
              Symbol("\"Crate:yard.scene\" Runtime Properties"));

    // Renaming the scene also renames the scene agent's record, so a lookup by the old name finds
    // nothing.
    mpScene->Rename("quay.scene");
    EXPECT_STREQ(mpScene->GetName().c_str(), "quay.scene");
    EXPECT_EQ(mpScene->FindAgentInfo(Symbol("yard.scene")), nullptr);
    EXPECT_EQ(mpScene->GetAgentRuntimeProps("quay.scene").GetObjectName(),
              Symbol("\"quay.scene:yard.scene\" Runtime Properties"))
        << "the scene agent's set takes the new agent name and the old scene name";
    EXPECT_EQ(mpScene->GetAgentRuntimeProps("Crate").GetObjectName(),
              Symbol("\"Crate:yard.scene\" Runtime Properties"))
        << "other records' sets keep their names";

    mpScene->RenameAgentRecord(Symbol("Crate"), "Box");
    EXPECT_EQ(mpScene->FindAgentInfo(Symbol("Crate")), nullptr);
    // The new name is built from the scene's current name. The set was still filed under
    // yard.scene after the scene's rename, and only this step brings it to quay.scene.
    EXPECT_EQ(mpScene->GetAgentRuntimeProps("Box").GetObjectName(), Symbol("\"Box:quay.scene\" Runtime Properties"));
    // It is the same set object under another name, not a copy, so the values in it survive the
    // rename.
    EXPECT_EQ(mpScene->GetAgentRuntimeProps("Box").Get(), sets[1]);
    // A renamed record keeps its place in the list.
    EXPECT_EQ(RecordNames(*mpScene), (std::vector<std::string>{"quay.scene", "Box", "Barrel"}));

    ConsoleCapture console;
    mpScene->RenameAgentRecord(Symbol("Box"), "Barrel");
    EXPECT_NE(mpScene->FindAgentInfo(Symbol("Box")), nullptr) << "a taken name is refused";
    // Both names must lead to different records. If the refused rename had gone through, two
    // records would share one name.
    EXPECT_NE(mpScene->FindAgentInfo(Symbol("Barrel")), mpScene->FindAgentInfo(Symbol("Box")));
    EXPECT_NE(console.Text().find("\"Barrel\""), std::string::npos);
    // Renaming an unknown agent does nothing; above all it adds no record, so the count stays at
    // 3.
    mpScene->RenameAgentRecord(Symbol("Nobody"), "Someone");
    EXPECT_EQ(mpScene->GetAgentList().GetCount(), 3u);

    // The sets belong to this test, so the cache entries and the records' handles must let go of
    // them before they are deleted. Each handle is cleared last because its object info is needed
    // for the release.
    for (Scene::AgentInfo* record : mpScene->GetAgentList()) {
        mpCache->ReleaseRuntimeObject(record->mhRuntimeProps.GetHandleObjectInfo());
        record->mhRuntimeProps.Clear();
    }
    for (PropertySet* set : sets)
        delete set;
}

TEST_F(SceneRecords, MoveBeforeReordersTheSceneList) {
    // A move takes the record out and puts it in front of the target. For A before D, taking A out
    // leaves B, C, D, and putting it back gives B, C, A, D. An unknown name on either side changes
    // nothing, and "b" does not match "B", so names are compared with their case.
    const struct Case {
        const char* name;
        const char* before;
        std::vector<std::string> order;   // empty: any order of the four
    } cases[] = {
        {"C", "A", {"C", "A", "B", "D"}},
        {"A", "D", {"B", "C", "A", "D"}},
        {"D", "C", {"A", "B", "D", "C"}},
        {"B", "C", {"A", "B", "C", "D"}},
        {"X", "A", {"A", "B", "C", "D"}},
        {"A", "X", {"A", "B", "C", "D"}},
        {"D", "b", {"A", "B", "C", "D"}},
        {"B", "B", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " before " + c.before);
        // A fresh scene for each case, so that one move does not change the starting order of the
        // next.
        Scene scene;
        for (const char* name : {"A", "B", "C", "D"})
            scene.AddAgentInfo(name);
        scene.MoveAgentRecordBefore(c.name, c.before);
        std::vector<std::string> names = RecordNames(scene);
        EXPECT_EQ(scene.GetAgentList().GetCount(), 4u);
        if (c.order.empty()) {
            // For a record moved before itself the place is left open. Sorting the names checks
            // only that none was lost or doubled.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
        } else {
            EXPECT_EQ(names, c.order);
        }
        // The list is walkable both ways.
        uint32_t backwards = 0;
        // A wrong back link could leave the forward order right, so the walk from the tail is
        // counted separately.
        for (Scene::AgentInfo* record = scene.GetAgentList().GetTail(); record; record = Scene::AgentList::Prev(record))
            ++backwards;
        EXPECT_EQ(backwards, 4u);
    }
}

} // namespace
} // namespace SceneTest

namespace SceneTest {
namespace {

// An open scene of live agents: Chair at (1, 2, 3) with a Cushion attached
// to it, the copies Copy_Chair and Copy_Chair1 made earlier, Table, and Lamp
// of two class sets with a key of its own.
class SceneRecordAgents : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        MakePropFile("chair.prop");
        MakePropFile("lamp.prop");
        SceneLayout layout;
        layout.mName = "parlour.scene";
        // Makes the callback that gives a record its location: the agent it hangs on, with "" for
        // none, and its position relative to that. The inner lambda copies its captures because it
        // runs after this one has returned.
        const auto at = [](const char* attachedTo, const Vector3& position) {
            return [=](PropertySet& props) {
                Transform local;
                local.mTrans = position;
                props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(attachedTo), Symbol(), local));
            };
        };
        layout.mAgents = {
            {"Chair", {"chair.prop"}, {}, {}, at("", Vector3(1, 2, 3))},
            {"Cushion", {"chair.prop"}, {}, {}, at("Chair", Vector3(0, 1, 0))},
            {"Copy_Chair", {"chair.prop"}, {}, {}, {}},
            {"Copy_Chair1", {"chair.prop"}, {}, {}, {}},
            {"Table", {"chair.prop"}, {}, {}, {}},
            {"Lamp", {"chair.prop", "lamp.prop"}, {}, {}, [](PropertySet& props) {
                 // Glow is set on the Lamp's own record and not in a class set, so finding it in a
                 // duplicate's record shows that the source's keys were copied.
                 props.SetKeyValue<int32_t>(Symbol("Glow"), 3);
             }},
        };
        mScene = MakeScene(layout);
        ASSERT_NE(mScene.Get(), nullptr);
    }
    void TearDown() override {
        // The scene is closed while the handle still holds it. The callbacks that closing leaves
        // pending run next, and only then is the handle dropped.
        Scene::CloseAll();
        PropertySet::ProcessPendingCallbacks();
        mScene.Clear();
        SceneFixture::TearDown();
    }
    Scene& Open() {
        // Opening alone leaves agents and property callbacks pending. Both queues are emptied
        // here, agents first, so that the tests find finished agents with their nodes.
        mScene->Open();
        Agent::ProcessPendingAgents();
        PropertySet::ProcessPendingCallbacks();
        return *mScene.Get();
    }

    Handle<Scene> mScene;
};

TEST_F(SceneRecordAgents, UniqueNamesCountPastTakenOnes) {
    Scene& scene = Open();
    // Copy_Chair and Copy_Chair1 are taken, so the count goes on to 2. Copy_Table is free and gets
    // no number.
    EXPECT_STREQ(scene.MakeUniqueAgentName("Chair", "Copy").c_str(), "Copy_Chair2");
    EXPECT_STREQ(scene.MakeUniqueAgentName("Table", "Copy").c_str(), "Copy_Table");
}

TEST_F(SceneRecordAgents, DuplicateCopiesAttachedAgentsButNotBareNodesOrItself) {
    // Before the opening there are records but no live agents.
    const Ptr<Agent> chairBeforeOpen = Agent::FindAgent(Symbol("Chair"));
    EXPECT_FALSE(chairBeforeOpen);
    Scene& scene = Open();
    const Ptr<Agent> chair = Agent::FindAgent(Symbol("Chair"));
    ASSERT_TRUE(chair);
    ASSERT_NE(chair->GetNode(), nullptr);
    // A bare node under the chair: no agent, nothing to copy.
    Node* const bare = Node::Create();
    // This reference keeps the node alive until the test has detached it.
    Ptr<Node> bareHold(bare);
    AttachNode(bare, chair->GetNode(), false);
    const uint32_t records = scene.GetAgentList().GetCount();

    Scene::DuplicateOptions options;
    options.mPrefix = "Copy";
    options.mbChildren = true;
    // A given name is used as it stands or refused. It is not made unique, so the call returns
    // null and leaves no record, not even for the Cushion.
    options.mNewName = "Table";
    EXPECT_FALSE(scene.DuplicateAgent(chair, options)) << "a taken name";
    EXPECT_EQ(scene.GetAgentList().GetCount(), records) << "nothing left behind";

    options.mNewName = String();
    const Ptr<Agent> copy = scene.DuplicateAgent(chair, options);
    ASSERT_TRUE(copy);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_STREQ(copy->GetName().c_str(), "Copy_Chair2");
    const Ptr<Agent> cushionCopy = Agent::FindAgent(Symbol("Copy_Cushion"));
    ASSERT_TRUE(cushionCopy);
    ASSERT_NE(cushionCopy->GetNode(), nullptr);
    // The cushion's copy hangs on the chair's copy and not on the first chair.
    EXPECT_EQ(cushionCopy->GetNode()->GetParent(), copy->GetNode());
    // Two more records, for the chair and the cushion. The bare node under the chair adds none.
    EXPECT_EQ(scene.GetAgentList().GetCount(), records + 2);
    bool bTransient = false;
    EXPECT_TRUE(scene.FindAgentInfo(Symbol("Copy_Chair2"))->mAgentSceneProps.GetKeyBool(SceneKeys::Transient(), bTransient, 0));
    // A duplicate's record is marked transient, though the chair's layout set no such flag.
    EXPECT_TRUE(bTransient);
    DetachNode(bare, false);
}

// Each choice shows in the copy: how many class sets it keeps, whether the
// source's own keys were copied into its record, where it is attached.
TEST_F(SceneRecordAgents, DuplicateOptionsChooseParentsKeysAndAttachment) {
    Scene& scene = Open();
    const Ptr<Agent> lamp = Agent::FindAgent(Symbol("Lamp"));
    const Ptr<Agent> table = Agent::FindAgent(Symbol("Table"));
    ASSERT_TRUE(lamp);
    ASSERT_TRUE(table);
    // The source needs two class sets, or keeping one and keeping all would look the same.
    ASSERT_EQ(lamp->GetClassProperties().size(), 2u);
    // Each row after the first turns on a single option, so a difference from LampPlain can come
    // only from that option.
    const struct {
        const char* name;
        bool bAllParents;
        bool bCopyKeys;
        bool bAttach;
        size_t classSets;
        bool bOwnGlow;
    } cases[] = {
        {"LampPlain", false, false, false, 1, false},
        {"LampAllParents", true, false, false, 2, false},
        {"LampKeys", false, true, false, 1, true},
        {"LampOnTable", false, false, true, 1, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Scene::DuplicateOptions options;
        options.mNewName = row.name;
        options.mbAllParents = row.bAllParents;
        options.mbCopyKeys = row.bCopyKeys;
        options.mpAttachTo = row.bAttach ? table->GetNode() : nullptr;
        const Ptr<Agent> copy = scene.DuplicateAgent(lamp, options);
        ASSERT_TRUE(copy);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(copy->GetClassProperties().size(), row.classSets);
        Scene::AgentInfo* const record = scene.FindAgentInfo(Symbol(row.name));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mAgentSceneProps.ExistKey(Symbol("Glow"), false), row.bOwnGlow);
        // An attachment has to show twice: in the record's location, by agent name, and in the
        // live node's parent.
        EXPECT_STREQ(LocationOf(*record).mAttachmentAgent.c_str(), row.bAttach ? "Table" : "");
        if (row.bAttach) {
            ASSERT_NE(copy->GetNode(), nullptr);
            EXPECT_EQ(copy->GetNode()->GetParent(), table->GetNode());
        }
    }
}

// Without a new name, the script's function names the copy from the
// source's name; a function that gives no text or fails leaves the unique
// name, silently.
TEST_F(SceneRecordAgents, DuplicateTakesTheNameTheScriptsFunctionGives) {
    ASSERT_TRUE(ScriptManager::Initialize(false, false));
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        function Renamed(name) return "Renamed_" .. name end
        function Numbered(name) return 7 end
        function Unnamed(name) end
        function Failing(name) return name.no.such.field end
    )"));
    Scene& scene = Open();
    const Ptr<Agent> chair = Agent::FindAgent(Symbol("Chair"));
    ASSERT_TRUE(chair);
    const struct {
        const char* function;
        const char* name;   // null: the unique name
    } cases[] = {
        {"Renamed", "Renamed_Chair"},
        {"Numbered", "7"},
        {"Unnamed", nullptr},
        {"Failing", nullptr},
    };
    const ConsoleCapture console;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.function);
        const int reference = ScriptManager::ReferenceFunction(String(row.function));
        ASSERT_GT(reference, 0);
        // Worked out before the copy is made, because the copy then takes the name. Unnamed gets
        // Copy_Chair2, and Failing, which comes next, gets Copy_Chair3.
        const String expected = row.name ? String(row.name) : scene.MakeUniqueAgentName("Chair", "Copy");
        Scene::DuplicateOptions options;
        options.mPrefix = "Copy";
        options.mNameFunction = reference;
        const Ptr<Agent> copy = scene.DuplicateAgent(chair, options);
        // The reference is released before the check that can leave the test early.
        ScriptManager::ReleaseReference(reference);
        ASSERT_TRUE(copy);
        EXPECT_STREQ(copy->GetName().c_str(), expected.c_str());
    }
    // The failing function's error is reported; the copy still gets a name.
    EXPECT_EQ(console.CountCategory("ScriptError"), 1) << console.Text();
    EXPECT_NE(console.Text().find("test.lua:5: attempt to index field 'no'"), std::string::npos) << console.Text();
    // The scene is closed and its callbacks are run while the script manager still exists;
    // TearDown would come too late for that.
    Scene::CloseAll();
    PropertySet::ProcessPendingCallbacks();
    ScriptManager::Shutdown();
}

TEST_F(SceneRecordAgents, CaptureAndRestoreFollowTheirFlags) {
    Scene& scene = Open();
    const Ptr<Agent> chair = Agent::FindAgent(Symbol("Chair"));
    ASSERT_TRUE(chair && chair->GetNode());
    Scene::AgentInfo* const record = scene.FindAgentInfo(Symbol("Chair"));
    // Reads the record afresh on each call, so every check sees the latest capture.
    const auto startPosition = [&] { return LocationOf(*record).mInitialLocalTransform.mTrans; };
    EXPECT_EQ(chair->GetNode()->GetLocalTransform().mTrans, Vector3(1, 2, 3));

    Transform moved;
    moved.mTrans = Vector3(4, 5, 6);
    // The agent is both moved and hidden before the first capture, so a flag that stored too much
    // would show in the record.
    chair->GetNode()->SetLocalTransform(moved);
    chair->SetVisible(false);

    // Flag 2 stores the visibility and flag 1 the location. After this call the record says hidden
    // but still has (1, 2, 3); the next capture brings in (4, 5, 6).
    scene.CaptureAgentInfo(chair, 2);
    EXPECT_EQ(startPosition(), Vector3(1, 2, 3)) << "flag 2 leaves the location";
    EXPECT_FALSE(OwnBool(*record, SceneKeys::StartVisibility()));

    scene.CaptureAgentInfo(chair, 1);
    EXPECT_EQ(startPosition(), Vector3(4, 5, 6));

    Transform elsewhere;
    elsewhere.mTrans = Vector3(9, 9, 9);
    // Moves the agent away from the captured place, so that only a real restore can bring back (4,
    // 5, 6).
    chair->GetNode()->SetLocalTransform(elsewhere);
    scene.RestoreAgent(chair, 1);
    EXPECT_EQ(chair->GetNode()->GetLocalTransform().mTrans, Vector3(4, 5, 6)) << "the location moves the agent at once";

    // Starts as true, so the false below must have come from the key, which the restore sets from
    // the captured start visibility.
    bool bVisible = true;
    scene.RestoreAgent(chair, 2);
    EXPECT_TRUE(chair->GetAgentProperties()->GetKeyBool(SceneKeys::RuntimeVisible(), bVisible));
    EXPECT_FALSE(bVisible);
}

TEST_F(SceneRecordAgents, RuntimeAgentIsMadeOnceFromItsRecord) {
    Scene& scene = Open();
    const Handle<PropertySet> chairProps(Symbol("chair.prop"));
    const Map<String, String> none;
    // Lamp already has a record and, once the scene is open, a live agent. A second call with
    // another position and transient flag returns the same agent, and the record points to it too,
    // so callers may ask again without making a double.
    const Ptr<Agent> lamp =
        scene.CreateRuntimeAgent("Lamp", chairProps, Vector3(0, 3, 0), Quaternion(), true, false, none);
    ASSERT_TRUE(lamp);
    EXPECT_EQ(Agent::FindAgent(Symbol("Lamp")).Get(), lamp.Get());
    EXPECT_EQ(scene.CreateRuntimeAgent("Lamp", chairProps, Vector3(), Quaternion(), false, false, none).Get(),
              lamp.Get());
    EXPECT_EQ(scene.FindAgentInfo(Symbol("Lamp"))->mpAgent.Get(), lamp.Get());
}

} // namespace
} // namespace SceneTest
