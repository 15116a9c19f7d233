// The application loop and its message pump, pausing from the game window
// (its frames, and the sound it pauses and mutes), and the engine commands.

#include "EngineTestSupport.h"
#include "../audio/SoundTone.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/EngineCommands.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/window/Message.h"
#include "Platform/window/Window.h"
#include "Platform/audio/StandIn.h"

#include <lua.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using EngineTest::EngineFixture;

// Records the messages offered to it; consumes those of one id.
class RecordingFilter : public Application::MessageFilter {
public:
    RecordingFilter(std::vector<std::string>& log, const char* name, ui::MessageId consumed)
        : mLog(log), mName(name), mConsumed(consumed) {}
    bool PreTranslateMessage(const ui::Message& message) override {
        mLog.push_back(mName + ":" + std::to_string(uint32_t(message.mId)));
        // A filter that pumps from inside the pump changes nothing.
        Application::PumpMessages();
        return message.mId == mConsumed;
    }

private:
    std::vector<std::string>& mLog;
    std::string mName;
    ui::MessageId mConsumed;
};

TEST(ApplicationPump, DropsRepeatedKeysOffersFiltersNewestFirstAndStopsAtQuit) {
    ui::MessageQueue::Clear();
    std::vector<std::string> log;
    RecordingFilter older(log, "older", ui::MessageId::KeyUp);
    RecordingFilter newer(log, "newer", ui::MessageId::KeyDown);
    Application::AddMessageFilter(&older);
    Application::AddMessageFilter(&newer);

    ui::MessageQueue::Post({nullptr, ui::MessageId::KeyDown, 65, 0});
    ui::MessageQueue::Post({nullptr, ui::MessageId::KeyDown, 65, ui::kKeyRepeatBit});
    ui::MessageQueue::Post({nullptr, ui::MessageId::SystemKeyDown, 66, ui::kKeyRepeatBit});
    ui::MessageQueue::Post({nullptr, ui::MessageId::KeyUp, 65, 0});
    ui::MessageQueue::PostQuit(7);
    ui::MessageQueue::Post({nullptr, ui::MessageId::KeyUp, 66, 0});
    Application::ClearQuit();
    Application::PumpMessages();

    const std::string keyDown = std::to_string(uint32_t(ui::MessageId::KeyDown));
    const std::string keyUp = std::to_string(uint32_t(ui::MessageId::KeyUp));
    const std::string quit = std::to_string(uint32_t(ui::MessageId::Quit));
    const std::vector<std::string> expected = {
        "newer:" + keyDown,                     // consumed by the newer filter
        "newer:" + keyUp, "older:" + keyUp,     // passed on, consumed by the older
        "newer:" + quit, "older:" + quit,       // nobody consumes the quit
    };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(Application::IsQuitRequested());
    EXPECT_EQ(Application::GetExitCode(), 7);
    // The message after the quit waits for the next pump.
    EXPECT_EQ(ui::MessageQueue::GetCount(), 1u);

    Application::RemoveMessageFilter(&newer);
    Application::RemoveMessageFilter(&older);
    Application::ClearQuit();
    ui::MessageQueue::Clear();
}

// The engine started as a player starts it: its window shown and active.
class WindowedEngine : public EngineFixture {
protected:
    // Null when the engine, the application or the window did not start.
    GameWindow* StartWithActiveWindow() {
        if (!StartEngine() || !Application::Initialize())
            return nullptr;
        GameWindow* const window = GameWindow::Get();
        if (!window)
            return nullptr;
        window->Show(1);
        window->GetHandle()->InjectActivation(true);
        Application::PumpMessages();
        return window;
    }
};

class ApplicationLoop : public WindowedEngine {};

// Counts passes; ends the loop after its limit.
struct PassCounter : Application::IdleHandler {
    void OnIdle() override {
        EngineFixture::AdvanceClock(16);
        if (++mPasses == mLimit)
            ui::MessageQueue::PostQuit(0);
    }
    int mPasses = 0;
    int mLimit = 0;
};

TEST_F(ApplicationLoop, APausedGameRunsNoFramesUntilTheWindowIsActiveAgain) {
    GameWindow* const window = StartWithActiveWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(GameEngine::IsPaused());
    // The user switches to another application: the window pauses the game.
    window->GetHandle()->InjectActivation(false);
    Application::PumpMessages();
    ASSERT_TRUE(GameEngine::IsPaused());

    // The user comes back at the end of the first pass. An inactive game
    // waits for a message between passes: one is waiting for the first.
    struct Reactivator : PassCounter {
        void OnIdle() override {
            PassCounter::OnIdle();
            if (mPasses == 1)
                mpWindow->GetHandle()->InjectActivation(true);
        }
        GameWindow* mpWindow = nullptr;
    } passes;
    passes.mLimit = 4;
    ui::MessageQueue::Post({nullptr, ui::MessageId::User, 0, 0});
    passes.mpWindow = window;
    Application::AddIdleHandler(&passes);
    const uint32_t framesBefore = GameEngine::GetFrameNumber();
    StartRecording();
    Application::Run();
    StopRecording();
    Application::RemoveIdleHandler(&passes);

    EXPECT_FALSE(GameEngine::IsPaused());
    // Passes 1 and 2 were paused (the activation is pumped at the end of the
    // second); frames ran in passes 3 to 5, the last ending at the quit.
    EXPECT_EQ(GameEngine::GetFrameNumber() - framesBefore, 3u);
    // Resuming skips the drawing of four frames: three are gone.
    EXPECT_EQ(GameEngine::GetRenderSkipCount(), 1);
}

