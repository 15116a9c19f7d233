// The whole engine drawing: frames recorded on the main thread reach the
// stand-in device through the render thread and are presented; the last one
// is left as a PNG when the engine shuts down, and the render thread is gone
// by then; each scene opened leaves its own last frame beside it.

#include "DemoContent.h"
#include "EngineTestSupport.h"
#include "HarbourPicture.h"

#include "../platform/d3d9/PngReader.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderPicture.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Surface.h"
#include "Platform/win32/Win32.h"
#include "GameEngine/script/ScriptManager.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <thread>

namespace {

using EngineTest::EngineFixture;

class FramePresentTest : public EngineFixture {
protected:
    void TearDown() override {
        RenderPicture::SetPath("");
        EngineFixture::TearDown();
    }
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST_F(FramePresentTest, FramesArePresentedAndTheLastIsLeftAsAPicture) {
    const std::string picture = Home() + "/last frame.png";
    RenderPicture::SetPath(picture);
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    // The harbour is drawn through its camera, the back buffer cleared first.
    ScriptManager::ExecuteText("SceneOpen(\"harbour\")");
    RunFrames(2);
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(RenderThreadExists());
    // Frames clear to the background colour, which the render thread reads
    // while it draws: set with every frame finished.
    RenderThread::Flush();
    SetBackgroundColor(Color(0.25f, 0.5f, 1.0f, 1.0f));
    const uint32_t presentedBefore = device->PresentCount();

    constexpr int kFrames = 6;
    RunFrames(kFrames);
    RenderThread::Flush();
    // A frame held by the render thread may be shown again over new overlays.
    EXPECT_GE(device->PresentCount(), presentedBefore + kFrames);
    d3d9::D3DSURFACE_DESC desc;
    ASSERT_EQ(RenderDevice::GetBackBufferSurface()->GetDesc(&desc), d3d9::D3D_OK);

    StopEngine();
    EXPECT_FALSE(RenderThreadExists());
    EXPECT_EQ(RenderDevice::GetDevice(), nullptr);

    PngReader::Picture decoded;
    ASSERT_EQ(PngReader::Read(ReadBytes(picture), decoded), "");
    EXPECT_EQ(decoded.width, desc.Width);
    EXPECT_EQ(decoded.height, desc.Height);
    const std::array<uint8_t, 4> background{63, 127, 255, 255};
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{desc.Width - 1, desc.Height - 1}})
        EXPECT_EQ(decoded.At(x, y), background) << x << "," << y;
    EngineTest::ExpectHarbourDrawnUnoutlined(decoded, background);
}

