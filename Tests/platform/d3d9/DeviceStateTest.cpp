// What the device keeps and shows: states and the call log, targets with the
// viewport and scissor they bring, clears written into the surfaces' bytes,
// draws checked against the bound buffers and handed to the observer.

#include "StandInFixture.h"

#include <cstring>
#include <vector>

namespace {

using namespace d3d9test;

// Keeps what the device handed over, copied at the time.
class RecordingObserver : public DeviceDrawObserver {
public:
    // The clear is stored by value, but the slot 0 target is kept as a bare pointer with no
    // reference taken, so it can be compared for identity but must not be read once the surface is
    // gone.
    void OnClear(const DeviceState& state, const ClearCall& clear) override
    {
        mClears.push_back(clear);
        mClearTargets.push_back(state.mpRenderTargets[0]);
    }
    // Picks single values out of the state rather than keeping the reference, so that a check made
    // after later state calls still sees what held at this draw.
    void OnDraw(const DeviceState& state, const DrawCall& draw) override
    {
        mDraws.push_back(draw);
        mDrawDeclarations.push_back(state.mpDeclaration);
        // Register 4, first component: the draw test puts its marker 9 there before it draws.
        mDrawConstant.push_back(state.mVertexConstants[4][0]);
        // The first byte of stream 0's buffer stands for its contents. Without a bound buffer a 0
        // is recorded, which keeps the vectors in step and can't be mistaken for the draw test's
        // fill of 0x42.
        mDrawStreamBytes.push_back(state.mStreams[0].mpBuffer ? state.mStreams[0].mpBuffer->Bytes()[0] : 0);
    }
    void OnPresent(const DeviceState&, const IDirect3DSurface9& backBuffer) override
    {
        // Set beforehand so that the recorded value is defined even if the read fails; the result
        // of ReadColour is not looked at.
        D3DCOLOR colour = 0;
        ReadColour(backBuffer, 0, 0, colour);
        mPresentedCorner.push_back(colour);
    }

