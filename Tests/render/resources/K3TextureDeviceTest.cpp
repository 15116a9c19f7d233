// A texture's device objects on the d3d9 stand-in, read from the device's
// call log and its surfaces: what creation makes on a plain and an
// extended device, growth that keeps the loaded levels, direct and
// converted locks, the level-of-detail clamp, accounting that moves with
// the objects, stage binding through the per-stage cache, and made
// textures put on the device when first bound.

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderTargetTextureService.h"
#include "GameEngine/render/core/SurfaceFormat.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/TextureStreaming.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/Direct3D.h"

#include "../core/RenderDeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using d3d9::DeviceCall;
using d3d9::DeviceCallKind;

class K3TextureDeviceTest : public RenderDeviceTestSupport::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(AsyncHeap::Initialize());
        // The result is dropped on purpose: taking resets the counter, so bytes refused in an
        // earlier test cannot leak into this one's expectations.
        ThreadTempHeap::TakeFailedGraphicsBytes();
    }
    void TearDown() override {
        // Undone in reverse: the context, which was made from the device, goes first and the base
        // fixture last. This also runs after tests that never created a context.
        GFXPlatformContext::Destroy();
        AsyncHeap::Shutdown();
        DeviceFixture::TearDown();
    }

    // A plain device has a managed pool; the extended one has none.
    void StartDevice(bool bExtended) {
        // The choice has to be made before RenderDevice::Initialize, which decides there whether
        // it gets an extended device; the ASSERT_EQ below confirms the outcome.
        d3d9::StandIn::SetExtendedFactoryPresent(bExtended);
        ASSERT_TRUE(RenderDevice::Initialize(mpWindow));
        mpDevice = RenderDevice::GetDevice();
        ASSERT_EQ(RenderDevice::IsExtendedDevice(), bExtended);
        // Initialization may log calls of its own; dropping them lets a test count from zero.
        mpDevice->ClearCalls();
    }

    // The texture-making calls since the last look.
    std::vector<DeviceCall> TakeMadeTextures() {
        // Creations the device refused are in the log too, which is how the once-a-frame test
        // counts attempts rather than successes.
        std::vector<DeviceCall> made;
        for (const DeviceCall& call : mpDevice->Calls())
            if (call.mKind == DeviceCallKind::CreateTexture || call.mKind == DeviceCallKind::CreateCubeTexture ||
                call.mKind == DeviceCallKind::CreateDepthStencilSurface)
                made.push_back(call);
        // Clears the whole log, not just the creation calls copied out, so bind or lock calls a
        // test still wants to inspect must be read before this.
        mpDevice->ClearCalls();
        return made;
    }

    static K3Texture::CreateParams Desc(int32_t layout, int32_t format, int32_t usage, uint16_t width,
                                        uint16_t height, uint16_t mips) {
        // Fields not set here, such as the gamma, keep the defaults of CreateParams; the binding
        // test changes its copy afterwards to get an sRGB texture.
        K3Texture::CreateParams desc;
        desc.mLayout = layout;
        desc.mSurfaceFormat = format;
        desc.mResourceUsage = usage;
        desc.mWidth = width;
        desc.mHeight = height;
        desc.mMipCount = mips;
        return desc;
    }

    // A streamed texture's description with nothing allocated yet.
    static void Describe(K3Texture& texture, int32_t format, uint32_t width, uint32_t height, uint32_t mips) {
        // Writes the fields directly and leaves mNumMipLevelsAllocated alone, so the texture knows
        // its full size but owns no device objects until GrowMips runs.
        texture.mSurfaceFormat = format;
        texture.mWidth = width;
        texture.mHeight = height;
        texture.mNumMipLevels = mips;
        texture.mTextureLayout = K3Texture::eTextureLayout_2D;
    }

    // Fills a mip through a write lock in the texture's format, each byte
    // its row-of-blocks byte index plus the seed; unpadded rows only.
    static void FillMip(K3Texture& texture, uint32_t mip, uint8_t seed) {
        K3Texture::LockRecord record;
        K3Texture::LockRequest request;
        // The mip is counted from the full-size level, not from the largest allocated one, and it
        // must already be allocated or the lock returns null.
        request.mMip = mip;
        request.mbWrite = true;
        auto* const data = static_cast<uint8_t*>(texture.Lock(record, request));
        ASSERT_NE(data, nullptr) << mip;
        // Counting in blocks makes this hold for compressed formats too. A 4-texel ARGB8 row is 4
        // * 32 / 8 = 16 bytes.
        const uint32_t rowBytes = record.mBlocksAcross * record.mBitsPerBlock / 8;
        // Rows are stepped by the pitch while the pattern is numbered by rowBytes, so the bytes
        // stay the same whether the lock is direct with padded rows or goes through a tight
        // buffer.
        for (uint32_t row = 0; row < record.mBlockRows; ++row)
            for (uint32_t i = 0; i < rowBytes; ++i)
                data[row * record.mPitch + i] = uint8_t(seed + row * rowBytes + i);
        texture.Unlock(record);
    }

    // Reads back what FillMip wrote, given the same mip and seed. Both sides cast to uint8_t, so a
    // pattern that passes 255 wraps the same way: seed 240 in a 64-byte mip reaches 255 at byte 15
    // and continues with 0.
    static void ExpectMip(K3Texture& texture, uint32_t mip, uint8_t seed) {
        K3Texture::LockRecord record;
        K3Texture::LockRequest request;
        request.mMip = mip;
        request.mbRead = true;
        const auto* const data = static_cast<const uint8_t*>(texture.Lock(record, request));
        ASSERT_NE(data, nullptr) << mip;
        const uint32_t rowBytes = record.mBlocksAcross * record.mBitsPerBlock / 8;
        // Only the bytes inside rowBytes are compared; padding between rows has no defined
        // content.
        for (uint32_t row = 0; row < record.mBlockRows; ++row)
            for (uint32_t i = 0; i < rowBytes; ++i)
                ASSERT_EQ(data[row * record.mPitch + i], uint8_t(seed + row * rowBytes + i))
                    << "mip " << mip << " row " << row << " byte " << i;
        texture.Unlock(record);
    }

    // Null until StartDevice runs. A test that shuts the device down inside a loop has to call
    // StartDevice again before using it, since nothing here resets the pointer.
    d3d9::IDirect3DDevice9* mpDevice = nullptr;
};

