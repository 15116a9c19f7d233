// Headless game controllers: listing, opening, the acquisition rules and the
// injected losses and failures.

#include "Platform/input/GameController.h"

#include <gtest/gtest.h>

namespace {

using namespace input;

// Exercises the headless controllers from both sides: Inject calls set up what is attached and
// what goes wrong, and the tests then read it back as the engine would. The path is
// CreateInterface, CreateDevice with an attached id, Acquire and SetExtendedStateFormat, then Poll
// and GetState. Controllers keeps its state globally, so the fixture resets it before and after
// each test.
class GameControllerTest : public ::testing::Test {
protected:
    void SetUp() override { Controllers::Reset(); }
    void TearDown() override { Controllers::Reset(); }
};

TEST_F(GameControllerTest, ListsAttachedControllersOnceTheInterfaceExists) {
    // Attached before the interface exists; both are remembered and listed once it does.
    const uint32_t pad = Controllers::InjectAttach("Controller (XBOX 360 For Windows)", kDeviceTypeGamepad);
    const uint32_t stick = Controllers::InjectAttach("Flight Stick", kDeviceTypeJoystick);
    EXPECT_TRUE(Controllers::EnumerateAttached().empty());
    EXPECT_EQ(Controllers::CreateDevice(pad), nullptr);

    ASSERT_TRUE(Controllers::CreateInterface());
    const std::vector<ControllerInfo> attached = Controllers::EnumerateAttached();
    ASSERT_EQ(attached.size(), 2u);
    // The list keeps the order in which the controllers were attached.
    EXPECT_EQ(attached[0].mInstanceId, pad);
    EXPECT_EQ(attached[0].mProductName, "Controller (XBOX 360 For Windows)");
    EXPECT_EQ(attached[0].mDeviceType, kDeviceTypeGamepad);
    EXPECT_EQ(attached[1].mInstanceId, stick);
    // An id that no attached controller has gives no device.
    EXPECT_EQ(Controllers::CreateDevice(stick + 100), nullptr);
}

TEST_F(GameControllerTest, RefusedInterfaceListsNothing) {
    // A controller is attached, so the empty list below can only come from the refused interface.
    Controllers::InjectAttach("Pad", kDeviceTypeGamepad);
    Controllers::InjectInterfaceFailure(true);
    EXPECT_FALSE(Controllers::CreateInterface());
    EXPECT_TRUE(Controllers::EnumerateAttached().empty());
}

// A device reads its controller's state (six axes, the hats, 128 buttons)
// only once acquired and given the state format.
TEST_F(GameControllerTest, ReadsTheInjectedStateOnceAcquired) {
    const uint32_t id = Controllers::InjectAttach("Pad", kDeviceTypeGamepad);
    ASSERT_TRUE(Controllers::CreateInterface());
    ControllerDevice* const device = Controllers::CreateDevice(id);
    ASSERT_NE(device, nullptr);

    // Every axis gets a different value, so two swapped axes would be noticed. The first and last
    // of the 128 buttons are set to cover both ends of the array.
    ControllerState state;
    state.mX = 1;
    state.mY = 2;
    state.mZ = 3;
    state.mRotationX = 4;
    state.mRotationY = 5;
    state.mRotationZ = 65535;
    state.mPov[0] = 9000;
    state.mButtons[0] = 0x80;
    state.mButtons[127] = 0x80;
    Controllers::InjectState(id, state);

    ControllerState read;
    // Before Acquire the answer is NotAcquired, which is a different result from InputLost, the
    // answer after an acquisition was taken away.
    EXPECT_EQ(device->Poll(), DeviceResult::NotAcquired);
    EXPECT_EQ(device->Acquire(), DeviceResult::Ok);
    EXPECT_EQ(device->GetState(read), DeviceResult::Failed);   // no format yet
    device->SetExtendedStateFormat();
    EXPECT_EQ(device->Poll(), DeviceResult::Ok);
    ASSERT_EQ(device->GetState(read), DeviceResult::Ok);
    EXPECT_EQ(read.mX, 1);
    EXPECT_EQ(read.mY, 2);
    EXPECT_EQ(read.mZ, 3);
    EXPECT_EQ(read.mRotationX, 4);
    EXPECT_EQ(read.mRotationY, 5);
    EXPECT_EQ(read.mRotationZ, 65535);
    EXPECT_EQ(read.mPov[0], 9000u);
    // A hat that was not set reads as centred.
    EXPECT_EQ(read.mPov[1], kPovCentred);
    EXPECT_EQ(read.mButtons[0], 0x80);
    EXPECT_EQ(read.mButtons[1], 0);
    EXPECT_EQ(read.mButtons[127], 0x80);
}

TEST_F(GameControllerTest, LostAndFailingAcquisitions) {
    const uint32_t id = Controllers::InjectAttach("Pad", kDeviceTypeGamepad);
    ASSERT_TRUE(Controllers::CreateInterface());
    ControllerDevice* const device = Controllers::CreateDevice(id);
    ASSERT_NE(device, nullptr);
    device->SetExtendedStateFormat();
    ASSERT_EQ(device->Acquire(), DeviceResult::Ok);

    ControllerState read;
    // Takes the acquisition away and makes the next two Acquire calls fail as well, so the third
    // one succeeds.
    Controllers::InjectInputLost(id, 2);
    EXPECT_EQ(device->Poll(), DeviceResult::InputLost);
    EXPECT_EQ(device->GetState(read), DeviceResult::InputLost);
    EXPECT_EQ(device->Acquire(), DeviceResult::InputLost);
    EXPECT_EQ(device->Acquire(), DeviceResult::InputLost);
    EXPECT_EQ(device->Acquire(), DeviceResult::Ok);
    EXPECT_EQ(device->Poll(), DeviceResult::Ok);
    // Refused attempts count too: one at the start and three after the loss.
    EXPECT_EQ(Controllers::GetAcquireCount(id), 4u);

    // A count of 0 loses the device without refusing later attempts, so the Failed that follows
    // comes from the acquire failure alone.
    Controllers::InjectInputLost(id, 0);
    Controllers::InjectAcquireFailure(id, true);
    EXPECT_EQ(device->Acquire(), DeviceResult::Failed);
    // The failed Acquire does not change the device's state, so Poll still reports the earlier
    // loss.
    EXPECT_EQ(device->Poll(), DeviceResult::InputLost);
    Controllers::InjectAcquireFailure(id, false);
    EXPECT_EQ(device->Acquire(), DeviceResult::Ok);

    // Touches GetState only. A Poll that answers Ok therefore does not promise that the state can
    // be read.
    Controllers::InjectReadFailure(id, true);
    EXPECT_EQ(device->Poll(), DeviceResult::Ok);
    EXPECT_EQ(device->GetState(read), DeviceResult::Failed);
}

} // namespace
