// The picture through a real stand-in device: states, declarations, buffers
// and shaders carrying our record are set as the renderer sets them, and the
// pixels the back buffer (or its PNG, read by the independent reader) ends
// up with are checked against values worked out by hand.

#include "PngReader.h"
#include "StandInFixture.h"

#include "Platform/d3d9/PictureObserver.h"
#include "Platform/d3d9/ShaderRecord.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

// Named, so its helpers do not meet those of the other files of the unity batch.
namespace picture_test {

using namespace d3d9;
using d3d9test::StandInTest;

// Words are laid out as 0xAARRGGBB with full alpha. kMagenta serves twice: it is what red written
// through a red-only mask leaves over kBlue (red FF, blue FF), and it is the colour expected of
// the outline around a draw that was not followed.
constexpr D3DCOLOR kBlue = 0xFF0000FFu;
constexpr D3DCOLOR kRed = 0xFFFF0000u;
constexpr D3DCOLOR kMagenta = 0xFFFF00FFu;
// The numbers in the tests hang on this size. A clip-space x lands at column (x + 1) * 16, so
// -0.5, 0 and 0.5 become 8, 16 and 24; changing it means working out the expected columns again.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 16;

// Clip-space position and a colour word.
struct ClipVertex {
    // The three floats take 12 bytes, which puts the colour at offset 12 and the stride at 16.
    // kClipElements repeats these offsets by hand, so the two must change together.
    float x, y, z;
    uint32_t colour;
};
// Entries 0 and 1 are also picked out singly by the tests that build declarations of their own, so
// their order matters as well as their content.
constexpr D3DVERTEXELEMENT9 kClipElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END,
};

// A screen position and texture coordinates.
struct ScreenVertex {
    // The position fills 16 bytes, so the texture coordinates start at offset 16, as
    // kScreenElements says. The quads in this file use an rhw of 1.
    float x, y, z, rhw;
    float u, v;
};
constexpr D3DVERTEXELEMENT9 kScreenElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END,
};

// Rounds up to whole words, so 5 bytes give (5 + 3) / 4 = 2 words. The vector starts zeroed, which
// leaves the bytes after the copied ones at zero.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> words((bytes.size() + 3) / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// A fresh folder of this process (the sanitizer trees may run at once).
std::filesystem::path ScratchFolder(const std::string& name)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("picture_" + name + "_" + std::to_string(::getpid()));
    // A process id can come round again, and the PNG test checks whether files exist, so anything
    // left by an earlier run has to go first. Removing a folder that is not there is no error.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Fixture that owns one device of kWidth by kHeight with mPicture attached as its draw observer. A