class WindowPauseSound : public WindowedEngine {
protected:
    // What the capture heard from stereo frame `from` on: the first and the
    // last frame that is not silent, and the longest silent run between.
    struct Heard {
        size_t mFirst = 0;
        size_t mLast = 0;
        size_t mLongestSilence = 0;
        bool mbAny = false;
    };
    static Heard Listen(const std::vector<int16_t>& samples, size_t from) {
        Heard heard;
        size_t silence = 0;
        for (size_t frame = from; frame < samples.size() / 2; ++frame) {
            if (samples[2 * frame] == 0 && samples[2 * frame + 1] == 0) {
                ++silence;
                continue;
            }
            if (heard.mbAny)
                heard.mLongestSilence = std::max(heard.mLongestSilence, silence);
            else
                heard.mFirst = frame;
            heard.mbAny = true;
            heard.mLast = frame;
            silence = 0;
        }
        return heard;
    }
    // The calls named, in the order the middleware saw them.
    static std::vector<std::string> CallsAmong(const std::vector<std::string>& names) {
        std::vector<std::string> seen;
        for (const std::string& call : AudioStandIn::CallLog())
            if (std::find(names.begin(), names.end(), call) != names.end())
                seen.push_back(call);
        return seen;
    }
    // Waits (bounded) until the middleware has seen `calls` in that order.
    static std::vector<std::string> AwaitCalls(const std::vector<std::string>& calls) {
        std::vector<std::string> seen;
        for (int wait = 0; wait < 5000; ++wait) {
            seen = CallsAmong(calls);
            if (std::search(seen.begin(), seen.end(), calls.begin(), calls.end()) != seen.end())
                break;
            Thread::Sleep(1);
        }
        return seen;
    }
    // Waits (bounded) until the audio thread has taken the last frame batch
    // and passed its loop three more times, so what it owed is mixed.
    static void SettleMix(AudioThreadContext& context) {
        for (int wait = 0; wait < 5000 && !context.GetFrameQueue().IsFree(); ++wait)
            Thread::Sleep(1);
        const size_t updates = AudioStandIn::CallsOf("Studio::System::update").size();
        for (int wait = 0; wait < 5000 && AudioStandIn::CallsOf("Studio::System::update").size() < updates + 3;
             ++wait)
            Thread::Sleep(1);
    }
    static bool HoldsInOrder(const std::vector<std::string>& seen, const std::vector<std::string>& calls) {
        return std::search(seen.begin(), seen.end(), calls.begin(), calls.end()) != seen.end();
    }
};

