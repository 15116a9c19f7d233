// Surface copies: which device or converter call each case takes, the ATI1
// stand-in through DXT5, and the bytes that come out.

#include "GameEngine/render/resources/SurfaceCopy.h"

#include "Platform/d3d9/D3DX.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/PixelCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

using namespace d3d9;

// Surfaces are reference counted, so the owner gives back its reference through Release instead of
// deleting the object.
struct SurfaceDeleter {
    void operator()(IDirect3DSurface9* s) const { s->Release(); }
};
using SurfacePtr = std::unique_ptr<IDirect3DSurface9, SurfaceDeleter>;

// The returned pointer owns the single reference that Create hands out, so a surface still alive
// after its SurfacePtr is gone is held by somebody else.
SurfacePtr MakeSurface(D3DFORMAT format, uint32_t width, uint32_t height, D3DPOOL pool = D3DPOOL_SYSTEMMEM,
                       uint32_t usage = 0)
{
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Pool = pool;
    desc.Usage = usage;
    desc.Width = width;
    desc.Height = height;
    return SurfacePtr(IDirect3DSurface9::Create(desc));
}

// Fills every block of a block surface with the same bytes.
void FillBlocks(IDirect3DSurface9& surface, const std::vector<uint8_t>& block)
{
    // The surface size must be a whole number of blocks, or the last copy would run past its end.
    // The block must not be empty, because the loop advances by its size.
    for (size_t at = 0; at < surface.ByteSize(); at += block.size())
        std::copy(block.begin(), block.end(), surface.Bits() + at);
}

std::vector<uint8_t> BytesOf(const IDirect3DSurface9& surface)
{
    return {surface.Bits(), surface.Bits() + surface.ByteSize()};
}

// Each test gets a new device, and with it a fresh call log. The converter's log belongs to the
// thread and outlives a test, so SetUp has to empty it.
class SurfaceCopyTest : public ::testing::Test {
protected:
    void SetUp() override { ClearD3DXCallsOnThisThread(); }
    // Locals of the test body are already destroyed here, so a count above the starting one means
    // that a copy, read or write kept a surface it had made.
    void TearDown() override { EXPECT_EQ(IDirect3DSurface9::LiveCount(), mLiveAtStart) << "surface leaked"; }

    // Reduced to the kinds, the log can be compared in one step that checks the number and the
    // order of the calls together.
    std::vector<DeviceCallKind> DeviceKinds() const
    {
        std::vector<DeviceCallKind> kinds;
        for (const DeviceCall& call : mDevice.Calls())
            kinds.push_back(call.mKind);
        return kinds;
    }

    IDirect3DDevice9 mDevice;
    // Taken while the fixture is constructed, before the test body makes any surface. Comparing
    // with this count instead of zero keeps surfaces that live elsewhere out of the leak check.
    int32_t mLiveAtStart = IDirect3DSurface9::LiveCount();
};

TEST(SurfaceFormats, BlockSize)
{
    // The size is the edge of a block in pixels. Formats without blocks, the unknown one included,
    // answer 1 and not 0, so rounding a width to blocks leaves it as it is.
    const std::pair<D3DFORMAT, uint32_t> cases[] = {
        {D3DFMT_DXT1, 4}, {D3DFMT_DXT2, 4}, {D3DFMT_DXT3, 4}, {D3DFMT_DXT4, 4}, {D3DFMT_DXT5, 4},
        {D3DFMT_ATI1, 4}, {D3DFMT_ATI2, 4}, {D3DFMT_A8R8G8B8, 1}, {D3DFMT_UNKNOWN, 1},
    };
    for (const auto& [format, size] : cases)
        EXPECT_EQ(GetFormatBlockSize(format), size) << std::hex << format;
}

TEST_F(SurfaceCopyTest, OntoItselfDoesNothing)
{
    const SurfacePtr surface = MakeSurface(D3DFMT_A8R8G8B8, 4, 4);
    surface->Bits()[0] = 9;
    // The same pointer on both sides must return before any work: a lock of either side would show
    // up in LockFlagsSeen, even if the bytes came out unchanged.
    CopySurface(mDevice, surface.get(), surface.get());
    EXPECT_TRUE(mDevice.Calls().empty());
    EXPECT_TRUE(D3DXCallsOnThisThread().empty());
    EXPECT_TRUE(surface->LockFlagsSeen().empty());
    EXPECT_EQ(surface->Bits()[0], 9);
}

