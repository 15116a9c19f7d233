// Texture streaming on the d3d9 stand-in: requests and the counts they set,
// the mip skip, how the pixel data is read (batches, straight into a locked
// surface) and lands in the device texture's levels, the epoch rule, and
// what a failed read or a failed upload lock leaves behind.

#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/TextureStreaming.h"

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "Platform/d3d9/Surface.h"

#include "../../metastream/MetaStreamTestSupport.h"
#include "../core/RenderDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Pixel data in memory that records every read and fails the reads from a
// chosen one on.
class RecordingStream final : public DataStream {
public:
    explicit RecordingStream(std::vector<uint8_t> bytes)
        : DataStream(ResourceAddress()), mBytes(std::move(bytes)) {}

    bool ReadData(DataStreamOp& op) override {
        const std::lock_guard<std::mutex> guard(mLock);
        mReads.push_back(op.mSize);
        mTargets.push_back(op.mpBuffer);
        op.mCompleted = 0;
        if (mFailFromRead != 0 && mReads.size() >= mFailFromRead)
            return false;
        if (op.mOffset > mBytes.size())
            return true;
        const uint64_t available = mBytes.size() - op.mOffset;
        op.mCompleted = uint32_t(std::min<uint64_t>(op.mSize, available));
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mCompleted);
        return true;
    }
    bool WriteData(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t flags) override {
        if (flags & DataStreamInfo::kFlagSize)
            info.mSize = mBytes.size();
        info.mKind = DataStreamInfo::kKindMemory;
    }

    // Sizes of the reads so far.
    std::vector<uint32_t> Reads() {
        const std::lock_guard<std::mutex> guard(mLock);
        return mReads;
    }
    // Where each read put its bytes.
    std::vector<const void*> Targets() {
        const std::lock_guard<std::mutex> guard(mLock);
        return mTargets;
    }
    // The read with this number (from 1) and every later one fails.
    void FailFromRead(size_t read) { mFailFromRead = read; }

private:
    std::mutex mLock;
    std::vector<uint8_t> mBytes;
    std::vector<uint32_t> mReads;
    std::vector<const void*> mTargets;
    size_t mFailFromRead = 0;
};

struct Description {
    int32_t mFormat = K3Texture::eSurface_ARGB8;
    int32_t mLayout = K3Texture::eTextureLayout_2D;
    uint32_t mWidth = 64;
    uint32_t mHeight = 64;
    uint32_t mMips = 7;
    int32_t mType = K3Texture::eTxStandard;
};

// A texture as the reader leaves it: described, its regions smallest mip
// first, its pixel data pending. Every stored byte is numbered, padding too.
struct StreamedTexture {
    explicit StreamedTexture(const Description& description) {
        K3Texture& t = *mpTexture;
        t.mSurfaceFormat = description.mFormat;
        t.mTextureLayout = description.mLayout;
        t.mWidth = description.mWidth;
        t.mHeight = description.mHeight;
        t.mNumMipLevels = description.mMips;
        t.mType = description.mType;
        std::vector<uint8_t> bytes;
        for (uint32_t mip = description.mMips; mip-- > 0;) {
            const K3Texture::SurfaceGeometry geometry = t.GetSurfaceGeometry(mip);
            for (int32_t face = 0; face < t.GetFaceCount(); ++face) {
                K3Texture::RegionStreamHeader region;
                region.mFaceIndex = face;
                region.mMipIndex = int32_t(mip);
                region.mPitch = int32_t(geometry.mPitch);
                region.mDataSize = int32_t(geometry.mPitch * geometry.mRows);
                t.mRegionHeaders.push_back(region);
                for (int32_t i = 0; i < region.mDataSize; ++i)
                    bytes.push_back(uint8_t(bytes.size() * 7 + 3));
            }
        }
        mBytes = bytes;
        mpStream = new RecordingStream(std::move(bytes));
        t.SetPixelData(mpStream.Get());
    }

    K3Texture& Texture() { return *mpTexture; }
    // The stored bytes of the region.
    const uint8_t* RegionBytes(uint32_t region) const {
        uint64_t offset = 0;
        for (uint32_t i = 0; i < region; ++i)
            offset += uint32_t(mpTexture->mRegionHeaders[i].mDataSize);
        return mBytes.data() + offset;
    }

