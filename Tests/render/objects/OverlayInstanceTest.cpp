// The times of an overlay instance: the minimum display time applies only
// to an instance that is neither bumped nor visible, bumps never shorten
// what is left, and drawing counts the time left down and plays on while
// the instance is on screen; the remaining time never goes below 0. Each
// row is a sequence of calls on a new instance of an overlay shown at least
// 1 s (or the row's minimum), with the state after it, worked out by hand.

#include "../../fuzz/OverlayFuzzInputs.h"
#include "../../script/ScriptTestSupport.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/OverlayInstanceService.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

class OverlayInstanceTimes : public ScriptTest::ScriptFixture {
protected:
    // First: the overlay's handle members are described as start-up does,
    // with the chore and dialog handle types installed.
    OverlayFuzz::HandleTypes mHandleTypes;
    void SetUp() override {
        ScriptFixture::SetUp();
        mData.mParams.mMinDisplayTime = 1.0f;
        mhOverlay = mHeld.Hold("times.overlay", &mData);
    }
    void TearDown() override {
        mhOverlay.Clear();
        mHeld.Release();
        ScriptFixture::TearDown();
    }

    K3OverlayData mData;
    Handle<K3OverlayData> mhOverlay;
    ScriptTest::HeldObjects mHeld;
};

struct InstanceCase {
    const char* mpCalls;   // "bump s", "show", "hide", "draw dt", "nan" (a frame of NaN), "hidenow", "clone"
    float mRemaining;
    float mElapsed;
    bool mbShowing;
    bool mbActive;
    float mMinDisplayTime = 1.0f;
};

const InstanceCase kInstanceCases[] = {
    {"bump 0.25", 1.0f, 0.0f, false, true},
    {"bump 3", 3.0f, 0.0f, false, true},
    {"bump 0.25 bump 0.5", 1.0f, 0.0f, false, true},
    {"show", 1.0f, 0.0f, true, true},
    {"show draw 0.5 hide bump 0.25", 0.5f, 0.5f, false, true},
    {"bump 0.5 draw 0.75 draw 0.5", 0.0f, 0.75f, false, false},
    {"bump 0.5 draw 2 draw 0.5", 0.0f, 0.0f, false, false},
    {"show draw 2 draw 0.5", 0.0f, 2.5f, true, true},
    {"show draw 2 bump 0.25", 0.25f, 2.0f, true, true},
    {"show hidenow", 0.0f, 0.0f, false, false},
    {"show draw 0.25 clone", 0.75f, 0.25f, true, true},
    // Hidden after 0.5 s, an overlay shown at least 2 s stays 1.5 s more.
    {"show draw 0.5 hide", 1.5f, 0.5f, false, true, 2.0f},
    {"show draw 0.5 hide draw 1 draw 1", 0.0f, 1.5f, false, false, 2.0f},
    // Showing an active overlay does not raise it; a bump of 3 s at 1 s left does.
    {"show draw 1 show", 1.0f, 1.0f, true, true, 2.0f},
    {"show draw 1 bump 3", 3.0f, 1.0f, true, true, 2.0f},
    {"bump 3 hidenow", 0.0f, 0.0f, false, false, 2.0f},
    {"bump 2 nan", 0.0f, 0.0f, false, false, 2.0f},
    // A frame of no number ends the remaining time but leaves the clock going.
    {"show nan draw 1", 0.0f, 1.0f, true, true, 2.0f},
};

TEST_F(OverlayInstanceTimes, BumpsShowsAndDraws) {
    LinearHeap heap(4096);
    RenderFrame frame(heap, 2, nullptr);
    K3RenderTargetUsage usage(heap, 0, 0);
    RenderView* const view = frame.CreateView(frame.CreateOverlayScene(), RenderViewDesc());
    RenderPass& pass = *view->CreateAndAddPass(RenderPassDesc(), usage);
    for (const InstanceCase& row : kInstanceCases) {
        mData.mParams.mMinDisplayTime = row.mMinDisplayTime;
        std::unique_ptr<OverlayInstance> instance(OverlayInstance::Create(mhOverlay));
        ASSERT_NE(nullptr, instance);
        std::istringstream calls(row.mpCalls);
        std::string call;
        while (calls >> call) {
            float seconds = 0.0f;
            if (call == "bump" && calls >> seconds) {
                instance->Bump(seconds);
            } else if (call == "draw" && calls >> seconds) {
                OverlayFrameParams params;
                params.mFrameTime = seconds;
                instance->UpdateAndDraw(pass, params);
            } else if (call == "show" || call == "hide") {
                instance->SetShowing(call == "show");
            } else if (call == "nan") {
                OverlayFrameParams params;
                params.mFrameTime = std::numeric_limits<float>::quiet_NaN();
                instance->UpdateAndDraw(pass, params);
            } else if (call == "hidenow") {
                instance->HideNow();
            } else if (call == "clone") {
                instance.reset(instance->Clone());
            } else {
                ADD_FAILURE() << "unknown call " << call;
            }
        }
        EXPECT_EQ(row.mRemaining, instance->GetRemainingTime()) << row.mpCalls;
        EXPECT_EQ(row.mElapsed, instance->GetElapsedTime()) << row.mpCalls;
        EXPECT_EQ(row.mbShowing, instance->IsShowing()) << row.mpCalls;
        EXPECT_EQ(row.mbActive, instance->IsActive()) << row.mpCalls;
        EXPECT_FALSE(instance->HasBackground()) << row.mpCalls;
    }
    mData.mParams.mMinDisplayTime = 1.0f;
    // A background that loads takes the fade; one that does not gives none.
    K3Texture background;
    const HandleBase hBackground = mHeld.Hold("background.d3dtx", &background);
    mData.mParams.mFadeTime = 2.0f;
    for (const bool bLoads : {true, false}) {
        mData.mParams.mhBackgroundTexture = bLoads ? hBackground : HandleBase(Handle<K3Texture>(Symbol("gone.d3dtx")));
        std::unique_ptr<OverlayInstance> faded(OverlayInstance::Create(mhOverlay));
        EXPECT_EQ(bLoads, faded->HasBackground());
        EXPECT_EQ(2.0f, faded->GetFadeTime());
    }
    mData.mParams.mhBackgroundTexture.Clear();
}

} // namespace
