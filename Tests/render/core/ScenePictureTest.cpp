// A tiny scene drawn the whole way: a debug box and a rectangle recorded into
// a scene's view, the frame prepared (its camera block filled), executed on
// the stand-in device through the effects of a pack shaped like the demo's,
// presented, and the presented frame read back from its PNG. The pixels are
// worked out by hand below.

#include "ImmediateDrawFixture.h"

#include "../../platform/d3d9/PngReader.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/DebugDraw.h"
#include "GameEngine/render/core/Viewport.h"
#include "Platform/d3d9/PictureObserver.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr uint32_t kPictureWidth = 32;
constexpr uint32_t kPictureHeight = 18;

using Pixel = std::array<uint8_t, 4>;

class ScenePictureTest : public ImmediateDrawTest {
protected:
    ScenePictureTest() {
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
        ThreadTempHeap::Create(kScratchBytes);
    }

    void TearDown() override {
        ThreadTempHeap::Destroy();
        SetBackgroundColor(mBackgroundBefore);
        mpDevice->SetDrawObserver(nullptr);
        RenderDevice::DetachTargetBinding();
        ImmediateDrawTest::TearDown();
    }

    // A scene (not an overlay group) seen through the default camera, with
    // one "Main_Alpha" pass onto the back buffer cleared to the window's
    // background colour.
    RenderView* AddSceneView() {
        RenderView* const view = mpFrame->CreateView(mpFrame->CreateScene(RenderSceneDesc()), RenderViewDesc());
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainAlpha;
        desc.mbBackBuffer = true;
        desc.mbClearColor = desc.mbClearDepth = true;
        view->CreateAndAddPass(desc, mPictureUsage);
        return view;
    }

    // Executes and presents the frame as the render thread would, and reads
    // the PNG the picture leaves of it.
    PngReader::Picture PresentAndRead() {
        Process();
        mpFrame->Prepare(mPictureUsage);
        // No renderer device module here to begin the scene: the device's own.
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->BeginScene());
        EXPECT_TRUE(mpFrame->Execute(nullptr));
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->EndScene());
        EXPECT_EQ(d3d9::D3D_OK, mpDevice->Present(nullptr, nullptr, nullptr, nullptr));
        const std::string path = testing::TempDir() + "scene_picture.png";
        EXPECT_TRUE(mObserver.WriteLastPresentedPng(path));
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        PngReader::Picture picture;
        EXPECT_EQ("", PngReader::Read(bytes, picture));
        return picture;
    }

    static constexpr uint32_t kScratchBytes = 4096;
    K3RenderTargetUsage mPictureUsage{mHeap, int32_t(kPictureWidth), int32_t(kPictureHeight)};
    d3d9::PictureObserver mObserver;
    Color mBackgroundBefore;
};

// The box, seen through the default camera (the orthographic unit square):
// world x 0..1 spans the 32 pixels (screen x = 32 x), world y 1..0 the 18
// rows top to bottom (screen y = 18 (1 - y)), depth z as it is. Pixel
// centres sit on whole screen coordinates; a centre on a left or top edge
// belongs to the shape, one on a right or bottom edge does not.
//
// It runs from (0.25, 0.25, 0.25) to (0.5, 0.75, 0.75): its front and back
// faces both cover screen x 8..16 and y 4.5..13.5, the other faces are
// edge-on. So columns 8..15 and rows 5..13 take its colour, (1, 0.2, 0.6)
// as bytes (255, 51, 153).
//
// The rectangle, a billboard in pixel space: its top-left corner at the
// fraction (0.5, 0.5) of the 32 x 18 target, pixel (16, 9), 8 wide and 4
// high, so screen x 16..24 and y 9..13: columns 16..23 and rows 9..12 in
// (0.2, 1, 0.4), bytes (51, 255, 102). Column 16 is the rectangle's left
// edge and the box's right one: the rectangle's.
//
// Everything else keeps the background, (0, 0.2, 0.4), bytes (0, 51, 102).
TEST_F(ScenePictureTest, BoxAndRectangleCoverTheWorkedOutPixels) {
    RenderView* const view = AddSceneView();
    DrawSettings3D boxSettings;
    boxSettings.SetBlendMode(eBlendMode_Normal);
    boxSettings.mColor = Color(1.0f, 0.2f, 0.6f, 1.0f);
    DrawBox(*view, boxSettings, kDebugDrawFilled, Vector3(0.25f, 0.25f, 0.25f), Vector3(0.5f, 0.75f, 0.75f));
    DrawSettings2D rectangleSettings;
    rectangleSettings.SetBlendMode(eBlendMode_Normal);
    rectangleSettings.mColor = Color(0.2f, 1.0f, 0.4f, 1.0f);
    rectangleSettings.mTargetWidth = int32_t(kPictureWidth);
    rectangleSettings.mTargetHeight = int32_t(kPictureHeight);
    DrawBillboard(*view, rectangleSettings, Vector2(0.5f, 0.5f), Vector2(8.0f, 4.0f), 0.0f);

    const PngReader::Picture picture = PresentAndRead();
    ASSERT_EQ(kPictureWidth, picture.width);
    ASSERT_EQ(kPictureHeight, picture.height);
    struct Region {
        const char* mName;
        uint32_t mLeft, mTop, mRight, mBottom;   // inclusive
        Pixel mColour;
    };
    const Region regions[] = {
        {"box", 8, 5, 15, 13, {255, 51, 153, 255}},
        {"rectangle", 16, 9, 23, 12, {51, 255, 102, 255}},
    };
    const Pixel background = {0, 51, 102, 255};
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const char* where = "background";
            Pixel expected = background;
            for (const Region& region : regions) {
                if (x >= region.mLeft && x <= region.mRight && y >= region.mTop && y <= region.mBottom) {
                    where = region.mName;
                    expected = region.mColour;
                }
            }
            if (picture.At(x, y) != expected && ++wrong <= 8)
                ADD_FAILURE() << where << " pixel (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(0u, wrong) << "pixels unlike the worked-out picture";
    EXPECT_EQ(0u, mObserver.Report().mOutlinedDraws) << mObserver.Report().mLastOutlineReason;
}

} // namespace
