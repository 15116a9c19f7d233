// The overlay manager with its instances: the command rules on the main
// thread, the fade machine and the draw factors of the overlay frame, each
// case a script of steps and the calls the instances receive, worked out by
// hand. Frames are built here on the test's thread as the render thread
// builds them; the threaded cases show and shut down while another thread
// builds.

#include "../../fuzz/OverlayFuzzInputs.h"
#include "../../script/ScriptTestSupport.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/OverlayInstanceService.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "../../support/JoinedText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

// The real instances, with every call that changes one written to a log as
// "<call> <overlay> <values>".
class RecordingInstances final : public OverlayInstanceService {
public:
    explicit RecordingInstances(OverlayInstanceService& real) : mReal(real) {}

    OverlayInstance* Create(const HandleBase& overlay) override {
        OverlayInstance* const instance = mReal.Create(overlay);
        mNames[instance] = NameOf(overlay.GetObjectName());
        Log("create", instance);
        return instance;
    }
    OverlayInstance* Recreate(const OverlayInstance& old) override {
        OverlayInstance* const instance = mReal.Recreate(old);
        mNames[instance] = mNames[&old];
        Log("recreate", instance);
        return instance;
    }
    void Destroy(OverlayInstance* instance) override {
        Log("destroy", instance);
        mReal.Destroy(instance);
    }
    void Prepare(OverlayInstance& instance) override {
        Log("prepare", &instance);
        mReal.Prepare(instance);
    }
    void Unload(OverlayInstance& instance) override {
        Log("unload", &instance);
        mReal.Unload(instance);
    }
    void Bump(OverlayInstance& instance, float seconds) override {
        Log("bump", &instance, TestText::Joined(" ", Number(seconds)));
        mReal.Bump(instance, seconds);
    }
    void SetVisible(OverlayInstance& instance, bool bVisible) override {
        Log("visible", &instance, bVisible ? " 1" : " 0");
        mReal.SetVisible(instance, bVisible);
    }
    bool IsVisible(const OverlayInstance& instance) const override { return mReal.IsVisible(instance); }
    bool IsActive(const OverlayInstance& instance) const override { return mReal.IsActive(instance); }
    void Reset(OverlayInstance& instance) override {
        Log("reset", &instance);
        mReal.Reset(instance);
    }
    bool UsesScreenFade(const OverlayInstance& instance) const override { return mReal.UsesScreenFade(instance); }
    float GetFadeTime(const OverlayInstance& instance) const override { return mReal.GetFadeTime(instance); }
    void Draw(OverlayInstance& instance, RenderPass& pass, K3RenderTargetUsage& usage,
              const OverlayFrameParams& params) override {
        Log("draw", &instance,
            TestText::Joined(" ", Number(params.mElementFactor), " ", Number(params.mBackgroundFactor)));
        mReal.Draw(instance, pass, usage, params);
    }

    void Add(const std::string& line) { mLog.push_back(line); }
    Strings Take() {
        Strings taken;
        taken.swap(mLog);
        return taken;
    }
    void SetName(Symbol name, const std::string& text) { mOverlayNames[name] = text; }
    bool mbLogging = true;

private:
    std::string NameOf(Symbol name) const {
        const auto found = mOverlayNames.find(name);
        return found == mOverlayNames.end() ? "?" : found->second;
    }
    void Log(const char* call, const OverlayInstance* instance, const std::string& values = std::string()) {
        if (mbLogging)
            mLog.push_back(std::string(call) + " " + mNames[instance] + values);
    }

    OverlayInstanceService& mReal;
    std::map<const OverlayInstance*, std::string> mNames;
    std::map<Symbol, std::string> mOverlayNames;
    Strings mLog;
};