TEST_F(SurfaceCopyTest, ChoosesDirectTransferOrConverter)
{
    struct End {
        D3DFORMAT format;
        uint32_t size;
        D3DPOOL pool;
        uint32_t usage;
    };
    struct Case {
        const char* name;
        End from, to;
        bool device;  // else the converter
        DeviceCallKind kind;
    };
    // A device transfer needs equal formats and sizes as well as the right pools: a render target
    // going to system memory, or system memory going to video memory. One mismatch is enough for
    // the converter, as when the 256 render target meets a 128 destination. Scratch surfaces take
    // the converter even when both ends agree.
    const Case cases[] = {
        {"render target to system memory", {D3DFMT_DXT5, 256, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET},
         {D3DFMT_DXT5, 256, D3DPOOL_SYSTEMMEM, 0}, true, DeviceCallKind::GetRenderTargetData},
        {"render target to a smaller surface", {D3DFMT_DXT5, 256, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET},
         {D3DFMT_DXT5, 128, D3DPOOL_SYSTEMMEM, 0}, false, {}},
        {"system memory to video memory", {D3DFMT_A8R8G8B8, 8, D3DPOOL_SYSTEMMEM, 0},
         {D3DFMT_A8R8G8B8, 8, D3DPOOL_DEFAULT, 0}, true, DeviceCallKind::UpdateSurface},
        {"formats differ", {D3DFMT_A8R8G8B8, 8, D3DPOOL_SYSTEMMEM, 0}, {D3DFMT_DXT1, 8, D3DPOOL_DEFAULT, 0}, false, {}},
        {"plain video memory to system memory", {D3DFMT_A8R8G8B8, 8, D3DPOOL_DEFAULT, 0},
         {D3DFMT_A8R8G8B8, 8, D3DPOOL_SYSTEMMEM, 0}, false, {}},
        {"scratch to scratch", {D3DFMT_DXT1, 8, D3DPOOL_SCRATCH, 0}, {D3DFMT_DXT1, 8, D3DPOOL_SCRATCH, 0}, false, {}},
    };
    for (const Case& c : cases) {
        // Both logs grow with each copy, so they are emptied here to make the counts below belong
        // to this case alone.
        mDevice.ClearCalls();
        ClearD3DXCallsOnThisThread();
        const SurfacePtr from = MakeSurface(c.from.format, c.from.size, c.from.size, c.from.pool, c.from.usage);
        const SurfacePtr to = MakeSurface(c.to.format, c.to.size, c.to.size, c.to.pool, c.to.usage);
        // One marker byte is enough to show that a device transfer moved data. The converter cases
        // don't look for it, since a change of format or size may alter the bytes.
        from->Bits()[0] = 0x5A;
        CopySurface(mDevice, to.get(), from.get());
        if (c.device) {
            EXPECT_EQ(DeviceKinds(), std::vector<DeviceCallKind>{c.kind}) << c.name;
            EXPECT_TRUE(D3DXCallsOnThisThread().empty()) << c.name;
            EXPECT_EQ(to->Bits()[0], 0x5A) << c.name;
        } else {
            EXPECT_TRUE(mDevice.Calls().empty()) << c.name;
            ASSERT_EQ(D3DXCallsOnThisThread().size(), 1u) << c.name;
            const D3DXCall& call = D3DXCallsOnThisThread()[0];
            EXPECT_EQ(call.mKind, D3DXCallKind::LoadSurfaceFromSurface) << c.name;
            // The triangle filter matters where sizes differ. A colour key of 0 turns keying off,
            // so no source colour is replaced by transparent black.
            EXPECT_EQ(call.mFilter, D3DX_FILTER_TRIANGLE) << c.name;
            EXPECT_EQ(call.mColourKey, 0u) << c.name;
        }
        // The copy must drop any reference it takes. An extra one would keep the surface alive
        // after its SurfacePtr has released it.
        EXPECT_EQ(from->RefCount(), 1u) << c.name;
        EXPECT_EQ(to->RefCount(), 1u) << c.name;
    }
}