    std::unique_ptr<K3Texture> mpTexture = std::make_unique<K3Texture>();
    std::vector<uint8_t> mBytes;
    Ptr<RecordingStream> mpStream;
};

class TextureStreamingTest : public RenderDeviceTestSupport::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // A plain device: static textures live in the managed pool, whose
        // levels lock directly (an extended device converts every lock).
        d3d9::StandIn::SetExtendedFactoryPresent(false);
        Thread::Initialize();
        ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        ASSERT_TRUE(AsyncHeap::Initialize());
        InstallTextureUploadService();
        TextureStreaming::SetEnabled(true);
        RenderDevice::SetTextureQuality(0);
    }
    void TearDown() override {
        TextureStreaming::SetEnabled(true);
        RenderDevice::SetTextureQuality(0);
        RemoveTextureUploadService();
        AsyncHeap::Shutdown();
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        DeviceFixture::TearDown();
    }

    // Every byte of each loaded surface in the device texture equals the
    // stored region's, row by row (the device's pitch may be padded).
    static void ExpectLoadedSurfaces(StreamedTexture& streamed) {
        K3Texture& texture = streamed.Texture();
        for (uint32_t index = 0; index < texture.mNumSurfacesLoaded; ++index) {
            const K3Texture::RegionStreamHeader& region = texture.mRegionHeaders[index];
            const K3Texture::SurfaceGeometry geometry = texture.GetSurfaceGeometry(uint32_t(region.mMipIndex));
            d3d9::IDirect3DSurface9* const surface =
                texture.GetSurface(uint32_t(region.mMipIndex), uint32_t(region.mFaceIndex));
            ASSERT_NE(surface, nullptr) << "region " << index;
            const uint8_t* const stored = streamed.RegionBytes(index);
            for (uint32_t row = 0; row < geometry.mRows; ++row)
                EXPECT_EQ(std::memcmp(surface->Bits() + size_t(row) * surface->Pitch(),
                                      stored + size_t(row) * uint32_t(region.mPitch), geometry.mRowBytes),
                          0)
                    << "region " << index << " row " << row;
            surface->Release();
        }
    }
};

