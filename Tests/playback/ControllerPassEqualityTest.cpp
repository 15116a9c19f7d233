// The frame's pass steps controllers with nothing but a clock to move from
// copies in its busy list, and every other controller (and any a script has
// reached) from its own fields. The same random scenes are played both
// ways: every controller a script reached in one run, none in the other.
// Every field, bit for bit, and every callback, in order, must agree.

#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

using PC = PlaybackController;

uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLengths[] = {1.0f, 0.5f, 3.7f, 0.02f, 1e-5f, 0.0f, -1.0f, kNaN, 1e30f, 0.75f, 2.0f};
constexpr float kScales[] = {1.0f, 1.0f, 0.5f, 2.5f, 0.0f, -1.0f, kNaN, 100.0f, 1e-3f, 60.0f, -0.25f};
constexpr float kFrames[] = {1.0f / 60.0f, 1.0f / 60.0f, 1.0f / 30.0f, 0.1f, 0.5f, 2.0f, 0.0f, -0.1f, kNaN};

// One run of a random scene; everything observable goes into the trace.
class PassScene final : PlaybackCompletion, PlaybackStopCallback, PlaybackFadeCallback, PlaybackActiveCallback {
public:
    PassScene(uint32_t seed, bool bScriptReached) : mRandom(seed), mbScriptReached(bScriptReached) {}

    std::vector<uint32_t> Play() {
        for (int i = 0; i < 28; ++i)
            Make();
        for (int frame = 0; frame < 240; ++frame) {
            const int actions = Pick(4);
            for (int a = 0; a < actions; ++a)
                Act(Pick(int(mHeld.size())));
            if (Pick(25) == 0)
                Make();
            const float frameTime = kFrames[Pick(int(std::size(kFrames)))];
            const float rawFrameTime = Pick(6) == 0 ? kFrames[Pick(int(std::size(kFrames)))] : frameTime;
            mTrace.push_back(0xF0000000u | uint32_t(frame));
            PC::UpdateAll(frameTime, rawFrameTime);
            Snapshot();
        }
        mbQuiet = true;
        for (Ptr<PC>& held : mHeld) {
            if (held)
                held->SetParent(nullptr);
            held = nullptr;
        }
        PC::DestroyUnreferenced();
        return mTrace;
    }

private:
    int Pick(int count) { return int(mRandom() % uint32_t(count)); }
    float PickOf(const float* values, size_t count) { return values[Pick(int(count))]; }

    void Make() {
        Ptr<PC> c = PC::Create();
        mIndex[c.Get()] = uint32_t(mHeld.size());
        if (mbScriptReached)
            c->OnScriptLock();
        else
            c->AddFlags(PC::kFlagHasScriptObject);
        c->SetLength(PickOf(kLengths, std::size(kLengths)));
        c->SetTimeScale(Pick(3) ? 1.0f : PickOf(kScales, std::size(kScales)));
        c->SetLooping(Pick(3) != 0);
        c->SetEndPause(Pick(5) == 0);
        if (Pick(3) == 0)
            c->AddCompletion(this);
        if (Pick(3) == 0)
            c->AddStopCallback(this);
        if (Pick(4) == 0)
            c->AddFadeCallback(this);
        if (Pick(6) == 0)
            c->AddActiveCallback(this);
        if (!mHeld.empty() && Pick(8) == 0) {
            c->SetParent(mHeld[size_t(Pick(int(mHeld.size())))]);
            if (Pick(2))
                c->SyncToParent();
        }
        if (Pick(4) != 0)
            c->Play();
        mHeld.push_back(std::move(c));
    }

