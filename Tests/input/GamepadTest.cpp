// The game controller: which controller is chosen, its axes through the dead
// zones, the trigger, the direction pad, both button layouts, the double
// press, the gamepad cursor and a lost controller, each as the events the
// poll queues.

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/input/Gamepad.h"
#include "QueuedEvents.h"

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "Platform/input/GameController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using input::ControllerState;
namespace Controllers = input::Controllers;

constexpr uint32_t kGamepad = input::kDeviceTypeGamepad;
constexpr uint32_t kJoystick = input::kDeviceTypeJoystick;
constexpr const char* kXboxPad = "Controller (XBOX 360 For Windows)";
constexpr const char* kLogitechPad = "Logitech Dual Action";

using InputTest::Compare;
using InputTest::ExpectEvents;
using Queued = InputTest::QueuedEvent;

class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        PlatformInputMapper::Initialize();
        InputMapper::SetInputEnabled(true);
        FrameTimer::Reset();
    }
    void TearDown() override {
        InputMapper::DropQueuedEvents();
        InputMapper::SetInputEnabled(false);
        PlatformInputMapper::Shutdown();
        Reset();
    }

    static void Reset() {
        Gamepad::Shutdown();
        Controllers::Reset();
    }

    // Attaches one controller, chooses it and lets the first poll acquire it
    // (that poll reports nothing).
    uint32_t Start(const char* name, uint32_t type) {
        const uint32_t id = Controllers::InjectAttach(name, type);
        EXPECT_TRUE(Gamepad::Initialize());
        EXPECT_TRUE(Poll().empty());
        return id;
    }

    static std::vector<Queued> Poll() {
        Gamepad::Poll();
        return InputTest::TakeQueuedEvents();
    }

    static std::vector<Queued> PollWith(uint32_t id, const ControllerState& state) {
        Controllers::InjectState(id, state);
        return Poll();
    }
};

TEST_F(GamepadTest, ChoosesTheFirstGamepadOrLogitechController) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, uint32_t>> attached;
        int chosen;   // index into attached, -1: none
        bool bXbox;
        std::vector<int32_t> slot0;   // engine codes of pressing button slot 0
    } cases[] = {
        {"nothing attached", {}, -1, false, {}},
        {"a joystick", {{"Flight Stick", kJoystick}}, -1, false, {}},
        {"joystick then Xbox pad", {{"Flight Stick", kJoystick}, {kXboxPad, kGamepad}}, 1, true, {512, 768}},
        {"wireless Xbox pad, any case", {{"xusb gamepad (wireless)", 0x0115}}, 0, true, {512, 768}},
        {"other gamepad", {{"Generic USB Gamepad", kGamepad}}, 0, false, {512, 768}},
        {"Logitech joystick", {{kLogitechPad, kJoystick}}, 0, false, {514}},
        {"Logitech reported as gamepad", {{"LOGITECH RumblePad", kGamepad}}, 0, false, {512, 768}},
        {"first of two pads", {{kXboxPad, kGamepad}, {"Generic USB Gamepad", kGamepad}}, 0, true, {512, 768}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Reset();
        std::vector<uint32_t> ids;
        for (const auto& [name, type] : row.attached)
            ids.push_back(Controllers::InjectAttach(name, type));
        EXPECT_EQ(Gamepad::Initialize(), row.chosen >= 0);
        EXPECT_EQ(Gamepad::HasController(), row.chosen >= 0);
        EXPECT_EQ(Gamepad::IsXbox(), row.bXbox);
        Poll();
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(Controllers::GetAcquireCount(ids[i]) > 0, int(i) == row.chosen) << i;
        if (row.chosen < 0)
            continue;
        ControllerState state;
        state.mButtons[0] = 0x80;
        std::vector<Queued> expected;
        for (const int32_t code : row.slot0)
            expected.push_back({code, 0});
        std::vector<Queued> pressed = PollWith(ids[size_t(row.chosen)], state);
        std::erase_if(pressed, [](const Queued& event) { return event.code == 1026; });
        ExpectEvents(pressed, expected, Compare::CodesOnly);
    }
}

TEST_F(GamepadTest, NoInterfaceNoController) {
    Controllers::InjectAttach(kXboxPad, kGamepad);
    Controllers::InjectInterfaceFailure(true);
    EXPECT_FALSE(Gamepad::Initialize());
    EXPECT_FALSE(Gamepad::HasController());
    EXPECT_TRUE(Poll().empty());
}

