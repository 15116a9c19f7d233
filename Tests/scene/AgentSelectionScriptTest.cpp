// The Agent functions that pick agents, test their selection boxes, hide
// them and adjust their look, called from Lua as a game calls them
// (lua/agent_selection.lua, lua/agent_screen_pos.lua).
//
// The porch is seen by the camera "eye" at the origin, looking along +Z with
// a vertical field of view of 90 degrees, through an 800 x 400 viewport: a
// logical position (sx, sy) looks along ((0.5 - sx) 4, (0.5 - sy) 2, 1), a
// window pixel (px, py) along (400 - px, 200 - py, 200). Selection boxes
// span -1..1 but the plank's, (-2, -1.5, -0.5)..(4, 1.5, 2.5).

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "WindowedEngineFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/window/Window.h"

#include <lua.hpp>

#include <cmath>
#include <string>

namespace {

using SceneTest::SceneLayout;

const Symbol kExtentsMin("Extents Min");
const Symbol kExtentsMax("Extents Max");
const Symbol kGameSelectable("Game Selectable");
const Symbol kLightingGroups("Render Lighting Groups");
const Symbol kBlendMode(D3DMesh::kMaterialBlendModeKey);
using LightingGroups = Map<Symbol, Symbol>;

void AttachTo(PropertySet& props, const char* parent) {
    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(parent), Symbol(), Transform()));
}

Node* NodeOf(lua_State* L, int arg) {
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(lua_tostring(L, arg)));
    return agent ? agent->GetNode() : nullptr;
}

// place(name, x, y, z, yaw degrees): the agent's node at once, turned
// about +Y; rotations from scripts belong to other functions.
int PlaceAgent(lua_State* L) {
    Node* const node = NodeOf(L, 1);
    if (!node)
        return luaL_error(L, "place: no agent %s", lua_tostring(L, 1));
    Quaternion rotation;
    rotation.SetAxisAngle({0, 1, 0}, float(lua_tonumber(L, 5)) * 0.017453292f);
    node->SetLocalTransform(
        Transform(rotation, {float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4))}));
    return 0;
}

// next_frame(): key writes reach their callbacks and screen outlines are
// built afresh, as on a new frame.
int NextFrame(lua_State*) {
    PropertySet::ProcessPendingCallbacks();
    FrameTimer::AdvanceFrameCounter();
    return 0;
}

