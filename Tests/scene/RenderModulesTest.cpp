// The light-probe, after-effect and viewport modules in a whole engine: an
// agent gets each object only through its module set, the object starts with
// the agent's values (the module's defaults where the agent has none) and
// follows its keys, joins its list and leaves it with the agent; and
// RenderSetAgentSelectableAE reaches the after effect as a game calls it.

#include "ModuleSceneFixture.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/LightProbe.h"
#include "GameEngine/scene/AfterEffect.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/RenderObject_Viewport.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

// after_effect_selectable(name): the named agent's switch, nil without an
// after effect.
int AfterEffectSelectable(lua_State* L) {
    const AfterEffect* const effect = AfterEffect::FindForAgent(Agent::FindAgent(Symbol(lua_tostring(L, 1))).Get());
    if (effect)
        lua_pushboolean(L, effect->IsSelectable());
    else
        lua_pushnil(L);
    return 1;
}

// A member list, in order: "name:type:flags", the type's name normalised.
std::vector<std::string> MembersOf(const MetaClassDescription* description) {
    std::vector<std::string> members;
    for (const MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember) {
        String type;
        NormaliseTypeName(m->mpMemberDesc->mpTypeInfoName, type);
        members.push_back(std::string(m->mpName) + ":" + type.c_str() + ":" + std::to_string(m->mFlags));
    }
    return members;
}

class RenderModules : public ModuleSceneFixture {
protected:
    void SetUp() override {
        ModuleSceneFixture::SetUp();
        const std::string folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, LightProbe::kModuleSetName, &LightProbe::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, AfterEffect::kModuleSetName, &AfterEffect::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, RenderObject_Viewport::kModuleSetName,
                                             &RenderObject_Viewport::BuildModuleProperties));
        // A class between the agent and the module: the module is found at
        // any depth.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "probe_kind.prop", [](PropertySet& set) {
            set.AddParent(Parent(LightProbe::kModuleSetName));
        }));
    }

    // The agent's own scene loses it.
    static void Delete(const char* agent) { ModuleSceneFixture::Delete(*AgentNamed(agent)->GetScene(), agent); }
};

// The lighthouse: "bench" has no module; "beacon" a probe at the module's
// defaults; "lamp" a probe with values of its own; "glow" and "haze" after
// effects, "haze" selectable in its own set; "corner" a viewport.
std::vector<SceneTest::AgentLayout> LighthouseAgents() {
    return {
        {"bench", {}, {}, {}, {}},
        {"beacon", {"probe_kind.prop"}, {}, {}, {}},
        {"lamp", {"probe_kind.prop"}, {}, {}, [](PropertySet& set) {
             set.SetKeyValue(Symbol("LightProbe - Extents Min"), Vector3(-4.0f, 0.0f, -2.0f));
             set.SetKeyValue(Symbol("LightProbe - Extents Max"), Vector3(4.0f, 6.0f, 2.0f));
             set.SetKeyValue(Symbol("LightProbe - Enable Probes"), true);
         }},
        {"glow", {AfterEffect::kModuleSetName}, {}, {}, {}},
        {"haze", {AfterEffect::kModuleSetName}, {}, {}, [](PropertySet& set) {
             set.SetKeyValue(Symbol("Selectable"), true);
         }},
        {"corner", {RenderObject_Viewport::kModuleSetName}, {}, {}, {}},
    };
}