constexpr int32_t kStatic = K3Texture::eResourceUsage_Static;
constexpr int32_t k2D = K3Texture::eTextureLayout_2D;
constexpr int32_t kCube = K3Texture::eTextureLayout_Cube;

TEST_F(K3TextureDeviceTest, CreationPicksUsagePoolAndAccountedBytes) {
    struct Row {
        const char* name;
        bool extended;
        K3Texture::CreateParams desc;
        DeviceCallKind kind;
        uint32_t width;
        uint32_t levels;
        uint32_t usage;
        d3d9::D3DPOOL pool;
        int32_t bytes;
    };
    // The bytes are summed over levels and faces. A 4 x 4 ARGB8 chain is 64 + 16 + 4 = 84, and six
    // cube faces make 504. The same static description lands in the managed pool on the plain
    // device and in the default pool on the extended one.
    const Row rows[] = {
        {"static 2D", false, Desc(k2D, eSurface_ARGB8, kStatic, 4, 4, 3), DeviceCallKind::CreateTexture, 4, 3, 0,
         d3d9::D3DPOOL_MANAGED, 84},
        {"static cube", false, Desc(kCube, eSurface_ARGB8, kStatic, 4, 4, 3), DeviceCallKind::CreateCubeTexture, 4,
         3, 0, d3d9::D3DPOOL_MANAGED, 504},
        {"static on the extended device", true, Desc(k2D, eSurface_ARGB8, kStatic, 4, 4, 3),
         DeviceCallKind::CreateTexture, 4, 3, 0, d3d9::D3DPOOL_DEFAULT, 84},
        {"dynamic", false, Desc(k2D, eSurface_ARGB8, K3Texture::eResourceUsage_Dynamic, 4, 4, 1),
         DeviceCallKind::CreateTexture, 4, 1, d3d9::D3DUSAGE_DYNAMIC, d3d9::D3DPOOL_DEFAULT, 64},
        {"system", false, Desc(k2D, eSurface_ARGB8, K3Texture::eResourceUsage_System, 4, 4, 1),
         DeviceCallKind::CreateTexture, 4, 1, 0, d3d9::D3DPOOL_SCRATCH, 64},
        {"render target", false, Desc(k2D, eSurface_ARGB8, K3Texture::kUsageRenderTarget, 4, 4, 1),
         DeviceCallKind::CreateTexture, 4, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DPOOL_DEFAULT, 64},
        // Rounded up to whole blocks: 8 x 8 of four bits a pixel.
        {"DXT1 of 6 x 6", false, Desc(k2D, eSurface_DXT1, kStatic, 6, 6, 1), DeviceCallKind::CreateTexture, 8, 1, 0,
         d3d9::D3DPOOL_MANAGED, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartDevice(row.extended);
        {
            // The inner block ends this texture's life before the Shutdown below, so its device
            // objects are released while their device still exists.
            K3Texture texture;
            ASSERT_TRUE(texture.CreateDeviceObjects(row.desc));
            const std::vector<DeviceCall> made = TakeMadeTextures();
            ASSERT_EQ(made.size(), 1u);
            EXPECT_EQ(made[0].mKind, row.kind);
            EXPECT_EQ(made[0].mWidth, row.width);
            // In a logged creation call mIndex carries the level count and mValue the usage flags.
            EXPECT_EQ(made[0].mIndex, row.levels);
            EXPECT_EQ(made[0].mValue, row.usage);
            EXPECT_EQ(made[0].mPool, row.pool);
            EXPECT_EQ(texture.GetAccountedBytes(), row.bytes);
            // The description as given, unrounded.
            EXPECT_EQ(texture.mWidth, row.desc.mWidth);
            EXPECT_EQ(texture.mNumMipLevels, row.desc.mMipCount);
            EXPECT_EQ(texture.mNumMipLevelsAllocated, row.desc.mMipCount);
            EXPECT_EQ(texture.mTextureLayout, row.desc.mLayout);
            // Ties the texture to the logged call: the object it holds is the very one the device
            // handed out, not a copy or a second creation.
            EXPECT_EQ(texture.GetDeviceTexture(), made[0].mpObject);
        }
        RenderDevice::Shutdown();
    }
}

TEST_F(K3TextureDeviceTest, RefusedCreationMakesNothingAndCountsTheBytes) {
    StartDevice(false);
    K3Texture texture;
    // The fault is set for cube creation, which is the call this layout leads to; a 2D description
    // would not run into it.
    d3d9::StandIn::GetFaults().FailCreate(d3d9::CreateCall::CubeTexture, d3d9::D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(texture.CreateDeviceObjects(Desc(kCube, eSurface_ARGB8, kStatic, 4, 4, 3)));
    EXPECT_EQ(texture.GetDeviceTexture(), nullptr);
    EXPECT_EQ(texture.GetAccountedBytes(), 0);
    // The bytes that were wanted but refused: 6 faces * (64 + 16 + 4) = 504. Taking them also
    // resets the counter, so the zero expected further down speaks for the second attempt alone.
    EXPECT_EQ(ThreadTempHeap::TakeFailedGraphicsBytes(), 504u);

    // No device format: nothing is asked of the device.
    mpDevice->ClearCalls();
    // The log was cleared just before because the refused cube creation is still recorded in it
    // and would otherwise make the list non-empty.
    EXPECT_FALSE(texture.CreateDeviceObjects(Desc(k2D, eSurface_Unknown, kStatic, 4, 4, 1)));
    EXPECT_TRUE(TakeMadeTextures().empty());
    EXPECT_EQ(ThreadTempHeap::TakeFailedGraphicsBytes(), 0u);
}

// Only the smallest mips are allocated, and only while the sizes stay whole
// blocks.
TEST_F(K3TextureDeviceTest, GrowthAllocatesTheSmallestWholeBlockMips) {
    StartDevice(false);
    struct Row {
        int32_t format;
        uint32_t width;
        uint32_t height;
        uint32_t mips;
        uint32_t wanted;
        uint32_t madeWidth;
        uint32_t madeHeight;
        uint32_t madeLevels;
    };
    // Growth starts at the full size and halves while more levels remain than are wanted and the
    // halved size still consists of whole blocks. 256 wanting 3 ends at 4 x 4, 2 x 2, 1 x 1. A
    // request for 20 is capped at the 9 that exist. In the 6 x 3 row the height goes 3, 1, 1,
    // never below 1. DXT1 wanting 2 stops at 4, since 2 is not a multiple of 4, and so gets 3
    // levels.
    const Row rows[] = {
        {eSurface_ARGB8, 256, 256, 9, 3, 4, 4, 3},
        {eSurface_ARGB8, 256, 256, 9, 20, 256, 256, 9},
        {eSurface_ARGB8, 6, 3, 3, 1, 1, 1, 1},
        // Halving 20 gives 10, not a multiple of 4: all three.
        {eSurface_DXT1, 20, 20, 3, 1, 20, 20, 3},
        {eSurface_DXT1, 256, 256, 9, 2, 4, 4, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.format) + " " + std::to_string(row.width) + " wanting " +
                     std::to_string(row.wanted));
        K3Texture texture;
        Describe(texture, row.format, row.width, row.height, row.mips);
        // The request is a minimum: for the compressed rows more levels are made than were asked
        // for, which is why madeLevels is listed apart from wanted.
        ASSERT_TRUE(texture.GrowMips(row.wanted));
        const std::vector<DeviceCall> made = TakeMadeTextures();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].mWidth, row.madeWidth);
        EXPECT_EQ(made[0].mHeight, row.madeHeight);
        EXPECT_EQ(made[0].mIndex, row.madeLevels);
        EXPECT_EQ(texture.mNumMipLevelsAllocated, row.madeLevels);
        // Already held: nothing more is made.
        ASSERT_TRUE(texture.GrowMips(row.wanted));
        EXPECT_TRUE(TakeMadeTextures().empty());
    }

    // A texture made in memory counts its mips as allocated before it has a
    // device texture; growth still makes one.
    K3Texture made;
    // No mip count is given, and the full chain of 8, 4, 2, 1 results. The two smallest therefore
    // start at 2 x 2, and the allocated count drops from the whole chain to 2 once a real device
    // texture stands behind it.
    K3Texture::CreateParams params;
    params.mSurfaceFormat = eSurface_ARGB8;
    params.mWidth = params.mHeight = 8;
    ASSERT_TRUE(made.Create(params));
    ASSERT_TRUE(made.GrowMips(2));
    const std::vector<DeviceCall> grown = TakeMadeTextures();
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].mWidth, 2u);
    EXPECT_EQ(made.mNumMipLevelsAllocated, 2u);
}

