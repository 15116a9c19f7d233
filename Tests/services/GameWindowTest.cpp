// The game window: how it is made, and what each system message it handles
// does to the pause state, the quit code and the window itself.

#include "GameEngine/services/GameWindow.h"

#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

std::vector<bool> sPauseCalls;

// Records every pause change the window asks for.
struct RecordingGame final : GamePauseService {
    void SetPaused(bool bPaused) override { sPauseCalls.push_back(bPaused); }
};

// Dispatches every queued message as the application loop does; the exit
// code of the last quit message, if one came.
std::optional<int32_t> Pump() {
    std::optional<int32_t> quitCode;
    ui::Message message;
    while (ui::MessageQueue::Peek(message, true)) {
        if (message.mId == ui::MessageId::Quit)
            quitCode = static_cast<int32_t>(static_cast<intptr_t>(message.mWParam));
        else
            ui::MessageQueue::Dispatch(message);
    }
    return quitCode;
}

class GameWindowTest : public ::testing::Test {
protected:
    RecordingGame mGame;

    void SetUp() override {
        ui::MessageQueue::Clear();
        sPauseCalls.clear();
        Service<GamePauseService>::Install(mGame);
    }
    void TearDown() override {
        GameWindow::Destroy();
        Service<GamePauseService>::Remove(mGame);
        ui::MessageQueue::Clear();
        EXPECT_EQ(ui::Window::GetLiveCount(), 0u);
    }
};

TEST_F(GameWindowTest, CreateMakesOneHiddenTopMostWindowWithTheGameIcon) {
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    EXPECT_EQ(GameWindow::Get(), gameWindow);
    EXPECT_EQ(GameWindow::Create(), gameWindow) << "a second Create keeps the window";
    EXPECT_EQ(ui::Window::GetLiveCount(), 1u);

    ui::Window* const window = gameWindow->GetHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetWindowRect(), (ui::Rect{30, 30, 1054, 606}));
    EXPECT_TRUE(window->IsTopMost());
    EXPECT_EQ(window->GetIconId(), 7);
    EXPECT_FALSE(gameWindow->IsVisible());
    EXPECT_EQ(gameWindow->GetShowSystemCursor(), 1);
    EXPECT_EQ(Pump(), std::nullopt);

    gameWindow->Show(1);
    EXPECT_TRUE(gameWindow->IsVisible());
}

// One message from the system, and what the game must see of it.
struct MessageCase {
    const char* name;
    ui::MessageId id;
    uintptr_t wParam;
    std::vector<bool> pauseCalls;
    std::optional<bool> applicationActive; // after the message, when it changes
    std::optional<int32_t> quitCode;
    bool bWindowRemains;
};

class GameWindowMessages : public GameWindowTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(GameWindowMessages, HaveTheirEffect) {
    const MessageCase& c = GetParam();
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    Pump();
    // Start from an active application, so deactivation is a change.
    gameWindow->GetHandle()->Show(1);
    gameWindow->GetHandle()->InjectActivation(true);
    Pump();
    sPauseCalls.clear();

    ui::Message message;
    message.mpWindow = gameWindow->GetHandle();
    message.mId = c.id;
    message.mWParam = c.wParam;
    ui::MessageQueue::Post(message);
    EXPECT_EQ(Pump(), c.quitCode);

    EXPECT_EQ(sPauseCalls, c.pauseCalls);
    EXPECT_EQ(GameWindow::IsApplicationActive(), c.applicationActive.value_or(true));
    EXPECT_EQ(GameWindow::Get() != nullptr, c.bWindowRemains);
    EXPECT_EQ(ui::Window::GetLiveCount(), c.bWindowRemains ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    GameWindow, GameWindowMessages,
    ::testing::Values(
        MessageCase{"Deactivated", ui::MessageId::ActivateApp, 0, {true}, false, std::nullopt, true},
        MessageCase{"Activated", ui::MessageId::ActivateApp, 1, {false}, true, std::nullopt, true},
        MessageCase{"Suspend", ui::MessageId::Power, ui::kPowerSuspend, {true}, std::nullopt, std::nullopt, true},
        MessageCase{"Resume", ui::MessageId::Power, ui::kPowerResume, {false}, std::nullopt, std::nullopt, true},
        MessageCase{"OtherPowerEvent", ui::MessageId::Power, 10, {}, std::nullopt, std::nullopt, true},
        MessageCase{"AltF4", ui::MessageId::SystemKeyDown, 115, {}, std::nullopt, 1, true},
        MessageCase{"OtherSystemKey", ui::MessageId::SystemKeyDown, 65, {}, std::nullopt, std::nullopt, true},
        MessageCase{"Close", ui::MessageId::Close, 0, {}, std::nullopt, 0, false},
        MessageCase{"KeyLeftForTheModes", ui::MessageId::KeyDown, 65, {}, std::nullopt, std::nullopt, true}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST_F(GameWindowTest, InjectedDeactivationAndReactivationPauseAndResume) {
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    gameWindow->Show(1);
    ui::Window* const window = gameWindow->GetHandle();
    window->InjectActivation(true);
    window->InjectActivation(false);
    window->InjectPower(ui::kPowerSuspend);
    window->InjectPower(ui::kPowerResume);
    window->InjectActivation(true);
    EXPECT_EQ(Pump(), std::nullopt);
    EXPECT_EQ(sPauseCalls, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_TRUE(GameWindow::IsApplicationActive());
    EXPECT_TRUE(gameWindow->IsActive());
}

TEST_F(GameWindowTest, DestroyForgetsTheWindowAndQuitsWithCodeZero) {
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    gameWindow->GetHandle()->InjectClose(); // queued for a window about to go
    GameWindow::Destroy();
    EXPECT_EQ(GameWindow::Get(), nullptr);
    EXPECT_EQ(ui::Window::GetLiveCount(), 0u);
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(ui::MessageQueue::GetCount(), 0u);

    GameWindow* const again = GameWindow::Create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GameWindow::Get(), again);
}

TEST_F(GameWindowTest, ReleasingTheModesForgetsTheGameWindowButCreateReplacesIt) {
    GameWindow* const gameWindow = GameWindow::Create();
    ASSERT_NE(gameWindow, nullptr);
    gameWindow->SetShowSystemCursor(0);
    gameWindow->ReleaseModes();
    EXPECT_EQ(GameWindow::Get(), nullptr);
    ASSERT_NE(GameWindow::Create(), nullptr);
    EXPECT_EQ(ui::Window::GetLiveCount(), 1u) << "the forgotten window went with its object";
    EXPECT_EQ(GameWindow::Get()->GetShowSystemCursor(), 1);
}

} // namespace
