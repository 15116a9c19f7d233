// Texture work in a frame's upload queue with the texture code's service
// installed: the toon ramps (texels pinned by toon_ramps.py), and nothing
// without the service. The streaming requests are TextureStreamingTest's.

#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/TextureUploadService.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "TexelWords.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The service is global state, so every test starts with it installed and leaves with it removed.
// TearDown runs even after a test that has already removed the service itself, which means removal
// has to tolerate a second call.
class TextureUploadTest : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        InstallTextureUploadService();
    }
    void TearDown() override { RemoveTextureUploadService(); }

    // Runs the upload queue once under the context's own frame number. The shortfall record is
    // required by the call but dropped here, so callers judge only the returned state.
    int32_t Process(RenderFrameContext& context, int32_t mode = RenderFrameContext::eProcess_NoWait) {
        RenderMemoryShortfall shortfall;
        return context.ProcessUploads(shortfall, mode, context.GetFrameNumber());
    }

    LinearHeap mHeap{65536};
};

// A read texture of five levels whose pixel data is still to stream.
void DescribeStreamingTexture(K3Texture& texture) {
    // Sixteen texels halve to 8, 4, 2 and 1, which gives the five levels set below, with one
    // region header for each.
    texture.mWidth = texture.mHeight = 16;
    texture.mNumMipLevels = 5;
    texture.mSurfaceFormat = K3Texture::eSurface_ARGB8;
    texture.mRegionHeaders.resize(5);
    // The pixel stream is what makes IsStreaming() true; without it the texture would have nothing
    // to queue, and the test without the service would prove nothing.
    texture.SetPixelData(DataStreamMemory::Create(Symbol("pixels")));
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
    // Colours are clamped to 0..1 and truncated to bytes: 0.7 * 255 = 178.5 becomes 0xB2, and -0.5
    // and 2.0 become 0x00 and 0xFF. Runs are 64 / bands texels wide, rounded up, so three bands
    // start at 0, 22 and 44 and the last has only 20 texels. The cutoff is 1 / bands + 1/256, as
    // in 0.25 + 0.00390625 for four. Zero bands give the same result as one.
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
        // The context draws on this heap, so it is rewound only between cases, when the previous
        // iteration's context is already gone.
        mHeap.Reset();
        K3Texture texture;
        RenderFrameContext context(mHeap, 3);
        context.QueueToonTexture(&texture, c.mStart, c.mEnd, c.mBands);
        // Queueing alone makes no texels; they appear when the queue is processed on the next
        // line.
        EXPECT_TRUE(TexelWords(texture).empty());
        ASSERT_EQ(RenderFrameContext::eProcess_Done, Process(context));
        const std::vector<uint32_t> texels = TexelWords(texture);
        ASSERT_EQ(size_t(K3Texture::kToonWidth), texels.size());
        for (size_t run = 0; run < c.mRuns.size(); ++run) {
            // A run ends where the next one starts, and the last one ends at the ramp's width.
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

// Without the texture code nothing is queued.
TEST_F(TextureUploadTest, WithoutTheServiceNoTextureWorkIsQueued) {
    RemoveTextureUploadService();
    K3Texture texture;
    DescribeStreamingTexture(texture);
    ASSERT_TRUE(texture.IsStreaming());
    RenderFrameContext context(mHeap, 2);
    context.QueueUpload(&texture, RenderFrameContext::eTexture_All, 0.0f);
    // The context is for frame 2, so a zero here shows that the request was dropped before it
    // marked the texture as used.
    EXPECT_EQ(0u, texture.GetLastUsedFrame());
    context.QueueToonTexture(&texture, Color(), Color(), 2);
    EXPECT_EQ(RenderFrameContext::eProcess_Done, Process(context));
    EXPECT_EQ(0u, texture.mNumSurfacesRequired);
    // A texture with no pixel stream is tried as well, so the missing ramp can't be put down to
    // the streaming state of the first one.
    K3Texture ramp;
    context.QueueToonTexture(&ramp, Color(), Color(), 2);
    EXPECT_EQ(RenderFrameContext::eProcess_Done, Process(context));
    EXPECT_TRUE(TexelWords(ramp).empty());
}

} // namespace