// 256 x 256 from 3 allocated to 5: the new texture is 16 x 16 and the old
// levels 0..2 (4 x 4, 2 x 2, 1 x 1) are its levels 2..4.
TEST_F(K3TextureDeviceTest, GrowthKeepsTheLoadedLevels) {
    StartDevice(false);
    K3Texture texture;
    Describe(texture, eSurface_ARGB8, 256, 256, 9);
    ASSERT_TRUE(texture.GrowMips(3));
    // Mips 6 to 8 are the three allocated ones. The seeds are 240, 24 and 64 after wrapping to a
    // byte, different enough that levels copied to the wrong place would show.
    for (uint32_t mip = 6; mip < 9; ++mip)
        FillMip(texture, mip, uint8_t(mip * 40));
    // Kept only to compare addresses afterwards; growing releases the texture's hold on this
    // object, so it must not be dereferenced later.
    d3d9::IDirect3DBaseTexture9* const small = texture.GetDeviceTexture();
    mpDevice->ClearCalls();

    ASSERT_TRUE(texture.GrowMips(5));
    const std::vector<DeviceCall> made = TakeMadeTextures();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].mWidth, 16u);
    EXPECT_EQ(made[0].mIndex, 5u);
    EXPECT_NE(texture.GetDeviceTexture(), small);
    EXPECT_EQ(texture.mNumMipLevelsAllocated, 5u);
    // Five levels from 16 x 16 down at four bytes a texel. The 84 bytes of the replaced texture
    // are no longer counted.
    EXPECT_EQ(texture.GetAccountedBytes(), 1024 + 256 + 64 + 16 + 4);
    for (uint32_t mip = 6; mip < 9; ++mip)
        ExpectMip(texture, mip, uint8_t(mip * 40));
    // Seen on the device: new level 2 holds what old level 0 held.
    const d3d9::IDirect3DSurface9* const level = texture.GetDeviceTexture()->Level(2);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->Desc().Width, 4u);
    // Byte 1 of row 0 in mip 6 was written as 240 + 0 + 1 = 241. Reading the surface directly
    // shows that the copy reached the device and does not merely look right through the lock path.
    EXPECT_EQ(level->Bits()[1], uint8_t(6 * 40 + 1));

    // A refused growth keeps the old texture and its levels.
    d3d9::IDirect3DBaseTexture9* const kept = texture.GetDeviceTexture();
    // Growth to all nine levels needs a new device texture, and refusing that one call is enough
    // to make GrowMips fail.
    d3d9::StandIn::GetFaults().FailCreate(d3d9::CreateCall::Texture, d3d9::D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(texture.GrowMips(9));
    EXPECT_EQ(texture.GetDeviceTexture(), kept);
    EXPECT_EQ(texture.mNumMipLevelsAllocated, 5u);
    // The whole chain that was asked for, not just the extra levels: 4 * (65536 + 16384 + ... + 4
    // + 1) = 349524.
    EXPECT_EQ(ThreadTempHeap::TakeFailedGraphicsBytes(), 349524u);
    // Mip 8 is still found at the level it had after the growth to five, so the refused attempt
    // left the mapping from mips to levels untouched as well.
    ExpectMip(texture, 8, uint8_t(8 * 40));
}