// Axis values read through their high byte: v >> 8 over 255, centred and
// doubled; each stick component then through the dead zone 9000 / 32767.
// The trigger is the Z axis reversed, without a dead zone; the right stick
// is the rotation axes, or Z and Z-rotation on a Logitech controller, which
// has no trigger. Sticks queue (x, -y).
TEST_F(GamepadTest, AxesThroughTheDeadZones) {
    constexpr int32_t kRest = 32767;
    const struct {
        const char* name;
        const char* pad;
        uint32_t type;
        int32_t x, y, z, rx, ry, rz;
        std::vector<Queued> expected;
    } cases[] = {
        {"resting Xbox pad: the trigger only", kXboxPad, kGamepad, kRest, kRest, kRest, kRest, kRest, kRest,
         {{1026, 0, 0.0039216f, 0.0f}}},
        {"full deflections", kXboxPad, kGamepad, 65535, 0, 0, 0, 65535, kRest,
         {{1026, 0, 1.0f, 0.0f}, {1024, 0, 1.0f, 1.0f}, {1025, 0, -1.0f, -1.0f}}},
        {"three quarters, full trigger the other way", kXboxPad, kGamepad, 49152, kRest, 65535, kRest, kRest, kRest,
         {{1026, 0, -1.0f, 0.0f}, {1024, 0, 0.318773f, 0.0f}}},
        {"just inside and just outside the dead zone", kXboxPad, kGamepad, 40960, 41984, kRest, kRest, kRest, kRest,
         {{1026, 0, 0.0039216f, 0.0f}, {1024, 0, 0.0f, -0.016004f}}},
        {"Logitech right stick on Z and Z-rotation", kLogitechPad, kJoystick, kRest, kRest, 65535, 0, 0, 0,
         {{1025, 0, 1.0f, 1.0f}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Reset();
        const uint32_t id = Start(row.pad, row.type);
        ControllerState state;
        state.mX = row.x;
        state.mY = row.y;
        state.mZ = row.z;
        state.mRotationX = row.rx;
        state.mRotationY = row.ry;
        state.mRotationZ = row.rz;
        ExpectEvents(PollWith(id, state), row.expected, Compare::Everything);
        EXPECT_TRUE(Poll().empty());   // nothing changed
    }
}

// The hat's angles in order; each step queues the directions that turned on
// or off, in the order up, down, right, left.
TEST_F(GamepadTest, PovDirectionsQueueTheDirectionPad) {
    const uint32_t id = Start(kXboxPad, kGamepad);
    EXPECT_EQ(Poll().size(), 1u);   // the resting trigger
    const struct {
        uint32_t pov;
        std::vector<Queued> expected;
    } steps[] = {
        {input::kPovCentred, {}},
        {0, {{524, 0}}},
        {4500, {{526, 0}}},
        {9000, {{524, 1}}},
        {13500, {{525, 0}}},
        {18000, {{526, 1}}},
        {22500, {{527, 0}}},
        {27000, {{525, 1}}},
        {31500, {{524, 0}}},
        {input::kPovCentred, {{524, 1}, {527, 1}}},
        {18000, {{525, 0}}},
        {0, {{524, 0}, {525, 1}}},
        {1234, {{524, 1}}},   // an angle between the eight points nothing
    };
    ControllerState state;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pov);
        state.mPov[0] = step.pov;
        ExpectEvents(PollWith(id, state), step.expected, Compare::CodesOnly);
    }
}

// Each button slot pressed and released alone; the high bit decides.
TEST_F(GamepadTest, ButtonSlotsOfBothLayouts) {
    const struct {
        const char* pad;
        uint32_t type;
        std::vector<std::pair<int, std::vector<int32_t>>> slots;
    } layouts[] = {
        {kXboxPad,
         kGamepad,
         {{0, {512, 768}},
          {1, {513, 769}},
          {2, {514}},
          {3, {515}},
          {4, {516}},
          {5, {517}},
          {6, {518}},
          {7, {519}},
          {8, {522}},
          {9, {523}},
          {10, {}},
          {11, {}},
          {64, {520}},
          {65, {521}},
          {127, {}}}},
        {kLogitechPad,
         kJoystick,
         {{0, {514}},
          {1, {512, 768}},
          {2, {513, 769}},
          {3, {515}},
          {4, {516}},
          {5, {517}},
          {6, {520}},
          {7, {521}},
          {8, {518}},
          {9, {519}},
          {10, {522}},
          {11, {523}},
          {12, {}},
          {64, {}},
          {65, {}}}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.pad);
        Reset();
        const uint32_t id = Start(layout.pad, layout.type);
        Poll();
        for (const auto& [slot, codes] : layout.slots) {
            SCOPED_TRACE(slot);
            ControllerState state;
            state.mButtons[slot] = 0x7F;   // no high bit: not pressed
            EXPECT_TRUE(PollWith(id, state).empty());
            std::vector<Queued> pressed, released;
            for (const int32_t code : codes) {
                pressed.push_back({code, 0});
                released.push_back({code, 1});
            }
            state.mButtons[slot] = 0x80;
            ExpectEvents(PollWith(id, state), pressed, Compare::CodesOnly);
            state.mButtons[slot] = 0x81;
            EXPECT_TRUE(PollWith(id, state).empty());
            state.mButtons[slot] = 0;
            ExpectEvents(PollWith(id, state), released, Compare::CodesOnly);
        }
    }
}