// test binds buffers and shaders through the helpers, draws inside a scene and compares the result
// with ExpectPixels. GoogleTest builds a new fixture for each test, so states and report counters
// do not pass from one test to the next, but they do pass between the cases looped over within a
// test.
class PictureTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        MakeDevice(false, d3d9test::WindowedParameters(kWidth, kHeight));
        mpDevice->SetDrawObserver(&mPicture);
        // With culling off the winding of a quad does not matter, so tests can list vertices in
        // the handiest order. The test that is about culling sets the state itself.
        ASSERT_EQ(mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    }

    void TearDown() override
    {
        // The device holds a plain pointer to mPicture, a member of this class and so destroyed
        // before the members of the base. It is detached first, so that neither the releases below
        // nor the base's teardown can reach it.
        mpDevice->SetDrawObserver(nullptr);
        for (DeviceObject* object : mObjects)
            object->Release();
        StandInTest::TearDown();
    }

    // Hands the caller's one reference over to the fixture, which releases it in TearDown. Call it
    // straight after creation, so that a failing assertion later in the test still gets the object
    // released, and once per reference, since each entry gets its own Release.
    template <typename T>
    T* Keep(T* object)
    {
        mObjects.push_back(object);
        return object;
    }

    // Uploads the vertices, then makes them current as stream 0 together with a new declaration. A
    // failed ASSERT here leaves just this helper, not the calling test, which then goes on to its
    // own checks. Bindings on other streams are not touched.
    template <typename Vertex>
    void BindVertices(const std::vector<Vertex>& vertices, const D3DVERTEXELEMENT9* elements)
    {
        const uint32_t size = uint32_t(vertices.size() * sizeof(Vertex));
        IDirect3DVertexBuffer9* buffer = nullptr;
        ASSERT_EQ(mpDevice->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        Keep(buffer);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), size);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(mpDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        Keep(declaration);
        ASSERT_EQ(mpDevice->SetVertexDeclaration(declaration), D3D_OK);
        // The stride is the size of the vertex struct, so the elements passed in must describe
        // that same struct.
        ASSERT_EQ(mpDevice->SetStreamSource(0, buffer, 0, sizeof(Vertex)), D3D_OK);
    }

    // Indices are 16 bits wide, 2 bytes each: the six of a quad such as {0, 1, 2, 0, 2, 3} make a
    // buffer of 12 bytes.
    void BindIndices(const std::vector<uint16_t>& indices)
    {
        const uint32_t size = uint32_t(indices.size() * 2);
        IDirect3DIndexBuffer9* buffer = nullptr;
        ASSERT_EQ(mpDevice->CreateIndexBuffer(size, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
        Keep(buffer);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, indices.data(), size);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        ASSERT_EQ(mpDevice->SetIndices(buffer), D3D_OK);
    }

    // A vertex shader whose record reads the transform from c0 to c3, set to
    // the identity, and a pixel shader of the given colour source.
    void BindShaders(ColourSource source, std::vector<uint8_t> vertexCode = {})
    {
        // Empty code stands for the usual record, which takes the colour from the vertex. A caller
        // passes bytes of its own to try a shader that has no such record.
        if (vertexCode.empty())
            vertexCode = WriteShaderRecord({ShaderStage::Vertex, 0, ColourSource::VertexColour, 0});
        const std::vector<uint32_t> vertexWords = Words(vertexCode);
        const std::vector<uint32_t> pixelWords = Words(WriteShaderRecord({ShaderStage::Pixel, 0, source, 0}));
        IDirect3DVertexShader9* vertexShader = nullptr;
        IDirect3DPixelShader9* pixelShader = nullptr;
        ASSERT_EQ(mpDevice->CreateVertexShader(vertexWords.data(), uint32_t(vertexCode.size()), &vertexShader),
                  D3D_OK);
        Keep(vertexShader);
        // The size is counted from the padded words because the record's bytes were a temporary.
        // The vertex shader above passes its exact byte count instead.
        ASSERT_EQ(mpDevice->CreatePixelShader(pixelWords.data(), uint32_t(pixelWords.size() * 4), &pixelShader),
                  D3D_OK);
        Keep(pixelShader);
        ASSERT_EQ(mpDevice->SetVertexShader(vertexShader), D3D_OK);
        ASSERT_EQ(mpDevice->SetPixelShader(pixelShader), D3D_OK);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Four registers of four floats each. With the identity in them the vertex positions are
        // already clip-space positions, and it does not matter whether the registers are taken as
        // rows or columns.
        ASSERT_EQ(mpDevice->SetVertexShaderConstantF(0, identity, 4), D3D_OK);
    }

    // Clears colour and depth together; the default of 1 is the far plane, so a quad at depth 0.5
    // passes a less or less-equal test against it.
    void ClearTo(D3DCOLOR colour, float z = 1.0f)
    {
        ASSERT_EQ(mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, z, 0), D3D_OK);
    }

    // The back buffer as the caller sees it: copied out with
    // GetRenderTargetData into a surface of system memory.
    std::vector<D3DCOLOR> ReadBack()
    {
        // GetRenderTargetData wants a system-memory destination of the same size and format as the
        // source, so these arguments have to follow the back buffer's. The checks are EXPECT and
        // not ASSERT because an ASSERT cannot be used in a function that returns a value.
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(mpDevice->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                        nullptr),
                  D3D_OK);
        EXPECT_EQ(mpDevice->GetRenderTargetData(mpDevice->BackBuffer(), copy), D3D_OK);
        // Row by row from the top: pixel (x, y) is at y * kWidth + x, the same index ExpectPixels
        // uses.
        std::vector<D3DCOLOR> pixels(kWidth * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                EXPECT_TRUE(ReadColour(*copy, x, y, pixels[y * kWidth + x]));
        copy->Release();
        return pixels;
    }

    // Every pixel against the expected colour, with the first few misses.
    void ExpectPixels(const std::function<D3DCOLOR(uint32_t x, uint32_t y)>& expected, const char* name = "")
    {
        const std::vector<D3DCOLOR> pixels = ReadBack();
        int misses = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                // The second half of the condition runs only for a pixel that differs, so misses
                // counts them all while just the first four are printed. The whole word is
                // compared, so expected colours need their FF in the top byte.
                if (pixels[y * kWidth + x] != expected(x, y) && misses++ < 4)
                    ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << std::hex
                                  << pixels[y * kWidth + x] << ", expected " << expected(x, y);
            }
        }
        EXPECT_EQ(misses, 0) << name;
    }

    // Its counters add up over the whole test. A test with several cases has to compare against an
    // earlier reading unless it expects zero throughout.
    PictureObserver mPicture;
    // One entry for each reference to give back in TearDown.
    std::vector<DeviceObject*> mObjects;
};