TEST_F(SurfaceCopyTest, ATI1GoesThroughDXT5Substitutes)
{
    // a0 = 255, a1 = 0, pixels alternating indices 0 and 1: every converter
    // keeps it exactly.
    const std::vector<uint8_t> pattern = {0xFF, 0x00, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20};
    // Both end points are 0x80 and each index is 0, so all 16 pixels are equal. Averaging or
    // stretching them gives 0x80 again, which lets the resized cases expect exact bytes.
    const std::vector<uint8_t> flat = {0x80, 0x80, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        uint32_t fromSize, toSize;
        std::vector<uint8_t> block;
    };
    const Case cases[] = {
        {"same size, scratch pools", 8, 8, pattern},
        {"shrunk: one channel survives the filter", 8, 4, flat},
        {"grown", 4, 12, flat},
    };
    for (const Case& c : cases) {
        mDevice.ClearCalls();
        ClearD3DXCallsOnThisThread();
        const SurfacePtr from = MakeSurface(D3DFMT_ATI1, c.fromSize, c.fromSize, D3DPOOL_SCRATCH);
        const SurfacePtr to = MakeSurface(D3DFMT_ATI1, c.toSize, c.toSize, D3DPOOL_SCRATCH);
        FillBlocks(*from, c.block);
        CopySurface(mDevice, to.get(), from.get());

        // The expected size follows the destination: 4 x 4 is one block of 8 bytes, 12 x 12 is
        // nine blocks or 72 bytes, each equal to the source block.
        std::vector<uint8_t> expected(to->ByteSize());
        for (size_t at = 0; at < expected.size(); at += 8)
            std::copy(c.block.begin(), c.block.end(), expected.begin() + at);
        EXPECT_EQ(BytesOf(*to), expected) << c.name;

        // Two temporary surfaces are made in a fixed order: first one of the source's size to hold
        // the expanded blocks, then one of the destination's size to receive the converter's
        // result. For 8 to 4 that is 8 x 8, then 4 x 4. Any resizing therefore happens between the
        // two DXT5 surfaces.
        ASSERT_EQ(mDevice.Calls().size(), 2u) << c.name;
        for (size_t i = 0; i < 2; ++i) {
            const DeviceCall& made = mDevice.Calls()[i];
            const uint32_t size = i == 0 ? c.fromSize : c.toSize;
            EXPECT_EQ(made.mKind, DeviceCallKind::CreateOffscreenPlainSurface) << c.name;
            EXPECT_EQ(made.mFormat, D3DFMT_DXT5) << c.name;
            EXPECT_EQ(made.mPool, D3DPOOL_SCRATCH) << c.name;
            EXPECT_EQ(made.mWidth, size) << c.name;
            EXPECT_EQ(made.mHeight, size) << c.name;
        }
        ASSERT_EQ(D3DXCallsOnThisThread().size(), 1u) << c.name;
        // The converter must see DXT5 at both ends. ATI1 is unpacked before the call and packed
        // again after it.
        EXPECT_EQ(D3DXCallsOnThisThread()[0].mSourceFormat, D3DFMT_DXT5) << c.name;
        EXPECT_EQ(D3DXCallsOnThisThread()[0].mDestinationFormat, D3DFMT_DXT5) << c.name;
        // Each ATI1 surface is locked exactly once: the source for reading, the destination with
        // its old contents discarded, which is allowed because each of its blocks is rewritten.
        EXPECT_EQ(from->LockFlagsSeen(), std::vector<uint32_t>{D3DLOCK_READONLY}) << c.name;
        EXPECT_EQ(to->LockFlagsSeen(), std::vector<uint32_t>{D3DLOCK_DISCARD}) << c.name;
        EXPECT_FALSE(from->IsLocked() || to->IsLocked()) << c.name;
    }
}

TEST_F(SurfaceCopyTest, MissingSubstituteLeavesDestinationAlone)
{
    const SurfacePtr from = MakeSurface(D3DFMT_ATI1, 4, 4, D3DPOOL_SCRATCH);
    // The destination is not ATI1, so the source is the one side that needs a DXT5 substitute, and
    // its failure alone has to stop the copy.
    const SurfacePtr to = MakeSurface(D3DFMT_A8R8G8B8, 4, 4, D3DPOOL_SCRATCH);
    FillBlocks(*from, {0x80, 0x80, 0, 0, 0, 0, 0, 0});
    mDevice.GetFaults().FailCreate(CreateCall::OffscreenPlainSurface, D3DERR_OUTOFVIDEOMEMORY, Faults::kAlways);
    CopySurface(mDevice, to.get(), from.get());
    EXPECT_TRUE(D3DXCallsOnThisThread().empty());
    // 4 x 4 pixels of 4 bytes make 64 bytes, still zero as in a newly made surface.
    EXPECT_EQ(BytesOf(*to), std::vector<uint8_t>(64, 0));
}