// The device surface answers mip 0; texture levels are counted from the
// smallest allocated one.
TEST_F(K3TextureDeviceTest, SurfacesOfMipsAndAnAttachedSurface) {
    StartDevice(false);
    K3Texture texture;
    Describe(texture, eSurface_ARGB8, 64, 64, 7);
    ASSERT_TRUE(texture.GrowMips(2));
    struct Row {
        uint32_t mip;
        uint32_t face;
        uint32_t width;   // 0: no surface
    };
    // With 2 of 7 mips allocated, level = mip - 5. Mip 6 is level 1 at 1 x 1 and mip 5 is level 0
    // at 2 x 2. Mip 4 exists in the description but is not allocated, mip 7 is past the end, and a
    // 2D texture has no face 1.
    const Row rows[] = {{6, 0, 1}, {5, 0, 2}, {4, 0, 0}, {0, 0, 0}, {7, 0, 0}, {6, 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mip) + "/" + std::to_string(row.face));
        d3d9::IDirect3DSurface9* const surface = texture.GetSurface(row.mip, row.face);
        EXPECT_EQ(surface ? surface->Desc().Width : 0u, row.width);
        if (surface) {
            // One reference is the texture's own and the other was added for the caller, who must
            // release it.
            EXPECT_EQ(surface->RefCount(), 2u) << "a reference for the caller";
            surface->Release();
        }
    }

    d3d9::IDirect3DSurface9* const backBuffer = RenderDevice::GetBackBufferSurface();
    ASSERT_NE(backBuffer, nullptr);
    // The back buffer is shared with the device, so its count is compared with this starting value
    // rather than with a fixed number.
    const uint32_t references = backBuffer->RefCount();
    // Attaching replaces what the texture held before: the grown 2D texture is gone and the
    // description is taken over from the surface.
    texture.AttachDeviceSurface(backBuffer);
    EXPECT_EQ(texture.GetDeviceTexture(), nullptr);
    EXPECT_EQ(backBuffer->RefCount(), references + 1);
    d3d9::IDirect3DSurface9* const surface = texture.GetSurface(0, 0);
    EXPECT_EQ(surface, backBuffer);
    // GetSurface added a reference here as well. Without this release the count would not get back
    // to its starting value at the end.
    if (surface)
        surface->Release();
    EXPECT_EQ(texture.GetSurface(1, 0), nullptr);
    EXPECT_EQ(texture.mWidth, backBuffer->Desc().Width);
    EXPECT_EQ(texture.mNumMipLevels, 1u);
    EXPECT_EQ(texture.mNumSurfacesLoaded, 1u);
    EXPECT_EQ(texture.mCreationMode, K3Texture::kCreationAttachedSurface);
    EXPECT_EQ(texture.mResourceUsage, K3Texture::kUsageRenderTarget);
    EXPECT_EQ(texture.mSurfaceGamma, K3Texture::eSurfaceGamma_sRGB);
    // Drops only the texture's own reference; the back buffer itself lives on with the device.
    texture.ReleaseDeviceObjects();
    EXPECT_EQ(backBuffer->RefCount(), references);
}

// An ARGB8 texture locked as A8 goes through a buffer of unpadded rows,
// filled by conversion; writing it back converts again on unlock. On the
// extended device the static texture cannot be locked at all, so even its
// own format goes through the buffer.
TEST_F(K3TextureDeviceTest, LocksInAnotherFormatConvert) {
    for (const bool bExtended : {false, true}) {
        SCOPED_TRACE(bExtended ? "extended" : "plain");
        StartDevice(bExtended);
        {
            K3Texture texture;
            // 4 x 2 texels give two rows, the least that tells a padded pitch from a tight one.
            ASSERT_TRUE(texture.CreateDeviceObjects(Desc(k2D, eSurface_ARGB8, kStatic, 4, 2, 1)));
            K3Texture::LockRecord record;
            K3Texture::LockRequest request;
            request.mbWrite = true;
            auto* const texels = static_cast<uint32_t*>(texture.Lock(record, request));
            ASSERT_NE(texels, nullptr);
            EXPECT_EQ(record.mFormat, eSurface_ARGB8);
            // A tight row is 4 texels * 4 bytes = 16; the direct lock on the plain device reports
            // 64 for the same row.
            EXPECT_EQ(record.mPitch, bExtended ? 16u : 64u) << "the device's padded pitch when direct";
            EXPECT_EQ(record.mpTempBuffer != nullptr, bExtended);
            EXPECT_EQ(record.mBlocksAcross, 4u);
            EXPECT_EQ(record.mBlockRows, 2u);
            EXPECT_EQ(record.mBitsPerBlock, 32u);
            // The alpha is index * 16 + 3, from 3 up to 115, and the colour is constant, so the A8
            // lock below must pick out exactly the alpha byte. The pitch is in bytes and texels is
            // a uint32_t pointer, hence the division by 4.
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    texels[y * record.mPitch / 4 + x] = (uint32_t(y * 4 + x) * 16 + 3) << 24 | 0x00102030u;
            texture.Unlock(record);
            EXPECT_FALSE(texture.IsLocked());

            // Starts from a fresh request so that the format and flags of the first lock do not
            // carry over.
            request = K3Texture::LockRequest();
            request.mFormat = eSurface_A8;
            request.mbRead = true;
            // Read and write together: the buffer is first filled from the texture for the checks,
            // and the new values are converted back when it is unlocked.
            request.mbWrite = true;
            auto* const alphas = static_cast<uint8_t*>(texture.Lock(record, request));
            ASSERT_NE(alphas, nullptr);
            EXPECT_NE(record.mpTempBuffer, nullptr);
            EXPECT_EQ(record.mPitch, 4u);
            // One running index covers both rows only because the A8 buffer is tight: its pitch of
            // 4 equals the width.
            for (uint32_t i = 0; i < 8; ++i) {
                EXPECT_EQ(alphas[i], i * 16 + 3) << i;
                alphas[i] = uint8_t(200 + i);
            }
            texture.Unlock(record);

            const d3d9::IDirect3DSurface9* const level = texture.GetDeviceTexture()->Level(0);
            // The device surface may have padded rows, so the index is split into row i / 4 and
            // column i % 4. Texel 5 lies at one pitch plus 4 bytes and must now have alpha 205.
            for (uint32_t i = 0; i < 8; ++i) {
                uint32_t texel;
                std::memcpy(&texel, level->Bits() + (i / 4) * level->Pitch() + (i % 4) * 4, 4);
                EXPECT_EQ(texel >> 24, 200 + i) << i;
            }
        }
        RenderDevice::Shutdown();
    }
}