// Two quads in clip space, drawn indexed from one buffer: an opaque red one
// over screen columns 0 to 15 at depth 0.5, then a half-transparent green
// one over columns 8 to 23 in front of it or behind it.
TEST_F(PictureTest, OverlappingQuadsFollowDepthAndBlending)
{
    struct Case {
        const char* name;
        float greenZ;
        // Columns 8 to 15, where the quads overlap.
        D3DCOLOR overlap;
        float overlapDepth;
    };
    // Green at alpha 128/255 over red: red 255 * 127/255, green 255 * 128/255.
    const Case cases[] = {
        {"green in front", 0.25f, 0xFF7F8000u, 0.25f},
        {"green behind", 0.75f, kRed, 0.5f},
    };
    for (const Case& c : cases) {
        // Alpha 0x80 is 128, the 128/255 of the blend worked out above.
        const uint32_t green = 0x8000FF00u;
        // Vertices 0 to 3 are the red quad and 4 to 7 the green one. Green's x of -0.5 and 0.5
        // gives columns 8 to 23, so it shares 8 to 15 with red.
        const std::vector<ClipVertex> vertices = {
            {-1, 1, 0.5f, kRed},     {0, 1, 0.5f, kRed},     {0, -1, 0.5f, kRed},     {-1, -1, 0.5f, kRed},
            {-0.5f, 1, c.greenZ, green}, {0.5f, 1, c.greenZ, green},
            {0.5f, -1, c.greenZ, green}, {-0.5f, -1, c.greenZ, green},
        };
        BindVertices(vertices, kClipElements);
        BindIndices({0, 1, 2, 0, 2, 3});
        BindShaders(ColourSource::VertexColour);
        // The strict test decides the second case: green at 0.75 is not less than red's 0.5, so
        // columns 8 to 15 keep both red's colour and its depth. Where there is only the cleared
        // 1.0, both quads pass.
        ASSERT_EQ(mpDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
        ClearTo(kBlue);
        // The device keeps its states between cases, and the first case ends with blending on, so
        // it is turned off again before red is drawn.
        ASSERT_EQ(mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0), D3D_OK);
        ASSERT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        ASSERT_EQ(mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1), D3D_OK);
        ASSERT_EQ(mpDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
        ASSERT_EQ(mpDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), D3D_OK);
        // The base vertex 4 is added to each index, so {0, 1, 2, 0, 2, 3} reads vertices 4, 5, 6,
        // 4, 6, 7. This is what lets one index buffer draw both quads, and it checks that the base
        // is applied.
        ASSERT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
        ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
        // The pixels and depths are read after this call, so the checks also rely on presenting
        // leaving both surfaces as they were.
        ASSERT_EQ(mpDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

        // Green over blue: green 128, blue 255 * 127/255.
        ExpectPixels(
            [&](uint32_t x, uint32_t) {
                return x < 8 ? kRed : x < 16 ? c.overlap : x < 24 ? 0xFF00807Fu : kBlue;
            },
            c.name);
        const IDirect3DSurface9& depth = *mpDevice->AutoDepthStencil();
        // One sample for each region: column 4 has red alone, column 12 the overlap and column 28
        // just the clear. In the first case the overlap must hold 0.25, since a blended draw still
        // writes its depth.
        EXPECT_NEAR(ReadDepth(depth, 4, 3), 0.5f, 1e-6f) << c.name;
        EXPECT_NEAR(ReadDepth(depth, 12, 3), c.overlapDepth, 1e-6f) << c.name;
        EXPECT_NEAR(ReadDepth(depth, 28, 3), 1.0f, 1e-6f) << c.name;
        EXPECT_EQ(mPicture.Report().mOutlinedDraws, 0u) << mPicture.Report().mLastOutlineReason;
    }
}

// One red quad over columns 0 to 15 at depth 0.5 under the states that
// decide whether and where it lands: culling by winding, the colour write
// mask, and the depth test and write against a cleared depth.
TEST_F(PictureTest, StatesDecideWhatTheQuadWrites)
{
    // The states are laid over the defaults set in the loop. colour and depth are what the quad's
    // half must hold afterwards; the other half must keep kBlue and clearZ.
    struct Case {
        const char* name;
        std::vector<std::pair<D3DRENDERSTATETYPE, uint32_t>> states;
        bool bCounterClockwise;
        float clearZ;
        D3DCOLOR colour;
        float depth;
    };
    // The quad lies at 0.5, so a clear to 0.25 makes the less-equal test fail and a clear to 1
    // makes it pass. With the depth test off the quad is drawn over 0.25 and the depth stays 0.25,
    // because switching the test off also stops depth writes.
    const Case cases[] = {
        {"cull counter-clockwise keeps a clockwise quad", {{D3DRS_CULLMODE, D3DCULL_CCW}}, false, 1, kRed, 0.5f},
        {"cull counter-clockwise drops a counter-clockwise one", {{D3DRS_CULLMODE, D3DCULL_CCW}}, true, 1, kBlue, 1},
        {"cull clockwise drops a clockwise one", {{D3DRS_CULLMODE, D3DCULL_CW}}, false, 1, kBlue, 1},
        {"red only: blue is kept", {{D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED}}, false, 1, kMagenta, 0.5f},
        {"no colour: depth only", {{D3DRS_COLORWRITEENABLE, 0}}, false, 1, kBlue, 0.5f},
        {"behind the cleared depth", {}, false, 0.25f, kBlue, 0.25f},
        {"depth off: drawn, depth kept", {{D3DRS_ZENABLE, D3DZB_FALSE}}, false, 0.25f, kRed, 0.25f},
        {"depth write off", {{D3DRS_ZWRITEENABLE, 0}}, false, 1, kRed, 1},
        {"depth function never", {{D3DRS_ZFUNC, D3DCMP_NEVER}}, false, 1, kBlue, 1},
    };
    for (const Case& c : cases) {
        std::vector<ClipVertex> quad = {
            {-1, 1, 0.5f, kRed}, {0, 1, 0.5f, kRed}, {0, -1, 0.5f, kRed}, {-1, -1, 0.5f, kRed}};
        // The corners run top left, top right, bottom right, bottom left, which is clockwise on
        // screen. Swapping the second and fourth turns the fan the other way round while it covers
        // the same pixels.
        if (c.bCounterClockwise)
            std::swap(quad[1], quad[3]);
        BindVertices(quad, kClipElements);
        BindShaders(ColourSource::VertexColour);
        // Each state that a case changes needs its entry here, or its value would stay on the
        // device for the cases after it. The loop over the defaults must therefore come before the
        // loop over the case's own states.
        const std::pair<D3DRENDERSTATETYPE, uint32_t> defaults[] = {
            {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_ZENABLE, D3DZB_TRUE},
            {D3DRS_ZWRITEENABLE, 1},        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}};
        for (const auto& [state, value] : defaults)
            ASSERT_EQ(mpDevice->SetRenderState(state, value), D3D_OK);
        for (const auto& [state, value] : c.states)
            ASSERT_EQ(mpDevice->SetRenderState(state, value), D3D_OK);
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
        // The case's states are already in force here, and the clear must not be held back by
        // them: with colour or depth writes off, the left half is still expected to show the new
        // clear and not what the case before left there.
        ClearTo(kBlue, c.clearZ);
        // A fan of two triangles over four vertices, 0, 1, 2 and 0, 2, 3, so no index buffer is
        // needed.
        ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
        ExpectPixels([&](uint32_t x, uint32_t) { return x < 16 ? c.colour : kBlue; }, c.name);
        const IDirect3DSurface9& depth = *mpDevice->AutoDepthStencil();
        EXPECT_NEAR(ReadDepth(depth, 4, 4), c.depth, 1e-6f) << c.name;
        EXPECT_NEAR(ReadDepth(depth, 20, 4), c.clearZ, 1e-6f) << c.name;
        EXPECT_EQ(mPicture.Report().mOutlinedDraws, 0u) << c.name << ": " << mPicture.Report().mLastOutlineReason;
    }
}