    // Something a game does to a controller between frames or from a
    // callback: a setter, a fade, a stop, or letting it go.
    void Act(int index) {
        PC* const c = mHeld[size_t(index)];
        if (!c)
            return;
        switch (Pick(16)) {
        case 0: c->SetLength(PickOf(kLengths, std::size(kLengths))); break;
        case 1: c->SetTimeScale(PickOf(kScales, std::size(kScales))); break;
        case 2: c->SetTime(float(Pick(400)) / 100.0f - 1.0f); break;
        case 3: c->Play(); break;
        case 4: c->Pause(); break;
        case 5: c->Stop(); break;
        case 6: c->SetLooping(Pick(2) != 0); break;
        case 7: c->FadeIn(float(Pick(4)) * 0.25f, Pick(2)); break;
        case 8: c->FadeOut(float(Pick(4)) * 0.25f, Pick(2)); break;
        case 9: c->FadeTo(0.5f, 1.0f, float(Pick(3)) * 0.5f, Pick(2) != 0, PC::kFadeEased); break;
        case 10: c->Kill(); break;
        case 11: mHeld[size_t(index)] = nullptr; break;
        case 12: c->SetActive(Pick(2) != 0); break;
        case 13: c->AddFlags(PC::kFlagHeld); break;
        case 14: c->SetTimeSyncDisabled(Pick(2) != 0); break;
        default: break;
        }
    }

    void Tell(uint32_t kind, PC* controller) {
        if (mbQuiet)
            return;
        const auto found = mIndex.find(controller);
        mTrace.push_back(kind << 24 | (found == mIndex.end() ? 0xFFFFFFu : found->second));
        if (controller)
            mTrace.push_back(Bits(controller->GetTime()));
        // Callbacks change other controllers while the pass walks.
        if (mDepth == 0 && !mHeld.empty() && Pick(2) == 0) {
            ++mDepth;
            Act(Pick(int(mHeld.size())));
            --mDepth;
        }
    }
    void OnPlaybackFinished(PC* c) override { Tell(1, c); }
    void OnPlaybackStopped(PC* c) override { Tell(2, c); }
    void OnPlaybackFadeFinished(PC* c) override { Tell(3, c); }
    void OnPlaybackActiveChanged(PC* c) override { Tell(4, c); }

    void Snapshot() {
        mTrace.push_back(PC::GetCount());
        for (const Ptr<PC>& c : mHeld) {
            if (!c) {
                mTrace.push_back(0);
                continue;
            }
            mTrace.insert(mTrace.end(),
                          {c->GetFlags(), Bits(c->GetTime()), Bits(c->GetSynchronisedTime()), Bits(c->GetLength()),
                           Bits(c->GetTimeScale()), uint32_t(c->GetLoops()), Bits(c->GetContribution()),
                           Bits(c->GetEffectiveContribution()), Bits(c->GetReportedContribution())});
        }
    }

    std::mt19937 mRandom;
    const bool mbScriptReached;
    bool mbQuiet = false;
    int mDepth = 0;
    std::vector<Ptr<PC>> mHeld;
    std::map<const PC*, uint32_t> mIndex;
    std::vector<uint32_t> mTrace;
};

TEST(ControllerPassEquality, CopiedClocksStepAsTheControllersOwnFields) {
    PC::DestroyUnreferenced();
    ASSERT_EQ(PC::GetCount(), 0u);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<uint32_t> own = PassScene(seed, true).Play();
        ASSERT_EQ(PC::GetCount(), 0u);
        const std::vector<uint32_t> copied = PassScene(seed, false).Play();
        ASSERT_EQ(PC::GetCount(), 0u);
        ASSERT_EQ(own.size(), copied.size());
        for (size_t i = 0; i < own.size(); ++i)
            ASSERT_EQ(own[i], copied[i]) << "trace word " << i;
    }
}

void WriteLoopsMember(PC& c, int32_t loops) {
    const MetaClassDescription* const description = GetMetaClassDescription<PC>();
    for (const MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember)
        if (std::strcmp(m->mpName, "mLoops") == 0)
            std::memcpy(reinterpret_cast<char*>(&c) + m->mOffset, &loops, sizeof loops);
}

