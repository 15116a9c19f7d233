// The Agent functions that reach an agent's animation, from Lua
// (lua/agent_animation.lua): the controllers of its animation manager, the
// highest priority among them, its mover's switch, and a skeleton reset
// that makes the agent's mesh bind afresh.

#include "ChoresScriptFixture.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneScriptLibrary.h"
#include "GameEngine/scene/SceneServices.h"

#include <lua.hpp>

#include <new>
#include <string>
#include <vector>

namespace {

const Symbol kBlendModeKey(D3DMesh::kMaterialBlendModeKey);

class AgentAnimationScripts : public ChoresScriptFixture {
protected:
    void SetUp() override {
        ChoresScriptFixture::SetUp();

        // The walker is animated under three controllers, applied out of
        // priority order; "still" has a manager and nothing under it.
        Agent& walker = MakeAgent("walker");
        AnimationManager* const manager = AnimationManager::GetOrCreate(walker);
        const char* const globals[] = {"mid", "low", "high"};
        const int32_t priorities[] = {2, -1000, 40};
        for (size_t i = 0; i < std::size(priorities); ++i) {
            mControllers.push_back(PlaybackController::Create());
            mControllers.back()->SetPriority(priorities[i]);
            manager->ApplyAnimation(mControllers.back(), &mAnimation, AnimationManager::kPartsAll);
            ScriptManager::PushValue(L, mControllers.back().Get(), GetMetaClassDescription<PlaybackController>());
            lua_setglobal(L, globals[i]);
        }
        AnimationManager::GetOrCreate(MakeAgent("still"));
        MakeAgent("idle");

        // The statue wears "old.skl" and its mesh "statue.d3dmesh", whose
        // material does not blend by alpha until the test changes it.
        mOldRig.mBones = {{Symbol("root"), -1, Transform()}};
        mNewRig.mBones = {{Symbol("root"), -1, Transform()}, {Symbol("neck"), 0, Transform()}};
        mHeld.Hold("old.skl", &mOldRig);
        mHeld.Hold("rig.skl", &mNewRig);
        mStone.SetKeyValue<int32_t>(kBlendModeKey, 0);
        mStatueMesh.mMeshData.mMaterials.PushBack(
            K3MeshMaterial::Make(Handle<PropertySet>(mHeld.Hold("stone.prop", &mStone)), Symbol("stone")));
        Agent& statue = MakeAgent("statue");
        Skeleton::CreateInstance(&statue, *statue.GetNode(), Handle<Skeleton>(Symbol("old.skl")));
        // Render objects are made by their owners, never by description.
        mpStatueMesh = new RenderObject_Mesh();
        statue.GetNode()->AddObjData(mpStatueMesh, Symbol(), GetMetaClassDescription<RenderObject_Mesh>());
        mpStatueMesh->SetD3DMesh(Handle<D3DMesh>(mHeld.Hold("statue.d3dmesh", &mStatueMesh)));
    }

    void TearDown() override {
        mControllers.clear();
        ChoresScriptFixture::TearDown();
    }

    // An agent without property sets.
    Agent& MakeAgent(const char* name) {
        mAgents.push_back(Agent::Create(String(name), nullptr));
        return *mAgents.back();
    }

    static Agent* Named(const char* name) { return Agent::FindAgent(Symbol(name)).Get(); }

    std::vector<Ptr<PlaybackController>> mControllers;
    Animation mAnimation;
    Skeleton mOldRig;
    Skeleton mNewRig;
    PropertySet mStone;
    D3DMesh mStatueMesh;
    RenderObject_Mesh* mpStatueMesh = nullptr;
};

// The agent's manager plays the animation under the new controller: its
// length, the priority truncated, looping and mirrored as each function asks.
TEST_F(AgentAnimationScripts, PlayingAnAnimationOnAnAgent) {
    Animation wave;
    wave.mLength = 2.5f;
    wave.mName = Symbol("wave");
    mHeld.Hold("wave.anm", &wave);
    const uint32_t walkerControllers = AnimationManager::Find(Named("walker"))->GetControllerCount();
    ASSERT_TRUE(ScriptTest::RunLuaFile("animation_play.lua"));

    const struct {
        const char* agent;
        int32_t priority;
        bool bLooping;
        bool bMirrored;
    } cases[] = {
        {"idle", 7, true, true},
        {"still", 0, true, false},
        {"walker", 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        const AnimationManager* const manager = AnimationManager::Find(Named(c.agent));
        ASSERT_NE(manager, nullptr);
        PlaybackController* played = nullptr;
        for (uint32_t i = 0; i < manager->GetControllerCount(); ++i) {
            if (manager->GetController(i)->GetLength() == 2.5f)
                played = manager->GetController(i);
        }
        ASSERT_NE(played, nullptr);
        EXPECT_TRUE(played->IsPlaying());
        EXPECT_EQ(played->GetPriority(), c.priority);
        EXPECT_EQ((played->GetFlags() & PlaybackController::kFlagLooping) != 0, c.bLooping);
        EXPECT_EQ((played->GetFlags() & PlaybackController::kFlagMirrored) != 0, c.bMirrored);
    }
    EXPECT_EQ(AnimationManager::Find(Named("walker"))->GetControllerCount(), walkerControllers + 1);
    // Scripts clear a loaded animation's values; one that does not load answers false.
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(AnimationClear('wave.anm'), true) "
                                   "expect_eq(AnimationClear('missing.anm'), false)"));
    // The controllers go before the animation they play.
    for (Ptr<Agent>& agent : mAgents)
        Agent::DestroyAgent(agent);
    mAgents.clear();
    ScriptManager::Shutdown();
    PlaybackController::DestroyUnreferenced();
}

