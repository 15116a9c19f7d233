#pragma once

// Agents made in a scene fixture with the chores' services installed, torn
// down with the test; controllers of a priority, playing; skeletons held by
// the handle registry under a cache name (which deletes them through their
// type).

#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/properties/PropertySet.h"

#include "../scene/SceneTestSupport.h"
#include "../support/HeldObject.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

class ChoresAgentFixture : public SceneTest::SceneFixture {
protected:
    void SetUp() override {
        SceneTest::SceneFixture::SetUp();
        InstallChoresServices();
    }

    void TearDown() override {
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
        RemoveChoresServices();
        PlaybackController::DestroyUnreferenced();
        SceneTest::SceneFixture::TearDown();
    }

    Agent& MakeAgent(const char* name) {
        mAgents.push_back(Agent::Create(String(name), nullptr));
        return *mAgents.back();
    }

    static Ptr<PlaybackController> MakeController(int32_t priority) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetPriority(priority);
        controller->Play();
        return controller;
    }

    // A new default object of the type, loaded under the cache name.
    template <class T>
    static Handle<T> Hold(const char* name) {
        return HoldLoadedObject<T>(name);
    }

    static Handle<Skeleton> HoldSkeleton(const char* name, const std::vector<Skeleton::Bone>& bones) {
        Handle<Skeleton> handle = Hold<Skeleton>(name);
        handle.Get()->mBones = bones;
        return handle;
    }

    // An agent whose properties (held in `props`) inherit the module set, or
    // not; the module's attach operation then runs on it.
    Agent& MakeModuleAgent(const char* name, const Handle<PropertySet>& module, bool bModule,
                           Handle<PropertySet>& props, AgentModules::AttachOperation attach) {
        Agent& agent = MakeAgent(name);
        props = Agent::CreateAgentProperties(String(name));
        if (bModule)
            props.Get()->AddParent(module);
        agent.SetPropertySets(props, Handle<PropertySet>());
        attach(mAgents.back(), module);
        return agent;
    }

    // A chore of the named agents, each without an animation unless given
    // for the first, held like the skeletons.
    static Handle<Chore> HoldChore(const char* name, std::initializer_list<const char*> agents, float length = 1.0f,
                                   std::shared_ptr<Animation> firstAnimation = nullptr) {
        Handle<Chore> handle = Hold<Chore>(name);
        Chore* const chore = handle.Get();
        chore->mLength = length;
        for (const char* agent : agents)
            chore->AddAgent(String(agent));
        if (chore->GetNumAgents() > 0)
            chore->GetAgent(0)->mpAnimation = std::move(firstAnimation);
        return handle;
    }

    // The scene layer's answer to a controller's scene, for tests that read
    // the scene a controller was given: every scene runs at 1.
    struct SceneLifeClock final : PlaybackSceneClock {
        float GetSceneTimeScale(const Scene*) const override { return 1.0f; }
        WeakPointerID* GetSceneLife(const Scene* scene) const override { return const_cast<Scene*>(scene); }
    };

    std::vector<Ptr<Agent>> mAgents;
    SceneLifeClock mSceneLife;
};

// Poses are computed in the thread's scratch heap: one is made for the test
// when the thread has none. Extra nodes and chore instances make their
// mixers through the value types' mixer operation, which start-up installs.
class ChoresPoseFixture : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallAnimationMixerOperations();
        InstallAnimationMixerCreation<SkeletonPose>();
        mbOwnHeap = !ThreadTempHeap::HasBlock();
        if (mbOwnHeap)
            ThreadTempHeap::Create(1 << 16);
    }
    void TearDown() override {
        ChoresAgentFixture::TearDown();
        if (mbOwnHeap)
            ThreadTempHeap::Destroy();
    }

    // Plays the chore through CreateInstance on a new playing controller.
    ChoreInst* Play(const Handle<Chore>& chore, const Map<String, String>* remap = nullptr,
                    bool bBindMissing = false) {
        mpChoreController = PlaybackController::Create();
        Chore::InstanceParams params;
        params.mpController = mpChoreController.Get();
        params.mpAgentRemap = remap;
        params.mbBindMissingAgents = bBindMissing;
        EXPECT_TRUE(Chore::CreateInstance(chore, params));
        mpChoreController->Play();
        return params.mpChoreInst;
    }

    Ptr<PlaybackController> mpChoreController;

private:
    bool mbOwnHeap = false;
};
