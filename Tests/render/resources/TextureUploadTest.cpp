// Texture work in a frame's upload queue with the texture code's service
// installed: what is queued, the operations' effect on the levels on the
// device, cancelling, waiting for a texture's own loading work, and the toon
// ramps (texels pinned by toon_ramps.py).

#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/TextureUploadService.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "TexelWords.h"

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"

#include "../../metastream/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <utility>
#include <vector>

namespace {

class TextureUploadTest : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        InstallTextureUploadService();
    }
    void TearDown() override { RemoveTextureUploadService(); }

    int32_t Process(RenderFrameContext& context, int32_t mode = RenderFrameContext::eProcess_NoWait) {
        RenderMemoryShortfall shortfall;
        return context.ProcessUploads(shortfall, mode, context.GetFrameNumber());
    }

    LinearHeap mHeap{65536};
};

// A loaded texture of five levels, none on the device.
K3Texture LoadedTexture() {
    K3Texture texture;
    texture.mNumMipLevels = 5;
    return texture;
}

TEST_F(TextureUploadTest, OperationsPutTheirLevelsOnTheDevice) {
    struct OperationCase {
        const char* mpName;
        int32_t mOperation;
        float mValue;
        uint32_t mLevels;
        bool mbStamped;
    };
    const OperationCase cases[] = {
        {"first levels, rounded", RenderFrameContext::eTexture_FirstLevels, 2.4f, 0x3, false},
        {"first levels, rounded up", RenderFrameContext::eTexture_FirstLevels, 2.5f, 0x7, false},
        {"first levels, negative", RenderFrameContext::eTexture_FirstLevels, -3.0f, 0x0, false},
        {"first levels, more than there are", RenderFrameContext::eTexture_FirstLevels, 40.0f, 0x1F, false},
        {"one level", RenderFrameContext::eTexture_Level, 3.6f, 0x10, true},
        {"a level past the last", RenderFrameContext::eTexture_Level, 9.0f, 0x0, true},
        {"all", RenderFrameContext::eTexture_All, 0.0f, 0x1F, true},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mHeap.Reset();
        K3Texture texture = LoadedTexture();
        texture.mUploadPass = 0xFFFF;
        RenderFrameContext context(mHeap, 7);
        context.QueueUpload(&texture, c.mOperation, c.mValue);
        EXPECT_EQ(7u, texture.GetLastUsedFrame());
        EXPECT_EQ(RenderFrameContext::eProcess_Done, Process(context));
        EXPECT_EQ(c.mLevels, texture.mUploadedLevels);
        EXPECT_EQ(c.mbStamped, texture.mUploadPass != 0xFFFF);
        context.FinishTextureOperations(7);
        EXPECT_EQ(c.mLevels == 0x1F, texture.IsCompletelyUploaded());
    }
}

// Textures with nothing to upload add nothing; a cancelled one is skipped.
TEST_F(TextureUploadTest, NothingIsQueuedOrDoneForTexturesWithoutWork) {
    K3Texture unloaded;
    K3Texture uploaded = LoadedTexture();
    uploaded.mUploadedLevels = 0x1F;
    K3Texture cancelled = LoadedTexture();
    RenderFrameContext context(mHeap, 9);
    context.QueueUpload(&unloaded, RenderFrameContext::eTexture_All, 0.0f);
    context.QueueUpload(&uploaded, RenderFrameContext::eTexture_All, 0.0f);
    context.QueueUpload(&cancelled, RenderFrameContext::eTexture_All, 0.0f);
    EXPECT_EQ(0u, unloaded.GetLastUsedFrame());
    EXPECT_EQ(0u, uploaded.GetLastUsedFrame());
    EXPECT_EQ(9u, cancelled.GetLastUsedFrame());
    context.CancelUploads(&cancelled);
    EXPECT_EQ(RenderFrameContext::eProcess_Done, Process(context));
    EXPECT_EQ(0u, cancelled.mUploadedLevels);
}

void RunTextureCallback(void* texture) {
    --static_cast<K3Texture*>(texture)->mPendingCallbacks;
}

// A texture whose own loading work is pending holds the frame: "not ready"
// without waiting, else the render thread's callbacks run until it is done.
TEST_F(TextureUploadTest, ATextureBusyWithItsLoadingHoldsTheFrame) {
    ASSERT_TRUE(AsyncCallQueue::Initialize());
    K3Texture texture = LoadedTexture();
    texture.mPendingCallbacks = 1;
    RenderFrameContext context(mHeap, 4);
    context.QueueUpload(&texture, RenderFrameContext::eTexture_FirstLevels, 2.0f);
    EXPECT_EQ(RenderFrameContext::eProcess_NotReady, Process(context));
    // Processed again, the upload is not repeated and the wait goes on.
    EXPECT_EQ(RenderFrameContext::eProcess_NotReady, Process(context));
    AsyncCallQueue::Get()->PostWhenDone(JobHandleBase(), &RunTextureCallback, &texture, AsyncCallQueue::kRenderQueue);
    EXPECT_EQ(RenderFrameContext::eProcess_Done, Process(context, RenderFrameContext::eProcess_Wait));
    EXPECT_EQ(0, texture.mPendingCallbacks);
    EXPECT_EQ(0x3u, texture.mUploadedLevels);
    AsyncCallQueue::Shutdown();
}

