// The texture calls of the stand-in: cube textures, padded level pitches,
// locks refused on static default-pool levels, the level-of-detail clamp of
// managed textures, vertex samplers after the displacement-map sampler, and
// the extended device without a managed pool.

#include "StandInFixture.h"

#include <cstring>
#include <string>

namespace {

using namespace d3d9test;

TEST_F(StandInTest, CubeTexturesHoldSixChainsOfTheirOwn)
{
    MakeDevice();
    IDirect3DCubeTexture9* cube = nullptr;
    // A level count of 0 asks for the whole chain: 8, 4, 2 and 1 texels make the four levels
    // expected below.
    ASSERT_EQ(mpDevice->CreateCubeTexture(8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 4u);
    EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
    // Looked at before any other device call, while the last log entry is still the creation.
    const DeviceCall& made = mpDevice->Calls().back();
    EXPECT_EQ(made.mKind, DeviceCallKind::CreateCubeTexture);
    EXPECT_EQ(made.mWidth, 8u);
    EXPECT_EQ(made.mHeight, 8u);
    EXPECT_EQ(made.mpObject, cube);

    // Each face's level 1 is its own 4 x 4 surface: a byte written through
    // one face is not seen through another.
    for (uint32_t face = 0; face < 6; ++face) {
        // Each face gets its own value, 10 to 15, in the first byte of level 1.
        D3DLOCKED_RECT locked;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 1, &locked, nullptr, 0), D3D_OK) << face;
        static_cast<uint8_t*>(locked.pBits)[0] = static_cast<uint8_t>(10 + face);
        ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(face), 1), D3D_OK);
    }
    // Reading waits until all six faces are written. If the faces shared storage, each of them
    // would now show 15, the last value written.
    for (uint32_t face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 1, &surface), D3D_OK);
        // One reference existed before the call and one was added for the caller; the Release
        // below gives back the caller's.
        EXPECT_EQ(surface->RefCount(), 2u) << "the caller's reference is added";
        EXPECT_EQ(surface->Desc().Width, 4u);
        EXPECT_EQ(surface->Bits()[0], 10 + face);
        surface->Release();
    }
    // Both indices are one past the end: faces run from 0 to 5, and the four levels from 0 to 3.
    IDirect3DSurface9* none = nullptr;
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(6), 0, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 4, &none), D3DERR_INVALIDCALL);

    // A cube binds like any texture; depth usage is for 2D textures only.
    EXPECT_EQ(mpDevice->SetTexture(0, cube), D3D_OK);
    EXPECT_EQ(mpDevice->State().mpTextures[0], cube);
    // Unbound again so that the device no longer holds the cube when the final Release is expected
    // to answer 0.
    EXPECT_EQ(mpDevice->SetTexture(0, nullptr), D3D_OK);
    IDirect3DCubeTexture9* depth = nullptr;
    EXPECT_EQ(mpDevice->CreateCubeTexture(8, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &depth, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(depth, nullptr);
    EXPECT_EQ(cube->Release(), 0u);
}

// Level rows are 64 bytes aligned; surfaces made on their own keep the
// format's row size.
TEST_F(StandInTest, TextureLevelsPadTheirPitch)
{
    MakeDevice();
    struct Row {
        D3DFORMAT format;
        uint32_t width;
        uint32_t height;
        uint32_t pitch;
        uint32_t bytes;
    };
    // Pitch is the row size rounded up to 64, and bytes is the pitch times the rows. At 17 texels
    // of 4 bytes a row takes 68, so 128. Block formats count rows of 4 x 4 blocks: DXT1 at 8 x 8
    // has two 8-byte blocks a row, 16 padded to 64, and two block rows give 128. DXT5 at 20 x 4
    // has five 16-byte blocks, 80 padded to 128, in one block row.
    const Row rows[] = {
        {D3DFMT_A8R8G8B8, 4, 4, 64, 256},   {D3DFMT_A8R8G8B8, 17, 1, 128, 128},
        {D3DFMT_A8R8G8B8, 256, 2, 1024, 2048}, {D3DFMT_R5G6B5, 3, 2, 64, 128},
        {D3DFMT_DXT1, 8, 8, 64, 128},       {D3DFMT_DXT5, 20, 4, 128, 128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.format) + " " + std::to_string(row.width));
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(mpDevice->CreateTexture(row.width, row.height, 1, 0, row.format, D3DPOOL_MANAGED, &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(static_cast<uint32_t>(locked.Pitch), row.pitch);
        EXPECT_EQ(texture->Level(0)->ByteSize(), row.bytes);
        texture->UnlockRect(0);
        texture->Release();
    }
    // Three texels of 4 bytes stay at 12; a texture level of the same width would be padded to 64.
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(mpDevice->CreateOffscreenPlainSurface(3, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), D3D_OK);
    EXPECT_EQ(plain->Pitch(), 12u);
    plain->Release();
}

// Through the texture and through a level surface alike.
TEST_F(StandInTest, StaticDefaultPoolLevelsRefuseLocks)
{
    MakeDevice();
    struct Row {
        const char* name;
        uint32_t usage;
        D3DPOOL pool;
        bool lockable;
    };
    // In the default pool only the dynamic row is lockable. The other pools need no usage flag for
    // it.
    const Row rows[] = {
        {"default, static", 0, D3DPOOL_DEFAULT, false},
        {"default, dynamic", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true},
        {"render target", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, false},
        {"managed", 0, D3DPOOL_MANAGED, true},
        {"system memory", 0, D3DPOOL_SYSTEMMEM, true},
        {"scratch", 0, D3DPOOL_SCRATCH, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IDirect3DTexture9* texture = nullptr;
        // Two levels, so that level 1 can be locked through the texture and level 0 through its
        // surface.
        ASSERT_EQ(mpDevice->CreateTexture(4, 4, 2, row.usage, D3DFMT_A8R8G8B8, row.pool, &texture, nullptr), D3D_OK);
        const HRESULT expected = row.lockable ? D3D_OK : D3DERR_INVALIDCALL;
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), expected);
        // Only a lock that was granted is paired with an unlock.
        if (row.lockable)
            texture->UnlockRect(1);
        IDirect3DSurface9* level = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
        // A read-only lock is refused just as a plain one is, so the flag does not get round the
        // pool rule.
        EXPECT_EQ(level->LockRect(&locked, nullptr, D3DLOCK_READONLY), expected);
        if (row.lockable)
            level->UnlockRect();
        level->Release();
        texture->Release();
    }
}

// SetLOD answers the value it replaces, so one call cannot show what was kept. The first call must
// answer 0, the value of a new texture, and the second, asking the same again, reveals what the
// first stored after clamping. An 8 x 8 texture has levels 0 to 3, so asking for 9 leaves 3, while
// outside the managed pool the value stays 0.
TEST_F(StandInTest, SetLODClampsManagedTexturesOnly)
{
    MakeDevice();
    struct Row {
        const char* name;
        uint32_t usage;
        D3DPOOL pool;
        uint32_t asked;
        uint32_t previous;
        uint32_t held;
    };
    // Four levels each; the second call answers what the first left.
    const Row rows[] = {
        {"managed", 0, D3DPOOL_MANAGED, 2, 2, 2},
        {"managed, past the last level", 0, D3DPOOL_MANAGED, 9, 3, 3},
        {"default, dynamic", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, 2, 0, 0},
        {"default, static", 0, D3DPOOL_DEFAULT, 2, 0, 0},
        {"scratch", 0, D3DPOOL_SCRATCH, 2, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(mpDevice->CreateTexture(8, 8, 0, row.usage, D3DFMT_A8R8G8B8, row.pool, &texture, nullptr), D3D_OK);
        EXPECT_EQ(texture->SetLOD(row.asked), 0u);
        EXPECT_EQ(texture->SetLOD(row.asked), row.previous);
        EXPECT_EQ(texture->GetLOD(), row.held);
        texture->Release();
    }
}

// Samplers 0 to 15 keep their number as slot. Number 256 is the displacement-map sampler and has
// no slot, and 257 to 260 follow on as slots 16 to 19, that is the sampler minus 241. The rows
// probe both edges of each range.
TEST_F(StandInTest, VertexSamplersFollowTheDisplacementMapSampler)
{
    MakeDevice();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(mpDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    struct Row {
        uint32_t sampler;
        // A value of -1 means the sampler has no slot, and both device calls must then refuse it.
        int32_t slot;
    };
    const Row rows[] = {{0, 0}, {15, 15}, {16, -1}, {256, -1}, {257, 16}, {260, 19}, {261, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sampler);
        EXPECT_EQ(SamplerSlot(row.sampler), row.slot);
        const HRESULT expected = row.slot < 0 ? D3DERR_INVALIDCALL : D3D_OK;
        EXPECT_EQ(mpDevice->SetTexture(row.sampler, texture), expected);
        EXPECT_EQ(mpDevice->SetSamplerState(row.sampler, D3DSAMP_SRGBTEXTURE, 1), expected);
        if (row.slot >= 0) {
            EXPECT_EQ(mpDevice->State().mpTextures[row.slot], texture);
            // Unbinds the texture so that no slot still holds it at the final Release.
            EXPECT_EQ(mpDevice->SetTexture(row.sampler, nullptr), D3D_OK);
        }
    }
    texture->Release();
}

// The extended device has no managed pool; textures go to the default pool
// there, and SetLOD has nothing to clamp.
TEST_F(StandInTest, TheExtendedDeviceHasNoManagedPool)
{
    // Passing true asks the fixture for the extended device.
    MakeDevice(true);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(mpDevice->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    // A refused creation leaves the caller's pointer null, so there is nothing to release.
    EXPECT_EQ(texture, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(mpDevice->CreateCubeTexture(4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(cube, nullptr);
    EXPECT_EQ(mpDevice->Calls().back().mResult, D3DERR_INVALIDCALL) << "the refusal is logged";

    ASSERT_EQ(mpDevice->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
    // The 4 x 4 texture has three levels, so 1 would be a valid choice; GetLOD still answers 0
    // because of the pool, not because of the range.
    EXPECT_EQ(texture->SetLOD(1), 0u);
    EXPECT_EQ(texture->GetLOD(), 0u);
    EXPECT_EQ(texture->Release(), 0u);
}

} // namespace