TEST_F(TextureStreamingTest, RequestsSetTheCountsAndLoadWhatIsRequired) {
    enum Request { kMips, kSoft, kAll };
    struct Step {
        Request mRequest;
        float mMips;
    };
    struct Case {
        const char* mpName;
        Description mDescription;
        int32_t mMipSkip;
        bool mbStreaming;
        bool mbMarked;   // asked with kind 1 or 2: optional surfaces wait for the next epoch
        std::vector<Step> mSteps;
        uint32_t mRequired;
        uint32_t mRequested;
        uint32_t mLoaded;
        uint32_t mAllocatedMips;
    };
    const Description cube{K3Texture::eSurface_ARGB8, K3Texture::eTextureLayout_Cube, 8, 8, 4};
    const Description tenMips{K3Texture::eSurface_ARGB8, K3Texture::eTextureLayout_2D, 512, 512, 10};
    const Description envMap{K3Texture::eSurface_ARGB8, K3Texture::eTextureLayout_2D, 512, 512, 10,
                             K3Texture::eTxEnvMap};
    const Case cases[] = {
        {"2.4 mips", {}, 0, true, true, {{kMips, 2.4f}}, 2, 3, 2, 4},
        {"2.4 mips, never marked", {}, 0, true, false, {{kMips, 2.4f}}, 2, 3, 3, 4},
        {"soft 2.6 mips", {}, 0, true, false, {{kSoft, 2.6f}}, 0, 3, 3, 4},
        {"cube, 1 mip", cube, 0, true, true, {{kMips, 1.0f}}, 6, 12, 6, 2},
        {"a smaller second request", {}, 0, true, true, {{kMips, 3.0f}, {kMips, 1.0f}}, 3, 4, 3, 5},
        {"streaming off", {}, 0, false, true, {{kMips, 1.0f}}, 7, 7, 7, 7},
        {"all, mip skip 2", tenMips, 2, true, true, {{kAll, 0.0f}}, 8, 8, 8, 8},
        {"all, mip skip 20", tenMips, 20, true, true, {{kAll, 0.0f}}, 1, 1, 1, 1},
        {"all, mip skip 2 on an environment map", envMap, 2, true, true, {{kAll, 0.0f}}, 10, 10, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderDevice::SetTextureQuality(c.mMipSkip);
        TextureStreaming::SetEnabled(c.mbStreaming);
        StreamedTexture streamed(c.mDescription);
        K3Texture& texture = streamed.Texture();
        for (const Step& step : c.mSteps) {
            if (c.mbMarked)
                texture.MarkRequested();
            const bool bDone = step.mRequest == kMips   ? texture.RequestMips(step.mMips)
                               : step.mRequest == kSoft ? texture.RequestMipsSoft(step.mMips)
                                                        : texture.RequireAll();
            EXPECT_TRUE(bDone);
            texture.WaitForPendingRead();
        }
        EXPECT_EQ(texture.mNumSurfacesRequired, c.mRequired);
        EXPECT_EQ(texture.mNumSurfacesRequested, c.mRequested);
        EXPECT_EQ(texture.mNumSurfacesLoaded, c.mLoaded);
        EXPECT_EQ(texture.mNumMipLevelsAllocated, c.mAllocatedMips);
        ExpectLoadedSurfaces(streamed);
        // Loading all that is wanted ends streaming.
        EXPECT_EQ(texture.IsStreaming(), c.mLoaded < texture.GetWantedSurfaces());
    }
}

TEST_F(TextureStreamingTest, OptionalSurfacesStartOnceTheEpochMovesOn) {
    StreamedTexture streamed(Description{});
    K3Texture& texture = streamed.Texture();
    texture.MarkRequested();
    ASSERT_TRUE(texture.RequestMips(2.0f));
    texture.WaitForPendingRead();
    EXPECT_EQ(texture.mNumSurfacesLoaded, 2u);
    // The same epoch: the optional mip waits.
    EXPECT_TRUE(texture.ContinueStreaming());
    EXPECT_FALSE(texture.HasPendingRead());
    EXPECT_EQ(texture.mNumSurfacesLoaded, 2u);
    TextureStreaming::AdvanceEpoch();
    EXPECT_TRUE(texture.ContinueStreaming());
    texture.WaitForPendingRead();
    EXPECT_EQ(texture.mNumSurfacesLoaded, 3u);
    ExpectLoadedSurfaces(streamed);
}

TEST_F(TextureStreamingTest, ReadsGatherRegionsUpToTheBudget) {
    struct Case {
        const char* mpName;
        Description mDescription;
        bool mbHeapPressure;
        std::vector<uint32_t> mReads;   // bytes of each read, in order
    };
    // A cube of one 100 x 100 ARGB8 mip: six regions of 40000 bytes.
    const Description bigFaces{K3Texture::eSurface_ARGB8, K3Texture::eTextureLayout_Cube, 100, 100, 1};
    // 16 x 16 ARGB8 cube, 5 mips: 30 regions of 4 to 1024 bytes.
    const Description smallFaces{K3Texture::eSurface_ARGB8, K3Texture::eTextureLayout_Cube, 16, 16, 5};
    const Case cases[] = {
        {"40000-byte regions two at a time", bigFaces, false, {80000, 80000, 80000}},
        {"small regions in one read", smallFaces, false, {6 * (4 + 16 + 64 + 256 + 1024)}},
        {"heap pressure: one region a read", bigFaces, true, {40000, 40000, 40000, 40000, 40000, 40000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A block beyond the pool comes from the engine heap: the heap is busy.
        void* const pressure = c.mbHeapPressure ? AsyncHeap::Alloc(AsyncHeap::kPoolSize + 4096, 16) : nullptr;
        ASSERT_EQ(AsyncHeap::IsBusy(), c.mbHeapPressure);
        StreamedTexture streamed(c.mDescription);
        K3Texture& texture = streamed.Texture();
        ASSERT_TRUE(texture.RequireAll());
        texture.WaitForPendingRead();
        EXPECT_EQ(streamed.mpStream->Reads(), c.mReads);
        EXPECT_EQ(texture.mNumSurfacesLoaded, texture.GetSurfaceCount());
        EXPECT_FALSE(texture.IsStreaming());
        ExpectLoadedSurfaces(streamed);
        AsyncHeap::Free(pressure);
    }
}

// Formats whose stored pitch and the device's differ, and single regions
// read straight into the locked level.
TEST_F(TextureStreamingTest, PixelsLandInTheirLevels) {
    const Description cases[] = {
        {K3Texture::eSurface_DXT1, K3Texture::eTextureLayout_2D, 64, 32, 5},
        {K3Texture::eSurface_RGB565, K3Texture::eTextureLayout_2D, 3, 3, 2},
        {K3Texture::eSurface_ARGB8, K3Texture::eTextureLayout_2D, 256, 256, 9},
        {K3Texture::eSurface_ARGB8, K3Texture::eTextureLayout_Cube, 4, 4, 3},
    };
    for (const Description& c : cases) {
        SCOPED_TRACE(std::to_string(c.mFormat) + " " + std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
        StreamedTexture streamed(c);
        K3Texture& texture = streamed.Texture();
        texture.FinishStreaming();
        EXPECT_EQ(texture.mNumSurfacesLoaded, texture.GetSurfaceCount());
        EXPECT_EQ(texture.mNumMipLevelsAllocated, c.mMips);
        EXPECT_EQ(texture.mPixelDataConsumed, uint64_t(streamed.mBytes.size()));
        ExpectLoadedSurfaces(streamed);
    }

    // Mip 0 of a 256 x 256 ARGB8 texture is read alone, and its stored
    // pitch is the level's: the read writes into the locked level itself.
    StreamedTexture streamed(Description{K3Texture::eSurface_ARGB8, K3Texture::eTextureLayout_2D, 256, 256, 9});
    streamed.Texture().FinishStreaming();
    d3d9::IDirect3DSurface9* const level = streamed.Texture().GetSurface(0, 0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Pitch(), 1024u);
    EXPECT_EQ(streamed.mpStream->Reads().back(), 256u * 1024u);
    EXPECT_EQ(streamed.mpStream->Targets().back(), level->Bits());
    level->Release();
}

// A failed read, or an upload whose surface cannot be locked, ends
// streaming where it was: the loaded surfaces stay, nothing more is read.
TEST_F(TextureStreamingTest, AFailedReadOrLockEndsStreamingWhereItWas) {
    StreamedTexture failedRead(Description{});
    failedRead.mpStream->FailFromRead(3);
    K3Texture& reading = failedRead.Texture();
    for (float mips = 1.0f; mips <= 7.0f; mips += 1.0f) {
        reading.RequestMipsSoft(mips);
        reading.WaitForPendingRead();
    }
    EXPECT_EQ(reading.mNumSurfacesLoaded, 2u);
    EXPECT_FALSE(reading.IsStreaming());
    EXPECT_EQ(failedRead.mpStream->Reads().size(), 3u);
    ExpectLoadedSurfaces(failedRead);

    // The device texture goes while a read of several regions is in flight.
    StreamedTexture failedLock(Description{});
    K3Texture& locking = failedLock.Texture();
    ASSERT_TRUE(locking.RequestMipsSoft(1.0f));
    locking.WaitForPendingRead();
    ASSERT_EQ(locking.mNumSurfacesLoaded, 1u);
    ASSERT_TRUE(locking.RequestMipsSoft(5.0f));
    ASSERT_TRUE(locking.HasPendingRead());
    locking.ReleaseDeviceObjects();
    locking.WaitForPendingRead();
    EXPECT_EQ(locking.mNumSurfacesLoaded, 1u);
    EXPECT_FALSE(locking.IsStreaming());
    EXPECT_FALSE(locking.HasPendingRead());
    // Later requests read nothing more.
    const size_t reads = failedLock.mpStream->Reads().size();
    EXPECT_TRUE(locking.RequireAll());
    locking.WaitForPendingRead();
    EXPECT_EQ(failedLock.mpStream->Reads().size(), reads);
    EXPECT_EQ(locking.mNumSurfacesLoaded, 1u);
}

// Requests queued in a frame are applied when its uploads are processed and
// kept for the next frame, whose processing moves the epoch on first: kind 1
// then reads its optional mip, kind 2 is waited for, kind 0 reads at once.
TEST_F(TextureStreamingTest, FrameRequestsAreContinuedByTheNextFrame) {
    struct Case {
        const char* mpName;
        int32_t mRequest;
        float mMips;
        uint32_t mLoadedInFrame;      // the frame's reads done
        uint32_t mLoadedNextFrame;    // the next frame's reads done
    };
    const Case cases[] = {
        {"mips, optional next frame", RenderFrameContext::eTexture_Mips, 2.0f, 2, 3},
        {"soft, at once", RenderFrameContext::eTexture_MipsSoft, 2.0f, 2, 2},
        {"all, waited for by the next frame", RenderFrameContext::eTexture_All, 0.0f, 0, 7},
    };
    LinearHeap heap(65536);
    int32_t frame = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        StreamedTexture streamed(Description{});
        K3Texture& texture = streamed.Texture();
        heap.Reset();
        RenderMemoryShortfall shortfall;
        {
            RenderFrameContext context(heap, ++frame);
            context.QueueUpload(&texture, c.mRequest, c.mMips);
            EXPECT_EQ(texture.GetLastUsedFrame(), uint32_t(frame));
            EXPECT_EQ(context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, frame),
                      RenderFrameContext::eProcess_Done);
            // The next frame waits for kind 2 itself.
            if (c.mRequest != RenderFrameContext::eTexture_All) {
                texture.WaitForPendingRead();
                EXPECT_EQ(texture.mNumSurfacesLoaded, c.mLoadedInFrame);
            }
        }
        RenderFrameContext next(heap, ++frame);
        EXPECT_EQ(next.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, frame),
                  RenderFrameContext::eProcess_Done);
        if (c.mRequest == RenderFrameContext::eTexture_All)
            EXPECT_FALSE(texture.HasPendingRead());
        else
            texture.WaitForPendingRead();
        EXPECT_EQ(texture.mNumSurfacesLoaded, c.mLoadedNextFrame);
        ExpectLoadedSurfaces(streamed);
    }
}

// A texture that goes between two frames, a read of it in flight: its read
// completes first and the next frame's processing no longer reaches it.
TEST_F(TextureStreamingTest, ATextureGoneBeforeTheNextFrameIsForgotten) {
    LinearHeap heap(65536);
    RenderMemoryShortfall shortfall;
    auto streamed = std::make_unique<StreamedTexture>(Description{});
    {
        RenderFrameContext context(heap, 60);
        context.QueueUpload(&streamed->Texture(), RenderFrameContext::eTexture_All, 0.0f);
        EXPECT_EQ(context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 60),
                  RenderFrameContext::eProcess_Done);
        EXPECT_TRUE(streamed->Texture().HasPendingRead());
    }
    const Ptr<RecordingStream> stream = streamed->mpStream;
    streamed.reset();
    const size_t reads = stream->Reads().size();
    heap.Reset();
    RenderFrameContext next(heap, 61);
    EXPECT_EQ(next.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 61), RenderFrameContext::eProcess_Done);
    EXPECT_EQ(stream->Reads().size(), reads);
}

