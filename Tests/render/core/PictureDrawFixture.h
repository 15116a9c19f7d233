#pragma once

// Immediate draws seen in the presented picture: a 32 x 18 window on the
// fx_scene pack, the back buffer and its depth surface bound as the frame's
// target, a picture observer keeping the last presented frame, no gamma
// correction, the background (0, 0.2, 0.4) and a scratch heap for the
// passes. The picture expected is the background with rectangles of one
// colour each, worked out by hand.

#include "ImmediateDrawFixture.h"

#include "../../platform/d3d9/PngReader.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/Viewport.h"
#include "Platform/d3d9/PictureObserver.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

class PictureDrawTest : public ImmediateDrawTest {
protected:
    static constexpr uint32_t kPictureWidth = 32;
    static constexpr uint32_t kPictureHeight = 18;

    using Pixel = std::array<uint8_t, 4>;
    // The background's bytes.
    static constexpr Pixel kBackground = {0, 51, 102, 255};

    // Pixels of one colour, bounds inclusive.
    struct Region {
        const char* mName;
        uint32_t mLeft, mTop, mRight, mBottom;
        Pixel mColour;
    };

    PictureDrawTest() {
        mpPackName = "fx_scene.k3fxpack";
        mDeviceParameters = d3d9test::WindowedParameters(kPictureWidth, kPictureHeight);
    }

    void SetUp() override {
        ImmediateDrawTest::SetUp();
        RenderDevice::TargetBindingDevice binding;
        binding.mpDevice = mpDevice;
        binding.mpBackBuffer = mpDevice->BackBuffer();
        binding.mpDepthSurface = mpDevice->AutoDepthStencil();
        RenderDevice::AttachTargetBinding(binding);
        mObserver.SetKeepLastFrame(true);
        mpDevice->SetDrawObserver(&mObserver);
        RenderDevice::GetRenderPrefs().mbGammaCorrect = false;
        mBackgroundBefore = GetBackgroundColor();
        SetBackgroundColor(Color(0.0f, 0.2f, 0.4f, 1.0f));
        // Passes order their draws in the thread's scratch heap.
        ThreadTempHeap::Create(mScratchBytes);
    }

    void TearDown() override {
        ThreadTempHeap::Destroy();
        SetBackgroundColor(mBackgroundBefore);
        mpDevice->SetDrawObserver(nullptr);
        RenderDevice::DetachTargetBinding();
        ImmediateDrawTest::TearDown();
    }

    // Executes and presents the frame as the render thread would, and reads
    // the PNG the picture leaves of it, written as `fileName`.
    PngReader::Picture PresentAndRead(const char* fileName) {
        Process();
        mpFrame->Prepare(mPictureUsage);
        // No renderer device module here to begin the scene: the device's own.
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->BeginScene());
        EXPECT_TRUE(mpFrame->Execute(nullptr));
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->EndScene());
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
        const std::string path = testing::TempDir() + fileName;
        EXPECT_TRUE(mObserver.WriteLastPresentedPng(path));
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        PngReader::Picture picture;
        EXPECT_EQ("", PngReader::Read(bytes, picture));
        return picture;
    }

    // The picture is the window's size, every pixel in a region has the
    // region's colour (a later region over an earlier one), every other one
    // the background, and no draw was outlined.
    void ExpectPicture(const PngReader::Picture& picture, std::initializer_list<Region> regions) {
        ASSERT_EQ(kPictureWidth, picture.width);
        ASSERT_EQ(kPictureHeight, picture.height);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < picture.height; ++y) {
            for (uint32_t x = 0; x < picture.width; ++x) {
                const char* where = "background";
                Pixel expected = kBackground;
                for (const Region& region : regions) {
                    if (x >= region.mLeft && x <= region.mRight && y >= region.mTop && y <= region.mBottom) {
                        where = region.mName;
                        expected = region.mColour;
                    }
                }
                const Pixel seen = picture.At(x, y);
                if (seen != expected && ++wrong <= 8)
                    ADD_FAILURE() << where << " pixel (" << x << ", " << y << ") is " << int(seen[0]) << " "
                                  << int(seen[1]) << " " << int(seen[2]);
            }
        }
        EXPECT_EQ(0u, wrong) << "pixels unlike the worked-out picture";
        EXPECT_EQ(0u, mObserver.Report().mOutlinedDraws) << mObserver.Report().mLastOutlineReason;
    }

    // Set before SetUp for more.
    uint32_t mScratchBytes = 4096;
    K3RenderTargetUsage mPictureUsage{mHeap, int32_t(kPictureWidth), int32_t(kPictureHeight)};
    d3d9::PictureObserver mObserver;
    Color mBackgroundBefore;
};