class AgentSelectionScripts : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        WriteContent();

        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        lua_register(L, "place", &PlaceAgent);
        lua_register(L, "next_frame", &NextFrame);
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('porch', nil)"));
        RunFrames(2);
        ASSERT_TRUE(Agent::FindAgent(Symbol("bowl")));
        DressMeshes();
    }

    void TearDown() override {
        SetViewportAspectRatio(0);
        mHeld.Release();
        EngineFixture::TearDown();
    }

    void WriteContent() {
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePickingModuleSets(folder));
        const char* const renderable = AgentModules::GetFileName(AgentModules::eRenderable);
        ASSERT_TRUE(SceneTest::WritePropFile(folder, renderable));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "plain.prop"));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "glass.prop", [](PropertySet& set) {
            set.SetKeyValue<int32_t>(kBlendMode, D3DMesh::kBlendModeAlpha);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "iron.prop", [](PropertySet& set) {
            set.SetKeyValue<int32_t>(kBlendMode, 0);
        }));

        SceneLayout porch;
        porch.mName = "porch.scene";
        porch.mAgents = {
            {"eye", {Camera::kModuleSetName}, {}, {}, {}},
            {"crate", {Selectable::kModuleSetName}, {}, {}, {}},
            {"barrel", {Selectable::kModuleSetName}, {}, {}, {}},
            {"shelf", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) { p.SetKeyBool(kGameSelectable, false); }},
            {"plank", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(kExtentsMin, Vector3(-2, -1.5f, -0.5f));
                 p.SetKeyValue(kExtentsMax, Vector3(4, 1.5f, 2.5f));
             }},
            {"rope", {"plain.prop"}, {}, {}, {}},
            {"cart", {"plain.prop"}, {}, {}, {}},
            {"wheel", {"plain.prop"}, {}, {}, [](PropertySet& p) { AttachTo(p, "cart"); }},
            {"spoke", {"plain.prop"}, {}, {}, [](PropertySet& p) { AttachTo(p, "wheel"); }},
            {"lamp", {renderable}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(kLightingGroups,
                               LightingGroups{{Symbol("wick"), Symbol("indoor")}, {Symbol("shade"), Symbol("indoor")}});
             }},
            {"vase", {renderable}, {}, {}, {}},
            {"bowl", {renderable}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, porch));
    }

    // The vase's mesh blends through its glass, the lamp's iron does not;
    // the bowl has no mesh but draws with alpha.
    void DressMeshes() {
        mGlassVase.mMeshData.mMaterials.PushBack(
            K3MeshMaterial::Make(Handle<PropertySet>(Symbol("glass.prop")), Symbol("glass")));
        mIronLamp.mMeshData.mMaterials.PushBack(
            K3MeshMaterial::Make(Handle<PropertySet>(Symbol("iron.prop")), Symbol("iron")));
        MeshOf("vase")->SetD3DMesh(Handle<D3DMesh>(mHeld.Hold("glass_vase.d3dmesh", &mGlassVase)));
        MeshOf("lamp")->SetD3DMesh(Handle<D3DMesh>(mHeld.Hold("iron_lamp.d3dmesh", &mIronLamp)));
        MeshOf("bowl")->SetAlphaFlag(true);
    }

    static RenderObject_Mesh* MeshOf(const char* name) {
        RenderObject_Mesh* const mesh = Agent::FindAgent(Symbol(name))->GetNode()->GetObjData<RenderObject_Mesh>();
        EXPECT_NE(mesh, nullptr) << name;
        return mesh;
    }

    static LightingGroups GroupsOf(const char* name) {
        LightingGroups groups;
        Agent::FindAgent(Symbol(name))->GetAgentProperties()->GetKeyValue(kLightingGroups, groups);
        return groups;
    }

    D3DMesh mGlassVase;
    D3DMesh mIronLamp;
    ScriptTest::HeldObjects mHeld;
};

TEST_F(AgentSelectionScripts, PicksBoxesVisibilityAndLook) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("agent_selection.lua"));
}

// Screen positions are fractions of the viewport: letterboxed to 800 x 200
// (an aspect ratio of 4), the viewport starts 100 pixels down the window.
TEST_F(AgentSelectionScripts, ScreenPositionsAndTheCursorFollowTheViewport) {
    for (const float aspect : {0.0f, 4.0f}) {
        SCOPED_TRACE(aspect);
        SetViewportAspectRatio(aspect);
        ASSERT_TRUE(ScriptTest::RunLua("viewport_aspect = " + std::to_string(int(aspect))));
        EXPECT_TRUE(ScriptTest::RunLuaFile("agent_screen_pos.lua"));
    }
}

// Every part of the lamp is lit by the group named; an agent whose sets
// hold no lighting groups gets none.
TEST_F(AgentSelectionScripts, LightingForAllTexturesRenamesEveryGroup) {
    const struct {
        const char* call;
        const char* agent;
        LightingGroups groups;
    } cases[] = {
        {"AgentSetLightingForAllTextures('lamp', 'porch_light')", "lamp",
         {{Symbol("wick"), Symbol("porch_light")}, {Symbol("shade"), Symbol("porch_light")}}},
        {"AgentSetLightingForAllTextures(AgentFind('lamp'), 'moon')", "lamp",
         {{Symbol("wick"), Symbol("moon")}, {Symbol("shade"), Symbol("moon")}}},
        {"AgentSetLightingForAllTextures('crate', 'moon')", "crate", {}},
        {"AgentSetLightingForAllTextures('nobody', 'moon')", "crate", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(ScriptTest::RunLua(std::string("expect_no_report('ScriptError', function() ") + c.call + " end)"));
        EXPECT_EQ(GroupsOf(c.agent), c.groups);
    }
    EXPECT_FALSE(Agent::FindAgent(Symbol("crate"))->GetAgentProperties()->ExistKey(kLightingGroups, true));
}

} // namespace