// The user switches away: the audio side pauses the master bus, suspends
// its mixer and mutes the master bus, so nothing is mixed and the tone's
// timeline holds; back, it goes on from where it was held, whole. Muted
// alone, the mix goes on in silence and the tone's time runs on under it.
TEST_F(WindowPauseSound, DeactivationHoldsTheMixAndMuteSilencesIt) {
    const std::vector<uint8_t> tone = SoundTest::Tone(1.0f);
    WriteFile("tone.wav", std::string(tone.begin(), tone.end()));
    GameWindow* const window = StartWithActiveWindow();
    ASSERT_NE(window, nullptr);
    SoundSystem* const sound = SoundSystem::Get();
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->HasAudioThread());
    AudioThreadContext& context = sound->GetAudioThreadContext();
    FMOD::System* const middleware = context.mpLowLevelSystem;
    ASSERT_NE(middleware, nullptr);
    AudioStandIn::StartCapture(middleware);

    const auto switchAway = [window](bool bAway) {
        window->GetHandle()->InjectActivation(!bAway);
        Application::PumpMessages();
    };
    struct Case {
        const char* mName;
        std::function<void(bool)> mSwitch;  // true: away or muted
        bool mbMixesMeanwhile;
        std::vector<std::string> mAway;
        std::vector<std::string> mBack;
    };
    const Case cases[] = {
        {"the window deactivated", switchAway, false,
         {"ChannelGroup::setPaused 1", "System::mixerSuspend", "ChannelGroup::setMute 1"},
         {"ChannelGroup::setPaused 0", "System::mixerResume", "ChannelGroup::setMute 0"}},
        {"muted alone", [sound](bool bMuted) { sound->SendMuteSystem(bMuted); }, true,
         {"ChannelGroup::setMute 1"}, {"ChannelGroup::setMute 0"}},
    };
    constexpr int kFramesBefore = 20;   // 16 ms each: 0.32 s of the tone
    constexpr int kFramesAway = 20;
    constexpr size_t kFramesPerGameFrame = 768;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const size_t start = AudioStandIn::CapturedSamples(middleware).size() / 2;
        ScriptManager::ExecuteText(String("SoundPlay(\"tone.wav\")"));
        RunFrames(kFramesBefore);
        SettleMix(context);
        const size_t held = AudioStandIn::CapturedSamples(middleware).size() / 2;

        AudioStandIn::ClearCallLog();
        c.mSwitch(true);
        EXPECT_EQ(GameEngine::IsPaused(), !c.mbMixesMeanwhile);
        const std::vector<std::string> seenAway = AwaitCalls(c.mAway);
        EXPECT_TRUE(HoldsInOrder(seenAway, c.mAway)) << testing::PrintToString(AudioStandIn::CallLog());
        // A paused game's application runs no frames; the audio thread's
        // waits time out meanwhile.
        if (c.mbMixesMeanwhile)
            RunFrames(kFramesAway);
        else
            Thread::Sleep(3 * AudioThreadContext::kWakeWaitMilliseconds);
        SettleMix(context);
        const std::vector<int16_t> away = AudioStandIn::CapturedSamples(middleware);
        if (c.mbMixesMeanwhile) {
            ASSERT_EQ(away.size() / 2, held + kFramesAway * kFramesPerGameFrame);
            EXPECT_TRUE(std::all_of(away.begin() + std::ptrdiff_t(2 * held), away.end(),
                                    [](int16_t value) { return value == 0; }))
                << "silent while muted";
        } else {
            EXPECT_EQ(away.size() / 2, held) << "nothing mixed while away";
        }

        AudioStandIn::ClearCallLog();
        c.mSwitch(false);
        EXPECT_TRUE(HoldsInOrder(AwaitCalls(c.mBack), c.mBack)) << testing::PrintToString(AudioStandIn::CallLog());
        RunFrames(100);
        SettleMix(context);
        const Heard heard = Listen(AudioStandIn::CapturedSamples(middleware), start);
        ASSERT_TRUE(heard.mbAny);
        // The tone's second lasts a second of the mix either way: held while
        // paused, run on while muted (a frame of the game either side).
        EXPECT_NEAR(double(heard.mLast + 1 - heard.mFirst), 48000.0, double(kFramesPerGameFrame));
        if (c.mbMixesMeanwhile)
            EXPECT_NEAR(double(heard.mLongestSilence), double(kFramesAway * kFramesPerGameFrame),
                        double(kFramesPerGameFrame));
        else
            EXPECT_LT(heard.mLongestSilence, 64u) << "no gap where it was held";
    }
}

class EngineCommandsTest : public EngineFixture {};

TEST_F(EngineCommandsTest, UnknownOrEmptyCommandTextsFailAndArgumentsReachLuaAsValues) {
    ASSERT_TRUE(StartEngine());
    lua_State* const L = ScriptManager::GetLuaState();
    ASSERT_NE(L, nullptr);
    // The script function the command calls, as a game would define it.
    ScriptManager::ExecuteText(String("function LanguageSetDatabase(name) chosenDatabase = name end"));

    struct Row {
        const char* text;
        bool bResult;
        const char* chosen;   // the name LanguageSetDatabase received, or null
    };
    const Row rows[] = {
        {"", false, nullptr},
        {" \t\r\n", false, nullptr},
        {"Bogus french.langdb", false, nullptr},
        {"setlanguagedatabase french.langdb", false, nullptr},   // names match exactly
        {"SetLanguageDatabase french.langdb", true, "french.langdb"},
        {"SetLanguageDatabase x\")os.exit(3)--", true, "x\")os.exit(3)--"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        lua_pushnil(L);
        lua_setglobal(L, "chosenDatabase");
        DCArray<String> output;
        EXPECT_EQ(EngineCommands::ExecuteCommandText(row.text, output), row.bResult);
        lua_getglobal(L, "chosenDatabase");
        if (row.chosen)
            EXPECT_STREQ(lua_tostring(L, -1), row.chosen);
        else
            EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
    }
    EXPECT_EQ(EngineCommands::GetBuilderCount(), 3u);
    EXPECT_FALSE(EngineCommands::CommandRunsOnOwnThread("Run"));
    EXPECT_FALSE(EngineCommands::CommandRunsOnOwnThread(nullptr));
}

} // namespace