class OverlayManagerTest : public ScriptTest::ScriptFixture {
protected:
    // First: the overlay's handle members are described as start-up does,
    // with the chore and dialog handle types installed.
    OverlayFuzz::HandleTypes mHandleTypes;
    void SetUp() override {
        ScriptFixture::SetUp();
        InstallOverlayInstances();
        mpRecorder = std::make_unique<RecordingInstances>(*Service<OverlayInstanceService>::Get());
        mpScoped = std::make_unique<ScopedService<OverlayInstanceService>>(*mpRecorder);
        // P: no background, shown at least 1 s. F: background, fades in 2 s.
        // G: background, fade time 0 (each fade phase takes one frame).
        mPlain.mParams.mMinDisplayTime = 1.0f;
        mFaded.mParams.mFadeTime = 2.0f;
        mFadedAtOnce.mParams.mFadeTime = 0.0f;
        mOverlays["P"] = mHeld.Hold("plain.overlay", &mPlain);
        mOverlays["F"] = mHeld.Hold("faded.overlay", &mFaded);
        mOverlays["G"] = mHeld.Hold("faded_at_once.overlay", &mFadedAtOnce);
        mOverlays["M"] = Handle<K3OverlayData>(Symbol("missing.overlay"));
        const HandleBase background = mHeld.Hold("background.d3dtx", &mBackground);
        mFaded.mParams.mhBackgroundTexture = background;
        mFadedAtOnce.mParams.mhBackgroundTexture = background;
        for (const auto& [name, handle] : mOverlays)
            mpRecorder->SetName(handle.GetObjectName(), name);
        OverlayManager::Create();
    }
    void TearDown() override {
        OverlayManager::Destroy();
        mpScoped.reset();
        RemoveOverlayInstances();
        mFaded.mParams.mhBackgroundTexture.Clear();
        mFadedAtOnce.mParams.mhBackgroundTexture.Clear();
        mOverlays.clear();
        mHeld.Release();
        ScriptFixture::TearDown();
    }

    // Builds one overlay frame as the render thread does; logs
    // "frame <result> <passes of the overlay view>".
    void Build(float frameTime, float sinceLastFrame) {
        LinearHeap heap(65536);
        RenderFrame frame(heap, 2, nullptr);
        K3RenderTargetUsage usage(heap, 0, 0);
        const int32_t result = OverlayManager::BuildOverlayFrame(frame, usage, frameTime, sinceLastFrame);
        uint32_t passes = 0;
        if (RenderView* const view = frame.mViews.GetHead()) {
            EXPECT_STREQ("Progress Overlay", view->mpName);
            passes = view->mPasses.GetCount();
        }
        mpRecorder->Add("frame " + std::to_string(result) + " " + std::to_string(passes));
    }

    // Runs "<step> [overlay] [number] [number]" lines and answers the log.
    Strings Run(const Strings& steps) {
        for (const std::string& line : steps) {
            std::istringstream words(line);
            std::string step;
            std::string name;
            float a = 0.0f;
            float b = 0.0f;
            words >> step;
            if (step == "build") {
                words >> a >> b;
                Build(a, b);
                continue;
            }
            if (step == "end" || step == "end0") {
                OverlayManager::EndMainFrame(step == "end");
                continue;
            }
            if (step == "fade") {
                const OverlayManager* const manager = OverlayManager::Get();
                const Symbol owner = manager->GetFadeOwner();
                std::string ownerName = "-";
                for (const auto& [overlayName, handle] : mOverlays) {
                    if (!owner.IsEmpty() && handle.GetObjectName() == owner)
                        ownerName = overlayName;
                }
                mpRecorder->Add("fade " + std::to_string(manager->GetFadeState()) + " " +
                                Number(manager->GetFadeLevel()) + " " + ownerName);
                continue;
            }
            if (step == "entries") {
                mpRecorder->Add("entries " + std::to_string(OverlayManager::Get()->GetEntryCount()));
                continue;
            }
            words >> name >> a;
            const HandleBase& overlay = mOverlays.at(name);
            if (step == "show")
                QueueOverlayCommand(overlay, OverlayManager::kShow);
            else if (step == "hide")
                QueueOverlayCommand(overlay, OverlayManager::kHide);
            else if (step == "bump")
                QueueOverlayBump(overlay, a);
            else if (step == "hitch")
                QueueOverlayBumpOnHitch(overlay, a);
            else if (step == "delay")
                QueueOverlayDelayedHide(overlay);
            else if (step == "reload")
                QueueOverlayReload(overlay);
            else if (step == "showing")
                mpRecorder->Add("showing " + name + (IsOverlayShowing(overlay) ? " 1" : " 0"));
            else if (step == "countdown")
                mpRecorder->Add("countdown " + name + " " +
                                std::to_string(OverlayManager::Get()->GetHideCountdown(overlay.GetObjectName())));
            else
                ADD_FAILURE() << "unknown step " << line;
        }
        return mpRecorder->Take();
    }

