// The Agent script functions that make, find, copy, restore and destroy
// agents, and those of the attachment tree, called from Lua as a game calls
// them. Expected placements are worked out by hand in the Lua files.

#include "FrameCaseFixture.h"
#include "PreloadProbe.h"
#include "SceneTestSupport.h"

#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Quarter turn about +Y: sin 45 = cos 45.
constexpr float kHalfRoot2 = 0.70710678f;
// The components run x, y, z, w, and a quaternion holds the sine and cosine of half the angle, so
// 90 degrees gives 45 in both places. It carries +Z onto +X.
const Quaternion kQuarterTurnY(0.0f, kHalfRoot2, 0.0f, kHalfRoot2);

// Writes the whole location under one key, so a second call on the same set replaces the parent
// and the placement together. With a parent named, the position is an offset from it: the cat at
// (0, 2, 0) on the post at (1, 0, 0) stands at (1, 2, 0).
void PlaceAgentAt(PropertySet& props, const Vector3& position, const char* attachedTo = "",
                  const Quaternion& rotation = Quaternion()) {
    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(attachedTo), Symbol(), Transform(rotation, position)));
}

// The layout's callback runs later, when the scene file is written, so it captures by copy. For
// the parent's name that copies only the pointer: pass a string literal or something else that
// outlives the layout.
SceneTest::AgentLayout Crew(const char* name, const Vector3& position, const char* attachedTo = "",
                            const Quaternion& rotation = Quaternion()) {
    return {name, {"crew.prop"}, {}, {}, [=](PropertySet& p) { PlaceAgentAt(p, position, attachedTo, rotation); }};
}

// Each test gets a freshly started engine with the same files on disk, opens the scenes it needs
// from Lua and runs frames before it looks at their agents.
class AgentScripts : public SceneTest::FrameCaseFixture {
protected:
    // The engine must be up before the Lua state is asked for, and the test functions go into that
    // state before a Lua file is run in it.
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        WriteContent();
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLuaFile("frame_cases.lua"));
    }

    void TearDown() override {
        // The last references to the auxiliary nodes are dropped while the engine still runs.
        mAuxiliaryNodes.clear();
        EngineFixture::TearDown();
    }

    void WriteContent() {
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "crew.prop", [](PropertySet& set) {
            set.SetKeyValue(Symbol("Trade"), String("sailor"));
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "cargo.prop", [](PropertySet& set) {
            set.SetKeyValue(Symbol("Load"), String("fish"));
        }));
        SceneTest::SceneLayout dock;
        dock.mName = "dock.scene";
        dock.mAgents = {Crew("post", Vector3(1, 0, 0)), Crew("cat", Vector3(0, 2, 0), "post"),
                        Crew("lamp", Vector3(0, 0, 5))};
        // back() is the lamp only until the crate is appended below, so this line has to stay
        // ahead of the push_back.
        dock.mAgents.back().mStartVisible = false;
        dock.mAgents.push_back({"crate", {"crew.prop", "cargo.prop"}, {}, {}, [](PropertySet& p) {
                                    PlaceAgentAt(p, Vector3(0, 0, -1));
                                    p.SetKeyValue(Symbol("Mark"), String("chalk"));
                                }});
        dock.mReferencedScenes = {"shore.scene"};
        SceneTest::SceneLayout pier;
        pier.mName = "pier.scene";
        SceneTest::SceneLayout shore;
        shore.mName = "shore.scene";
        shore.mAgents = {Crew("gull", Vector3())};
        // The sail is attached to the deck ahead of the mast, so the mast
        // becomes the deck's first child and the sail its later sibling.
        SceneTest::SceneLayout yard;
        yard.mName = "yard.scene";
        // Only the mast is turned. A rotation taken over from it can therefore be told from one
        // that was kept in the world.
        yard.mAgents = {Crew("deck", Vector3()),   Crew("sail", Vector3(), "deck"),
                        Crew("mast", Vector3(), "deck", kQuarterTurnY),
                        Crew("rope", Vector3(0, 3, 0)), Crew("cargo", Vector3()), Crew("parrot", Vector3()),
                        Crew("lookout", Vector3()), Crew("tern", Vector3()), Crew("pole", Vector3())};
        for (const SceneTest::SceneLayout* layout : {&dock, &pier, &shore, &yard})
            ASSERT_TRUE(SceneTest::WriteSceneFile(folder, *layout)) << layout->mName;
    }

    // An auxiliary node below the agent's node, owned by no agent.
    void AddOwnerlessNode(const char* agentName, const char* nodeName) {
        // The node is never given an agent, which is what makes it ownerless; only its place in
        // the tree ties it to the named agent.
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
        ASSERT_TRUE(agent) << agentName;
        Ptr<Node> node(Node::Create());
        ASSERT_TRUE(node);
        node->SetName(Symbol(nodeName));
        ASSERT_TRUE(AttachNode(node, agent->GetNode(), false));
        // The local pointer ends with this method, so without this entry the node would not
        // outlast the call.
        mAuxiliaryNodes.push_back(node);
    }

    // Gives the agent a skeleton of root bones, each at its rest position;
    // the handle registry holds the skeleton under a cache name.
    static void WearSkeleton(const char* agentName, const std::vector<std::pair<const char*, Vector3>>& bones) {
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
        ASSERT_TRUE(agent) << agentName;
        auto* const skeleton = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
        for (const auto& [name, position] : bones)
            skeleton->mBones.push_back({Symbol(name), -1, Transform(Quaternion(), position)});
        Handle<Skeleton> handle;
        // The cache name is built from the agent's name, so the mast and the sail get separate
        // entries, "mast.skl" and "sail.skl".
        const std::string file = std::string(agentName) + ".skl";
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(file.c_str())),
                                                   skeleton, GetMetaClassDescription<Skeleton>());
        // No file stands behind this skeleton and no loader will mark it, so the flag is set by
        // hand before an instance is made from the handle.
        handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        ASSERT_NE(Skeleton::CreateInstance(agent.Get(), *agent->GetNode(), handle), nullptr);
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "agent_script_test.lua"); }

    // Nodes are counted, and the links of a tree hold none.
    std::vector<Ptr<Node>> mAuxiliaryNodes;
};