// Long plain runs: many controllers that only loop, some past the end by
// more than a length in one step, at the last lap count there is.
TEST(ControllerPassEquality, LoopingClocksLapAsTheGeneralWrap) {
    const auto run = [](bool bScriptReached) {
        std::vector<Ptr<PC>> held;
        std::vector<uint32_t> trace;
        for (int i = 0; i < 200; ++i) {
            Ptr<PC> c = PC::Create();
            if (bScriptReached)
                c->OnScriptLock();
            else
                c->AddFlags(PC::kFlagHasScriptObject);
            c->SetLength(0.05f + float(i % 17) * 0.37f);
            c->SetTimeScale(i % 5 == 0 ? 40.0f : 1.0f + float(i % 3) * 0.5f);
            c->SetLooping(true);
            // The lap count written through the description, near where it stops.
            if (i % 7 == 0)
                WriteLoopsMember(*c, INT32_MAX - i % 3);
            c->Play();
            held.push_back(std::move(c));
        }
        held[3]->SetTime(0.01f);
        PC::UpdateAll(1.0f / 60.0f, 1.0f / 60.0f);
        for (int frame = 0; frame < 600; ++frame) {
            PC::UpdateAll(frame % 97 == 0 ? 0.3f : 1.0f / 60.0f, 1.0f / 60.0f);
            for (const Ptr<PC>& c : held)
                trace.insert(trace.end(), {Bits(c->GetTime()), Bits(c->GetSynchronisedTime()),
                                           uint32_t(c->GetLoops()), c->GetFlags()});
        }
        held.clear();
        PC::DestroyUnreferenced();
        return trace;
    };
    EXPECT_EQ(run(true), run(false));
}

}  // namespace

namespace {

struct NoFadeCallback final : PlaybackFadeCallback {
    void OnPlaybackFadeFinished(PC*) override {}
};

// A clock the pass steps plainly against one it cannot (its fade callback
// gives it the extras the plain steps leave alone), on the same inputs:
// near the end, lapping, and times SetTime puts back to 0.
TEST(ControllerPassEquality, PlainStepsLandWhereTheGeneralStepDoes) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float length, scale, start, frame;
        bool bLooping;
    } cases[] = {
        {1.0f, 1.0f, 0.0f, 1.0f / 60.0f, true},
        {0.3f, 1.0f, 0.1f, 0.25f, true},
        {1.0f, 1.0f, 0.9f, 1.0f - 0x1p-24f, true},
        {1.0f, 1.5f, 0.0f, 0.1f, false},
        {kInf, 2e30f, 0.0f, 1.0f, false},            // past the limit inside an endless timeline
        {1e30f, 1.0f, 0.5e30f, 0.5e30f, true},       // on the end, which is the limit
        {1e38f, 1.0f, 9e37f, 6e37f, true},           // a lap that leaves the time past the limit
        {2e38f, 1.0f, 1.5e38f, 1e38f, true},         // a lap past twice a length too large for a float
        {kInf, 1.0f, 9.99e29f, 1e26f, false},        // small steps up to the limit and past it
        {1e30f, 1.0f, 9.99e29f, 1e26f, true},        // the same up to an end on the limit
        {0.5f, 1.0f, 0.45f, 0.02f, false},           // past the end of a clock that does not loop
        {0.5f, -1.0f, 0.1f, 0.02f, true},            // backwards below 0
    };
    NoFadeCallback callback;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.length);
        Ptr<PC> plain = PC::Create();
        Ptr<PC> general = PC::Create();
        general->AddFadeCallback(&callback);
        for (PC* c : {plain.Get(), general.Get()}) {
            c->AddFlags(PC::kFlagHasScriptObject);
            c->SetLength(row.length);
            c->SetTimeScale(row.scale);
            c->SetLooping(row.bLooping);
            c->SetTime(row.start);
            c->Play();
        }
        PC::UpdateAll(row.frame, row.frame);   // the skip after Play
        for (int frame = 0; frame < 90; ++frame) {
            PC::UpdateAll(row.frame, row.frame);
            ASSERT_EQ(Bits(plain->GetTime()), Bits(general->GetTime())) << "frame " << frame;
            ASSERT_EQ(Bits(plain->GetSynchronisedTime()), Bits(general->GetSynchronisedTime())) << frame;
            ASSERT_EQ(plain->GetLoops(), general->GetLoops()) << frame;
            ASSERT_EQ(plain->GetFlags(), general->GetFlags()) << frame;
        }
        general->RemoveFadeCallback(&callback);
    }
    PC::DestroyUnreferenced();
}

}  // namespace