// A 2 x 2 texture's level bytes on a screen quad over pixels 0 to 7 in both
// directions, with no pixel shader: each texel covers 4 x 4 pixels.
TEST_F(PictureTest, TexturedQuadShowsTheLevelBytes)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(mpDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Keep(texture);
    // Top row red and green, bottom row blue and white. Four different colours make a swapped row
    // or column visible.
    const D3DCOLOR texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are copied one at a time because the pitch may be larger than the 8 bytes that two
    // texels take.
    for (uint32_t y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * 2], 8);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // Direct3D 9 puts pixel centres at whole screen coordinates, so a quad from -0.5 to 7.5 covers
    // pixels 0 to 7 exactly. Pixel 3 then samples u = 3.5 / 8 = 0.4375, in the first texel, and
    // pixel 4 samples 4.5 / 8 = 0.5625, in the second.
    BindVertices(std::vector<ScreenVertex>{{-0.5f, -0.5f, 0, 1, 0, 0},
                                           {7.5f, -0.5f, 0, 1, 1, 0},
                                           {7.5f, 7.5f, 0, 1, 1, 1},
                                           {-0.5f, 7.5f, 0, 1, 0, 1}},
                 kScreenElements);
    ASSERT_EQ(mpDevice->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    ClearTo(kBlue);
    ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
    ExpectPixels([&](uint32_t x, uint32_t y) { return x < 8 && y < 8 ? texels[(y / 4) * 2 + x / 4] : kBlue; });
}

// A quad drawn into a render-target texture (its own viewport, the shared
// depth surface), then that texture on a screen quad of the back buffer.
TEST_F(PictureTest, RenderedTextureIsSampledLater)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(mpDevice->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                      nullptr),
              D3D_OK);
    Keep(texture);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    Keep(level);
    // Fetched while it can still be asked for by index, so that the target can be set back to it
    // after the texture has been drawn into. GetSurfaceLevel and GetBackBuffer both add a
    // reference, which is why both results go to Keep.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(mpDevice->GetBackBuffer(0, 0, 0, &backBuffer), D3D_OK);
    Keep(backBuffer);

    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    // Setting a target in Direct3D 9 resets the viewport to the whole of it. Clip space therefore
    // spans 8 x 8 pixels here, and x from -1 to 0 covers columns 0 to 3.
    ASSERT_EQ(mpDevice->SetRenderTarget(0, level), D3D_OK);
    ClearTo(kBlue);
    // The left half of the texture.
    BindVertices(std::vector<ClipVertex>{{-1, 1, 0.5f, kRed}, {0, 1, 0.5f, kRed}, {0, -1, 0.5f, kRed},
                                         {-1, -1, 0.5f, kRed}},
                 kClipElements);
    BindShaders(ColourSource::VertexColour);
    ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);

    // The target is switched back before the texture is bound for sampling below, since a texture
    // may not be read while it is being drawn into.
    ASSERT_EQ(mpDevice->SetRenderTarget(0, backBuffer), D3D_OK);
    // Green appears nowhere in the texture, so pixels from the quad can be told from pixels of the
    // back buffer's own clear. The call also resets the depth the first quad left in the shared
    // surface.
    ClearTo(0xFF00FF00u);
    // The shaders bound for the first quad would otherwise stay current; this one takes its screen
    // positions and the bare texture without them.
    ASSERT_EQ(mpDevice->SetVertexShader(nullptr), D3D_OK);
    ASSERT_EQ(mpDevice->SetPixelShader(nullptr), D3D_OK);
    BindVertices(std::vector<ScreenVertex>{{-0.5f, -0.5f, 0, 1, 0, 0},
                                           {7.5f, -0.5f, 0, 1, 1, 0},
                                           {7.5f, 7.5f, 0, 1, 1, 1},
                                           {-0.5f, 7.5f, 0, 1, 0, 1}},
                 kScreenElements);
    ASSERT_EQ(mpDevice->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
    // Red comes from the quad drawn into the texture and blue from the texture's own clear, so
    // both must have reached the texture before it was sampled.
    ExpectPixels([](uint32_t x, uint32_t y) { return x >= 8 || y >= 8 ? 0xFF00FF00u : x < 4 ? kRed : kBlue; });
}

