// Raw mice in a running engine: packets posted to the game window reach the
// raw input through the play mode while several cursors are enabled; each
// mouse drives its own cursor, captures the pointer while it is inside the
// window and hands it back when it leaves; buttons, wheel and moves queue
// with the mouse's cursor as their controller.

#include "../scene/WindowedEngineFixture.h"
#include "QueuedEvents.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/RawInput.h"
#include "GameEngine/scene/Cursor.h"
#include "Platform/input/RawMouse.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using input::RawPacket;

// The fixture's window: client area 800 x 400 at screen (30, 30).
constexpr int32_t kLeft = GameWindow::kCreateLeft;
constexpr int32_t kTop = GameWindow::kCreateTop;
constexpr float kWidth = 800.0f;
constexpr float kHeight = 400.0f;

using InputTest::Compare;
using InputTest::ExpectEvents;
using InputTest::TakeQueuedEvents;
using Queued = InputTest::QueuedEvent;

class RawInputTest : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        GameWindow* const window = GameWindow::Get();
        window->Show(1);
        window->GetHandle()->Focus();
        Application::PumpMessages();
        ASSERT_TRUE(window->IsActive());
        Cursor::SetMultipleEnabled(true);
        InputMapper::SetInputEnabled(true);
        InputMapper::DropQueuedEvents();
        mMice[0] = input::RawMouse::InjectAddMouse();
        mMice[1] = input::RawMouse::InjectAddMouse();
    }

    void TearDown() override {
        InputMapper::DropQueuedEvents();
        Cursor::SetMultipleEnabled(false);
        ui::Pointer::InjectButtonsSwapped(false);
        ui::Pointer::ReleaseCapture();
        input::RawMouse::InjectReadFailure(false);
        EngineFixture::TearDown();
    }

    static void PlacePointer(int32_t clientX, int32_t clientY) {
        ui::Pointer::SetCursorPosition(ui::Point{kLeft + clientX, kTop + clientY});
    }

    // Posts the packet to the game window and lets the play mode hand it on;
    // answers what was queued.
    static std::vector<Queued> Send(const RawPacket& packet) {
        EXPECT_NE(input::RawMouse::InjectPacket(packet, GameWindow::Get()->GetHandle()), 0u);
        Application::PumpMessages();
        return TakeQueuedEvents();
    }

    static void ExpectQueued(const std::vector<Queued>& actual, const std::vector<Queued>& expected) {
        ExpectEvents(actual, expected, Compare::Everything);
    }

    static void ExpectDevicePosition(int32_t device, float x, float y) {
        float atX = -1.0f, atY = -1.0f;
        RawInput::GetDevicePosition(device, atX, atY);
        EXPECT_EQ(atX, x);
        EXPECT_EQ(atY, y);
    }

    uintptr_t mMice[2] = {};
};

// Until raw input holds the pointer, a mouse counts only while the system
// pointer is over the active window and no window has captured the mouse.
TEST_F(RawInputTest, MiceAreTakenOnlyOverTheActiveUncapturedWindow) {
    const struct {
        const char* name;
        int32_t clientX, clientY;
        bool bActive;
        bool bCaptured;
        bool bTaken;
    } cases[] = {
        {"left of the window", -1, 10, true, false, false},
        {"below the window", 10, 401, true, false, false},
        {"another application is active", 10, 10, false, false, false},
        {"a window captured the mouse", 10, 10, true, true, false},
        {"on the window's edge", 800, 400, true, false, true},
    };
    ui::Window* const handle = GameWindow::Get()->GetHandle();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        PlacePointer(row.clientX, row.clientY);
        if (!row.bActive)
            GameWindow::Get()->Show(0);
        if (row.bCaptured)
            ui::Pointer::SetCapture(handle);
        EXPECT_EQ(Send(RawPacket{mMice[0], true, 3, 3, input::kRawLeftDown, 0}).size(), row.bTaken ? 2u : 0u);
        EXPECT_EQ(RawInput::GetDeviceCount(), row.bTaken ? 1 : 0);
        ui::Pointer::ReleaseCapture();
        GameWindow::Get()->Show(1);
        handle->Focus();
        Application::PumpMessages();
    }
    // The first packet places the mouse at the pointer, without its motion.
    ExpectDevicePosition(0, 800.0f, 400.0f);
}