TEST_F(SurfaceCopyTest, ReadMakesScratchSurfacesRoundedToBlocks)
{
    struct Case {
        const char* name;
        D3DFORMAT held, wanted;
        D3DPOOL pool;
        uint32_t usage;
        bool scratch;
        uint32_t scratchSize;
    };
    // A read locks the surface itself when the format already matches and the memory can be
    // locked, which plain video memory does not allow. Otherwise it goes through a scratch surface
    // in the wanted format, whose sides are rounded up to that format's blocks: 6 becomes 8 for
    // DXT5 but stays 6 for A8R8G8B8, even when the held format is DXT1.
    const Case cases[] = {
        {"DXT1 read as A8R8G8B8", D3DFMT_DXT1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, true, 6},
        {"A8R8G8B8 read as DXT5", D3DFMT_A8R8G8B8, D3DFMT_DXT5, D3DPOOL_SYSTEMMEM, 0, true, 8},
        {"same format in system memory: in place", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 0, false, 0},
        {"same format, dynamic video memory: in place", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
         D3DUSAGE_DYNAMIC, false, 0},
        {"same format, plain video memory: copied", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 0, true, 6},
    };
    for (const Case& c : cases) {
        mDevice.ClearCalls();
        const SurfacePtr surface = MakeSurface(c.held, 6, 6, c.pool, c.usage);
        const D3DSURFACE_DESC desc = surface->Desc();
        // Large enough for the biggest case: 6 rows of 24 bytes, or 144 bytes.
        std::vector<uint8_t> buffer(1024);
        // Rows are counted in the wanted format's blocks, so 6 pixels of height are 6 rows in
        // A8R8G8B8 but 2 rows of blocks in DXT5.
        const uint32_t rows = FormatRowCount(c.wanted, 6);
        ASSERT_TRUE(ReadSurfaceData(mDevice, surface.get(), desc, buffer.data(), rows,
                                    FormatRowPitch(c.wanted, 6), c.wanted))
            << c.name;
        if (c.scratch) {
            ASSERT_FALSE(mDevice.Calls().empty()) << c.name;
            // The creation has to come first. Calls after it are left open, because filling the
            // scratch surface may or may not use a device transfer.
            const DeviceCall& made = mDevice.Calls()[0];
            EXPECT_EQ(made.mKind, DeviceCallKind::CreateOffscreenPlainSurface) << c.name;
            EXPECT_EQ(made.mFormat, c.wanted) << c.name;
            EXPECT_EQ(made.mWidth, c.scratchSize) << c.name;
            EXPECT_EQ(made.mHeight, c.scratchSize) << c.name;
            // On this path the lock falls on the scratch surface, never on the surface being read.
            EXPECT_TRUE(surface->LockFlagsSeen().empty()) << c.name;
        } else {
            EXPECT_TRUE(mDevice.Calls().empty()) << c.name;
            EXPECT_EQ(surface->LockFlagsSeen(), std::vector<uint32_t>{D3DLOCK_READONLY}) << c.name;
        }
    }
}

TEST_F(SurfaceCopyTest, ReadPacksRowsWithoutGaps)
{
    // 3 x 2 pixels, pitch 12: take 2 rows of the first 8 bytes each.
    const SurfacePtr surface = MakeSurface(D3DFMT_A8R8G8B8, 3, 2);
    for (size_t i = 0; i < surface->ByteSize(); ++i)
        surface->Bits()[i] = static_cast<uint8_t>(i);
    // Two rows of 8 bytes fill 16, and the seventeenth byte is a guard. The second row starts at
    // source byte 12, so bytes 8 to 11, the third pixel, are skipped and the guard keeps 0xEE.
    std::vector<uint8_t> buffer(17, 0xEE);
    ASSERT_TRUE(ReadSurfaceData(mDevice, surface.get(), surface->Desc(), buffer.data(), 2, 8, D3DFMT_A8R8G8B8));
    const std::vector<uint8_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE};
    EXPECT_EQ(buffer, expected);
}