TEST_F(RenderModules, AProbeIsZeroUntilItFollowsItsAgentThenTakesTheAgentsValuesOrTheDefaults) {
    const LightProbe unattached;
    EXPECT_EQ(unattached.GetExtentsMin(), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(unattached.GetExtentsMax(), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(unattached.AreProbesEnabled());
    EXPECT_FALSE(unattached.HasExtentsReflection());

    Open("lighthouse", LighthouseAgents());
    SceneLightProbeSet* const probes = AgentNamed("beacon")->GetScene()->FindLightProbeSet();
    ASSERT_NE(probes, nullptr);
    EXPECT_EQ(probes->GetLightProbes().GetCount(), 2u);

    const struct {
        const char* mpAgent;
        Vector3 mMin;
        Vector3 mMax;
        bool mbEnabled;
    } cases[] = {
        {"beacon", Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f), false},
        {"lamp", Vector3(-4.0f, 0.0f, -2.0f), Vector3(4.0f, 6.0f, 2.0f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        const LightProbe* const probe = AgentNamed(c.mpAgent)->GetNode()->GetObjData<LightProbe>();
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->GetLightProbeSet(), probes);
        EXPECT_EQ(probe->GetExtentsMin(), c.mMin);
        EXPECT_EQ(probe->GetExtentsMax(), c.mMax);
        EXPECT_EQ(probe->AreProbesEnabled(), c.mbEnabled);
        EXPECT_FALSE(probe->HasExtentsReflection());
    }
    EXPECT_EQ(AgentNamed("bench")->GetNode()->GetObjDataCount(), 0u);
    EXPECT_EQ(MembersOf(GetMetaClassDescription<LightProbe>()), std::vector<std::string>{});
}

TEST_F(RenderModules, ObjectsFollowTheirKeysUntilTheirAgentGoes) {
    Open("lighthouse", LighthouseAgents());
    const LightProbe* const probe = AgentNamed("beacon")->GetNode()->GetObjData<LightProbe>();
    const AfterEffect* const effect = AfterEffect::FindForAgent(AgentNamed("glow"));
    const RenderObject_Viewport* const viewport = RenderObject_Viewport::FindForAgent(*AgentNamed("corner"));
    ASSERT_TRUE(probe && effect && viewport);

    const struct {
        const char* mpName;
        std::function<void()> mSet;
        std::function<bool()> mHolds;
    } cases[] = {
        {"extents min", [] { SetKey("beacon", "LightProbe - Extents Min", Vector3(-2.0f, -3.0f, -4.0f)); },
         [&] { return probe->GetExtentsMin() == Vector3(-2.0f, -3.0f, -4.0f); }},
        {"extents max", [] { SetKey("beacon", "LightProbe - Extents Max", Vector3(2.0f, 3.0f, 4.0f)); },
         [&] { return probe->GetExtentsMax() == Vector3(2.0f, 3.0f, 4.0f); }},
        {"probes enabled", [] { SetKey("beacon", "LightProbe - Enable Probes", true); },
         [&] { return probe->AreProbesEnabled(); }},
        {"extents reflection", [] { SetKey("beacon", "LightProbe - Extents Reflection", true); },
         [&] { return probe->HasExtentsReflection(); }},
        {"selectable", [] { SetKey("glow", "Selectable", true); }, [&] { return effect->IsSelectable(); }},
        {"viewport origin", [] { SetKey("corner", "Viewport Origin", Vector2(0.75f, 0.05f)); },
         [&] { return viewport->GetViewportOrigin() == Vector2(0.75f, 0.05f); }},
        {"viewport size", [] { SetKey("corner", "Viewport Size", Vector2(0.25f, 0.3f)); },
         [&] { return viewport->GetViewportSize() == Vector2(0.25f, 0.3f); }},
        {"viewport camera", [] { SetKey("corner", "Viewport Camera", Symbol("keeper_cam")); },
         [&] { return viewport->GetViewportCamera() == Symbol("keeper_cam"); }},
        {"viewport relative", [] { SetKey("corner", "Viewport Relative", false); },
         [&] { return !viewport->IsViewportRelative(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        EXPECT_FALSE(c.mHolds()) << "holds before the key is set";
        c.mSet();
        EXPECT_TRUE(c.mHolds());
    }

    // Each object leaves its list with its agent and stops listening: the
    // agents' sets outlive them here, and setting their keys again reaches
    // nobody.
    const Handle<PropertySet> beaconSet = AgentNamed("beacon")->GetAgentProperties()->GetHandle();
    const Handle<PropertySet> glowSet = AgentNamed("glow")->GetAgentProperties()->GetHandle();
    SceneLightProbeSet* const probes = probe->GetLightProbeSet();
    const uint32_t effects = AfterEffect::GetList().GetCount();
    Delete("beacon");
    Delete("glow");
    EXPECT_EQ(probes->GetLightProbes().GetCount(), 1u);
    EXPECT_EQ(AfterEffect::GetList().GetCount(), effects - 1);
    for (const Handle<PropertySet>& set : {beaconSet, glowSet}) {
        if (!set.IsLoaded())
            continue;
        for (const char* key : {"LightProbe - Extents Min", "Selectable"})
            EXPECT_FALSE(set.Get()->HasKeyCallback(Symbol(key), nullptr)) << key;
    }
}

TEST_F(RenderModules, AfterEffectsAreListedWithTheirSwitch) {
    const uint32_t before = AfterEffect::GetList().GetCount();
    Open("lighthouse", LighthouseAgents());
    EXPECT_EQ(AfterEffect::GetList().GetCount(), before + 2);
    EXPECT_EQ(AfterEffect::GetList().GetTail(), AfterEffect::FindForAgent(AgentNamed("haze"))) << "appended";
    const struct {
        const char* mpAgent;
        bool mbEffect;
        bool mbSelectable;
    } cases[] = {{"bench", false, false}, {"beacon", false, false}, {"glow", true, false}, {"haze", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        const AfterEffect* const effect = AfterEffect::FindForAgent(AgentNamed(c.mpAgent));
        ASSERT_EQ(effect != nullptr, c.mbEffect);
        if (!effect)
            continue;
        EXPECT_EQ(effect->IsSelectable(), c.mbSelectable);
        EXPECT_EQ(effect->GetAgent().Get(), AgentNamed(c.mpAgent));
    }
    MetaClassDescription* const description = GetMetaClassDescription<AfterEffect>();
    EXPECT_EQ(description->GetTypeSymbol(), Symbol("AfterEffect"));
    EXPECT_EQ(MembersOf(description), std::vector<std::string>{"mSelectable:bool:0"});

    // One made through its description joins the list, off, until deleted.
    void* const made = description->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(AfterEffect::GetList().GetTail(), made);
    EXPECT_FALSE(static_cast<AfterEffect*>(made)->IsSelectable());
    EXPECT_EQ(static_cast<AfterEffect*>(made)->GetAgent(), nullptr);
    description->Delete(made);
    EXPECT_EQ(AfterEffect::GetList().GetCount(), before + 2);
}

// As a game calls it: the agent by name, by script object or by Symbol; an
// agent without an after effect, or none, changes nothing and reports
// nothing.
TEST_F(RenderModules, RenderSetAgentSelectableAESetsTheSwitch) {
    Open("lighthouse", LighthouseAgents());
    lua_State* const L = ScriptManager::GetLuaState();
    ScriptTest::InstallTestFunctions(L);
    ScriptTest::RegisterSymbolMaker(L, "Symbol");
    lua_register(L, "after_effect_selectable", &AfterEffectSelectable);
    EXPECT_TRUE(ScriptTest::RunLuaFile("after_effect.lua"));
}

// The viewport takes the module's defaults; a second creation for the same
// agent adds none, and an agent without the module gets none. The type
// describes four members and makes no object of its own.
TEST_F(RenderModules, AnAgentHasOneViewportAtMost) {
    const uint32_t before = RenderObject_Viewport::GetAll().GetCount();
    Open("lighthouse", LighthouseAgents());
    ASSERT_EQ(RenderObject_Viewport::GetAll().GetCount(), before + 1);
    const Ptr<Agent> corner = Agent::FindAgent(Symbol("corner"));
    const RenderObject_Viewport* const viewport = RenderObject_Viewport::FindForAgent(*corner);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->GetViewportOrigin(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(viewport->GetViewportSize(), Vector2(0.2f, 0.2f));
    EXPECT_EQ(viewport->GetViewportCamera(), Symbol("cam_default"));
    EXPECT_TRUE(viewport->IsViewportRelative());

    const Handle<PropertySet>& module = AgentModules::GetHandle(AgentModules::eViewport);
    AttachViewportModule(corner, module);
    AttachViewportModule(Agent::FindAgent(Symbol("bench")), module);
    EXPECT_EQ(RenderObject_Viewport::GetAll().GetCount(), before + 1);
    EXPECT_EQ(corner->GetNode()->GetObjDataCount(), 1u);
    EXPECT_EQ(RenderObject_Viewport::FindForAgent(*AgentNamed("bench")), nullptr);

    MetaClassDescription* const description = GetMetaClassDescription<RenderObject_Viewport>();
    EXPECT_EQ(description->GetTypeSymbol(), Symbol("RenderObject_Viewport"));
    EXPECT_EQ(MembersOf(description),
              (std::vector<std::string>{"mViewportOrigin:Vector2:0", "mViewportSize:Vector2:0",
                                        "mbViewportRelative:bool:0", "mCameraName:Symbol:0"}));
    EXPECT_EQ(description->New(), nullptr);
    EXPECT_EQ(RenderObject_Viewport::GetAll().GetCount(), before + 1);
}

} // namespace