// Only textures that stream take requests: an empty one, or one fully
// loaded, is not even marked used; a cancelled request does nothing.
TEST_F(TextureStreamingTest, OnlyStreamingTexturesTakeRequests) {
    LinearHeap heap(65536);
    K3Texture empty;
    StreamedTexture loaded(Description{});
    loaded.Texture().FinishStreaming();
    ASSERT_FALSE(loaded.Texture().IsStreaming());
    StreamedTexture cancelled(Description{});
    RenderFrameContext context(heap, 40);
    for (K3Texture* const texture : {&empty, &loaded.Texture(), &cancelled.Texture()})
        context.QueueUpload(texture, RenderFrameContext::eTexture_All, 0.0f);
    EXPECT_EQ(empty.GetLastUsedFrame(), 0u);
    EXPECT_EQ(loaded.Texture().GetLastUsedFrame(), 0u);
    EXPECT_EQ(cancelled.Texture().GetLastUsedFrame(), 40u);
    context.CancelUploads(&cancelled.Texture());
    RenderMemoryShortfall shortfall;
    EXPECT_EQ(context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 40),
              RenderFrameContext::eProcess_Done);
    EXPECT_EQ(cancelled.Texture().mNumSurfacesRequired, 0u);
    EXPECT_TRUE(cancelled.mpStream->Reads().empty());
}