// Script priorities are clamped to 32 bits before they are stored.
TEST_F(AgentAnimationScripts, PrioritiesAreHeldToTheirRange) {
    Animation wave;
    wave.mLength = 2.5f;
    mHeld.Hold("wave.anm", &wave);
    EXPECT_TRUE(ScriptTest::RunLuaFile("animation_priority.lua"));
    ScriptManager::Shutdown();
    PlaybackController::DestroyUnreferenced();
}

TEST_F(AgentAnimationScripts, ControllersAndTheHighestPriority) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("agent_animation.lua"));
}

// Each row switches a mover from Lua; the agent then has a mover bound to
// it, switched as asked.
TEST_F(AgentAnimationScripts, EnablingAMoverMakesItWhenMissing) {
    const struct {
        const char* call;
        const char* agent;
        bool bEnabled;
    } cases[] = {
        {"AgentEnableMover('idle', false)", "idle", false},
        {"AgentEnableMover('idle', true)", "idle", true},
        {"AgentEnableMover(AgentFind('walker'), nil)", "walker", false},
        {"AgentEnableMover('walker', 1)", "walker", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(ScriptTest::RunLua(c.call));
        const Mover* const mover = Mover::Find(Named(c.agent));
        ASSERT_NE(mover, nullptr);
        EXPECT_EQ(mover->GetAgent(), Named(c.agent));
        EXPECT_EQ(mover->IsEnabled(), c.bEnabled);
    }
    EXPECT_TRUE(ScriptTest::RunLua(
        "expect_report('ScriptError', 'AgentEnableMover: no agent is named nobody', "
        "function() AgentEnableMover('nobody', true) end)"));
}

// A skeleton that loads resets the statue's bones named in it to its bind
// data (the translation bindings cleared, the scale its bone's length) and
// its mesh, set to nothing and back, derives its material state afresh; the
// bones stay the statue's own. A skeleton that does not load, or no agent,
// changes nothing.
TEST_F(AgentAnimationScripts, ResettingTheSkeletonMakesTheMeshBindAfresh) {
    mNewRig.mBones[0].mRestTransform.mTrans = {0, 2, 0};
    SkeletonInstance* const statue = SkeletonInstance::Find(Named("statue"));
    ASSERT_NE(statue, nullptr);
    ASSERT_TRUE(statue->GetNodeData(0).BindTranslationMode(false, {1, 1, 1}));
    EXPECT_FALSE(mpStatueMesh->HasAlphaBlendedTexture());
    // The mesh keeps what it derived until it binds again.
    mStone.SetKeyValue<int32_t>(kBlendModeKey, D3DMesh::kBlendModeAlpha);
    const struct {
        const char* call;
        bool bBound;
        float scale;
        bool bAlpha;
    } cases[] = {
        {"AgentResetSkeletonHomogenousInfo('statue', 'absent.skl')", true, 1.0f, false},
        {"AgentResetSkeletonHomogenousInfo('nobody', 'rig.skl')", true, 1.0f, false},
        {"AgentResetSkeletonHomogenousInfo('statue', 'rig.skl')", false, 2.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(ScriptTest::RunLua(std::string("expect_no_report('ScriptError', function() ") + c.call + " end)"));
        EXPECT_EQ(SkeletonInstance::Find(Named("statue")), statue);
        EXPECT_EQ(statue->GetBoneNames(), std::vector<Symbol>{Symbol("root")});
        const SklNodeData& root = statue->GetNodeData(0);
        EXPECT_EQ((root.mFlags & SklNodeData::kFlagTranslationBound) != 0, c.bBound);
        EXPECT_EQ(root.mScale, Vector3(c.scale, c.scale, c.scale));
        EXPECT_EQ(mpStatueMesh->GetMesh().GetObjectName(), Symbol("statue.d3dmesh"));
        EXPECT_EQ(mpStatueMesh->HasAlphaBlendedTexture(), c.bAlpha);
    }
}

// The scene layer lets a controller follow its scene's life: once the scene
// is destroyed the controller holds none, though another scene now stands at
// the same address.
TEST_F(AgentAnimationScripts, AControllerLetsGoOfADestroyedScene) {
    alignas(Scene) unsigned char storage[sizeof(Scene)];
    Scene* const first = ::new (storage) Scene;
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->SetScene(first);
    EXPECT_EQ(controller->GetScene(), first);
    first->~Scene();
    Scene* const second = ::new (storage) Scene;
    ASSERT_EQ(second, first);
    EXPECT_EQ(controller->GetScene(), nullptr);
    second->~Scene();
}

} // namespace