TEST_F(TextureUploadTest, ToonRampsAreMadeBeforeTheFrameRuns) {
    struct RampCase {
        int32_t mBands;
        Color mStart;
        Color mEnd;
        std::vector<std::pair<uint32_t, uint32_t>> mRuns;   // first texel, ARGB of the run
        float mCutoff;
    };
    const Color start(0.7f, 0.7f, 0.7f, 1.0f);
    const Color end(1.0f, 1.0f, 1.0f, 1.0f);
    const std::vector<RampCase> cases = {
        {1, start, end, {{0, 0xFFB2B2B2}}, 1.00390625f},
        {0, start, end, {{0, 0xFFB2B2B2}}, 1.00390625f},
        {3, start, end, {{0, 0xFFB2B2B2}, {22, 0xFFD8D8D8}, {44, 0xFFFFFFFF}}, 0.3372395932674408f},
        {4, start, end, {{0, 0xFFB2B2B2}, {16, 0xFFCCCCCC}, {32, 0xFFE5E5E5}, {48, 0xFFFFFFFF}}, 0.25390625f},
        {2, Color(0.0f, -0.5f, 2.0f, 0.25f), Color(1.0f, 1.0f, 0.0f, 0.25f), {{0, 0x3F0000FF}, {32, 0x3FFFFF00}},
         0.50390625f},
    };
    for (const RampCase& c : cases) {
        SCOPED_TRACE(c.mBands);
        mHeap.Reset();
        K3Texture texture;
        RenderFrameContext context(mHeap, 3);
        context.QueueToonTexture(&texture, c.mStart, c.mEnd, c.mBands);
        EXPECT_TRUE(TexelWords(texture).empty());
        ASSERT_EQ(RenderFrameContext::eProcess_Done, Process(context));
        const std::vector<uint32_t> texels = TexelWords(texture);
        ASSERT_EQ(size_t(K3Texture::kToonWidth), texels.size());
        for (size_t run = 0; run < c.mRuns.size(); ++run) {
            const uint32_t last = run + 1 < c.mRuns.size() ? c.mRuns[run + 1].first : K3Texture::kToonWidth;
            for (uint32_t x = c.mRuns[run].first; x < last; ++x)
                ASSERT_EQ(c.mRuns[run].second, texels[x]) << x;
        }
        EXPECT_EQ(c.mCutoff, texture.mToonGradientCutoff);
        EXPECT_EQ(K3Texture::kToonLookupType, texture.mType);
        EXPECT_EQ(64u, texture.mWidth);
        EXPECT_EQ(1u, texture.mHeight);
        EXPECT_TRUE(texture.IsCompletelyUploaded());
        EXPECT_EQ(3u, texture.GetLastUsedFrame());
    }
}

// A texture read from a file holds no texels until its levels are uploaded;
// the upload reads them from the file's pixel data.
TEST_F(TextureUploadTest, LoadedFilesAreReadWhenTheirLevelsAreUploaded) {
    std::ifstream file(std::filesystem::path(ENGINE_TEXTURE_FIXTURES) / "dxt1_8x8.d3dtx", std::ios::binary);
    const MetaStreamTest::Bytes bytes(std::istreambuf_iterator<char>(file), {});
    K3Texture texture;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(bytes, texture));
    EXPECT_TRUE(texture.GetRegionData(1).empty());
    RenderFrameContext context(mHeap, 5);
    context.QueueUpload(&texture, RenderFrameContext::eTexture_FirstLevels, 1.0f);
    EXPECT_EQ(RenderFrameContext::eProcess_Done, Process(context));
    EXPECT_EQ(0x1u, texture.mUploadedLevels);
    EXPECT_EQ(32u, texture.GetRegionData(1).size()) << "mip 0, two rows of 16 bytes";
    EXPECT_FALSE(texture.IsStreaming());
}

// Without the texture code nothing is queued.
TEST_F(TextureUploadTest, WithoutTheServiceNoTextureWorkIsQueued) {
    RemoveTextureUploadService();
    K3Texture texture = LoadedTexture();
    RenderFrameContext context(mHeap, 2);
    context.QueueUpload(&texture, RenderFrameContext::eTexture_All, 0.0f);
    context.QueueToonTexture(&texture, Color(), Color(), 2);
    EXPECT_EQ(RenderFrameContext::eProcess_Done, Process(context));
    EXPECT_EQ(0u, texture.mUploadedLevels);
    EXPECT_TRUE(TexelWords(texture).empty());
}

} // namespace
