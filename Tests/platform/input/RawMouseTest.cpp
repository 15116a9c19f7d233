// Headless raw mouse input: registration, packets posted to a window as
// RawInput messages and read back through their handles, and the injected
// failures.

#include "Platform/input/RawMouse.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

namespace {

using namespace input;

// Follows raw mouse packets from injection to reading: a packet gets a handle, the handle travels
// to the window in a RawInput message, and GetPacket turns it back into the packet. Registration
// has to come first, or no handle is given. The mouse state and the message queue are global, so
// the fixture clears both around each test and makes a window whose procedure ignores everything.
class RawMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        RawMouse::Reset();
        ui::MessageQueue::Clear();
        mpWindow = ui::Window::Create(ui::Rect{0, 0, 640, 480}, false, 0, &Ignore, nullptr);
        ASSERT_NE(mpWindow, nullptr);
    }
    void TearDown() override {
        // The window goes first, so the queue is emptied after the last moment at which messages
        // for it could be added.
        ui::Window::Destroy(mpWindow);
        ui::MessageQueue::Clear();
        RawMouse::Reset();
    }

    static intptr_t Ignore(void*, const ui::Message&) { return 0; }

    ui::Window* mpWindow = nullptr;
};

TEST_F(RawMouseTest, PacketsCarryTheirMouseToTheWindow) {
    const uintptr_t first = RawMouse::InjectAddMouse();
    const uintptr_t second = RawMouse::InjectAddMouse();
    EXPECT_NE(first, second);
    // A handle of 0 means that the packet was not taken.
    EXPECT_EQ(RawMouse::InjectPacket(RawPacket{first, true, 1, 1, 0, 0}, mpWindow), 0u);   // not registered

    ASSERT_TRUE(RawMouse::Register(kUsagePageGeneric, kUsageMouse));
    EXPECT_TRUE(RawMouse::IsRegistered(kUsagePageGeneric, kUsageMouse));
    // Leaves the queue empty, so the two messages read below are those of the next two packets.
    ui::MessageQueue::Clear();
    const uintptr_t a = RawMouse::InjectPacket(RawPacket{first, true, 3, -4, kRawLeftDown, 0}, mpWindow);
    // Read as a signed 16-bit number, 0xFF88 is -120, one wheel notch backwards.
    const uintptr_t b = RawMouse::InjectPacket(RawPacket{second, true, 0, 0, kRawWheel, 0xFF88}, mpWindow);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);

    const uintptr_t expectedDevices[] = {first, second};
    for (const uintptr_t device : expectedDevices) {
        ui::Message message;
        // Passing true removes the message, so the second pass sees the second packet.
        ASSERT_TRUE(ui::MessageQueue::Peek(message, true));
        EXPECT_EQ(message.mpWindow, mpWindow);
        EXPECT_EQ(message.mId, ui::MessageId::RawInput);
        RawPacket packet;
        ASSERT_TRUE(RawMouse::GetPacket(uintptr_t(message.mLParam), packet));
        EXPECT_EQ(packet.mDevice, device);
    }
    // The handles still work after their messages were taken from the queue and the packets were
    // read once.
    RawPacket packet;
    ASSERT_TRUE(RawMouse::GetPacket(a, packet));
    EXPECT_EQ(packet.mDeltaX, 3);
    EXPECT_EQ(packet.mDeltaY, -4);
    EXPECT_EQ(packet.mButtonFlags, kRawLeftDown);
    ASSERT_TRUE(RawMouse::GetPacket(b, packet));
    EXPECT_EQ(packet.mWheelData, 0xFF88);
    // A handle that was never given out is refused.
    EXPECT_FALSE(RawMouse::GetPacket(b + 1, packet));
}

TEST_F(RawMouseTest, InjectedFailures) {
    RawMouse::InjectRegisterFailure(true);
    EXPECT_FALSE(RawMouse::Register(kUsagePageGeneric, kUsageMouse));
    EXPECT_FALSE(RawMouse::IsRegistered(kUsagePageGeneric, kUsageMouse));
    RawMouse::InjectRegisterFailure(false);
    ASSERT_TRUE(RawMouse::Register(kUsagePageGeneric, kUsageMouse));

    const uintptr_t handle = RawMouse::InjectPacket(RawPacket{RawMouse::InjectAddMouse(), true, 1, 0, 0, 0}, mpWindow);
    RawPacket packet;
    RawMouse::InjectReadFailure(true);
    // The failed read does not use up the packet: the same handle works again as soon as the
    // failure is lifted.
    EXPECT_FALSE(RawMouse::GetPacket(handle, packet));
    RawMouse::InjectReadFailure(false);
    EXPECT_TRUE(RawMouse::GetPacket(handle, packet));
}

} // namespace