    K3Texture mBackground;
    K3OverlayData mPlain;
    K3OverlayData mFaded;
    K3OverlayData mFadedAtOnce;
    ScriptTest::HeldObjects mHeld;
    std::map<std::string, HandleBase> mOverlays;
    std::unique_ptr<RecordingInstances> mpRecorder;
    std::unique_ptr<ScopedService<OverlayInstanceService>> mpScoped;
};

struct OverlayCase {
    const char* mpName;
    Strings mSteps;
    Strings mExpected;
};

const OverlayCase kCommandCases[] = {
    {"a hide, a delayed hide or an overlay that does not load make no entry",
     {"hide P", "delay P", "showing P", "countdown P", "show M", "bump M 1", "showing M", "entries"},
     {"showing P 0", "countdown P -1", "showing M 0", "entries 0"}},
    {"two shows before a frame activate once and both run in order",
     {"show P", "show P", "showing P", "build 0.5 0"},
     {"create P", "prepare P", "showing P 1", "visible P 1", "visible P 1", "draw P 1 0", "frame 1 1"}},
    // The bump raises the idle instance to its 1 s minimum; after 1 s of
    // frames it is inactive and handed back. A bump before the hand-back is
    // taken sends it straight back without an unload.
    {"a bumped overlay goes back once inactive, straight back when a bump came meanwhile",
     {"bump P 0.5", "build 0.25 0", "build 0.5 0", "build 0.25 0", "showing P", "bump P 0.25", "end",
      "build 0.5 0", "build 0.5 0", "showing P", "end", "showing P"},
     {"create P", "prepare P", "bump P 0.5", "draw P 1 0", "frame 1 1", "draw P 1 0", "frame 1 1",
      "draw P 1 0", "frame 1 1", "showing P 1", "bump P 0.25", "draw P 1 0", "frame 1 1", "draw P 1 0",
      "frame 1 1", "showing P 1", "unload P", "showing P 0"}},
    // Only frames that drew scenes count; a show resets the countdown.
    {"the delayed hide fires after four drawn frames",
     {"show P", "build 1 0", "delay P", "countdown P", "end", "end0", "end", "end", "countdown P", "show P",
      "countdown P", "delay P", "end", "end", "end", "countdown P", "end", "countdown P", "build 1 0", "end",
      "showing P"},
     {"create P", "prepare P", "visible P 1", "draw P 1 0", "frame 1 1", "countdown P 4", "countdown P 1",
      "countdown P 0", "countdown P 1", "countdown P 0", "visible P 1", "visible P 0", "draw P 1 0", "frame 1 1",
      "unload P", "showing P 0"}},
    // More than 0.5 s since the last received frame bumps by the hitch time;
    // a hitch bump time keeps the entry showing.
    {"a hitch bumps overlays that have a hitch bump time",
     {"hitch P 0.25", "build 0.5 0.6", "build 0.5 0.5", "build 0.5 0", "end", "showing P"},
     {"create P", "prepare P", "bump P 0.25", "draw P 1 0", "frame 1 1", "draw P 1 0", "frame 1 1", "draw P 1 0",
      "frame 1 1", "showing P 1"}},
    {"a reload makes the instance again, carrying its visibility",
     {"show P", "build 1 0", "reload P", "build 1 0", "end", "showing P", "build 1 0"},
     {"create P", "prepare P", "visible P 1", "draw P 1 0", "frame 1 1", "draw P 1 0", "frame 1 1", "unload P",
      "recreate P", "destroy P", "prepare P", "showing P 1", "draw P 1 0", "frame 1 1"}},
};

