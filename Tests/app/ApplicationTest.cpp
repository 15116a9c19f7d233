// The application loop and its message pump, pausing from the game window,
// and the engine commands.

#include "EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/EngineCommands.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/window/Message.h"
#include "Platform/window/Window.h"

#include <lua.hpp>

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

class ApplicationLoop : public EngineFixture {};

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
    ASSERT_TRUE(StartEngine());
    ASSERT_TRUE(Application::Initialize());
    GameWindow* const window = GameWindow::Get();
    ASSERT_NE(window, nullptr);
    window->Show(1);

    window->GetHandle()->InjectActivation(true);
    Application::PumpMessages();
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