// A texture read from a "d3dtx" file streams from the file's pixel data: a
// request for one mip reads the smallest region (one 8-byte block, however
// far below the block the chain runs), the next frame's all of it into a
// device texture of every stored mip.
TEST_F(TextureStreamingTest, AReadFileStreamsFromItsPixelData) {
    const std::tuple<const char*, uint32_t, uint64_t> cases[] = {
        {"dxt1_8x8.d3dtx", 2, 40},
        {"dxt1_6x6_2mips.d3dtx", 2, 40},
        {"dxt1_256x256_9mips.d3dtx", 9, 32768 + 8192 + 2048 + 512 + 128 + 32 + 3 * 8},
    };
    int32_t frame = 80;
    for (const auto& [name, mips, bytesInAll] : cases) {
        SCOPED_TRACE(name);
        std::ifstream file(std::filesystem::path(ENGINE_TEXTURE_FIXTURES) / name, std::ios::binary);
        const MetaStreamTest::Bytes bytes(std::istreambuf_iterator<char>(file), {});
        K3Texture texture;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(bytes, texture));
        ASSERT_TRUE(texture.IsStreaming());
        LinearHeap heap(65536);
        RenderMemoryShortfall shortfall;
        {
            RenderFrameContext context(heap, frame);
            context.QueueUpload(&texture, RenderFrameContext::eTexture_MipsSoft, 1.0f);
            EXPECT_EQ(context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, frame),
                      RenderFrameContext::eProcess_Done);
            texture.WaitForPendingRead();
            EXPECT_EQ(texture.mNumSurfacesLoaded, 1u);
            EXPECT_EQ(texture.mPixelDataConsumed, 8u) << "the smallest mip: one 8-byte block";
        }
        ++frame;
        heap.Reset();
        RenderFrameContext context(heap, frame);
        context.QueueUpload(&texture, RenderFrameContext::eTexture_All, 0.0f);
        EXPECT_EQ(context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, frame),
                  RenderFrameContext::eProcess_Done);
        ++frame;
        texture.WaitForPendingRead();
        EXPECT_EQ(texture.mNumSurfacesLoaded, mips);
        EXPECT_EQ(texture.mNumMipLevelsAllocated, mips);
        EXPECT_EQ(texture.mPixelDataConsumed, bytesInAll);
        EXPECT_FALSE(texture.IsStreaming());
    }
}