TEST_F(K3TextureDeviceTest, LocksRefusedLeaveAnEmptyRecord) {
    StartDevice(false);
    K3Texture texture;
    Describe(texture, eSurface_ARGB8, 64, 64, 7);
    // Allocates mips 4, 5 and 6 of the seven.
    ASSERT_TRUE(texture.GrowMips(3));
    struct Row {
        const char* name;
        uint32_t mip;
        uint32_t face;
    };
    // Mip 5 is allocated, so the last row can fail on its face alone.
    const Row rows[] = {{"not allocated", 3, 0}, {"past the last mip", 7, 0}, {"no such face", 5, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        K3Texture::LockRecord record;
        // A stale value planted so that the zero expected below proves Lock resets the record even
        // when it refuses.
        record.mPitch = 99;
        K3Texture::LockRequest request;
        request.mMip = row.mip;
        request.mFace = row.face;
        request.mbRead = true;
        EXPECT_EQ(texture.Lock(record, request), nullptr);
        EXPECT_EQ(record.mPitch, 0u);
        EXPECT_FALSE(texture.IsLocked());
    }

    K3Texture::LockRecord held;
    K3Texture::LockRequest request;
    request.mMip = 6;
    request.mbRead = true;
    ASSERT_NE(texture.Lock(held, request), nullptr);
    // This record stays empty because the lock into it is refused while held is outstanding.
    // Unlock has to tell the two apart by the record, not just by the texture being locked.
    K3Texture::LockRecord second;
    EXPECT_EQ(texture.Lock(second, request), nullptr) << "one lock at a time";
    texture.Unlock(second);
    EXPECT_TRUE(texture.IsLocked()) << "an empty record unlocks nothing";
    texture.Unlock(held);
    EXPECT_FALSE(texture.IsLocked());
    // The same request that was refused before succeeds now, so the refusal came from the
    // outstanding lock and left nothing behind.
    EXPECT_NE(texture.Lock(second, request), nullptr);
    texture.Unlock(second);
}

// After a write the GPU may sample only the loaded mips: 8 allocated, 3
// loaded clamps to 5. Reads clamp nothing; the extended device has no
// clamp.
TEST_F(K3TextureDeviceTest, WriteLocksClampTheLevelOfDetailToTheLoadedMips) {
    struct Row {
        const char* name;
        bool extended;
        int32_t layout;
        uint32_t loaded;
        bool write;
        uint32_t lod;
    };
    // The clamp is the mip count less the loaded mips, held to the last level. With none loaded, 8
    // - 0 = 8 becomes 7. For a cube the loaded surfaces are divided by six faces first, so 12
    // surfaces are 2 mips and 8 - 2 = 6.
    const Row rows[] = {
        {"3 of 8 loaded", false, k2D, 3, true, 5},
        {"all loaded", false, k2D, 8, true, 0},
        {"none loaded", false, k2D, 0, true, 7},
        {"cube, 2 mips of 6 faces", false, kCube, 12, true, 6},
        {"read only", false, k2D, 3, false, 0},
        {"extended", true, k2D, 3, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartDevice(row.extended);
        {
            K3Texture texture;
            ASSERT_TRUE(texture.CreateDeviceObjects(Desc(row.layout, eSurface_ARGB8, kStatic, 128, 128, 8)));
            // Set by hand in place of real loading, since the clamp is worked out from this count.
            texture.mNumSurfacesLoaded = row.loaded;
            K3Texture::LockRecord record;
            K3Texture::LockRequest request;
            // The smallest mip is enough, because the clamp follows the number of loaded surfaces
            // and not the mip that was locked.
            request.mMip = 7;
            request.mbRead = !row.write;
            request.mbWrite = row.write;
            ASSERT_NE(texture.Lock(record, request), nullptr);
            texture.Unlock(record);
            // Read after the unlock, when the write is complete.
            EXPECT_EQ(texture.GetDeviceTexture()->GetLOD(), row.lod);
        }
        RenderDevice::Shutdown();
    }
}

// The bytes belong to the device objects: a swap, and a move (a format
// change ends in one), takes them into the taking texture's category;
// release drops them.
TEST_F(K3TextureDeviceTest, AccountedBytesMoveWithTheDeviceObjects) {
    StartDevice(false);
    // These totals are shared by the whole process, so each row compares them with values taken at
    // its own start.
    GFXMemoryStats& stats = GetGFXMemoryStats();
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*take)(K3Texture& kept, K3Texture& converted);
    };
    const Row rows[] = {
        {"swap", [](K3Texture& kept, K3Texture& converted) { kept.SwapDeviceObjects(converted); }},
        {"move", [](K3Texture& kept, K3Texture& converted) { kept.MoveFrom(converted); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t totalAtStart = stats.mTotalBytes.load();
        const int32_t diffuseAtStart = stats.mBytesByKind[eGFXKind_DiffuseTexture].load();
        const int32_t miscAtStart = stats.mBytesByKind[eGFXKind_MiscTexture].load();
        K3Texture kept;
        // The category is set before the objects are made, so that their bytes are booked under it
        // from the start.
        kept.SetMemoryCategory(eGFXKind_DiffuseTexture);
        ASSERT_TRUE(kept.CreateDeviceObjects(Desc(k2D, eSurface_ARGB8, kStatic, 4, 4, 3)));
        K3Texture converted;
        converted.SetMemoryCategory(eGFXKind_MiscTexture);
        ASSERT_TRUE(converted.CreateDeviceObjects(Desc(k2D, eSurface_ARGB8, kStatic, 8, 8, 1)));
        d3d9::IDirect3DBaseTexture9* const objects = converted.GetDeviceTexture();
        // 84 for the 4 x 4 chain and 8 * 8 * 4 = 256 for the single 8 x 8 level. The differing
        // sizes show afterwards whose bytes were kept.
        EXPECT_EQ(stats.mTotalBytes.load(), totalAtStart + 84 + 256);

        // Either way kept gives up its own objects rather than handing them over: converted ends
        // with none, and the 84 bytes leave the total.
        row.take(kept, converted);
        EXPECT_EQ(kept.GetDeviceTexture(), objects);
        EXPECT_EQ(converted.GetDeviceTexture(), nullptr);
        EXPECT_EQ(kept.GetAccountedBytes(), 256);
        EXPECT_EQ(converted.GetAccountedBytes(), 0);
        EXPECT_EQ(stats.mTotalBytes.load(), totalAtStart + 256);
        // The 256 bytes were booked under the miscellaneous kind when converted was made. They
        // must now appear under the diffuse kind and be gone from the other, or one kind would
        // drift with each format change.
        EXPECT_EQ(stats.mBytesByKind[eGFXKind_DiffuseTexture].load(), diffuseAtStart + 256);
        EXPECT_EQ(stats.mBytesByKind[eGFXKind_MiscTexture].load(), miscAtStart);

        kept.ReleaseDeviceObjects();
        EXPECT_EQ(kept.GetAccountedBytes(), 0);
        EXPECT_EQ(stats.mTotalBytes.load(), totalAtStart);
    }
}

// Render targets count under "Render Target" from creation to release.
TEST_F(K3TextureDeviceTest, RenderTargetsAccountTheirBytes) {
    StartDevice(false);
    GFXMemoryStats& stats = GetGFXMemoryStats();
    const int32_t targetsAtStart = stats.mBytesByKind[eGFXKind_RenderTarget].load();
    K3Texture target;
    RenderTargetDesc desc;
    desc.mSurfaceFormat = eSurface_ARGB8;
    desc.mWidth = 8;
    desc.mHeight = 4;
    desc.mMipCount = 2;
    ASSERT_TRUE(target.CreateRenderTarget(desc));
    EXPECT_EQ(target.GetMemoryCategory(), eGFXKind_RenderTarget);
    // 8 * 4 * 4 = 128 for the first level and 4 * 2 * 4 = 32 for the second.
    EXPECT_EQ(target.GetAccountedBytes(), 128 + 32);
    EXPECT_EQ(stats.mBytesByKind[eGFXKind_RenderTarget].load(), targetsAtStart + 160);
    // Releases the device side only; the description remains and can serve to make the target
    // again.
    target.ReleaseDeviceTexture();
    EXPECT_EQ(stats.mBytesByKind[eGFXKind_RenderTarget].load(), targetsAtStart);
    EXPECT_EQ(target.mWidth, 8u) << "the size stays for the reset";
}

// Stage binding through the context's cache: a repeated bind sends nothing;
// stages from 16 on are the vertex samplers, numbered stage + 241.
TEST_F(K3TextureDeviceTest, BindingSendsOnlyWhatTheStageLacks) {
    StartDevice(false);
    GFXPlatformContext* const context = GFXPlatformContext::Create(mpDevice);
    ASSERT_NE(context, nullptr);
    // The preference is global, so it is saved here and put back at the end. It is switched on
    // because the sRGB state sent in the rows below is expected with gamma correction active.
    const bool wasGammaCorrect = RenderDevice::GetRenderPrefs().mbGammaCorrect;
    RenderDevice::GetRenderPrefs().mbGammaCorrect = true;
    {
        K3Texture linear;
        ASSERT_TRUE(linear.CreateDeviceObjects(Desc(k2D, eSurface_ARGB8, kStatic, 4, 4, 1)));
        K3Texture srgb;
        auto desc = Desc(k2D, eSurface_ARGB8, kStatic, 4, 4, 1);
        desc.mSurfaceGamma = K3Texture::eSurfaceGamma_sRGB;
        ASSERT_TRUE(srgb.CreateDeviceObjects(desc));
        struct Row {
            const char* name;
            uint32_t stage;
            const K3Texture* texture;
            uint32_t sampler;
            // Calls of each kind sent; the sRGB state's value when sent.
            uint32_t textures;
            uint32_t srgbValue;   // 2: not sent
        };
        // The order of the rows matters, since each one runs against the stage cache left by those
        // before it. Stage 2 goes from srgb to a repeat, then to linear, then to nothing;
        // unbinding sends a null texture but leaves the sRGB state alone. Stage 16 starts out
        // fresh although srgb was bound at stage 2 earlier.
        const Row rows[] = {
            {"first bind", 2, &srgb, 2, 1, 1},
            {"the same again", 2, &srgb, 2, 0, 2},
            {"another texture", 2, &linear, 2, 1, 0},
            {"none", 2, nullptr, 2, 1, 2},
            {"vertex stage", 16, &srgb, 257, 1, 1},
            {"vertex stage again", 16, &srgb, 257, 0, 2},
            {"last vertex stage", 19, &linear, 260, 1, 0},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            mpDevice->ClearCalls();
            K3Texture::BindTexture(*context, 0, row.stage, row.texture, K3SamplerStateBlock::kDefault);
            uint32_t textures = 0;
            // Starts at 2, a value the state itself is not expected to take, so that "not sent"
            // differs from "sent as 0".
            uint32_t srgbValue = 2;
            for (const DeviceCall& call : mpDevice->Calls()) {
                if (call.mKind == DeviceCallKind::SetTexture) {
                    ++textures;
                    EXPECT_EQ(call.mIndex, row.sampler);
                    EXPECT_EQ(call.mpObject, row.texture ? row.texture->GetDeviceTexture() : nullptr);
                } else if (call.mKind == DeviceCallKind::SetSamplerState &&
                           uint32_t(call.mFormat) == d3d9::D3DSAMP_SRGBTEXTURE) {
                    EXPECT_EQ(call.mIndex, row.sampler);
                    srgbValue = call.mValue;
                } else {
                    // Other sampler states may be sent along with a bind, but nothing of another
                    // kind and nothing for another sampler.
                    EXPECT_EQ(call.mKind, DeviceCallKind::SetSamplerState);
                    EXPECT_EQ(call.mIndex, row.sampler);
                }
            }
            EXPECT_EQ(textures, row.textures);
            EXPECT_EQ(srgbValue, row.srgbValue);
            if (row.textures == 0) {
                EXPECT_TRUE(mpDevice->Calls().empty()) << "a repeated bind sends nothing";
            }
        }
        // Runs before the inner block ends, so no stage still refers to the two textures when they
        // are destroyed.
        context->UnbindAll();
    }
    RenderDevice::GetRenderPrefs().mbGammaCorrect = wasGammaCorrect;
}

// Textures made in memory reach the device the first time they are bound:
// their regions are written into a device texture of their description.
TEST_F(K3TextureDeviceTest, MadeTexturesReachTheDeviceWhenFirstBound) {
    StartDevice(false);
    // Textures made in memory reach the device through the service this installs.
    // RemoveTextureServices at the end is its counterpart and runs after the textures are gone.
    InstallTextureServices();
    EffectTextureService* const service = Service<EffectTextureService>::Get();
    ASSERT_NE(service, nullptr);
    {
        K3Texture solid;
        solid.CreateSolidColor(Color(1.0f, 0.5f, 0.0f, 0.5f));
        K3Texture toon;
        toon.CreateToonGradient(Color(0.0f, 0.0f, 0.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), 3);
        K3Texture cube;
        K3Texture::CreateParams params;
        params.mLayout = kCube;
        params.mSurfaceFormat = eSurface_ARGB8;
        params.mWidth = params.mHeight = 4;
        ASSERT_TRUE(cube.Create(params));

        d3d9::IDirect3DBaseTexture9* const solidOnDevice = service->GetDeviceTexture(solid);
        ASSERT_NE(solidOnDevice, nullptr);
        uint32_t texel;
        std::memcpy(&texel, solidOnDevice->Level(0)->Bits(), 4);
        // Channels are scaled by 255 and truncated: 0.5 gives 127.5 and so 0x7F, for alpha as well
        // as green. Red is 0xFF and blue 0x00, in the order alpha, red, green, blue.
        EXPECT_EQ(texel, 0x7FFF7F00u);
        EXPECT_EQ(service->GetDeviceTexture(solid), solidOnDevice) << "made once";

        d3d9::IDirect3DBaseTexture9* const toonOnDevice = service->GetDeviceTexture(toon);
        ASSERT_NE(toonOnDevice, nullptr);
        const d3d9::IDirect3DSurface9* const ramp = toonOnDevice->Level(0);
        ASSERT_EQ(ramp->Desc().Width, 64u);
        // Only the first 64 texels are compared, a single row, so the device's row padding does
        // not come into it.
        EXPECT_EQ(std::memcmp(ramp->Bits(), toon.GetRegionData(0).data(), 64 * 4), 0);

        d3d9::IDirect3DBaseTexture9* const cubeOnDevice = service->GetDeviceTexture(cube);
        ASSERT_NE(cubeOnDevice, nullptr);
        EXPECT_EQ(cubeOnDevice->GetType(), d3d9::D3DRTYPE_CUBETEXTURE);
        EXPECT_EQ(cubeOnDevice->GetLevelCount(), 3u);
        // Six faces of 64 + 16 + 4 bytes, now counted on the texture although the service
        // triggered the creation.
        EXPECT_EQ(cube.GetAccountedBytes(), 504);
    }
    RemoveTextureServices();
}

// A made texture the device refuses is tried again by the first bind of a
// later frame only: the refused bytes count once a frame, not once a bind.
TEST_F(K3TextureDeviceTest, ARefusedMadeTextureIsTriedOnceAFrame) {
    StartDevice(false);
    InstallTextureServices();
    EffectTextureService* const service = Service<EffectTextureService>::Get();
    ASSERT_NE(service, nullptr);
    struct Step {
        const char* mpName;
        uint32_t mFrame;
        bool mbRefused;
        int mBinds;
        size_t mCreates;
        uint32_t mFailedBytes;
        bool mbOnDevice;
    };
    // 4 x 4 ARGB8, 3 mips: 64 + 16 + 4 bytes.
    const Step steps[] = {
        {"refused, bound three times", 5, true, 3, 1, 84, false},
        {"refused again in the next frame", 6, true, 2, 1, 84, false},
        {"room again, same frame: not tried", 6, false, 1, 0, 0, false},
        {"room again, a later frame", 7, false, 2, 1, 0, true},
    };
    {
        K3Texture texture;
        K3Texture::CreateParams params;
        params.mSurfaceFormat = eSurface_ARGB8;
        params.mWidth = params.mHeight = 4;
        ASSERT_TRUE(texture.Create(params));
        // A marker in the first region, looked for on the device once creation succeeds.
        texture.GetRegionData(0)[0] = 0x5A;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.mpName);
            // Removes the previous step's refusal, so a step that is not marked refused really has
            // room.
            d3d9::StandIn::GetFaults().Clear();
            // The fault stays in force for the whole step, so a second attempt in the same frame
            // would be refused and counted too, instead of quietly succeeding.
            if (step.mbRefused)
                d3d9::StandIn::GetFaults().FailCreate(d3d9::CreateCall::Texture, d3d9::D3DERR_OUTOFVIDEOMEMORY,
                                                      d3d9::Faults::kAlways);
            d3d9::IDirect3DBaseTexture9* bound = nullptr;
            for (int bind = 0; bind < step.mBinds; ++bind) {
                // Tells the service which frame the bind belongs to. It comes before the request,
                // as the once-a-frame rule is judged by this number.
                service->MarkUsed(texture, step.mFrame);
                bound = service->GetDeviceTexture(texture);
            }
            EXPECT_EQ(TakeMadeTextures().size(), step.mCreates);
            // One refused attempt leaves 84 bytes, however often the texture was bound in the
            // step; taking them leaves zero for the next step.
            EXPECT_EQ(ThreadTempHeap::TakeFailedGraphicsBytes(), step.mFailedBytes);
            ASSERT_EQ(bound != nullptr, step.mbOnDevice);
            if (bound) {
                EXPECT_EQ(bound->Level(2)->Bits()[0], 0x5A) << "the smallest mip is region 0";
            }
        }
    }
    d3d9::StandIn::GetFaults().Clear();
    RemoveTextureServices();
}

