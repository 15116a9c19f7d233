// The listener pass on its own, over a stand-in of the scene layer that
// places the listener: a message that did not fit goes out on the next
// pass, and a glide runs out when no scene is left to follow.

#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Implementation = SoundSystem::Implementation;

// The scene layer's answers: one scene whose listener stands at mPosition.
class Stage final : public SoundSceneService {
public:
    PropertySet* GetSceneAgentProperties(const Scene*) override { return nullptr; }
    HandleBase GetSceneSnapshotSuite(const Scene*) override { return HandleBase(); }
    PropertySet* GetAgentPropertySet(const WeakPtr<Agent>&) override { return nullptr; }
    bool GetAgentWorldPosition(const WeakPtr<Agent>&, Vector3& position) override {
        position = mPosition;
        return true;
    }
    bool GetAgentWorldRotation(const WeakPtr<Agent>&, Quaternion& rotation) override {
        rotation = Quaternion();
        return true;
    }
    bool GetListenerLerpDistance(const Scene*, float& distance) override {
        distance = mLerpDistance;
        return true;
    }
    Vector3 mPosition;
    float mLerpDistance = 5.0f;
};

int64_t gTicks = 0;
int64_t SteppedTicks() { return gTicks; }
void Step(double seconds) { gTicks += int64_t(std::llround(seconds / GetSecondsPerCounterTick())); }

class SoundListenerUpdate : public testing::Test {
protected:
    void SetUp() override {
        PerformanceTimer::SetCounterSource(&SteppedTicks);
        // Its lap timer starts on the stepped counter.
        mSide = std::make_unique<Implementation>();
    }
    void TearDown() override { PerformanceTimer::SetCounterSource(nullptr); }

    // The "UpdateListener" messages of one pass, by their x.
    std::vector<float> Pass(const Scene* scene) {
        Step(0.016);
        mSide->UpdateListener(scene, mQueue);
        std::vector<AudioMessage> messages;
        EXPECT_TRUE(mQueue.Publish());
        mQueue.TakeAll(messages);
        std::vector<float> xs;
        for (const AudioMessage& message : messages) {
            AudioThreadMessages::ListenerPayload payload;
            if (message.mType == SoundKeys::kUpdateListener && message.ReadPayload(payload))
                xs.push_back(payload.mPosition.x);
        }
        return xs;
    }

    // Never read: the stage answers for any scene.
    const int mSceneStandIn = 0;
    const Scene* const mpScene = reinterpret_cast<const Scene*>(&mSceneStandIn);
    Stage mStage;
    const ScopedService<SoundSceneService> mInstalled{mStage};
    std::unique_ptr<Implementation> mSide;
    // Room for one listener message and little more.
    AudioCommandQueue mQueue{100};
};

TEST_F(SoundListenerUpdate, AMessageThatDidNotFitGoesOutNextPass) {
    mStage.mLerpDistance = 0.0f;
    mStage.mPosition = {3.0f, 0.0f, 0.0f};
    // Filled so that the listener's 60 bytes do not fit.
    const unsigned char filler[40] = {};
    ASSERT_TRUE(mQueue.Append(SoundKeys::kHeartbeat, filler, sizeof filler));
    EXPECT_EQ(Pass(mpScene), std::vector<float>{}) << "did not fit";
    EXPECT_EQ(Pass(mpScene), std::vector<float>{3.0f}) << "nothing moved, but it is owed";
    EXPECT_EQ(Pass(mpScene), std::vector<float>{});
}

TEST_F(SoundListenerUpdate, AGlideRunsOutWithoutAScene) {
    mStage.mPosition = {10.0f, 0.0f, 0.0f};
    // A second since the timer started counts 0.05 s.
    Step(1.0);
    const std::vector<float> first = Pass(mpScene);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NEAR(first[0], 2.0f, 1e-5f);
    // The scene is gone: the glide still ends where it was going.
    int passes = 0;
    float x = 2.0f;
    while (mSide->GetListenerTimeLeft() > 0.0f && passes < 30) {
        const std::vector<float> xs = Pass(nullptr);
        ASSERT_EQ(xs.size(), 1u);
        EXPECT_GT(xs[0], x);
        x = xs[0];
        ++passes;
    }
    EXPECT_EQ(passes, 13);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(Pass(nullptr), std::vector<float>{});
}

} // namespace
