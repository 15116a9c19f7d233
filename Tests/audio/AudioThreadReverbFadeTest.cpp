// The faded reverb reaching the low-level system, tick by tick, against a
// numpy model run apart from the engine (reverb_fade_model.py).

#include "../support/CommandOutput.h"
#include "ReverbModelFields.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ReverbFadeTest {

using ReverbModel::Split;

float ToFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

int64_t gCounter = 0;
int64_t ReadCounter() { return gCounter; }

using ReverbModel::Fields;
using ReverbModel::kFieldNames;
using ReverbModel::kMembers;

void ExpectProperties(const FMOD_REVERB_PROPERTIES& got, const std::vector<float>& want) {
    const auto fields = Fields(got);
    ASSERT_EQ(want.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_NEAR(fields[i], want[i], 1e-4f * std::max(1.0f, std::fabs(want[i]))) << kFieldNames[i];
}

struct ModelCase {
    SoundReverbDefinition mTarget;
    std::vector<std::vector<float>> mTicks;  // the properties after each tick
    std::vector<float> mProgress;
};

std::map<std::string, ModelCase> ReadModel() {
    std::string text;
    EXPECT_TRUE(CommandOutput::Read("'" DEBIAN_PYTHON "' '" REVERB_FADE_MODEL "'", text));
    std::map<std::string, ModelCase> cases;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> row = Split(line);
        ModelCase& model = cases[row.at(0)];
        if (row.at(1) == "target") {
            EXPECT_EQ(row.size(), 3u + std::size(kMembers)) << line;
            model.mTarget.mbEnabled = row.at(2) == "1";
            for (size_t m = 0; m < std::size(kMembers) && 3 + m < row.size(); ++m)
                model.mTarget.*kMembers[m] = ToFloat(row[3 + m]);
            continue;
        }
        EXPECT_EQ(row.size(), 3u + std::size(kFieldNames)) << line;
        EXPECT_EQ(std::atoi(row.at(1).c_str()), int(model.mTicks.size()) + 1) << line;
        model.mProgress.push_back(ToFloat(row.at(2)));
        std::vector<float>& fields = model.mTicks.emplace_back();
        for (size_t i = 3; i < row.size(); ++i)
            fields.push_back(ToFloat(row[i]));
    }
    return cases;
}

// A context over a plain low-level system, on a counter that moves only when
// the test moves it.
class ReverbFade : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Win32::QueryPerformanceFrequency(&mFrequency));
        gCounter = 1000;
        PerformanceTimer::SetCounterSource(&ReadCounter);
        ASSERT_EQ(FMOD::System::create(&mSystem), FMOD_OK);
        ASSERT_EQ(mSystem->init(32, 0, nullptr), FMOD_OK);
        mContext = std::make_unique<AudioThreadContext>();
        mContext->mpLowLevelSystem = mSystem;
    }

    void TearDown() override {
        mContext.reset();
        if (mSystem)
            EXPECT_EQ(mSystem->release(), FMOD_OK);
        PerformanceTimer::SetCounterSource(nullptr);
    }

    void ChangeReverb(const SoundReverbDefinition& target) {
        ASSERT_TRUE(mContext->GetFrameQueue().Append(Symbol("ChangeReverb"), &target, sizeof target));
    }

    // One tick 0.05 s after the last.
    void Tick() {
        gCounter += mFrequency / 20;
        mContext->Tick();
    }

    FMOD_REVERB_PROPERTIES Reverb() const {
        FMOD_REVERB_PROPERTIES properties;
        EXPECT_EQ(mSystem->getReverbProperties(0, &properties), FMOD_OK);
        return properties;
    }

    int64_t mFrequency = 0;
    FMOD::System* mSystem = nullptr;
    std::unique_ptr<AudioThreadContext> mContext;
};

// Each tick of the fade sets reverb 0 to the blend at that tick's progress;
// the last one to the target's own conversion (a quiet room ends at its
// -27.99 dB wet level), a disabled target to the "Off" properties all along.
TEST_F(ReverbFade, EachTickSetsTheBlendOfTheModelAndTheLastTheTarget) {
    const std::map<std::string, ModelCase> cases = ReadModel();
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& [name, model] : cases) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        ASSERT_EQ(model.mTicks.size(), 10u) << "half a second of 0.05 s ticks";
        ChangeReverb(model.mTarget);
        AudioStandIn::ClearCallLog();
        for (size_t tick = 0; tick < model.mTicks.size(); ++tick) {
            SCOPED_TRACE("tick " + std::to_string(tick + 1));
            Tick();
            EXPECT_FLOAT_EQ(mContext->GetReverbTarget().GetProgress(), model.mProgress[tick]);
            ExpectProperties(Reverb(), model.mTicks[tick]);
            EXPECT_EQ(AudioStandIn::CallsOf("System::setReverbProperties").size(), tick + 1);
        }
        EXPECT_EQ(mContext->GetReverbTarget().GetCurrent(), model.mTarget) << "the fade ends on the target";
        const FMOD_REVERB_PROPERTIES end = Reverb();
        const FMOD_REVERB_PROPERTIES want = model.mTarget.mbEnabled
                                                ? model.mTarget.ToFmodReverb()
                                                : SoundReverbDefinition::FromPreset(0).ToFmodReverb();
        EXPECT_EQ(Fields(end), Fields(want));
        Tick();
        EXPECT_EQ(AudioStandIn::CallsOf("System::setReverbProperties").size(), model.mTicks.size())
            << "a finished fade sets nothing";
    }
}

// With the studio banks loaded the reverb is theirs: the fade leaves the
// low-level reverb alone. Without a low-level system the fade still runs.
TEST_F(ReverbFade, StudioBanksAndAMissingSystemLeaveTheLowLevelReverbAlone) {
    const FMOD_REVERB_PROPERTIES before = Reverb();
    SoundReverbDefinition room;
    room.mfRoomEffectLevel = -30.0f;
    mContext->mbStudioMode = true;
    ChangeReverb(room);
    AudioStandIn::ClearCallLog();
    for (int i = 0; i < 12; ++i)
        Tick();
    EXPECT_TRUE(AudioStandIn::CallsOf("System::setReverbProperties").empty());
    EXPECT_EQ(Fields(Reverb()), Fields(before));

    mContext->mbStudioMode = false;
    mContext->mpLowLevelSystem = nullptr;
    for (int i = 0; i < 12; ++i)
        Tick();
    EXPECT_FALSE(mContext->GetReverbTarget().IsFading());
    EXPECT_EQ(mContext->GetReverbTarget().GetCurrent(), room);
    EXPECT_TRUE(AudioStandIn::CallsOf("System::setReverbProperties").empty());
    mContext->mpLowLevelSystem = mSystem;
}

// A restart brings up a middleware with its own reverb; the faded one is set
// again before sound resumes.
TEST_F(ReverbFade, ARestartSetsTheFadedReverbAgain) {
    SoundReverbDefinition room;
    room.mfRoomEffectLevel = -30.0f;
    ChangeReverb(room);
    for (int i = 0; i < 12; ++i)
        Tick();
    mContext->ShutdownTemporarily();
    const FMOD_REVERB_PROPERTIES fresh;
    ASSERT_EQ(mSystem->setReverbProperties(0, &fresh), FMOD_OK);
    ASSERT_TRUE(mContext->RestartFromTemporaryShutdown());
    EXPECT_EQ(Fields(Reverb()), Fields(room.ToFmodReverb()));
}

} // namespace ReverbFadeTest