// F fades at 0.5 per second; frames of 1 s step the level by 0.5. The
// black rectangle's pass comes before "Overlay Pass" while the screen is
// darkened or brightened and while the owner fades out.
const OverlayCase kFadeCases[] = {
    {"a full cycle: darken, fade in, show, fade out, brighten",
     {"show F", "build 1 0", "fade", "build 1 0", "build 1 0", "fade", "build 1 0", "build 1 0", "fade",
      "build 1 0", "hide F", "build 1 0", "fade", "build 1 0", "build 1 0", "fade", "build 1 0", "build 1 0",
      "fade", "end", "showing F"},
     {"create F", "prepare F", "visible F 1", "draw F 0 0", "frame 2 1", "fade 1 1 F",
      "draw F 0 0", "frame 2 2", "draw F 0 0", "frame 2 2", "fade 2 0 F",
      "draw F 0.5 0.5", "frame 2 1", "draw F 1 1", "frame 2 1", "fade 0 1 F",
      "draw F 1 1", "frame 2 1",
      // The hide bumps by the fade time so the overlay can fade out.
      "bump F 2", "visible F 0", "draw F 1 1", "frame 2 1", "fade 3 1 F",
      "draw F 0.5 0.5", "frame 2 2", "frame 1 2", "fade 4 0 F",
      "frame 1 2", "frame 1 1", "fade 0 1 -", "unload F", "showing F 0"}},
    {"a second show of the owner only makes it visible",
     {"show F", "build 1 0", "show F", "build 1 0", "fade"},
     {"create F", "prepare F", "visible F 1", "draw F 0 0", "frame 2 1", "visible F 1", "draw F 0 0", "frame 2 2",
      "fade 1 0.5 F"}},
    // G takes the fade in state 2: level 0, state 2; F is drawn from then on
    // with factors 1 and 0. G's fade time of 0 ends the phase in one frame.
    {"a show of another background overlay takes the fade",
     {"show F", "build 1 0", "build 1 0", "build 1 0", "show G", "build 1 0", "fade", "build 1 0", "fade"},
     {"create F", "prepare F", "visible F 1", "draw F 0 0", "frame 2 1", "draw F 0 0", "frame 2 2", "draw F 0 0",
      "frame 2 2", "create G", "prepare G", "draw F 0.5 0.5", "visible G 1", "draw G 0 0", "frame 2 1",
      "fade 2 0 G", "draw F 1 0", "draw G 1 1", "frame 2 1", "fade 0 1 G"}},
    // The owner kept showing by a hitch bump time is reset by its own draw
    // in the frame that ends the brightening.
    {"the owner still showing at the end of the fade is reset",
     {"hitch F 10", "show F", "build 1 0", "build 1 0", "build 1 0", "build 1 0", "build 1 0", "hide F",
      "build 1 0", "build 1 0", "build 1 0", "build 1 0", "build 1 0", "fade"},
     {"create F", "prepare F", "visible F 1", "draw F 0 0", "frame 2 1", "draw F 0 0", "frame 2 2", "draw F 0 0",
      "frame 2 2", "draw F 0.5 0.5", "frame 2 1", "draw F 1 1", "frame 2 1", "bump F 2", "visible F 0",
      "draw F 1 1", "frame 2 1", "draw F 0.5 0.5", "frame 2 2", "draw F 0 0", "frame 2 2", "draw F 0 0",
      "frame 2 2", "reset F", "draw F 0 0", "frame 2 1", "fade 0 1 -"}},
};

TEST_F(OverlayManagerTest, CommandRules) {
    for (const OverlayCase& row : kCommandCases) {
        EXPECT_EQ(row.mExpected, Run(row.mSteps)) << row.mpName;
        OverlayManager::Destroy();
        OverlayManager::Create();
        mpRecorder->Take();
    }
}

TEST_F(OverlayManagerTest, FadeMachine) {
    for (const OverlayCase& row : kFadeCases) {
        EXPECT_EQ(row.mExpected, Run(row.mSteps)) << row.mpName;
        OverlayManager::Destroy();
        OverlayManager::Create();
        mpRecorder->Take();
    }
}

TEST_F(OverlayManagerTest, NothingWithoutAManager) {
    OverlayManager::Destroy();
    EXPECT_EQ((Strings{"frame 1 0"}), Run({"show P", "bump P 1", "hitch P 1", "delay P", "end", "build 1 0"}));
    EXPECT_FALSE(IsOverlayShowing(mOverlays["P"]));
    OverlayManager::Create();
    EXPECT_EQ(0u, OverlayManager::Get()->GetEntryCount());
}

} // namespace
