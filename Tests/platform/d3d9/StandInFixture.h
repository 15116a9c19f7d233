/*
 * Tests derive from the fixture and call MakeDevice when they need a device. SetUp records the
 * live-object and misuse counters, and TearDown releases the device, then the factory, and expects
 * the counters back at those values. Since only differences count, objects left over from an
 * earlier test do not fail a later one.
 */
#pragma once

// A factory and a windowed device on the default stand-in, with a leak and
// double-release check at the end of every test.

#include "Platform/d3d9/Direct3D.h"

#include <gtest/gtest.h>

#include <array>

namespace d3d9test {

using namespace d3d9;

inline D3DPRESENT_PARAMETERS WindowedParameters(uint32_t width = 32, uint32_t height = 16)
{
    D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.Windowed = 1;
    // AutoDepthStencilFormat is read only while this is set.
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    return parameters;
}

// Direct3D 9 accepts a pure device only together with hardware vertex processing, so those two
// flags go together.
inline constexpr uint32_t kHardwareFlags =
    D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED | D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandIn::Reset();
        for (size_t kind = 0; kind < mLiveAtStart.size(); ++kind)
            mLiveAtStart[kind] = DeviceObject::LiveCount(static_cast<ObjectKind>(kind));
        mMisuseAtStart = DeviceObject::MisuseCount();
    }

    void TearDown() override
    {
        // The device goes first because a Direct3D 9 device holds a reference to its factory,
        // which would keep the factory's count above 0.
        if (mpDevice) {
            EXPECT_EQ(mpDevice->Release(), 0u) << "the device is still referenced";
        }
        if (mpDirect3D) {
            EXPECT_EQ(mpDirect3D->Release(), 0u) << "the Direct3D object is still referenced";
        }
        for (size_t kind = 0; kind < mLiveAtStart.size(); ++kind)
            EXPECT_EQ(DeviceObject::LiveCount(static_cast<ObjectKind>(kind)), mLiveAtStart[kind])
                << "objects of kind " << kind << " leaked";
        // A test that double-releases one object on purpose sets mExpectedMisuse to 1, so a start
        // of 3 must end at 4.
        EXPECT_EQ(DeviceObject::MisuseCount(), mMisuseAtStart + mExpectedMisuse) << "released twice";
        StandIn::Reset();
    }

    // A plain (or extended) factory and a windowed hardware device.
    void MakeDevice(bool bExtended = false, D3DPRESENT_PARAMETERS parameters = WindowedParameters())
    {
        if (bExtended) {
            IDirect3D9Ex* ex = nullptr;
            ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), D3D_OK);
            // Stored before the device is created, so TearDown still releases the factory if
            // creation fails.
            mpDirect3D = ex;
            IDirect3DDevice9Ex* device = nullptr;
            ASSERT_EQ(ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, kHardwareFlags, &parameters, nullptr, &device),
                      D3D_OK);
            mpDevice = device;
        } else {
            mpDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
            ASSERT_NE(mpDirect3D, nullptr);
            ASSERT_EQ(mpDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, kHardwareFlags, &parameters, &mpDevice),
                      D3D_OK);
        }
        mpDevice->ClearCalls();
    }

    IDirect3D9* mpDirect3D = nullptr;
    IDirect3DDevice9* mpDevice = nullptr;
    std::array<int32_t, static_cast<size_t>(ObjectKind::Count)> mLiveAtStart{};
    uint64_t mMisuseAtStart = 0;
    // Double releases a test makes on purpose.
    uint64_t mExpectedMisuse = 0;
};

} // namespace d3d9test