// A screen quad over the whole target draws only inside the scissor
// rectangle while the scissor test is on; the clear before it is whole.
TEST_F(PictureTest, ScissorLimitsTheDraw)
{
    BindVertices(std::vector<ScreenVertex>{{-0.5f, -0.5f, 0, 1, 0, 0},
                                           {31.5f, -0.5f, 0, 1, 0, 0},
                                           {31.5f, 15.5f, 0, 1, 0, 0},
                                           {-0.5f, 15.5f, 0, 1, 0, 0}},
                 kScreenElements);
    // The edges are left, top, right and bottom, and the last two are exclusive: columns 4 to 11
    // and rows 2 to 9 are drawn.
    const RECT scissor{4, 2, 12, 10};
    ASSERT_EQ(mpDevice->SetScissorRect(&scissor), D3D_OK);
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    ClearTo(kBlue);
    // Switched on after the clear, so that the blue outside the rectangle does not depend on how
    // scissoring acts on a clear.
    ASSERT_EQ(mpDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, 1), D3D_OK);
    ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
    // No texture and no colour: white.
    ExpectPixels([](uint32_t x, uint32_t y) { return x >= 4 && x < 12 && y >= 2 && y < 10 ? 0xFFFFFFFFu : kBlue; });
}

// Draws the picture cannot follow leave the quad out and outline the
// viewport instead, saying why.
TEST_F(PictureTest, DrawsItCannotFollowAreOutlined)
{
    // set runs after the usual shaders and buffers are bound, so it can replace them. reason needs
    // to be just a part of the reported text.
    struct Case {
        const char* name;
        std::function<void(IDirect3DDevice9&)> set;
        std::vector<uint8_t> vertexCode;
        const char* reason;
    };
    const Case cases[] = {
        {"vertex shader without a record", [](IDirect3DDevice9&) {}, std::vector<uint8_t>(32, 0xAB),
         "no record in the vertex shader"},
        {"blend by the target's colour",
         [](IDirect3DDevice9& d) {
             // The reason gives the source factor, then the destination: 9 is D3DBLEND_DESTCOLOR
             // and 1 is D3DBLEND_ZERO, the destination's default, which this case leaves alone.
             d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
             d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
         },
         {}, "blend factors 9, 1"},
        {"depth function greater", [](IDirect3DDevice9& d) { d.SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER); }, {},
         "depth function 5"},
        {"stencil test", [](IDirect3DDevice9& d) {
             // The function has to be something other than always for the stencil to matter; equal
             // is 3, the number in the reason.
             d.SetRenderState(D3DRS_STENCILENABLE, 1);
             d.SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
         }, {}, "stencil function 3"},
        {"wireframe", [](IDirect3DDevice9& d) { d.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME); }, {},
         "fill mode 2"},
        {"texture of a format the picture cannot read",
         [this](IDirect3DDevice9& d) {
             // Replaces the pixel shader bound just before, because a shader that takes the vertex
             // colour alone has no need of the texture. The loop does not undo the texture
             // binding, and as the last case it has none after it to affect.
             BindShaders(ColourSource::TextureTimesVertexColour);
             IDirect3DTexture9* texture = nullptr;
             ASSERT_EQ(d.CreateTexture(2, 2, 1, 0, D3DFMT_R3G3B2, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
             Keep(texture);
             ASSERT_EQ(d.SetTexture(0, texture), D3D_OK);
         },
         {}, "the texture's format cannot be read: 107"},
    };
    // Covers columns 8 to 23 and rows 4 to 11, clear of the viewport's edge. If the quad were
    // drawn after all, its red would show where blue is expected.
    const std::vector<ClipVertex> quad = {
        {-0.5f, 0.5f, 0.5f, kRed}, {0.5f, 0.5f, 0.5f, kRed}, {0.5f, -0.5f, 0.5f, kRed}, {-0.5f, -0.5f, 0.5f, kRed}};
    for (const Case& c : cases) {
        // Back to the states the other cases change.
        const std::pair<D3DRENDERSTATETYPE, uint32_t> defaults[] = {
            {D3DRS_ALPHABLENDENABLE, 0},        {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
            {D3DRS_STENCILENABLE, 0},           {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_FILLMODE, D3DFILL_SOLID}};
        // Has to cover the render states the callbacks change; a new case that sets another one
        // needs an entry here too.
        for (const auto& [state, value] : defaults)
            ASSERT_EQ(mpDevice->SetRenderState(state, value), D3D_OK);
        BindVertices(quad, kClipElements);
        BindShaders(ColourSource::VertexColour, c.vertexCode);
        c.set(*mpDevice);
        // The counter runs on through the cases, so each is checked for a rise of exactly one.
        const uint32_t outlinedBefore = mPicture.Report().mOutlinedDraws;
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
        ClearTo(kBlue);
        ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
        ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
        ExpectPixels(
            [](uint32_t x, uint32_t y) {
                // The outline is one pixel wide, on the outermost rows and columns: x of 0 and 31,
                // y of 0 and 15.
                return x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1 ? kMagenta : kBlue;
            },
            c.name);
        const PictureReport report = mPicture.Report();
        EXPECT_EQ(report.mOutlinedDraws, outlinedBefore + 1) << c.name;
        EXPECT_NE(report.mLastOutlineReason.find(c.reason), std::string::npos)
            << c.name << ": " << report.mLastOutlineReason;
    }
}

// With drawing off the device keeps only its clears; the PNG still shows
// them.
TEST_F(PictureTest, DrawingOffLeavesTheClear)
{
    mPicture.SetDrawing(false);
    BindVertices(std::vector<ClipVertex>{{-1, 1, 0.5f, kRed}, {1, 1, 0.5f, kRed}, {1, -1, 0.5f, kRed}}, kClipElements);
    BindShaders(ColourSource::VertexColour);
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    ClearTo(kBlue);
    ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
    ExpectPixels([](uint32_t, uint32_t) { return kBlue; });
    EXPECT_NEAR(ReadDepth(*mpDevice->AutoDepthStencil(), 16, 8), 1.0f, 1e-6f);
    // The observer is new in this test, so zero means the draw was not placed at all, not merely
    // that it left no visible pixel.
    EXPECT_EQ(mPicture.Report().mPlacedDraws, 0u);
}

// The device's blend and sampler states as the rasteriser takes them, or
// the reason it cannot.
TEST(PictureStates, MapOntoTheRasterState)
{
    // A case either gives the three values expected in the RasterState or a reason. When there is
    // a reason the values are fillers, as the loop stops before comparing them.
    struct Case {
        const char* name;
        std::vector<std::pair<D3DRENDERSTATETYPE, uint32_t>> states;
        std::vector<std::pair<D3DSAMPLERSTATETYPE, uint32_t>> sampler;
        BlendMode blend;
        TextureFilter filter;
        TextureAddress address;
        const char* reason; // empty: followed
    };
    // With blending on, the default factors one and zero give back the source unchanged, hence
    // BlendMode::Off. A linear filter for either minifying or magnifying is enough for Bilinear.
    // The numbers in the reasons are the Direct3D values that were set: subtract is 2, greater is
    // 5.
    const Case cases[] = {
        {"defaults", {}, {}, BlendMode::Off, TextureFilter::Point, TextureAddress::Wrap, ""},
        {"blend enabled as one, zero", {{D3DRS_ALPHABLENDENABLE, 1}}, {}, BlendMode::Off, TextureFilter::Point,
         TextureAddress::Wrap, ""},
        {"additive",
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}},
         {}, BlendMode::Additive, TextureFilter::Point, TextureAddress::Wrap, ""},
        {"source alpha, linear, clamp",
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}},
         {{D3DSAMP_MINFILTER, D3DTEXF_LINEAR}, {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}}, BlendMode::SourceAlpha,
         TextureFilter::Bilinear, TextureAddress::Clamp, ""},
        {"magnified bilinear, border as clamp",
         {}, {{D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER}}, BlendMode::Off,
         TextureFilter::Bilinear, TextureAddress::Clamp, ""},
        {"subtracting blend", {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_BLENDOP, D3DBLENDOP_SUBTRACT}}, {},
         BlendMode::Off, TextureFilter::Point, TextureAddress::Wrap, "blend operation 2"},
        {"alpha test", {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}, {}, BlendMode::Off,
         TextureFilter::Point, TextureAddress::Wrap, "alpha test function 5"},
        {"alpha test that always passes", {{D3DRS_ALPHATESTENABLE, 1}}, {}, BlendMode::Off, TextureFilter::Point,
         TextureAddress::Wrap, ""},
        {"cull mode out of range", {{D3DRS_CULLMODE, 7}}, {}, BlendMode::Off, TextureFilter::Point,
         TextureAddress::Wrap, "cull mode 7"},
    };
    IDirect3DDevice9 device;
    for (const Case& c : cases) {
        // Each case starts from its own copy of the state, so nothing needs to be set back between
        // cases.
        DeviceState state = device.State();
        // Written straight into the state and not through SetRenderState, so even a value outside
        // the enumeration, such as cull mode 7, reaches RasterStateOf as it is.
        for (const auto& [type, value] : c.states)
            state.mRenderStates[type] = value;
        for (const auto& [type, value] : c.sampler)
            state.mSamplerStates[0][type] = value;
        RasterState raster;
        std::string reason;
        // The result and the reason must agree: followed means an empty reason, refused means a
        // filled one.
        const bool followed = RasterStateOf(state, raster, reason);
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(followed, reason.empty()) << c.name;
        if (!followed)
            continue;
        EXPECT_EQ(raster.mBlend, c.blend) << c.name;
        EXPECT_EQ(raster.mFilter, c.filter) << c.name;
        EXPECT_EQ(raster.mAddress, c.address) << c.name;
        // This device is made without the fixture, so its viewport is its own starting one, 64
        // wide, and not kWidth.
        EXPECT_EQ(raster.mViewport.mWidth, 64u) << c.name;
    }
}