    std::vector<ClearCall> mClears;
    std::vector<const IDirect3DSurface9*> mClearTargets;
    // OnDraw appends one entry to this vector and to the declaration, constant and stream-byte
    // ones, so the same index, or back() on each, describes one draw.
    std::vector<DrawCall> mDraws;
    std::vector<const IDirect3DVertexDeclaration9*> mDrawDeclarations;
    std::vector<float> mDrawConstant;
    std::vector<uint8_t> mDrawStreamBytes;
    std::vector<D3DCOLOR> mPresentedCorner;
};

// Makes six calls, two of them refused, and reads them back by position. The log must keep repeats
// and refusals alike, since a filter for redundant states can only be tested if the device itself
// filters nothing.
TEST_F(StandInTest, EveryStateCallIsLoggedSoRepeatsShow)
{
    MakeDevice();
    ASSERT_EQ(mpDevice->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    ASSERT_EQ(mpDevice->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
    ASSERT_EQ(mpDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, 1), D3D_OK);
    // Vertex texture samplers have numbers far above the pixel samplers. The log keeps the number
    // as passed, while the state array holds it right behind the pixel samplers, as the checks
    // below show.
    ASSERT_EQ(mpDevice->SetSamplerState(D3DVERTEXTEXTURESAMPLER1, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER), D3D_OK);
    // Pixel samplers run from 0 to 15 and vertex samplers start much higher, so 16 is the first
    // number in the gap between them.
    EXPECT_EQ(mpDevice->SetSamplerState(16, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3DERR_INVALIDCALL)
        << "16 is no sampler number";
    // An index equal to the count is one past the last state. The call is refused but still
    // logged, which is why four SetRenderState calls are counted below: two for lighting, one for
    // the scissor test and this one.
    EXPECT_EQ(mpDevice->SetRenderState(D3DRS_COUNT, 0), D3DERR_INVALIDCALL);

    const std::vector<DeviceCall>& calls = mpDevice->Calls();
    // An assertion, since the entries are indexed below. It also shows that creating the device
    // leaves nothing in the log.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetRenderState), 4u);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetRenderState, D3DRS_LIGHTING), 2u);
    EXPECT_EQ(calls[1].mIndex, static_cast<uint32_t>(D3DRS_LIGHTING));
    EXPECT_EQ(calls[3].mIndex, D3DVERTEXTEXTURESAMPLER1);
    // For a sampler call mIndex holds the sampler and mFormat the kind of sampler state.
    EXPECT_EQ(calls[3].mFormat, static_cast<uint32_t>(D3DSAMP_ADDRESSU));
    EXPECT_EQ(calls[4].mResult, D3DERR_INVALIDCALL);

    // Starts at 7 so that the 0 read back must have been written by the call.
    uint32_t value = 7;
    ASSERT_EQ(mpDevice->GetRenderState(D3DRS_LIGHTING, &value), D3D_OK);
    EXPECT_EQ(value, 0u);
    // Vertex sampler 1 lands at kPixelSamplerCount + 1. Index 0 below is a pixel sampler that no
    // call touched, so it shows that the write went to one slot alone.
    EXPECT_EQ(mpDevice->State().mSamplerStates[kPixelSamplerCount + 1][D3DSAMP_ADDRESSU], D3DTADDRESS_BORDER);
    EXPECT_EQ(mpDevice->State().mSamplerStates[0][D3DSAMP_ADDRESSU], D3DTADDRESS_WRAP) << "the default";
    EXPECT_EQ(mpDevice->State().mRenderStates[D3DRS_ZFUNC], D3DCMP_LESSEQUAL) << "the default";
    mpDevice->ClearCalls();
    EXPECT_TRUE(mpDevice->Calls().empty());
}

TEST_F(StandInTest, AFirstTargetBringsItsViewportAndScissor)
{
    MakeDevice();
    IDirect3DSurface9* target = nullptr;
    // The 20 by 10 size is the source of every number below: the viewport, the scissor and the
    // bounds the cases are tested against.
    ASSERT_EQ(mpDevice->CreateRenderTarget(20, 10, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target, nullptr),
              D3D_OK);
    // A small viewport goes in first, so the full-size one found after SetRenderTarget can't be a
    // leftover.
    const D3DVIEWPORT9 small{2, 2, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(mpDevice->SetViewport(&small), D3D_OK);
    ASSERT_EQ(mpDevice->SetRenderTarget(0, target), D3D_OK);
    EXPECT_EQ(mpDevice->State().mViewport, (D3DVIEWPORT9{0, 0, 20, 10, 0.0f, 1.0f}));
    EXPECT_EQ(mpDevice->State().mScissorRect, (RECT{0, 0, 20, 10}));
    // Slot 0 can't be emptied. The other slots can: the capability test unbinds slot 3 with a
    // null.
    EXPECT_EQ(mpDevice->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL) << "slot 0 stays bound";
    EXPECT_EQ(mpDevice->SetRenderTarget(1, mpDevice->AutoDepthStencil()), D3DERR_INVALIDCALL) << "not a target";
    EXPECT_EQ(mpDevice->SetDepthStencilSurface(target), D3DERR_INVALIDCALL) << "not a depth surface";

    struct Case {
        const char* name;
        D3DVIEWPORT9 viewport;
        HRESULT expected;
    };
    // A viewport fits when its offset plus its size stays within the target. The corner case ends
    // exactly on the edge, 15 + 5 = 20 and 5 + 5 = 10, while the too wide one reaches 1 + 20 = 21.
    // Each depth must lie in 0 to 1, but the near one may be the larger, which is how mirrored
    // depths pass.
    const Case cases[] = {
        {"whole target", {0, 0, 20, 10, 0.0f, 1.0f}, D3D_OK},
        {"a corner", {15, 5, 5, 5, 0.25f, 0.5f}, D3D_OK},
        {"mirrored depths", {0, 0, 20, 10, 1.0f, 0.0f}, D3D_OK},
        {"one column too wide", {1, 0, 20, 10, 0.0f, 1.0f}, D3DERR_INVALIDCALL},
        {"depth above 1", {0, 0, 20, 10, 0.0f, 1.5f}, D3DERR_INVALIDCALL},
    };
    // The device is shared by the rows, so the viewport accepted in one row is what a refused one
    // must leave in place. It is read anew each time for that reason.
    for (const Case& c : cases) {
        const D3DVIEWPORT9 before = mpDevice->State().mViewport;
        EXPECT_EQ(mpDevice->SetViewport(&c.viewport), c.expected) << c.name;
        EXPECT_EQ(mpDevice->State().mViewport, c.expected == D3D_OK ? c.viewport : before) << c.name;
    }
    // Its right edge, 4, lies left of its left edge, 5.
    const RECT inverted{5, 0, 4, 10};
    EXPECT_EQ(mpDevice->SetScissorRect(&inverted), D3DERR_INVALIDCALL);
    // Takes the target out of slot 0 before the test gives up its own reference, so nothing after
    // this line works on it.
    ASSERT_EQ(mpDevice->SetRenderTarget(0, mpDevice->BackBuffer()), D3D_OK);
    target->Release();
}

// Clears write the bound surfaces within viewport, rectangles and scissor.
TEST_F(StandInTest, ClearsWriteTheBoundSurfaces)
{
    // D3DFMT_UNKNOWN as the depth format stands for a device without a depth surface. The cleared
    // box is half open: right and bottom are the first column and row left alone.
    struct Case {
        const char* name;
        D3DFORMAT depthFormat;
        uint32_t flags;
        D3DVIEWPORT9 viewport;
        bool bScissor;
        RECT scissor;
        std::vector<D3DRECT> rects;
        HRESULT expected;
        // The pixels expected cleared, as {x, y} of corners of the cleared box.
        int32_t left, top, right, bottom;
    };
    // Matches the 8 by 4 back buffer that the loop asks for.
    const D3DVIEWPORT9 whole{0, 0, 8, 4, 0.0f, 1.0f};
    // A viewport is given as offset and size, so {2, 1, 3, 2} clears columns 2 to 4 and rows 1 to
    // 2, the box 2, 1, 5, 3. A rectangle is given as two corners and is cut at the surface: {6, 2,
    // 20, 20} ends at 8 and 4. Refused rows have an empty box, so one bad flag must stop the whole
    // clear, including the depth that could have been written.
    const Case cases[] = {
        {"everything", D3DFMT_D24S8, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, whole, false, {}, {},
         D3D_OK, 0, 0, 8, 4},
        {"viewport only", D3DFMT_D24S8, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, {2, 1, 3, 2, 0.0f, 1.0f}, false, {}, {},
         D3D_OK, 2, 1, 5, 3},
        {"scissor on", D3DFMT_D24S8, D3DCLEAR_TARGET, whole, true, {1, 0, 3, 4}, {}, D3D_OK, 1, 0, 3, 4},
        {"scissor set but off", D3DFMT_D24S8, D3DCLEAR_TARGET, whole, false, {1, 0, 3, 4}, {}, D3D_OK, 0, 0, 8, 4},
        {"a rectangle", D3DFMT_D24S8, D3DCLEAR_TARGET, whole, false, {}, {{6, 2, 20, 20}}, D3D_OK, 6, 2, 8, 4},
        {"stencil without stencil", D3DFMT_D24X8, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, whole, false, {}, {},
         D3DERR_INVALIDCALL, 0, 0, 0, 0},
        {"depth without stencil", D3DFMT_D24X8, D3DCLEAR_ZBUFFER, whole, false, {}, {}, D3D_OK, 0, 0, 8, 4},
        {"depth without a surface", D3DFMT_UNKNOWN, D3DCLEAR_ZBUFFER, whole, false, {}, {}, D3DERR_INVALIDCALL, 0, 0,
         0, 0},
        {"no flags", D3DFMT_D24S8, 0, whole, false, {}, {}, D3DERR_INVALIDCALL, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each row gets a new device, so its surfaces start from known contents: opaque black,
        // depth 0 and stencil 0. The pixel checks below count on those values outside the box.
        D3DPRESENT_PARAMETERS parameters = WindowedParameters(8, 4);
        parameters.EnableAutoDepthStencil = c.depthFormat != D3DFMT_UNKNOWN;
        parameters.AutoDepthStencilFormat = c.depthFormat;
        MakeDevice(false, parameters);
        RecordingObserver observer;
        mpDevice->SetDrawObserver(&observer);
        ASSERT_EQ(mpDevice->SetViewport(&c.viewport), D3D_OK) << c.name;
        // Rows without a scissor pass an all-zero rectangle, which the device must accept and then
        // ignore while the scissor test is off.
        ASSERT_EQ(mpDevice->SetScissorRect(&c.scissor), D3D_OK) << c.name;
        ASSERT_EQ(mpDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, c.bScissor), D3D_OK) << c.name;
        const D3DCOLOR colour = D3DCOLOR_ARGB(0xFF, 0xFF, 0x7F, 0x00);
        // With no rectangles the call passes a count of 0 and a null pointer, which means the
        // whole viewport. The colour, depth and stencil values go along in every row, even where
        // the flags don't select them.
        EXPECT_EQ(mpDevice->Clear(static_cast<uint32_t>(c.rects.size()), c.rects.empty() ? nullptr : c.rects.data(),
                                  c.flags, colour, 0.25f, 0x80),
                  c.expected)
            << c.name;
        // A refused clear must not reach the observer either.
        EXPECT_EQ(observer.mClears.size(), c.expected == D3D_OK ? 1u : 0u) << c.name;
        const IDirect3DSurface9& target = *mpDevice->BackBuffer();
        // Visits every pixel, on refused rows too, so a write outside the box is caught as surely
        // as a missing one inside it.
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const bool inside = static_cast<int32_t>(x) >= c.left && static_cast<int32_t>(x) < c.right &&
                                    static_cast<int32_t>(y) >= c.top && static_cast<int32_t>(y) < c.bottom;
                D3DCOLOR seen = 0;
                ASSERT_TRUE(ReadColour(target, x, y, seen));
                // The flag counts as well as the place: a row that clears depth alone must leave
                // the colour black inside its box.
                const bool colourCleared = inside && (c.flags & D3DCLEAR_TARGET);
                EXPECT_EQ(seen, colourCleared ? colour : 0xFF000000u) << c.name << " at " << x << "," << y;
                // Null in the row without a depth surface, where the colour is all there is to
                // check.
                if (const IDirect3DSurface9* depth = mpDevice->AutoDepthStencil()) {
                    const bool depthCleared = inside && (c.flags & D3DCLEAR_ZBUFFER);
                    // A 24-bit depth has steps of about 6e-8, so 0.25 comes back well within this
                    // tolerance.
                    EXPECT_NEAR(ReadDepth(*depth, x, y), depthCleared ? 0.25f : 0.0f, 1e-6) << c.name;
                    const bool stencilCleared = inside && (c.flags & D3DCLEAR_STENCIL);
                    EXPECT_EQ(ReadStencil(*depth, x, y), stencilCleared ? 0x80 : 0) << c.name;
                }
            }
        }
        // Still the last entry, because reading pixels goes through the surfaces and logs nothing
        // on the device. A refused clear is logged too, with its flags in mIndex.
        EXPECT_EQ(mpDevice->Calls().back().mKind, DeviceCallKind::Clear) << c.name;
        EXPECT_EQ(mpDevice->Calls().back().mIndex, c.flags) << c.name;
        // The observer lives for one pass of the loop, so the device must let go of it before it
        // is destroyed.
        mpDevice->SetDrawObserver(nullptr);
        // The device goes before its factory because it holds a reference on it. A count of 0 from
        // each shows that the row left no reference behind.
        EXPECT_EQ(mpDevice->Release(), 0u);
        EXPECT_EQ(mpDirect3D->Release(), 0u);
        // The fixture's pointers are emptied so that nothing uses the released objects before the
        // next MakeDevice fills them again.
        mpDevice = nullptr;
        mpDirect3D = nullptr;
    }
}

// A clear of depth or stencil alone leaves the other as it was, inside its
// rectangle as outside.
TEST_F(StandInTest, ClearsKeepWhatTheirFlagsLeave)
{
    struct Case {
        const char* name;
        D3DFORMAT depthFormat;
        uint32_t flags;
    };
    const Case cases[] = {
        {"depth", D3DFMT_D24S8, D3DCLEAR_ZBUFFER},
        {"stencil", D3DFMT_D24S8, D3DCLEAR_STENCIL},
        {"both", D3DFMT_D24S8, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL},
        {"depth of a stencil-less word", D3DFMT_D24X8, D3DCLEAR_ZBUFFER},
        {"16-bit depth", D3DFMT_D16, D3DCLEAR_ZBUFFER},
    };
    // Two corners, half open: columns 2 to 4 and rows 1 to 2. The test for being inside further
    // down repeats these numbers, so both must change together.
    const D3DRECT box{2, 1, 5, 3};
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS parameters = WindowedParameters(8, 4);
        parameters.EnableAutoDepthStencil = 1;
        parameters.AutoDepthStencilFormat = c.depthFormat;
        MakeDevice(false, parameters);
        // A stencil flag on a format without stencil gets the whole clear refused, so the flag of
        // the first clear and the stencil checks depend on this.
        const bool bStencil = DepthFormatHasStencil(c.depthFormat);
        // The ground values are not zero, so a clear that zeroes the part it should keep is
        // noticed.
        ASSERT_EQ(mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | (bStencil ? D3DCLEAR_STENCIL : 0u), 0, 1.0f, 0x11),
                  D3D_OK)
            << c.name;
        // Both new values are passed in every row. If the device wrote the part that the flags
        // leave out, 0.25 or 0x80 would turn up where 1.0 or 0x11 belongs.
        ASSERT_EQ(mpDevice->Clear(1, &box, c.flags, 0, 0.25f, 0x80), D3D_OK) << c.name;
        const IDirect3DSurface9& depth = *mpDevice->AutoDepthStencil();
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                // The tolerance is wider than in the test above because of D16: its steps are
                // about 1.5e-5, and 0.25 falls between two of them, at 16383.75 of 65535.
                EXPECT_NEAR(ReadDepth(depth, x, y), inside && (c.flags & D3DCLEAR_ZBUFFER) ? 0.25f : 1.0f, 1e-4)
                    << c.name << " at " << x << "," << y;
                if (bStencil) {
                    EXPECT_EQ(ReadStencil(depth, x, y), inside && (c.flags & D3DCLEAR_STENCIL) ? 0x80 : 0x11)
                        << c.name << " at " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(mpDevice->Release(), 0u);
        EXPECT_EQ(mpDirect3D->Release(), 0u);
        mpDevice = nullptr;
        mpDirect3D = nullptr;
    }
}

// Depth and colour pixels through the helpers the picture uses, per format:
// each value comes back within the format's step.
TEST(SurfacePixels, DepthAndColourRoundTripPerFormat)
{
    struct Case {
        D3DFORMAT format;
        float depthStep;
        bool bStencil;
    };
    // The allowed error is one step of the format: the largest 16-bit value is 65535, the largest
    // 24-bit one 16777215. INTZ counts as having a stencil, like D24S8.
    const Case cases[] = {
        {D3DFMT_D16, 1.0f / 65535, false},
        {D3DFMT_D24X8, 1.0f / 16777215, false},
        {D3DFMT_D24S8, 1.0f / 16777215, true},
        {D3DFMT_INTZ, 1.0f / 16777215, true},
    };
    for (const Case& c : cases) {
        D3DSURFACE_DESC desc;
        desc.Format = c.format;
        desc.Width = 3;
        desc.Height = 2;
        IDirect3DSurface9* const surface = IDirect3DSurface9::Create(desc);
        ASSERT_NE(surface, nullptr);
        // The stencil goes in first, so that the depth written over the same pixel would destroy
        // it if WriteDepth did not keep the stencil bits.
        WriteStencil(*surface, 2, 1, 0xA5);
        WriteDepth(*surface, 2, 1, 0.3f);
        // A depth above the range, written to another pixel so that the 0.3 stays readable.
        WriteDepth(*surface, 0, 0, 7.0f);
        EXPECT_NEAR(ReadDepth(*surface, 2, 1), 0.3f, c.depthStep) << c.format;
        EXPECT_EQ(ReadDepth(*surface, 0, 0), 1.0f) << c.format << ": clamped";
        // Without stencil bits the earlier write has no effect and the read gives 0.
        EXPECT_EQ(ReadStencil(*surface, 2, 1), c.bStencil ? 0xA5 : 0) << c.format << ": kept beside the depth";
        // Column 3 is the first one past a width of 3.
        EXPECT_EQ(ReadDepth(*surface, 3, 0), 0.0f) << c.format << ": outside";
        D3DCOLOR colour;
        // Depth formats are refused as colour, so a caller has to look at the result before using
        // the value.
        EXPECT_FALSE(ReadColour(*surface, 0, 0, colour)) << c.format;
        surface->Release();
    }
    // The colour has a half alpha, a full red, a quarter green and no blue, so what a format drops
    // can be told apart. X8R8G8B8 has no alpha and reads back 0xFF for it; R32F keeps red alone,
    // with green and blue 0 and alpha 0xFF. The four-float format must round back to the same
    // bytes.
    for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A32B32G32R32F, D3DFMT_R32F}) {
        D3DSURFACE_DESC desc;
        desc.Format = format;
        desc.Width = 2;
        desc.Height = 2;
        IDirect3DSurface9* const surface = IDirect3DSurface9::Create(desc);
        ASSERT_TRUE(WriteColour(*surface, 1, 1, 0x80FF4000u));
        D3DCOLOR colour = 0;
        ASSERT_TRUE(ReadColour(*surface, 1, 1, colour));
        const D3DCOLOR expected = format == D3DFMT_X8R8G8B8 ? 0xFFFF4000u
                                  : format == D3DFMT_R32F   ? 0xFFFF0000u
                                                            : 0x80FF4000u;
        EXPECT_EQ(colour, expected) << format;
        surface->Release();
    }
}