// A read of a streaming texture off the render thread first loads every
// surface it wants, so the lock finds its mip; writes load nothing.
class K3TextureStreamingLockTest : public K3TextureDeviceTest {
protected:
    void SetUp() override {
        // The base fixture comes first. The threads and queues that loading runs on are then
        // started ahead of the device, so they are ready before a test can lock a texture.
        K3TextureDeviceTest::SetUp();
        Thread::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        TextureStreaming::SetEnabled(true);
        RenderDevice::SetTextureQuality(0);
        StartDevice(false);
    }
    void TearDown() override {
        // The call queue is stopped before the scheduler, the reverse of SetUp, and both before
        // the base fixture takes the rest down.
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        K3TextureDeviceTest::TearDown();
    }

    // An 8 x 8 ARGB8 texture of 4 mips as the reader leaves it: regions
    // smallest first, byte i of the pixel data i * 3 + 1.
    static void DescribeStreamed(K3Texture& texture) {
        Describe(texture, eSurface_ARGB8, 8, 8, 4);
        std::vector<uint8_t> bytes;
        // Counts 3, 2, 1, 0: the test happens before the decrement, so the unsigned counter does
        // not wrap inside the body. The smallest mip is written first, giving regions of 4, 16, 64
        // and 256 bytes.
        for (uint32_t mip = 4; mip-- > 0;) {
            const K3Texture::SurfaceGeometry geometry = texture.GetSurfaceGeometry(mip);
            K3Texture::RegionStreamHeader region;
            region.mMipIndex = int32_t(mip);
            region.mPitch = int32_t(geometry.mPitch);
            region.mDataSize = int32_t(geometry.mPitch * geometry.mRows);
            // The headers have to be added in the same order as their bytes, because a region's
            // place in the pixel data follows from the sizes of those before it.
            texture.mRegionHeaders.push_back(region);
            for (int32_t i = 0; i < region.mDataSize; ++i)
                bytes.push_back(uint8_t(bytes.size() * 3 + 1));
        }
        Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("streamed.d3dtx"));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = uint32_t(bytes.size());
        ASSERT_TRUE(stream->Write(op));
        // The texture needs both the headers and this stream before it counts as streaming, which
        // the test checks first.
        texture.SetPixelData(stream);
    }
};