// For unit quaternions the dot product is the cosine of half the angle between them. The tolerance
// of 1e-5 lets about half a degree pass, while no turn against a quarter turn gives 0.707 and
// fails.
void ExpectRotation(const Quaternion& got, const Quaternion& want, const char* what) {
    // q and -q are one rotation.
    const float dot = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << what;
}

TEST_F(AgentScripts, CreatingNeedsAnUnhiddenScene) {
    EXPECT_TRUE(Lua(R"(
        expect_report("ScriptError", "AgentCreate: no scene to create agent skiff in", function()
            expect_eq(AgentCreate("skiff", "crew.prop"), nil)
        end)
    )"));
    // The dock is opened first and the pier added after it, so hiding the dock makes the pier the
    // first scene left, and hiding both leaves none to create in.
    ASSERT_TRUE(Lua("SceneOpen('dock', nil) SceneAdd('pier')"));
    RunFrames(2);
    EXPECT_TRUE(Lua(R"(
        SceneHide("dock", true)
        expect_eq(AgentGetScene(AgentCreate("skiff", "crew.prop")), SceneFind("pier"), "the first scene not hidden")
        SceneHide("pier", true)
        expect_report("ScriptError", "AgentCreate: no scene", function()
            expect_eq(AgentCreate("dinghy", "crew.prop"), nil)
        end)
    )"));
}

TEST_F(AgentScripts, MakingFindingCopyingAndRenamingAgents) {
    ASSERT_TRUE(Lua("SceneOpen('dock', nil) SceneAdd('pier')"));
    RunFrames(2);
    // The Lua file has to leave the agent "c_rot" alive, since its rotation is checked from here
    // afterwards.
    EXPECT_TRUE(ScriptTest::RunLuaFile("agent_lifetime.lua"));
    // A rotation of (0, 90, 0) degrees is a quarter turn about +Y.
    const Ptr<Agent> turned = Agent::FindAgent(Symbol("c_rot"));
    ASSERT_TRUE(turned);
    ExpectRotation(turned->GetWorldRotation(), kQuarterTurnY, "c_rot");
}

TEST_F(AgentScripts, PreloadingAsksEachModuleObjectThatCan) {
    ASSERT_TRUE(Lua("SceneOpen('dock', nil)"));
    RunFrames(2);
    Node* const post = Agent::FindAgent(Symbol("post"))->GetNode();
    // Objects of types without the operation are passed over.
    post->GetOrCreateObjData<int32_t>(Symbol("plain"));
    post->GetOrCreateObjData<PreloadProbe>(Symbol("first"));
    post->GetOrCreateObjData<PreloadProbe>(Symbol("second"));
    // The counter is static and may already hold calls from set-up or an earlier test, so it is
    // zeroed right before the script runs.
    PreloadProbe::sCalls = 0;
    // The dock has no agent "attic", and nil names none either; both calls must pass without an
    // error and add nothing to the count, which stays at the two probes of the post.
    EXPECT_TRUE(Lua("AgentPreLoad('post') AgentPreLoad('attic') AgentPreLoad(nil)"));
    EXPECT_EQ(PreloadProbe::sCalls, 2);
    EXPECT_EQ(PreloadProbe::sArgument, 0.0f);
}

TEST_F(AgentScripts, DestroyingAndRestoringTakeEffectWithTheFrames) {
    ASSERT_TRUE(Lua("SceneOpen('dock', nil)"));
    RunFrames(2);
    ASSERT_TRUE(ScriptTest::RunLuaFile("agent_frames.lua"));
    // Both groups of cases run in the same engine on the dock opened above, the destroying ones
    // first.
    RunFrameCases("destroy_cases", 2, "agent_frames.lua");
    RunFrameCases("restore_cases", 2, "agent_frames.lua");
}

TEST_F(AgentScripts, AClosingSceneTakesNoDestroyRequests) {
    ASSERT_TRUE(Lua("SceneOpen('dock', nil) SceneAdd('pier')"));
    RunFrames(2);
    // The post goes first when the dock closes; the lamp is still there.
    ASSERT_TRUE(Lua(R"(
        AgentAddOnDestroyCallback("post", function() AgentDestroy("lamp") end)
        SceneRemove("dock")
    )"));
    // Capturing starts after the request to remove the scene and before the frames that carry it
    // out, so the text holds what the closing itself prints.
    const ConsoleCapture console;
    RunFrames(2);
    EXPECT_NE(console.Text().find("scene \"dock.scene\" is closing: agent \"lamp\" is not queued"), std::string::npos)
        << console.Text();
    // The refused request does not save the lamp: it goes with its scene all the same.
    EXPECT_FALSE(Agent::FindAgent(Symbol("lamp")));
}

TEST_F(AgentScripts, AttachingDetachingAndTheAttachmentTree) {
    ASSERT_TRUE(Lua("SceneOpen('yard', nil)"));
    RunFrames(2);
    const Ptr<Agent> mast = Agent::FindAgent(Symbol("mast"));
    const Ptr<Agent> sail = Agent::FindAgent(Symbol("sail"));
    ASSERT_TRUE(mast && sail);
    ASSERT_EQ(mast->GetNode()->GetNextSibling(), sail->GetNode()) << "the sail hangs beside the mast, after it";
    // The hand lies two units along the mast's own +Z. The mast is turned and stands at the
    // origin, so in the world the hand is at (2, 0, 0). Both skeletons must be worn before the Lua
    // file runs.
    WearSkeleton("mast", {{"hand", Vector3(0, 0, 2)}});
    WearSkeleton("sail", {{"sailbone", Vector3()}});
    AddOwnerlessNode("pole", "aux");
    AddOwnerlessNode("deck", "deckaux");
    EXPECT_TRUE(ScriptTest::RunLuaFile("agent_hierarchy.lua"));

    // The rotation goes with the placement: kept in the world, or taken
    // from the new parent with the stored offset.
    const struct {
        const char* agent;
        Quaternion world;
    } rotations[] = {
        {"flag_1", Quaternion()},
        {"flag_2", kQuarterTurnY},
        {"flag_8", Quaternion()},
        {"flag_9", kQuarterTurnY},
    };
    // The flags are agents that the Lua file leaves behind; their rotations are compared here
    // because q and -q have to count as equal.
    for (const auto& row : rotations) {
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(row.agent));
        ASSERT_TRUE(agent) << row.agent;
        ExpectRotation(agent->GetWorldRotation(), row.world, row.agent);
    }
}

} // namespace