// Declarations as the rasteriser reads them, element by element and stream
// by stream, or the reason it cannot.
TEST_F(PictureTest, DeclarationsMapOntoTheLayout)
{
    struct Case {
        const char* name;
        std::vector<D3DVERTEXELEMENT9> elements;
        VertexLayout layout; // the stride is the stream's, left 0
        const char* reason;
    };
    // The expected layouts name only the fields that differ from a new VertexLayout, so these
    // cases also fix its default values.
    VertexLayout clip;
    clip.mPositionFloats = 3;
    clip.mColourOffset = 12;
    VertexLayout screen;
    screen.mPositionFloats = 4;
    screen.mbPreTransformed = true;
    screen.mTexCoordOffset = 16;
    // Both colour types take four bytes at the same offset, so this flag is the one difference
    // between the two layouts.
    VertexLayout clipBytes = clip;
    clipBytes.mbColourBytes = true;
    // The normal of four shorts fills bytes 0 to 7, so the position starts at 8 and its two floats
    // end at 16. The normal and the second set of texture coordinates, usage index 1, must leave
    // no trace in the layout.
    VertexLayout flat;
    flat.mPositionOffset = 8;
    flat.mPositionFloats = 2;
    flat.mTexCoordOffset = 16;
    VertexLayout onTwoStreams;
    onTwoStreams.mTexCoordOffset = 0;
    onTwoStreams.mTexCoordStream = 1;
    // Only the position moves to stream 2; the colour stays at offset 12 of stream 0, so a stream
    // has to be kept for each element and not one for the whole vertex.
    VertexLayout skinned = clip;
    skinned.mPositionStream = 2;
    skinned.mPositionOffset = 4;
    const Case cases[] = {
        {"position and colour", {kClipElements[0], kClipElements[1]}, clip, ""},
        {"screen position and texture coordinates", {kScreenElements[0], kScreenElements[1]}, screen, ""},
        {"two floats after a normal; four texture floats, two read",
         {{0, 0, D3DDECLTYPE_SHORT4N, 0, D3DDECLUSAGE_NORMAL, 0},
          {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
          {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0},
          {0, 32, D3DDECLTYPE_FLOAT16_2, 0, D3DDECLUSAGE_TEXCOORD, 1}},
         flat, ""},
        {"no position", {{0, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}}, {},
         "the declaration has no position"},
        {"colour as normalised bytes", {kClipElements[0], {0, 12, D3DDECLTYPE_UBYTE4N, 0, D3DDECLUSAGE_COLOR, 0}},
         clipBytes, ""},
        {"colour as whole bytes", {kClipElements[0], {0, 12, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_COLOR, 0}}, {},
         "element of usage 6 has type 5"},
        {"screen position of three floats", {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITIONT, 0}}, {},
         "element of usage 7 has type 2"},
        {"texture coordinates on stream 1", {kClipElements[0], {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}},
         onTwoStreams, ""},
        {"position on stream 2, colour on stream 0",
         {{2, 4, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, kClipElements[1]}, skinned, ""},
    };
    for (const Case& c : cases) {
        std::vector<D3DVERTEXELEMENT9> elements = c.elements;
        // CreateVertexDeclaration is given no count and finds the end by this marker, so it has to
        // be the last element.
        elements.push_back(D3DDECL_END);
        IDirect3DVertexDeclaration9* declaration = nullptr;
        ASSERT_EQ(mpDevice->CreateVertexDeclaration(elements.data(), &declaration), D3D_OK) << c.name;
        VertexLayout layout;
        std::string reason;
        const bool read = VertexLayoutOf(*declaration, layout, reason);
        // Released here and not kept, as the layout and reason have been filled in and the checks
        // below use nothing else.
        declaration->Release();
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(read, reason.empty()) << c.name;
        if (!read)
            continue;
        EXPECT_EQ(layout.mPositionOffset, c.layout.mPositionOffset) << c.name;
        EXPECT_EQ(layout.mPositionFloats, c.layout.mPositionFloats) << c.name;
        EXPECT_EQ(layout.mbPreTransformed, c.layout.mbPreTransformed) << c.name;
        EXPECT_EQ(layout.mColourOffset, c.layout.mColourOffset) << c.name;
        EXPECT_EQ(layout.mbColourBytes, c.layout.mbColourBytes) << c.name;
        EXPECT_EQ(layout.mTexCoordOffset, c.layout.mTexCoordOffset) << c.name;
        EXPECT_EQ(layout.mPositionStream, c.layout.mPositionStream) << c.name;
        EXPECT_EQ(layout.mColourStream, c.layout.mColourStream) << c.name;
        EXPECT_EQ(layout.mTexCoordStream, c.layout.mTexCoordStream) << c.name;
    }
}

// A mesh skinned on the CPU draws its positions from a buffer of their own
// on stream 1 and its colours from stream 0: the left half red.
TEST_F(PictureTest, ElementsAreReadFromTheirOwnStreams)
{
    // Stream 0 holds the mesh's own positions (far off screen, never read)
    // and the colours.
    const float away = 50.0f;
    // With x and y at 50, far outside -1 to 1, a position taken from this stream by mistake would
    // leave the screen blue. BindVertices also sets the kClipElements declaration, so the mixed
    // one has to be set after it.
    BindVertices(std::vector<ClipVertex>{{away, away, 0.5f, kRed},
                                         {away, away, 0.5f, kRed},
                                         {away, away, 0.5f, kRed},
                                         {away, away, 0.5f, kRed}},
                 kClipElements);
    // Position from the start of stream 1, colour still from offset 12 of stream 0.
    const D3DVERTEXELEMENT9 elements[] = {
        {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        kClipElements[1],
        D3DDECL_END,
    };
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(mpDevice->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    Keep(declaration);
    ASSERT_EQ(mpDevice->SetVertexDeclaration(declaration), D3D_OK);
    const float positions[4][3] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, -1, 0.5f}, {0, -1, 0.5f}};
    IDirect3DVertexBuffer9* skinned = nullptr;
    ASSERT_EQ(mpDevice->CreateVertexBuffer(sizeof(positions), 0, 0, D3DPOOL_MANAGED, &skinned, nullptr), D3D_OK);
    Keep(skinned);
    void* data = nullptr;
    ASSERT_EQ(skinned->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, positions, sizeof(positions));
    ASSERT_EQ(skinned->Unlock(), D3D_OK);
    // The positions run top left, top right, bottom left, bottom right, not around the edge as in
    // the other quads, so the second triangle is 1, 3, 2.
    BindIndices({0, 1, 2, 1, 3, 2});
    BindShaders(ColourSource::VertexColour);

    // The stride here is 12 bytes, against 16 on stream 0. Stepping through both streams with one
    // stride would put the later vertices in the wrong place.
    ASSERT_EQ(mpDevice->SetStreamSource(1, skinned, 0, sizeof(positions[0])), D3D_OK);
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    ClearTo(kBlue);
    ASSERT_EQ(mpDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
    ExpectPixels([](uint32_t x, uint32_t) { return x < kWidth / 2 ? kRed : kBlue; }, "positions on stream 1");
    EXPECT_EQ(mPicture.Report().mOutlinedDraws, 0u);
}

// The render thread presents while another thread turns drawing and the
// PNG on and off and writes the last frame (also under ThreadSanitizer).
TEST_F(PictureTest, SettingsChangeWhileFramesArePresented)
{
    const std::filesystem::path folder = ScratchFolder("threads");
    BindVertices(std::vector<ClipVertex>{{-1, 1, 0.5f, kRed}, {0, 1, 0.5f, kRed}, {0, -1, 0.5f, kRed}}, kClipElements);
    BindShaders(ColourSource::VertexColour);
    // Without this there would be no stored frame for the writes of last.png to use.
    mPicture.SetKeepLastFrame(true);
    std::atomic<bool> bDone{false};
    // The thread uses folder, bDone and the fixture by reference, so it is joined before any of
    // them goes away.
    std::thread settings([&] {
        // The two settings change at different rates and so meet in different pairs: i = 0 is
        // drawing on with a PNG due, 1 is off without, 2 is on without, 3 is off with.
        for (int i = 0; !bDone.load(); ++i) {
            mPicture.SetDrawing(i % 2 == 0);
            mPicture.SetPngPath((folder / "frame.png").string(), i % 3 == 0 ? PngWhen::NextPresent : PngWhen::Never);
            // The result is ignored here because the thread may ask before the first frame has
            // been presented.
            mPicture.WriteLastPresentedPng((folder / "last.png").string());
            (void)mPicture.Report();
        }
    });
    // No pixels are checked in this loop, since whether a frame was drawn depends on when the
    // other thread last changed the setting.
    for (int frame = 0; frame < 50; ++frame) {
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
        ClearTo(kBlue);
        ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
        ASSERT_EQ(mpDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    bDone.store(true);
    // After the join nothing else writes last.png or changes settings, so the final write and the
    // counter can be checked without a race.
    settings.join();
    EXPECT_TRUE(mPicture.WriteLastPresentedPng((folder / "last.png").string()));
    // The thread may have asked for the last frame before there was one, so such a refusal must
    // not count as a failed PNG.
    EXPECT_EQ(mPicture.Report().mPngsFailed, 0u);
    std::filesystem::remove_all(folder);
}

// Opened as binary and read through stream buffer iterators, which do not skip whitespace bytes as
// formatted reading would. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The presented back buffer written as a PNG at the next present only, and
// the last presented frame kept for writing later; both read back with the
// independent reader.
TEST_F(PictureTest, PresentsWriteThePictureAsPng)
{
    const std::filesystem::path folder = ScratchFolder("png");
    const std::string next = (folder / "next.png").string();
    const std::string last = (folder / "last.png").string();
    mPicture.SetPngPath(next, PngWhen::NextPresent);
    mPicture.SetKeepLastFrame(true);
    EXPECT_FALSE(mPicture.WriteLastPresentedPng(last)) << "nothing presented yet";

    BindVertices(std::vector<ClipVertex>{{-1, 1, 0.5f, kRed}, {0, 1, 0.5f, kRed}, {0, -1, 0.5f, kRed},
                                         {-1, 1, 0.5f, kRed}, {0, -1, 0.5f, kRed}, {-1, -1, 0.5f, kRed}},
                 kClipElements);
    BindShaders(ColourSource::VertexColour);
    // An ASSERT that fails in here ends just this lambda; the test itself goes on to its next
    // step.
    const auto frame = [&](D3DCOLOR clear) {
        ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
        ClearTo(clear);
        ASSERT_EQ(mpDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        ASSERT_EQ(mpDevice->EndScene(), D3D_OK);
        ASSERT_EQ(mpDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    };
    frame(kBlue);
    ASSERT_TRUE(std::filesystem::exists(next));
    // The file is removed so that a second write would be seen: if the next present wrote it
    // again, it would be back.
    std::filesystem::remove(next);
    // A different clear colour from the first frame, so last.png shows which of the two was kept.
    // The right half must be green.
    frame(0xFF00FF00u);
    EXPECT_FALSE(std::filesystem::exists(next)) << "written only at the next present";
    ASSERT_TRUE(mPicture.WriteLastPresentedPng(last));

    PngReader::Picture picture;
    // The reader returns an empty text on success, so a failure here prints its message.
    ASSERT_EQ(PngReader::Read(ReadFile(last), picture), "");
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // The reader gives red, green, blue and alpha as separate bytes, not in the order of a
            // D3DCOLOR word in memory. Exchanging red and blue on the way out would turn the left
            // half to {0, 0, 255, 255}.
            const std::array<uint8_t, 4> expected =
                x < 16 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 255, 0, 255};
            ASSERT_EQ(picture.At(x, y), expected) << x << ", " << y;
        }
    }
    // Two files have been written by now, next.png by the first present and last.png on request,
    // and the count must have risen for just one of them.
    EXPECT_EQ(mPicture.Report().mPngsWritten, 1u);
    std::filesystem::remove_all(folder);
}

} // namespace picture_test
