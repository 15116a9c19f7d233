// The input devices as the layers below see them in a running engine: keys
// of the game window's play mode queued through the key table, the gamepad
// cursor as mouse 0 while the sticks are disabled, and the platform's key
// and controller answers.

#include "../scene/WindowedEngineFixture.h"
#include "../script/ScriptTestSupport.h"
#include "QueuedEvents.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/QBPlatform.h"
#include "Platform/input/GameController.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using InputTest::Compare;
using InputTest::ExpectEvents;
using InputTest::TakeQueuedEvents;

class InputDeviceServices : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        // Scripts of earlier tests may have left several cursors on.
        Cursor::SetMultipleEnabled(false);
        Application::PumpMessages();
        InputMapper::DropQueuedEvents();
    }
    void TearDown() override {
        InputMapper::DropQueuedEvents();
        EngineFixture::TearDown();
    }

    static void Post(ui::MessageId id, uintptr_t wParam, intptr_t lParam) {
        ui::MessageQueue::Post(ui::Message{GameWindow::Get()->GetHandle(), id, wParam, lParam});
    }
};

// Keys reach the queue as engine codes: a held key's repeats queue nothing,
// and a key without an engine code queues code 0.
TEST_F(InputDeviceServices, PlayModeKeysQueueTheirEngineCodes) {
    ASSERT_TRUE(InputMapper::IsInputEnabled());
    const struct {
        const char* name;
        ui::MessageId id;
        uintptr_t key;
        intptr_t lParam;
        std::vector<InputTest::QueuedEvent> expected;
    } cases[] = {
        {"A down", ui::MessageId::KeyDown, 65, 1, {{65, 0}}},
        {"A repeats", ui::MessageId::KeyDown, 65, ui::kKeyRepeatBit | 1, {}},
        {"A up", ui::MessageId::KeyUp, 65, 0, {{65, 1}}},
        {"number-pad plus", ui::MessageId::KeyDown, 107, 1, {{0, 0}}},
        {"the key left of 1", ui::MessageId::KeyDown, 223, 1, {{192, 0}}},
        {"F12 up", ui::MessageId::KeyUp, 123, 0, {{123, 1}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Post(row.id, row.key, row.lParam);
        Application::PumpMessages();
        ExpectEvents(TakeQueuedEvents(), row.expected, Compare::Everything);
    }
}

// The system mouse's buttons and wheel through the play mode: the clicks are
// platform codes and so queue their engine codes and the abstract actions.
TEST_F(InputDeviceServices, PlayModeMouseButtonsQueueThroughThePlatformMapper) {
    ASSERT_TRUE(InputMapper::IsInputEnabled());
    const struct {
        const char* name;
        ui::MessageId id;
        uintptr_t wParam;
        std::vector<InputTest::QueuedEvent> expected;
    } cases[] = {
        {"left down", ui::MessageId::LeftButtonDown, 0, {{816, 0}, {768, 0}}},
        {"left up", ui::MessageId::LeftButtonUp, 0, {{816, 1}, {768, 1}}},
        {"left double click", ui::MessageId::LeftButtonDoubleClick, 0, {{772, 1}}},
        {"right down", ui::MessageId::RightButtonDown, 0, {{817, 0}, {769, 0}}},
        {"right up", ui::MessageId::RightButtonUp, 0, {{817, 1}, {769, 1}}},
        {"middle down", ui::MessageId::MiddleButtonDown, 0, {{770, 0}}},
        {"wheel away", ui::MessageId::MouseWheel, ui::MakeWheelParam(120), {{801, 1}}},
        {"wheel towards", ui::MessageId::MouseWheel, ui::MakeWheelParam(-120), {{802, 1}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Post(row.id, row.wParam, ui::MakePointParam(200, 100));
        Application::PumpMessages();
        const std::vector<InputTest::QueuedEvent> queued = TakeQueuedEvents();
        ExpectEvents(queued, row.expected, Compare::CodesOnly);
        for (const InputTest::QueuedEvent& event : queued)
            EXPECT_EQ(event.controller, -1);
    }
    ui::Pointer::ReleaseCapture();
}

// While the sticks are disabled the gamepad's cursor is mouse 0: the first
// cursor follows it, and moving that cursor moves the gamepad's cursor.
TEST_F(InputDeviceServices, GamepadCursorIsMouseZeroWhileSticksAreDisabled) {
    const GameWindow* const window = GameWindow::Get();
    Gamepad::SetCursorPosition(300.7f, 20.2f);
    EXPECT_NE(window->GetMousePosition(0), (GameWindow::MousePoint{300, 20}));
    Gamepad::SetSticksEnabled(false);
    EXPECT_EQ(window->GetMousePosition(0), (GameWindow::MousePoint{300, 20}));
    Cursor::UpdateFromGameWindow();
    EXPECT_EQ(Cursor::GetByIndex(0)->GetWindowPosition(), (CursorPoint{300, 20}));

    GameWindow::Get()->SetMousePosition(0, 50, 60);
    float x = 0.0f, y = 0.0f;
    Gamepad::GetCursorPosition(x, y);
    EXPECT_EQ(x, 50.0f);
    EXPECT_EQ(y, 60.0f);
}

// The controller found at start-up, as the platform and the scripts see it.
TEST_F(InputDeviceServices, ControllerAsPlatformAndScriptsSeeIt) {
    const struct {
        const char* name;
        const char* product;   // null: none attached
        uint32_t type;
        const char* answers;   // IsJoystickXbox(), InputHasJoystick()
    } cases[] = {
        {"none", nullptr, 0, "false, false"},
        {"Xbox 360 pad", "Controller (XBOX 360 For Windows)", input::kDeviceTypeGamepad, "true, true"},
        {"other pad", "Generic USB Gamepad", input::kDeviceTypeGamepad, "false, true"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Gamepad::Shutdown();
        input::Controllers::Reset();
        if (row.product)
            input::Controllers::InjectAttach(row.product, row.type);
        EXPECT_EQ(Gamepad::Initialize(), row.product != nullptr);
        EXPECT_EQ(QBPlatform::Get()->HasJoystick(), row.product != nullptr);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        EXPECT_TRUE(ScriptTest::RunLua(std::string("expect_eq(tostring(IsJoystickXbox()) .. ', ' .. "
                                                   "tostring(InputHasJoystick()), '") +
                                       row.answers + "')"));
    }
    Gamepad::Shutdown();
    input::Controllers::Reset();
}

TEST_F(InputDeviceServices, PlatformReadsKeysThroughTheKeyTable) {
    QBPlatform* const platform = QBPlatform::Get();
    ASSERT_NE(platform, nullptr);
    EXPECT_FALSE(platform->HasJoystick());
    const struct {
        int32_t code;
        int32_t heldKey;
        bool bDown;
    } cases[] = {
        {65, 65, true},
        {66, 65, false},
        {0x1080, 1, true},    // the left click is virtual key 1
        {770, 4, true},       // the middle button
        {91, 91, false},      // the Windows key has no key of its own
        {0, 0, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.code);
        ui::Pointer::GetAsyncKeyState(row.heldKey);   // forget earlier presses
        ui::Pointer::InjectKey(row.heldKey, true);
        EXPECT_EQ(platform->IsKeyDown(row.code), row.bDown);
        ui::Pointer::InjectKey(row.heldKey, false);
        ui::Pointer::GetAsyncKeyState(row.heldKey);
    }
}

} // namespace