// A texture whose read is in flight is loaded whole by the load-dependents
// operation and by a write: the read lands first, the rest follows into the
// device texture, and the counts are the device's.
TEST_F(TextureStreamingTest, LoadingOrWritingWithAReadInFlightTakesEverySurface) {
    enum Action { kLoadDependents, kWrite };
    for (const Action action : {kLoadDependents, kWrite}) {
        SCOPED_TRACE(action == kLoadDependents ? "load dependents" : "write");
        StreamedTexture streamed(Description{});
        K3Texture& texture = streamed.Texture();
        ASSERT_TRUE(texture.RequestMipsSoft(3.0f));
        ASSERT_TRUE(texture.HasPendingRead());
        MetaStreamTest::Bytes written;
        if (action == kLoadDependents)
            EXPECT_EQ(PerformMetaOperationDefault(&texture, GetMetaClassDescription<K3Texture>(), nullptr,
                                                  eMetaOpLoadDependentResources, nullptr),
                      eMetaOp_Succeed);
        else
            written = MetaStreamTest::WriteObject(texture);
        texture.WaitForPendingRead();
        EXPECT_EQ(texture.mNumSurfacesLoaded, 7u);
        EXPECT_EQ(texture.mNumMipLevelsAllocated, 7u);
        EXPECT_EQ(texture.mPixelDataConsumed, uint64_t(streamed.mBytes.size()));
        EXPECT_FALSE(texture.IsStreaming());
        ExpectLoadedSurfaces(streamed);
        if (action != kWrite)
            continue;
        // What was written is every stored byte, read back from the device.
        K3Texture read;
        ASSERT_EQ(MetaStreamTest::ReadObject(written, read), eMetaOp_Succeed);
        ASSERT_TRUE(read.LoadPendingRegions());
        for (int32_t region = 0; region < 7; ++region) {
            const std::span<const uint8_t> data = std::as_const(read).GetRegionData(region);
            ASSERT_EQ(data.size(), size_t(texture.mRegionHeaders[size_t(region)].mDataSize)) << "region " << region;
            EXPECT_EQ(std::memcmp(data.data(), streamed.RegionBytes(uint32_t(region)), data.size()), 0)
                << "region " << region;
        }
    }
}

