/*
 * Checks that raw mouse setup passes on the system's refusal or consent, and that the platform
 * mapper's instance exists only between Initialize and Shutdown.
 */
#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "GameEngine/input/RawInput.h"
#include "Platform/input/GameController.h"
#include "Platform/input/RawMouse.h"

#include <gtest/gtest.h>

namespace {

// Raw mouse input needs the system to take the registration.
TEST(InputDevices, RawInputRegistersForMice) {
    for (const bool bRefused : {false, true}) {
        SCOPED_TRACE(bRefused);
        input::RawMouse::Reset();
        input::RawMouse::InjectRegisterFailure(bRefused);
        // When bRefused is true, Initialize must answer false and leave the mouse unregistered.
        EXPECT_EQ(RawInput::Initialize(), !bRefused);
        EXPECT_EQ(input::RawMouse::IsRegistered(input::kUsagePageGeneric, input::kUsageMouse), !bRefused);
    }
    input::RawMouse::Reset();
}

TEST(PlatformInputMapper, ExistsFromInitializeToShutdown) {
    // Fails if an earlier test in this process initialized the mapper without shutting it down.
    ASSERT_EQ(PlatformInputMapper::Get(), nullptr);
    PlatformInputMapper::Initialize();
    EXPECT_NE(PlatformInputMapper::Get(), nullptr);
    PlatformInputMapper::Shutdown();
    EXPECT_EQ(PlatformInputMapper::Get(), nullptr);
}

} // namespace
