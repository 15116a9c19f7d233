#pragma once

// A host and targets for the look-at: agents whose nodes sit where a case
// puts them, the look-at's instance data on a playing controller, the
// preference that picks the enhanced solve, and a start target that keeps
// the values it is handed.

#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/services/EnginePreferences.h"

#include "../../chores/ChoresAgentFixture.h"

#include <cmath>
#include <memory>
#include <vector>

namespace LookAtTest {

constexpr float kPi = 3.14159265358979f;

inline float Radians(float degrees) { return degrees * kPi / 180.0f; }

// A point at the angles, seen from the origin looking down +Z.
inline Vector3 Toward(float lr, float ud, float distance = 5.0f) {
    return {std::sin(Radians(lr)) * std::cos(Radians(ud)) * distance, std::sin(Radians(ud)) * distance,
            std::cos(Radians(lr)) * std::cos(Radians(ud)) * distance};
}

class RecordingTarget final : public AnimationInstancingTarget {
public:
    explicit RecordingTarget(Agent* agent) : mpAgent(agent) {}
    bool TakeValue(AnimationValueInterfaceBase& value, PlaybackController&) override {
        mValues.push_back(&value);
        return true;
    }
    bool TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>&, PlaybackController&) override { return false; }
    String MapAgentName(const String& name) const override { return name; }
    std::unique_ptr<AnimationValueInterfaceBase> NewSkeletonPoseCompound() override { return nullptr; }
    bool AddToSkeletonPoseCompound(AnimationValueInterfaceBase&, AnimationValueInterfaceBase&, float) override {
        return false;
    }
    Agent* GetInstancingAgent() const override { return mpAgent; }

    Agent* mpAgent;
    std::vector<AnimationValueInterfaceBase*> mValues;
};

class LookAtFixture : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        CreatePreferences();
        SetPreferencesLoaded(true);
        FrameTimer::UpdateWithElapsed(0.1f);
        // Frame scratch for the skeleton poses.
        mbOwnTempHeap = Thread::GetMainContext()->tempHeap.capacity == 0;
        if (mbOwnTempHeap)
            ThreadTempHeap::Create(1u << 16);
    }

    void TearDown() override {
        mLookAt.reset();
        mControllers.clear();
        SetPreferencesLoaded(false);
        ReleasePreferences();
        if (mbOwnTempHeap)
            ThreadTempHeap::Destroy();
        ChoresAgentFixture::TearDown();
    }

    static void SetEnhanced(bool bEnhanced) {
        GetPreferences()->SetKeyBool(Symbol("Animated Lookats Active"), bEnhanced);
    }

    Agent& MakePlacedAgent(const char* name, const Transform& world) {
        Agent& agent = MakeAgent(name);
        agent.SetPropertySets(Agent::CreateAgentProperties(String(name)), Handle<PropertySet>());
        agent.GetNode()->SetWorldTransform(world);
        return agent;
    }

    // The instance data of a fresh playing controller, for the host.
    Procedural_LookAt_InstanceData& MakeInstance(Agent* host) {
        mControllers.push_back(MakeController(1));
        auto* const inst =
            mControllers.back()->GetObjData().GetOrCreateObjData<Procedural_LookAt_InstanceData>();
        EXPECT_NE(inst, nullptr);
        inst->mpHostAgent = host;
        inst->mpController = mControllers.back().Get();
        return *inst;
    }

    // A host at the origin facing a target four units ahead, the look-at
    // aimed at it and a per-bone rotation value of that look-at; the
    // host's instance data.
    Procedural_LookAt_InstanceData& FaceTarget(Procedural_LookAt_Value& value) {
        Agent& host = MakePlacedAgent("host", Transform());
        MakePlacedAgent("target", Transform(Quaternion::Identity, {0, 0, 4}));
        Procedural_LookAt_InstanceData& inst = MakeInstance(&host);
        LookAt().SetTargetAgent("target");
        value.mpLookAt = &LookAt();
        value.SetKind(AnimationValueInterfaceBase::eKindSkeletonBone);
        return inst;
    }

    Procedural_LookAt& LookAt() {
        if (!mLookAt)
            mLookAt.reset(new Procedural_LookAt);
        return *mLookAt;
    }

    std::unique_ptr<Procedural_LookAt> mLookAt;
    bool mbOwnTempHeap = false;
    std::vector<Ptr<PlaybackController>> mControllers;
};

} // namespace LookAtTest