TEST_F(SurfaceCopyTest, ReadRefusals)
{
    const SurfacePtr surface = MakeSurface(D3DFMT_A8R8G8B8, 4, 4);
    D3DSURFACE_DESC wrongSize = surface->Desc();
    wrongSize.Width = 64;
    struct Case {
        const char* name;
        D3DSURFACE_DESC desc;
        D3DFORMAT wanted;
        uint32_t rows, rowSize;
        bool failCreation;
    };
    // The surface has 4 rows with a pitch of 16, so 5 rows or 17 bytes are just one too many. The
    // last case asks for an amount that would fit, and is refused because the description's width
    // of 64 contradicts the surface.
    const Case cases[] = {
        {"scratch surface cannot be made", surface->Desc(), D3DFMT_DXT1, 1, 8, true},
        {"more rows than the surface holds", surface->Desc(), D3DFMT_A8R8G8B8, 5, 16, false},
        {"row longer than the pitch", surface->Desc(), D3DFMT_A8R8G8B8, 4, 17, false},
        {"description of another surface", wrongSize, D3DFMT_A8R8G8B8, 4, 16, false},
    };
    for (const Case& c : cases) {
        // The injected failure stays in force until cleared, so it is lifted before each case and
        // set again just where the case asks for it.
        mDevice.GetFaults().Clear();
        if (c.failCreation)
            mDevice.GetFaults().FailCreate(CreateCall::OffscreenPlainSurface, D3DERR_OUTOFVIDEOMEMORY,
                                           Faults::kAlways);
        // The largest request, 5 rows of 16 bytes, is 80 bytes and fits. Intact filler afterwards
        // proves that the refusal came before the first row was copied, not halfway through.
        std::vector<uint8_t> buffer(128, 0xEE);
        EXPECT_FALSE(ReadSurfaceData(mDevice, surface.get(), c.desc, buffer.data(), c.rows, c.rowSize, c.wanted))
            << c.name;
        EXPECT_EQ(buffer, std::vector<uint8_t>(128, 0xEE)) << c.name;
        EXPECT_FALSE(surface->IsLocked()) << c.name;
    }
}

// Two rows of two blocks, given tightly packed and with rows padded to 24
// bytes: each row of blocks is read from its own pitch.
TEST_F(SurfaceCopyTest, WriteATI1IntoLockableDXT5ExpandsInPlace)
{
    for (const uint32_t pitch : {16u, 24u}) {
        SCOPED_TRACE(pitch);
        // Bytes beyond the first 16 of a row stay 0xAA. With a pitch of 24 they would appear in
        // the result if the rows were read as tightly packed.
        std::vector<uint8_t> ati1(pitch * 2, 0xAA);
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t i = 0; i < 16; ++i)
                ati1[row * pitch + i] = uint8_t(1 + row * 16 + i);
        // Managed memory can be locked and the surface is already DXT5, so the blocks are expanded
        // straight into it without the converter.
        const SurfacePtr surface = MakeSurface(D3DFMT_DXT5, 8, 8, D3DPOOL_MANAGED);
        // The filler makes the zero halves below meaningful: they must have been written, not just
        // left as they were.
        FillBlocks(*surface, std::vector<uint8_t>(16, 0xEE));
        ASSERT_TRUE(WriteSurfaceData(surface.get(), surface->Desc(), ati1.data(), pitch, D3DFMT_ATI1));
        std::vector<uint8_t> expected;
        // Each DXT5 block is the 8 ATI1 bytes followed by 8 zero bytes of colour. Block 2 opens
        // the second row and starts with 1 + 2 * 8 = 17, the first value of that source row.
        for (uint8_t block = 0; block < 4; ++block) {
            for (uint8_t i = 0; i < 8; ++i)
                expected.push_back(uint8_t(1 + block * 8 + i));
            expected.insert(expected.end(), 8, 0);
        }
        EXPECT_EQ(BytesOf(*surface), expected);
        EXPECT_EQ(surface->LockFlagsSeen(), std::vector<uint32_t>{D3DLOCK_DISCARD});
        EXPECT_TRUE(D3DXCallsOnThisThread().empty());
    }
}