// Reset, or being moved from, waits for the read in flight and keeps
// nothing of it: no surface lands afterwards and nothing more is read.
TEST_F(TextureStreamingTest, ResetWaitsForTheReadInFlight) {
    enum Action { kReset, kMovedFrom };
    for (const Action action : {kReset, kMovedFrom}) {
        SCOPED_TRACE(action == kReset ? "reset" : "moved from");
        StreamedTexture streamed(Description{});
        K3Texture& texture = streamed.Texture();
        ASSERT_TRUE(texture.RequestMipsSoft(5.0f));
        ASSERT_TRUE(texture.HasPendingRead());
        K3Texture taker;
        if (action == kReset)
            texture.Reset();
        else
            taker.MoveFrom(texture);
        EXPECT_FALSE(texture.HasPendingRead());
        EXPECT_FALSE(taker.HasPendingRead());
        EXPECT_FALSE(texture.IsStreaming());
        EXPECT_FALSE(texture.HasDeviceTexture());
        EXPECT_EQ(texture.mNumSurfacesLoaded, 0u);
        EXPECT_EQ(texture.GetStreamingState().mEndRegion, 0u);
        EXPECT_EQ(streamed.mpStream->Reads().size(), 1u);
        texture.WaitForPendingRead();
        taker.WaitForPendingRead();
        EXPECT_EQ(texture.mNumSurfacesLoaded, 0u);
        EXPECT_EQ(streamed.mpStream->Reads().size(), 1u);
    }
}

// A texture just read asks for all its mips (kind 1) in the frame being
// built, so it streams in without being drawn; with no frame being built
// nothing is asked.
TEST_F(TextureStreamingTest, AReadTextureAsksForItsMipsInTheFrameBeingBuilt) {
    std::ifstream file(std::filesystem::path(ENGINE_TEXTURE_FIXTURES) / "dxt1_8x8.d3dtx", std::ios::binary);
    const MetaStreamTest::Bytes bytes(std::istreambuf_iterator<char>(file), {});
    // Frames run inline on this thread, which keeps the device.
    RenderThread::SetMultithreaded(false);
    for (const bool bFrame : {false, true}) {
        SCOPED_TRACE(bFrame ? "a frame being built" : "no frame");
        if (bFrame)
            RenderThread::Create();
        K3Texture texture;
        ASSERT_EQ(MetaStreamTest::ReadObject(bytes, texture), eMetaOp_Succeed);
        ASSERT_NE(texture.mVersion, 0);
        const uint32_t frame = uint32_t(GetCurrentRenderFrameNumber());
        EXPECT_EQ(texture.GetLastUsedFrame(), frame);
        RenderThread::EndFrame();
        texture.WaitForPendingRead();
        EXPECT_EQ(texture.mNumSurfacesRequired, bFrame ? 2u : 0u);
        EXPECT_EQ(texture.mNumSurfacesLoaded, bFrame ? 2u : 0u);
        EXPECT_EQ(texture.IsStreaming(), !bFrame);
        RenderThread::Shutdown();
    }
    RenderThread::SetMultithreaded(true);
}

} // namespace