// A second A press soon after the first is a double press instead; the one
// after a double press starts over.
TEST_F(GamepadTest, DoublePressOfA) {
    const uint32_t id = Start(kXboxPad, kGamepad);
    Poll();
    const std::vector<Queued> pressA = {{512, 0}, {768, 0}};
    const std::vector<Queued> releaseA = {{512, 1}, {768, 1}};
    const std::vector<Queued> doublePress = {{772, 1}};
    const struct {
        int32_t steps;   // game-clock steps of 0.1 s before the press
        std::vector<Queued> press;
    } presses[] = {
        {0, pressA},
        {3, doublePress},
        {1, pressA},
        {4, pressA},
        {2, doublePress},
        {0, pressA},
    };
    ControllerState state;
    for (const auto& press : presses) {
        SCOPED_TRACE(FrameTimer::GetGameTime());
        for (int32_t i = 0; i < press.steps; ++i)
            FrameTimer::UpdateWithElapsed(0.1f);
        state.mButtons[0] = 0x80;
        ExpectEvents(PollWith(id, state), press.press, Compare::CodesOnly);
        state.mButtons[0] = 0;
        ExpectEvents(PollWith(id, state), releaseA, Compare::CodesOnly);
    }
}

// With the sticks disabled the left stick moves the gamepad cursor 8 pixels
// per poll inside its limits, reported as mouse moves in pixels; the first
// poll reports the start position even at rest.
TEST_F(GamepadTest, LeftStickMovesTheGamepadCursor) {
    const struct {
        const char* name;
        float limits[4];
        int32_t x, y;
        int32_t polls;
        float endX, endY;
        int32_t moves;
    } cases[] = {
        {"at rest", {0, 0, 1280, 960}, 32767, 32767, 5, 640, 480, 1},
        {"full right to the edge", {0, 0, 1280, 960}, 65535, 32767, 90, 1280, 480, 80},
        {"full up-left into limits", {600, 470, 1280, 960}, 0, 0, 10, 600, 470, 5},
        {"down inside the limits", {0, 0, 1280, 960}, 32767, 65535, 4, 640, 512, 4},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Reset();
        const uint32_t id = Start(kXboxPad, kGamepad);
        Gamepad::SetSticksEnabled(false);
        Gamepad::SetCursorLimits(row.limits[0], row.limits[1], row.limits[2], row.limits[3]);
        ControllerState state;
        state.mX = row.x;
        state.mY = row.y;
        Controllers::InjectState(id, state);
        int32_t moves = 0;
        for (int32_t i = 0; i < row.polls; ++i) {
            for (const Queued& event : Poll()) {
                EXPECT_NE(event.code, 1024);
                EXPECT_NE(event.code, 1025);
                if (event.code != 784)
                    continue;
                ++moves;
                float x = 0.0f, y = 0.0f;
                Gamepad::GetCursorPosition(x, y);
                EXPECT_EQ(event.x, x);
                EXPECT_EQ(event.y, y);
            }
        }
        float x = 0.0f, y = 0.0f;
        Gamepad::GetCursorPosition(x, y);
        EXPECT_EQ(x, row.endX);
        EXPECT_EQ(y, row.endY);
        EXPECT_EQ(moves, row.moves);
    }
}

// A poll that finds the device lost re-acquires it a bounded number of times
// and reports nothing; the next poll of an acquired device reports again.
TEST_F(GamepadTest, LostControllerIsReacquiredABoundedNumberOfTimesPerPoll) {
    const uint32_t kForever = UINT32_MAX;
    const int32_t kBound = Gamepad::kMaxAcquisitionsPerPoll;
    const struct {
        const char* name;
        uint32_t lostAcquisitions;
        bool bAcquireFails;
        bool bReadFails;
        std::vector<uint32_t> acquisitionsPerPoll;   // of consecutive polls
        bool bReportsAfter;   // the poll after those reports the pressed button
    } cases[] = {
        {"found at once", 0, false, false, {1}, true},
        {"lost twice more", 2, false, false, {3}, true},
        {"lost just within the bound", uint32_t(kBound - 1), false, false, {uint32_t(kBound)}, true},
        {"lost past the bound", uint32_t(kBound + 1), false, false, {uint32_t(kBound), 2}, true},
        {"lost for good", kForever, false, false, {uint32_t(kBound), uint32_t(kBound), uint32_t(kBound)}, false},
        {"acquisition refused", 0, true, false, {1, 1}, false},
        {"reads fail", 0, false, true, {0, 0}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Reset();
        const uint32_t id = Start(kXboxPad, kGamepad);
        Poll();
        ControllerState state;
        state.mButtons[2] = 0x80;   // X: one event once the pad reports
        Controllers::InjectState(id, state);
        if (!row.bReadFails)
            Controllers::InjectInputLost(id, row.lostAcquisitions);
        Controllers::InjectAcquireFailure(id, row.bAcquireFails);
        Controllers::InjectReadFailure(id, row.bReadFails);
        for (const uint32_t expected : row.acquisitionsPerPoll) {
            const uint32_t before = Controllers::GetAcquireCount(id);
            EXPECT_TRUE(Poll().empty());
            EXPECT_EQ(Controllers::GetAcquireCount(id) - before, expected);
        }
        const std::vector<Queued> after = Poll();
        const std::vector<Queued> expected = row.bReportsAfter ? std::vector<Queued>{{514, 0}} : std::vector<Queued>{};
        ExpectEvents(after, expected, Compare::CodesOnly);
    }
}

} // namespace