TEST_F(SurfaceCopyTest, WriteGoesThroughTheConverter)
{
    // One flat ATI1 block of 0x80 lands as DXT5 with a black colour block:
    // every pixel black with alpha 0x80.
    const std::vector<uint8_t> ati1 = {0x80, 0x80, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> argb(64);
    for (size_t i = 0; i < argb.size(); i += 4) {
        argb[i] = 0x10; argb[i + 1] = 0x20; argb[i + 2] = 0x30; argb[i + 3] = 0x40;
    }
    struct Case {
        const char* name;
        D3DFORMAT surfaceFormat;
        D3DPOOL pool;
        const std::vector<uint8_t>* data;
        D3DFORMAT dataFormat;
        uint32_t pitch;
        D3DFORMAT converterFormat;
        uint32_t converterPitch;
        // The first four bytes of the surface. For the DXT5 case they are not a pixel but the head
        // of the alpha block: two end points of 0x80, then indices.
        std::array<uint8_t, 4> firstPixel;
    };
    // ATI1 data is expanded in memory before the converter gets it, so its pitch doubles from 8 to
    // 16 as each block grows from 8 to 16 bytes. Video memory can't be locked here, which is why
    // even a DXT5 destination takes this way. Data in other formats is passed on with its own
    // format and pitch.
    const Case cases[] = {
        {"ATI1 into A8R8G8B8", D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &ati1, D3DFMT_ATI1, 8, D3DFMT_DXT5, 16,
         {0, 0, 0, 0x80}},
        {"ATI1 into video-memory DXT5", D3DFMT_DXT5, D3DPOOL_DEFAULT, &ati1, D3DFMT_ATI1, 8, D3DFMT_DXT5, 16,
         {0x80, 0x80, 0, 0}},
        {"A8R8G8B8 into A8R8G8B8", D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &argb, D3DFMT_A8R8G8B8, 16, D3DFMT_A8R8G8B8,
         16, {0x10, 0x20, 0x30, 0x40}},
    };
    for (const Case& c : cases) {
        ClearD3DXCallsOnThisThread();
        const SurfacePtr surface = MakeSurface(c.surfaceFormat, 4, 4, c.pool);
        ASSERT_TRUE(WriteSurfaceData(surface.get(), surface->Desc(), c.data->data(), c.pitch, c.dataFormat))
            << c.name;
        ASSERT_EQ(D3DXCallsOnThisThread().size(), 1u) << c.name;
        const D3DXCall& call = D3DXCallsOnThisThread()[0];
        EXPECT_EQ(call.mKind, D3DXCallKind::LoadSurfaceFromMemory) << c.name;
        EXPECT_EQ(call.mSourceFormat, c.converterFormat) << c.name;
        EXPECT_EQ(call.mSourcePitch, c.converterPitch) << c.name;
        EXPECT_EQ(call.mFilter, D3DX_DEFAULT) << c.name;
        // The source rectangle is in pixels, not blocks: one 4 x 4 block still gives 4 and 4.
        EXPECT_EQ(call.mSourceRect.right, 4) << c.name;
        EXPECT_EQ(call.mSourceRect.bottom, 4) << c.name;
        const std::array<uint8_t, 4> first = {surface->Bits()[0], surface->Bits()[1], surface->Bits()[2],
                                              surface->Bits()[3]};
        EXPECT_EQ(first, c.firstPixel) << c.name;
    }
}

TEST_F(SurfaceCopyTest, WriteReportsFailures)
{
    const SurfacePtr surface = MakeSurface(D3DFMT_A8R8G8B8, 4, 4);
    const std::vector<uint8_t> data(64);
    // Differs from the surface in its format alone, so the refusal can't come from the size.
    D3DSURFACE_DESC otherFormat = surface->Desc();
    otherFormat.Format = D3DFMT_DXT1;
    struct Case {
        const char* name;
        D3DSURFACE_DESC desc;
        D3DFORMAT format;
        uint32_t pitch;
    };
    // A row of a 4-wide ATI1 image is one block of 8 bytes, so a pitch of 4 would make rows
    // overlap. The mismatched description is refused although the data itself would suit the
    // surface.
    const Case cases[] = {
        {"converter refuses the format", surface->Desc(), 50, 16},
        {"ATI1 pitch shorter than a row of blocks", surface->Desc(), D3DFMT_ATI1, 4},
        {"description of another surface", otherFormat, D3DFMT_A8R8G8B8, 16},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(WriteSurfaceData(surface.get(), c.desc, data.data(), c.pitch, c.format)) << c.name;
}

} // namespace