// Two mice in turn: each is recorded at its first packet and drives a cursor
// of its own; its buttons, wheel and moves queue for that cursor.
TEST_F(RawInputTest, EachMouseDrivesItsOwnCursor) {
    const int32_t shownBefore = ui::Pointer::GetDisplayCount();
    PlacePointer(100, 50);
    EXPECT_TRUE(Send(RawPacket{mMice[0], true, 10, 10, 0, 0}).empty());
    ASSERT_EQ(RawInput::GetDeviceCount(), 1);
    EXPECT_EQ(RawInput::GetDeviceCursorIndex(0), 0);
    ExpectDevicePosition(0, 100.0f, 50.0f);
    // Captured: the system pointer hides and waits at the window's centre.
    EXPECT_EQ(GameWindow::Get()->GetShowSystemCursor(), 0);
    EXPECT_EQ(ui::Pointer::GetDisplayCount(), shownBefore - 1);
    EXPECT_EQ(ui::Pointer::GetCursorPosition(), (ui::Point{kLeft + 400, kTop + 200}));

    ExpectQueued(Send(RawPacket{mMice[0], true, 20, 10, input::kRawLeftDown, 0}),
                 {{816, 0, 120 / kWidth, 60 / kHeight, 0}, {768, 0, 120 / kWidth, 60 / kHeight, 0}});

    // The second mouse starts at the centre and moves by its motion at once.
    const int32_t cursorsBefore = Cursor::GetCount();
    ExpectQueued(Send(RawPacket{mMice[1], true, 5, 0, input::kRawRightDown | input::kRawRightUp, 0}),
                 {{817, 0, 405 / kWidth, 0.5f, 1},
                  {769, 0, 405 / kWidth, 0.5f, 1},
                  {817, 1, 405 / kWidth, 0.5f, 1},
                  {769, 1, 405 / kWidth, 0.5f, 1}});
    ASSERT_EQ(RawInput::GetDeviceCount(), 2);
    EXPECT_EQ(RawInput::GetDeviceCursorIndex(1), 1);
    EXPECT_EQ(Cursor::GetCount(), std::max(cursorsBefore, 2));
    EXPECT_EQ(RawInput::GetDeviceCursorIndex(2), -1);

    // Moves since the last report, once each.
    RawInput::ReportMoves();
    ExpectQueued(TakeQueuedEvents(), {{784, 0, 120 / kWidth, 60 / kHeight, 0}, {784, 0, 405 / kWidth, 0.5f, 1}});
    RawInput::ReportMoves();
    EXPECT_TRUE(TakeQueuedEvents().empty());

    // The game window's mice are the raw mice: each cursor follows its own.
    const GameWindow* const window = GameWindow::Get();
    ASSERT_EQ(window->GetMouseCount(), 2);
    EXPECT_EQ(window->FindMouseIndex(1), 1);
    Cursor::UpdateFromGameWindow();
    EXPECT_EQ(Cursor::GetByIndex(0)->GetWindowPosition(), (CursorPoint{120, 60}));
    EXPECT_EQ(Cursor::GetByIndex(1)->GetWindowPosition(), (CursorPoint{405, 200}));
    // Moving a cursor moves its mouse, inside the client area.
    GameWindow::Get()->SetMousePosition(1, 900, -3);
    ExpectDevicePosition(1, 800.0f, 0.0f);
}