// Where each opening leaves its picture, beside the picture's file.
TEST(ScenePicturePath, NamesTheOpeningBesideThePicture) {
    const struct {
        const char* path;
        uint32_t number;
        const char* scene;
        const char* expected;
    } rows[] = {
        {"/out/demo.png", 1, "harbour.scene", "/out/demo-1-harbour.png"},
        {"/out/Demo.PNG", 2, "lighthouse", "/out/Demo-2-lighthouse.png"},
        {"/out/frame", 3, "harbour.scene", "/out/frame-3-harbour.png"},
        {"/out.d/frame.jpg", 12, "harbour.scene", "/out.d/frame.jpg-12-harbour.png"},
        // A name from a script never leaves the picture's folder.
        {"/out/demo.png", 4, "../up/and away.scene", "/out/demo-4-___up_and_away.png"},
        {"/out/demo.png", 5, "", "/out/demo-5-.png"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RenderPicture::ScenePicturePath(row.path, row.number, row.scene), row.expected) << row.path;
}

// The harbour, the lighthouse and the harbour again: each opening leaves
// the last frame drawn before the next, numbered in order, and the picture
// itself is the last frame of all.
TEST_F(FramePresentTest, EachSceneOpenedLeavesItsLastFrame) {
    const std::string picture = Home() + "/run.png";
    RenderPicture::SetPath(picture);
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    for (const char* place : {"harbour", "lighthouse", "harbour"}) {
        ScriptManager::ExecuteText(String("SceneOpen(\"") + place + "\")");
        RunFrames(6);
        RenderThread::Flush();
    }
    StopEngine();
    const struct {
        const char* file;
        const EngineTest::PlaceCamera* camera;
    } rows[] = {
        {"run-1-harbour.png", &EngineTest::kHarbourCamera},
        {"run-2-lighthouse.png", &EngineTest::kLighthouseCamera},
        {"run-3-harbour.png", &EngineTest::kHarbourCamera},
        {"run.png", &EngineTest::kHarbourCamera},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        PngReader::Picture decoded;
        ASSERT_EQ(PngReader::Read(ReadBytes(Home() + "/" + row.file), decoded), "");
        const std::array<uint8_t, 4> black{0, 0, 0, 255};
        EngineTest::ExpectMeshPoints(decoded, row.camera, black);
        // The harbour's boat is not in the lighthouse's picture, nor the
        // stairs in the harbour's.
        const EngineTest::PlaceCamera* const other =
            row.camera == &EngineTest::kHarbourCamera ? &EngineTest::kLighthouseCamera : &EngineTest::kHarbourCamera;
        EngineTest::ExpectNoMeshPoints(decoded, *other);
    }
}

// A frame the render thread shows again while no new one comes (a slow
// main thread) looks as it did the first time.
TEST_F(FramePresentTest, AFrameShownAgainLooksTheSame) {
    const std::string picture = Home() + "/again.png";
    RenderPicture::SetPath(picture);
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    ASSERT_NE(device, nullptr);
    ScriptManager::ExecuteText("SceneOpen(\"lighthouse\")");
    RunFrames(6);
    const uint32_t presented = device->PresentCount();
    // Past several of the render thread's idle intervals.
    for (int wait = 0; wait < 50 && device->PresentCount() < presented + 3; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(device->PresentCount(), presented + 3) << "shown again while idle";
    ScriptManager::ExecuteText("SceneOpen(\"harbour\")");
    RunFrames(2);
    StopEngine();
    PngReader::Picture decoded;
    ASSERT_EQ(PngReader::Read(ReadBytes(Home() + "/again-1-lighthouse.png"), decoded), "");
    EngineTest::ExpectMeshPoints(decoded, &EngineTest::kLighthouseCamera, {0, 0, 0, 255});
}

// The render thread looks for a frame in a short spin before it sleeps only
// when it has another processor: started with one (the main thread pinned,
// which the threads it makes inherit) it only sleeps. The frames drawn are
// the same either way.
TEST_F(FramePresentTest, FramesAreTheSameWhetherTheRenderThreadSpinsOrSleeps) {
    cpu_set_t usable;
    ASSERT_EQ(sched_getaffinity(0, sizeof(usable), &usable), 0);
    int first = 0;
    while (first < 64 && !CPU_ISSET(first, &usable))
        ++first;
    if (CPU_COUNT(&usable) < 2 || first == 64)
        GTEST_SKIP() << "the render thread never spins here";
    EngineTest::CopyDemoPlaces(GameFolder());
    const auto drawn = [this, first](bool bOneProcessor, const std::string& stem) {
        const uint64_t old = bOneProcessor ? Win32::SetCurrentThreadAffinityMask(uint64_t(1) << first) : 0;
        if (bOneProcessor)
            EXPECT_NE(old, 0u);
        RenderPicture::SetPath(Home() + "/" + stem + ".png");
        EXPECT_TRUE(StartEngine());
        ScriptManager::ExecuteText("SceneOpen(\"harbour\")");
        RunFrames(6);
        StopEngine();
        if (bOneProcessor)
            Win32::SetCurrentThreadAffinityMask(old);
        return ReadBytes(Home() + "/" + stem + ".png");
    };
    const auto sleeping = drawn(true, "sleeps");
    const auto spinning = drawn(false, "spins");
    ASSERT_FALSE(sleeping.empty());
    EXPECT_EQ(sleeping, spinning);
}

} // namespace