TEST_F(StandInTest, ShaderConstantsStayInTheirRegisters)
{
    MakeDevice();
    // Eight floats fill two registers of four.
    const float four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The last two registers, which is the furthest a write of two can start. One register later,
    // the next call would end one past the file and is refused as a whole.
    ASSERT_EQ(mpDevice->SetVertexShaderConstantF(kVertexShaderConstants - 2, four, 2), D3D_OK);
    EXPECT_EQ(mpDevice->SetVertexShaderConstantF(kVertexShaderConstants - 1, four, 2), D3DERR_INVALIDCALL);
    // The first register past the end is refused even for a single one.
    EXPECT_EQ(mpDevice->SetPixelShaderConstantF(kPixelShaderConstants, four, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(mpDevice->SetPixelShaderConstantF(3, four, 1), D3D_OK);
    float read[8] = {};
    // The bytes are compared after the refused write, so this also shows that nothing of it was
    // stored in the last register.
    ASSERT_EQ(mpDevice->GetVertexShaderConstantF(kVertexShaderConstants - 2, read, 2), D3D_OK);
    EXPECT_EQ(std::memcmp(read, four, sizeof(read)), 0);
    // Register 3 holds 1, 2, 3, 4, so its last component is 4. Register 4 is still 0, which shows
    // that the count is in registers and not in floats.
    EXPECT_EQ(mpDevice->State().mPixelConstants[3][3], 4.0f);
    EXPECT_EQ(mpDevice->State().mPixelConstants[4][0], 0.0f);
    // Constant calls are logged with the first register in mIndex and the number of registers in
    // mValue. Reads leave no entry behind the last write.
    const DeviceCall& last = mpDevice->Calls().back();
    EXPECT_EQ(last.mKind, DeviceCallKind::SetPixelShaderConstantF);
    EXPECT_EQ(last.mIndex, 3u);
    EXPECT_EQ(last.mValue, 1u);
}

// A quad of four 16-byte vertices (position and colour) in a 64-byte buffer,
// six 16-bit indices; each case changes one thing about the draw.
TEST_F(StandInTest, DrawsReadOnlyWhatTheBuffersHold)
{
    MakeDevice();
    RecordingObserver observer;
    mpDevice->SetDrawObserver(&observer);
    // A position of 12 bytes and a colour of 4 give the stride of 16, and 64 / 16 makes four
    // vertices.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(mpDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(mpDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    // A fill that OnDraw can recognise by its first byte.
    std::memset(data, 0x42, 64);
    vertices->Unlock();
    IDirect3DIndexBuffer9* indices = nullptr;
    // Twelve bytes hold six 16-bit indices. The test writes no index values; the indexed rows set
    // their vertex range through the base, the minimum and the count in the call.
    ASSERT_EQ(mpDevice->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    const float marker[4] = {9, 0, 0, 0};
    ASSERT_EQ(mpDevice->SetVertexShaderConstantF(4, marker, 1), D3D_OK);

    // start is the first vertex of a plain draw and the first index of an indexed one. The base
    // and the vertex range matter to indexed rows alone.
    struct Case {
        const char* name;
        bool bIndexed;
        D3DPRIMITIVETYPE type;
        int32_t baseVertex;
        uint32_t minVertex, vertexCount, start, primitives;
        HRESULT expected;
    };
    // A strip of n triangles needs n + 2 vertices: two take all 4, three would take 5. A list from
    // vertex 1 uses 1 to 3, from vertex 2 it would need vertex 4. Two indexed triangles read 6
    // indices, so starting at 1 needs a seventh; with base 1 the range ends at 1 + 0 + 4 = 5 of 4
    // vertices. Type 7 is past the last primitive type.
    const Case cases[] = {
        {"strip of two", false, D3DPT_TRIANGLESTRIP, 0, 0, 0, 0, 2, D3D_OK},
        {"strip of three", false, D3DPT_TRIANGLESTRIP, 0, 0, 0, 0, 3, D3DERR_INVALIDCALL},
        {"list of one from vertex 1", false, D3DPT_TRIANGLELIST, 0, 0, 0, 1, 1, D3D_OK},
        {"list of one from vertex 2", false, D3DPT_TRIANGLELIST, 0, 0, 0, 2, 1, D3DERR_INVALIDCALL},
        {"lines", false, D3DPT_LINELIST, 0, 0, 0, 0, 2, D3D_OK},
        {"no primitives", false, D3DPT_TRIANGLELIST, 0, 0, 0, 0, 0, D3DERR_INVALIDCALL},
        {"quad list", false, 7, 0, 0, 0, 0, 1, D3DERR_INVALIDCALL},
        {"indexed pair", true, D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2, D3D_OK},
        {"indexed past the indices", true, D3DPT_TRIANGLELIST, 0, 0, 4, 1, 2, D3DERR_INVALIDCALL},
        {"indexed past the vertices", true, D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2, D3DERR_INVALIDCALL},
        {"indexed below vertex 0", true, D3DPT_TRIANGLELIST, -1, 0, 4, 0, 2, D3DERR_INVALIDCALL},
    };
    // Opened before the refusals below, so that they come from the missing binding and not from
    // the missing scene.
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    // The same draw as the first row, tried as the bindings are added one at a time; it fits the
    // buffer, so what is not yet bound is the reason for the refusal.
    EXPECT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "no declaration";
    ASSERT_EQ(mpDevice->SetVertexDeclaration(declaration), D3D_OK);
    EXPECT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "no stream";
    ASSERT_EQ(mpDevice->SetStreamSource(0, vertices, 0, 16), D3D_OK);
    EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL) << "no indices";
    ASSERT_EQ(mpDevice->SetIndices(indices), D3D_OK);
    // Starts at 0 after three refused draws, so the first row's size check also shows that none of
    // those reached the observer.
    size_t accepted = 0;
    for (const Case& c : cases) {
        const HRESULT result =
            c.bIndexed ? mpDevice->DrawIndexedPrimitive(c.type, c.baseVertex, c.minVertex, c.vertexCount, c.start,
                                                        c.primitives)
                       : mpDevice->DrawPrimitive(c.type, c.start, c.primitives);
        EXPECT_EQ(result, c.expected) << c.name;
        accepted += result == D3D_OK;
        // An assertion, because back() below needs at least one entry and must belong to this row.
        ASSERT_EQ(observer.mDraws.size(), accepted) << c.name << ": only accepted draws reach the picture";
        if (result == D3D_OK) {
            EXPECT_EQ(observer.mDraws.back().mbIndexed, c.bIndexed) << c.name;
            EXPECT_EQ(observer.mDraws.back().mPrimitiveCount, c.primitives) << c.name;
            EXPECT_EQ(observer.mDraws.back().mStart, c.start) << c.name;
            // The observer saw the state in force at the draw: the bound declaration, the marker
            // in register 4 and the bytes of stream 0.
            EXPECT_EQ(observer.mDrawDeclarations.back(), declaration) << c.name;
            EXPECT_EQ(observer.mDrawConstant.back(), 9.0f) << c.name;
            EXPECT_EQ(observer.mDrawStreamBytes.back(), 0x42) << c.name;
        }
    }
    // Instancing: stream 1 per instance, stream 0 says how many.
    const D3DVERTEXELEMENT9 instanced[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* instancedDeclaration = nullptr;
    ASSERT_EQ(mpDevice->CreateVertexDeclaration(instanced, &instancedDeclaration), D3D_OK);
    ASSERT_EQ(mpDevice->SetVertexDeclaration(instancedDeclaration), D3D_OK);
    ASSERT_EQ(mpDevice->SetStreamSource(1, vertices, 0, 16), D3D_OK);
    // The 1 makes stream 1 step on after every instance; the number on stream 0 is the instance
    // count.
    ASSERT_EQ(mpDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
    ASSERT_EQ(mpDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 4), D3D_OK);
    EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK) << "four instances fit";
    // Five instances need 5 * 16 = 80 bytes of stream 1, more than the 64 there are.
    ASSERT_EQ(mpDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 5), D3D_OK);
    EXPECT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL)
        << "the fifth instance is past the buffer";
    // A divider of 0 is refused, and so are both roles on one stream.
    EXPECT_EQ(mpDevice->SetStreamSourceFreq(0, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(mpDevice->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA | 1),
              D3DERR_INVALIDCALL);
    // With the dividers back at 1 and a single point to draw, the lock is the one thing left to
    // refuse. Unlocking before EndScene does the same for the check outside a scene.
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    ASSERT_EQ(mpDevice->SetStreamSourceFreq(0, 1), D3D_OK);
    ASSERT_EQ(mpDevice->SetStreamSourceFreq(1, 1), D3D_OK);
    EXPECT_EQ(mpDevice->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL) << "a locked buffer";
    vertices->Unlock();
    ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
    EXPECT_EQ(mpDevice->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL) << "outside a scene";
    // The scene is already closed, so there is nothing to end.
    EXPECT_EQ(mpDevice->EndScene(), D3DERR_INVALIDCALL);

    // The observer is a local of this test while the device belongs to the fixture, so it is
    // detached before it goes out of scope.
    mpDevice->SetDrawObserver(nullptr);
    declaration->Release();
    instancedDeclaration->Release();
    vertices->Release();
    indices->Release();
}

TEST_F(StandInTest, PresentHandsTheFinishedBackBufferOver)
{
    MakeDevice();
    RecordingObserver observer;
    mpDevice->SetDrawObserver(&observer);
    // The colour is recognised twice below: in what the observer was shown and in the back buffer
    // after the loss.
    ASSERT_EQ(mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(mpDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const RECT part{0, 0, 1, 1};
    EXPECT_EQ(mpDevice->Present(&part, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL) << "whole frames only";
    // From here on Clear still answers D3D_OK but neither writes nor notifies, so a caller learns
    // of the loss from Present and not from its drawing calls.
    mpDevice->LoseDevice();
    EXPECT_EQ(mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    EXPECT_EQ(observer.mClears.size(), 1u) << "a lost device clears nothing";
    // The buffer keeps the first clear's colour, not the white asked for after the loss.
    D3DCOLOR corner = 0;
    ASSERT_TRUE(ReadColour(*mpDevice->BackBuffer(), 0, 0, corner));
    EXPECT_EQ(corner, 0xFF102030u);
    EXPECT_EQ(mpDevice->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(observer.mPresentedCorner, std::vector<D3DCOLOR>{0xFF102030u}) << "a lost frame is not shown";
    // Of three presents, the partial one and the one after the loss were refused, and neither is
    // counted or shown.
    EXPECT_EQ(mpDevice->PresentCount(), 1u);
    mpDevice->SetDrawObserver(nullptr);
}

} // namespace