// What one packet of the first mouse queues, by its buttons and wheel; with
// the system's buttons swapped the left button is the secondary one.
TEST_F(RawInputTest, ButtonsAndWheel) {
    PlacePointer(200, 100);
    Send(RawPacket{mMice[0], true, 0, 0, 0, 0});
    const float x = 200 / kWidth;
    const float y = 100 / kHeight;
    const struct {
        const char* name;
        bool bSwapped;
        uint16_t flags;
        uint16_t wheel;
        std::vector<std::pair<int32_t, int32_t>> expected;   // code, event
    } cases[] = {
        {"left press", false, input::kRawLeftDown, 0, {{816, 0}, {768, 0}}},
        {"left click in one packet", false, input::kRawLeftDown | input::kRawLeftUp, 0,
         {{816, 0}, {768, 0}, {816, 1}, {768, 1}}},
        {"swapped left press", true, input::kRawLeftDown, 0, {{817, 0}, {769, 0}}},
        {"swapped right release", true, input::kRawRightUp, 0, {{816, 1}, {768, 1}}},
        {"middle", false, input::kRawMiddleDown | input::kRawMiddleUp, 0, {{770, 0}, {770, 1}}},
        {"fourth down, fifth up", false, input::kRawButton4Down | input::kRawButton5Up, 0, {{771, 0}, {771, 1}}},
        {"fifth down", false, input::kRawButton5Down, 0, {{771, 0}}},
        {"wheel away", false, input::kRawWheel, 120, {{801, 1}}},
        {"wheel towards", false, input::kRawWheel, 0xFF88, {{802, 1}}},
        {"wheel data without the wheel flag", false, 0, 120, {}},
        {"every button and the wheel, in order", false, 0x07FF, 0x7FFF,
         {{816, 0}, {768, 0}, {816, 1}, {768, 1}, {770, 0}, {770, 1}, {817, 0}, {769, 0}, {817, 1}, {769, 1},
          {771, 0}, {771, 1}, {802, 1}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ui::Pointer::InjectButtonsSwapped(row.bSwapped);
        std::vector<Queued> expected;
        for (const auto& [code, event] : row.expected)
            expected.push_back({code, event, x, y, 0});
        ExpectQueued(Send(RawPacket{mMice[0], true, 0, 0, row.flags, row.wheel}), expected);
    }
}

// A mouse pushed out of the client area gives the pointer back: the system
// pointer stands where the mouse left, shows again, and the packet's buttons
// are not reported; the mouse stays at the edge.
TEST_F(RawInputTest, LeavingTheWindowReleasesThePointer) {
    const int32_t shownBefore = ui::Pointer::GetDisplayCount();
    PlacePointer(700, 60);
    Send(RawPacket{mMice[0], true, 0, 0, 0, 0});
    EXPECT_TRUE(Send(RawPacket{mMice[0], true, 150, 0, input::kRawLeftDown, 0}).empty());
    ExpectDevicePosition(0, 800.0f, 60.0f);
    EXPECT_EQ(ui::Pointer::GetCursorPosition(), (ui::Point{kLeft + 850, kTop + 60}));
    EXPECT_EQ(GameWindow::Get()->GetShowSystemCursor(), 1);
    EXPECT_EQ(ui::Pointer::GetDisplayCount(), shownBefore);

    // The pointer is outside now: the mouse is ignored until it comes back.
    EXPECT_TRUE(Send(RawPacket{mMice[0], true, -10, 0, input::kRawLeftDown, 0}).empty());
    ExpectDevicePosition(0, 800.0f, 60.0f);
    PlacePointer(790, 60);
    ExpectQueued(Send(RawPacket{mMice[0], true, -10, 0, input::kRawLeftDown, 0}),
                 {{816, 0, 790 / kWidth, 60 / kHeight, 0}, {768, 0, 790 / kWidth, 60 / kHeight, 0}});
}

// Packets that cannot be read, and packets of other devices, change nothing.
TEST_F(RawInputTest, UnreadableAndForeignPacketsAreIgnored) {
    PlacePointer(100, 100);
    input::RawMouse::InjectReadFailure(true);
    EXPECT_TRUE(Send(RawPacket{mMice[0], true, 0, 0, input::kRawLeftDown, 0}).empty());
    input::RawMouse::InjectReadFailure(false);
    EXPECT_TRUE(Send(RawPacket{mMice[0], false, 0, 0, input::kRawLeftDown, 0}).empty());
    EXPECT_EQ(RawInput::GetDeviceCount(), 0);
    RawInput::OnInput(0);   // a handle that names no packet
    EXPECT_EQ(RawInput::GetDeviceCount(), 0);
}

} // namespace
