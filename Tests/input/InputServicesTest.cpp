#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "GameEngine/input/RawInput.h"

#include <gtest/gtest.h>

namespace {

TEST(InputDevices, StartUpFindsNoDeviceButRecordsTheAttempt) {
    const struct Device {
        const char* name;
        bool (*initialize)();
        uint32_t (*attempts)();
        bool (*present)();
    } devices[] = {
        {"raw mouse input", &RawInput::Initialize, &RawInput::GetInitializeAttempts, &RawInput::IsInitialized},
        {"game controller", &Gamepad::Initialize, &Gamepad::GetInitializeAttempts, &Gamepad::HasController},
    };
    for (const Device& device : devices) {
        SCOPED_TRACE(device.name);
        const uint32_t before = device.attempts();
        EXPECT_FALSE(device.initialize());
        EXPECT_EQ(device.attempts(), before + 1);
        EXPECT_FALSE(device.present());
    }
}

TEST(PlatformInputMapper, ExistsFromInitializeToShutdown) {
    ASSERT_EQ(PlatformInputMapper::Get(), nullptr);
    PlatformInputMapper::Initialize();
    EXPECT_NE(PlatformInputMapper::Get(), nullptr);
    PlatformInputMapper::Shutdown();
    EXPECT_EQ(PlatformInputMapper::Get(), nullptr);
}

} // namespace