TEST_F(K3TextureStreamingLockTest, ReadLocksLoadWhatTheTextureWants) {
    K3Texture texture;
    DescribeStreamed(texture);
    ASSERT_TRUE(texture.IsStreaming());
    K3Texture::LockRecord record;
    K3Texture::LockRequest request;
    // Write without read: the old content is not asked for, so there is no reason to load, and
    // without an allocated mip the lock fails.
    request.mbWrite = true;
    EXPECT_EQ(texture.Lock(record, request), nullptr) << "nothing allocated, and a write loads nothing";
    EXPECT_EQ(texture.mNumSurfacesLoaded, 0u);

    request = K3Texture::LockRequest();
    request.mbRead = true;
    const auto* const texels = static_cast<const uint8_t*>(texture.Lock(record, request));
    ASSERT_NE(texels, nullptr);
    // One read of mip 0 brought in the four surfaces together, after which nothing is left to
    // stream.
    EXPECT_EQ(texture.mNumSurfacesLoaded, 4u);
    EXPECT_FALSE(texture.IsStreaming());
    // Mip 0 is the last region: it starts after 4 + 16 + 64 bytes.
    EXPECT_EQ(texels[0], uint8_t(84 * 3 + 1));
    // Second row, second byte. The source row is 8 * 4 = 32 bytes, so this is pixel byte 84 + 32 +
    // 1 = 117, and 117 * 3 + 1 = 352 wraps to 96. The index uses the lock's own pitch, which may
    // be wider than 32.
    EXPECT_EQ(texels[record.mPitch + 1], uint8_t((84 + 32 + 1) * 3 + 1));
    texture.Unlock(record);
}

} // namespace
