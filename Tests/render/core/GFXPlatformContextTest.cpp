// The device context on the d3d9 stand-in: what reaches the device (its call
// log), what the device keeps (reference counts, bytes), the fence ring and
// the deletion of GPU objects that waits for it.

#include "GameEngine/render/core/GFXDeferredRelease.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3RenderResource.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GFXShaderStream.h"
#include "../../platform/d3d9/StandInFixture.h"
#include "../../support/HangGuard.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "Platform/d3d9/Resources.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace d3d9;
using gfxtest::ShaderStream;
using gfxtest::Stream;

constexpr int32_t kWorldParameter = 3;
// The pixel shader's stream maps this id to a sampler, so a texture set by id has to arrive at
// that sampler: number 2 with MakeProgram's default.
constexpr int32_t kDiffuseParameter = 7;

// A test may destroy and remake the context itself, but only while mObjects is empty, because
// TearDown releases what is listed there through whichever context is current by then.
class GFXContextTest : public d3d9test::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        Thread::Initialize();
        MakeDevice();
        mpContext = GFXPlatformContext::Create(mpDevice);
        ASSERT_NE(mpContext, nullptr);
        // Creating the context already sends render states to the device. They are dropped from
        // the log so that a test counts only its own calls.
        mpDevice->ClearCalls();
    }
    // The order matters: objects go back through the context, so they go first, and the context
    // goes before the base fixture takes down the device.
    void TearDown() override {
        for (GFXPlatformObject* const object : mObjects)
            mpContext->ReleaseObject(object);
        GFXPlatformContext::Destroy();
        StandInTest::TearDown();
    }

    // Records an object for release in TearDown and hands it back. Null passes through unrecorded,
    // so a failed creation can still be checked by the caller. The newest goes to the front, which
    // makes the release order the reverse of creation: a program goes before its shaders, and a
    // vertex state before its buffers.
    template <class T>
    T* Keep(T* object) {
        if (object)
            mObjects.insert(mObjects.begin(), object);
        return object;
    }
    // An object that a test releases by hand has to be taken off the list first, or TearDown would
    // release it a second time.
    void Forget(GFXPlatformObject* object) { std::erase(mObjects, object); }

    // The byte vector is local, so the bytes exist only until the creation call has returned.
    GFXPlatformShader* MakeShader(const ShaderStream& stream) {
        const std::vector<uint8_t> bytes = stream.Bytes();
        return Keep(mpContext->CreateShader(stream.mType, bytes.data(), uint32_t(bytes.size())));
    }
    // A vertex shader reading the world parameter and a texture at vertex
    // sampler 1, a pixel shader with the diffuse texture at sampler
    // `pixelSampler`.
    GFXPlatformProgram* MakeProgram(uint32_t pixelSampler = 2) {
        // A binding is an id, a first register and a register count. The world parameter takes
        // four constant registers from register 4, where the constants test reads them back.
        return Keep(mpContext->CreateProgram(MakeShader(Stream(0, {{kWorldParameter, 4, 4}})),
                                             MakeShader(Stream(1, {{kDiffuseParameter, pixelSampler, 1}}))));
    }
    // Without data the buffer is created with no initial contents. Failure returns null and leaves
    // nothing on the release list.
    GFXPlatformBuffer* MakeBuffer(int32_t type, int32_t usage, uint32_t size, const void* data = nullptr) {
        GFXPlatformBufferDesc desc;
        desc.mBufferType = type;
        desc.mUsage = usage;
        desc.mSize = size;
        desc.mpInitialData = data;
        return Keep(mpContext->CreateBuffer(desc));
    }
    // Positions (float3) from buffer 0 and, when asked, normals (float3)
    // from buffer 1; `offsets` are the attributes' offsets in their buffer.
    GFXPlatformVertexStateDesc Description(GFXPlatformBuffer* vertices, GFXPlatformBuffer* indices,
                                           std::vector<std::array<int32_t, 3>> attributes = {{0, 2, 0}}) {
        // Each attribute triple is kind, format and offset. Every attribute gets a buffer slot of
        // its own, yet all slots refer to the same vertex buffer, so one buffer is enough to
        // describe several streams.
        GFXPlatformVertexStateDesc desc;
        for (const auto& [kind, format, offset] : attributes) {
            GFXPlatformAttributeParams& attribute = desc.mAttributes[desc.mAttributeCount++];
            attribute.mAttribute = kind;
            attribute.mFormat = format;
            // The count was already raised when the attribute was taken, so the slot is the count
            // less one: the first attribute uses slot 0, the second slot 1.
            attribute.mBufferIndex = int32_t(desc.mAttributeCount - 1);
            attribute.mBufferOffset = offset;
            // One bit for each kind: kinds 0, 1 and 6 give 0x43.
            desc.mVertexInputMask |= uint64_t(1) << kind;
            desc.mpVertexBuffers[attribute.mBufferIndex] = vertices;
            // Three floats. The stride stays 12 whatever format the attribute has.
            desc.mStrides[attribute.mBufferIndex] = 12;
        }
        desc.mVertexBufferCount = desc.mAttributeCount;
        desc.mpIndexBuffer = indices;
        // Format 0 goes with an index buffer and -1 says there is none.
        desc.mIndexFormat = indices ? 0 : -1;
        return desc;
    }
    // Textures are made on the device directly, not through the context. TearDown does not release
    // them, so a test that makes any has to call ReleaseTextures itself.
    IDirect3DTexture9* MakeTexture() {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(mpDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        mTextures.push_back(texture);
        return texture;
    }
    // Keeps the order of the calls but drops their arguments, so a test can compare the whole log
    // and catch a call it did not expect.
    std::vector<DeviceCallKind> CallKinds() const {
        std::vector<DeviceCallKind> kinds;
        for (const DeviceCall& call : mpDevice->Calls())
            kinds.push_back(call.mKind);
        return kinds;
    }
    void ReleaseTextures() {
        for (IDirect3DTexture9* const texture : mTextures)
            texture->Release();
        mTextures.clear();
    }

    GFXPlatformContext* mpContext = nullptr;
    std::vector<GFXPlatformObject*> mObjects;
    std::vector<IDirect3DTexture9*> mTextures;
};

// Runs the same pass twice with nothing changed in between: the first run binds everything once,
// the second may send the draw alone.
TEST_F(GFXContextTest, IdenticalPassesRebindNothing) {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t triangle[3] = {0, 1, 2};
    GFXPlatformBuffer* const vertices = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Static, sizeof(positions), positions);
    GFXPlatformBuffer* const indices = MakeBuffer(eGFXBuffer_Index, eGFXUsage_Static, sizeof(triangle), triangle);
    GFXPlatformVertexState* const state = Keep(mpContext->CreateVertexState(Description(vertices, indices)));
    GFXPlatformProgram* const program = MakeProgram();
    IDirect3DTexture9* const texture = MakeTexture();
    ASSERT_TRUE(vertices && indices && state && program && texture);

    GFXPlatformDrawRecord draw;
    draw.mpVertexState = state;
    // The triangle uses vertices 0 to 2.
    draw.mLastVertex = 2;
    draw.mPrimitiveCount = 1;
    // Sets the program and texture anew on each run, so whatever is absent from the second log was
    // held back by the context and not by the test.
    const auto pass = [&] {
        mpContext->SetProgram(program);
        mpContext->SetShaderTexture(kDiffuseParameter, texture);
        EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
    };
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    // Emptied after the scene has begun, so that the log starts with the pass itself.
    mpDevice->ClearCalls();
    pass();
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetVertexShader), 1u);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetPixelShader), 1u);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetTexture), 1u);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetVertexDeclaration), 1u);
    EXPECT_EQ(mpDevice->State().mpTextures[2], texture);

    mpDevice->ClearCalls();
    pass();
    // The whole log is compared, so any repeated binding fails here, including kinds that were not
    // counted above.
    EXPECT_EQ(CallKinds(), std::vector<DeviceCallKind>{DeviceCallKind::DrawIndexedPrimitive});

    // Another program clears the bound texture and streams before binding.
    GFXPlatformProgram* const other = MakeProgram(5);
    mpDevice->ClearCalls();
    mpContext->SetProgram(other);
    // The new program samples at 5, so nothing would replace the texture at sampler 2 if it were
    // not cleared.
    EXPECT_EQ(mpDevice->State().mpTextures[2], nullptr);
    EXPECT_EQ(mpDevice->State().mStreams[0].mpBuffer, nullptr);
    EXPECT_EQ(mpDevice->State().mpIndices, nullptr);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetVertexShader), 1u);
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::SetPixelShader), 1u);

    // The frame end unbinds everything, shaders too.
    mpDevice->EndScene();
    mpContext->EndFrame();
    EXPECT_EQ(mpDevice->State().mpVertexShader, nullptr);
    EXPECT_EQ(mpDevice->State().mpPixelShader, nullptr);
    // The textures go only after the frame end has unbound them.
    ReleaseTextures();
}

// Sets a 16-float parameter from several offsets in a 32-float buffer. A range that does not fit
// completely sends nothing at all.
TEST_F(GFXContextTest, ConstantsGoToTheProgramsRegistersAndStayInTheBuffer) {
    float constants[32];
    // Each float holds its own index, so a read from the wrong offset cannot match.
    for (int i = 0; i < 32; ++i)
        constants[i] = float(i);
    GFXPlatformBuffer* const buffer = MakeBuffer(eGFXBuffer_SystemMemory, eGFXUsage_Updatable, sizeof(constants), constants);
    mpContext->SetProgram(MakeProgram());
    const struct {
        uint32_t offsetInFloats;
        // Whether the four registers, 16 floats, fit: 16 + 16 = 32 just does, 17 + 16 = 33 does
        // not. An offset of 2^30 floats is 2^32 bytes, which becomes 0 in 32 bits, so a check on a
        // wrapped byte offset would let it through.
        bool set;
    } cases[] = {{0, true}, {16, true}, {17, false}, {1u << 30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offsetInFloats);
        mpDevice->ClearCalls();
        mpContext->SetShaderConstants(kWorldParameter, buffer, c.offsetInFloats);
        ASSERT_EQ(mpDevice->CountCalls(DeviceCallKind::SetVertexShaderConstantF), c.set ? 1u : 0u);
        if (!c.set)
            continue;
        float read[16];
        // Register 4 is where MakeProgram's vertex shader places the parameter, and four registers
        // are the 16 floats.
        ASSERT_EQ(mpDevice->GetVertexShaderConstantF(4, read, 4), D3D_OK);
        EXPECT_EQ(std::memcmp(read, constants + c.offsetInFloats, sizeof(read)), 0);
    }
}

// Feeds the context shader streams whose counts, sizes or ids do not agree with their bytes. A
// refused stream gives null and leaves the memory statistics as they were; an accepted one is
// counted with its bytecode size until it is released.
TEST_F(GFXContextTest, ShaderStreamsThatLieAreRefused) {
    const struct {
        const char* name;
        ShaderStream stream;
        uint32_t cut;   // bytes dropped from the end
        bool made;
    } cases[] = {
        {"valid vertex", Stream(0, {{kWorldParameter, 0, 4}}), 0, true},
        {"valid pixel", Stream(1, {{kDiffuseParameter, 0, 1}}), 0, true},
        {"truncated bytecode", Stream(0, {{kWorldParameter, 0, 4}}), 1, false},
        {"parameter id past the table", Stream(0, {{kGFXParameterCount, 0, 4}}), 0, false},
        {"binding count past the bytes", Stream(0, {}, 4, 1000), 0, false},
        {"bytecode size past the bytes", Stream(0, {}, 4, -1, 0x7FFFFFFF), 0, false},
        {"header only", Stream(0, {}, 0), 16, false},
    };
    GFXMemoryStats& stats = GetGFXMemoryStats();
    // Taken as a base, so that the checks below look at differences and not at absolute figures.
    const int32_t effectBytes = stats.mBytesByKind[eGFXKind_Effect];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.stream.Bytes();
        // The cut is limited to the stream's length, since an unsigned subtraction below zero
        // would ask for a huge vector.
        bytes.resize(bytes.size() - std::min<size_t>(c.cut, bytes.size()));
        GFXPlatformShader* const shader = mpContext->CreateShader(c.stream.mType, bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(shader != nullptr, c.made);
        // A bytecode word is four bytes. For a refused stream the pointer is null and its size has
        // to read as 0.
        EXPECT_EQ(GetGFXObjectSize(shader), c.made ? int32_t(c.stream.mBytecodeWords * 4) : 0);
        if (shader) {
            EXPECT_EQ(stats.mBytesByKind[eGFXKind_Effect], effectBytes + GetGFXObjectSize(shader));
        }
        // Also called with null for the refused streams, where it has to leave the count alone.
        mpContext->ReleaseShader(shader);
        EXPECT_EQ(stats.mBytesByKind[eGFXKind_Effect], effectBytes);
    }
    // The device refusing the bytecode: null, nothing counted.
    mpDevice->GetFaults().FailCreate(CreateCall::PixelShader, D3DERR_INVALIDCALL);
    const std::vector<uint8_t> pixel = Stream(1, {}).Bytes();
    EXPECT_EQ(mpContext->CreateShader(1, pixel.data(), uint32_t(pixel.size())), nullptr);
    EXPECT_EQ(stats.mBytesByKind[eGFXKind_Effect], effectBytes);
}

// Equal element arrays share a declaration; different arrays with the same
// CRC-32 get one each, under the same key.
TEST_F(GFXContextTest, DeclarationsAreSharedByContent) {
    // 65,536 bytes, so that the large offsets used below, 0x8567 = 34,151 and 0x6CF7 = 27,895, lie
    // inside the buffer.
    GFXPlatformBuffer* const vertices = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Static, 1 << 16);
    // Later counts are relative to this one, so declarations that already exist do not matter.
    const int32_t liveAtStart = DeviceObject::LiveCount(ObjectKind::VertexDeclaration);
    // Position, normal and texture coordinates each from its own buffer.
    const auto attributes = [](int32_t normalOffset, int32_t positionOffset) {
        // The normal's offset is the first argument although the position comes first in the
        // array.
        return std::vector<std::array<int32_t, 3>>{{0, 2, positionOffset}, {1, 2, normalOffset}, {6, 1, 0}};
    };
    // The element bytes of the two arrays below; zlib says they collide.
    const uint8_t first[] = {0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 3, 0, 2, 0, 0, 0, 1, 0, 4, 0};
    const uint8_t second[] = {0, 0, 0x67, 0x85, 2, 0, 0, 0, 1, 0, 0xF7, 0x6C, 2, 0, 3, 0, 2, 0, 0, 0, 1, 0, 4, 0};
    // Guards the premise of the test: without equal checksums the two arrays would never compete
    // for one key, and the checks below would prove nothing about collisions.
    ASSERT_EQ(crc32(0, first, sizeof(first)), crc32(0, second, sizeof(second)));

    // Not put on the release list, because the order of release is what the test examines further
    // down.
    GFXPlatformVertexState* const a = mpContext->CreateVertexState(Description(vertices, nullptr, attributes(0, 0)));
    GFXPlatformVertexState* const b = mpContext->CreateVertexState(Description(vertices, nullptr, attributes(0, 0)));
    ASSERT_NE(a->mpDeclaration, nullptr);
    EXPECT_EQ(a->mpDeclaration, b->mpDeclaration);
    EXPECT_EQ(std::memcmp(a->mpDeclaration->Elements().data(), first, sizeof(first)), 0);
    EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::VertexDeclaration), liveAtStart + 1);

    GFXPlatformVertexState* const c =
        mpContext->CreateVertexState(Description(vertices, nullptr, attributes(0x6CF7, 0x8567)));
    ASSERT_NE(c->mpDeclaration, nullptr);
    // Same key but a different declaration: the lookup has to compare the elements and not stop at
    // the checksum.
    EXPECT_EQ(c->mCrc, a->mCrc);
    EXPECT_NE(c->mpDeclaration, a->mpDeclaration);
    EXPECT_EQ(std::memcmp(c->mpDeclaration->Elements().data(), second, sizeof(second)), 0);
    EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::VertexDeclaration), liveAtStart + 2);

    // A fourth with the first's elements finds the right one of the two.
    GFXPlatformVertexState* const d = mpContext->CreateVertexState(Description(vertices, nullptr, attributes(0, 0)));
    EXPECT_EQ(d->mpDeclaration, a->mpDeclaration);

    // Three states share the first declaration and one holds the second. Releasing the first state
    // removes nothing, as two sharers remain; releasing the colliding one removes its declaration;
    // the first declaration goes only with its last sharer.
    mpContext->ReleaseVertexState(a);
    mpContext->ReleaseVertexState(c);
    EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::VertexDeclaration), liveAtStart + 1);
    mpContext->ReleaseVertexState(b);
    EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::VertexDeclaration), liveAtStart + 1);
    mpContext->ReleaseVertexState(d);
    EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::VertexDeclaration), liveAtStart);

    // Made again after the last one went.
    mpDevice->ClearCalls();
    // Nothing holds the declaration any more, so this state needs a fresh one from the device. A
    // stale cache entry would show as zero creation calls.
    mpContext->ReleaseVertexState(mpContext->CreateVertexState(Description(vertices, nullptr, attributes(0, 0))));
    EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::CreateVertexDeclaration), 1u);
}

// Writes 0xAB over a zeroed 16-byte buffer and checks every byte. An update that runs over the end
// is cut, one that starts beyond the end is refused, and one that starts exactly at the end
// succeeds without writing.
TEST_F(GFXContextTest, BufferUpdatesStayInsideTheBuffer) {
    constexpr uint32_t kSize = 16;
    const struct {
        const char* name;
        int32_t usage;
        int32_t type;
        uint32_t offset;
        uint32_t size;
        bool result;
        // For example, 8 bytes at offset 12 leave room for 16 - 12 = 4, and 100 bytes at offset 10
        // leave room for 6. At offset 0xFFFFFFF0 the subtraction 16 - offset would wrap to 32 in
        // 32 bits, so the offset has to be compared with the size first.
        uint32_t written;   // bytes of 0xAB from the offset
    } cases[] = {
        {"inside", eGFXUsage_Updatable, eGFXBuffer_Vertex, 4, 8, true, 8},
        {"cut at the end", eGFXUsage_Updatable, eGFXBuffer_Vertex, 12, 8, true, 4},
        {"at the end", eGFXUsage_Updatable, eGFXBuffer_Index, kSize, 8, true, 0},
        {"past the end", eGFXUsage_Updatable, eGFXBuffer_Vertex, kSize + 1, 8, false, 0},
        {"far past the end", eGFXUsage_Updatable, eGFXBuffer_Index, 0xFFFFFFF0u, 8, false, 0},
        {"static", eGFXUsage_Static, eGFXBuffer_Vertex, 0, 8, false, 0},
        {"system memory past the end", eGFXUsage_Updatable, eGFXBuffer_SystemMemory, kSize + 4, 8, false, 0},
        {"system memory cut", eGFXUsage_Dynamic, eGFXBuffer_SystemMemory, 10, 100, true, 6},
    };
    // Longer than the largest request, 100 bytes, so the source can always supply what a case asks
    // for.
    std::vector<uint8_t> data(128, 0xAB);
    const std::vector<uint8_t> zeros(kSize, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GFXPlatformBuffer* const buffer = MakeBuffer(c.type, c.usage, kSize, zeros.data());
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(mpContext->UpdateBuffer(buffer, data.data(), c.size, c.offset), c.result);
        // The bytes are in one of three places: the buffer's own memory, a device vertex buffer or
        // a device index buffer.
        const uint8_t* bytes = buffer->mpMemory;
        if (buffer->mpVertexBuffer)
            bytes = buffer->mpVertexBuffer->Bytes();
        else if (buffer->mpIndexBuffer)
            bytes = buffer->mpIndexBuffer->Bytes();
        for (uint32_t i = 0; i < kSize; ++i) {
            // Added in 64 bits, because an offset near 2^32 could otherwise wrap round to the
            // start of the buffer.
            const bool inside = i >= c.offset && i < uint64_t(c.offset) + c.written;
            EXPECT_EQ(bytes[i], inside ? 0xAB : 0) << i;
        }
    }
    // Updating no buffer counts as success.
    EXPECT_TRUE(mpContext->UpdateBuffer(nullptr, data.data(), 8, 0));
}

// No memory could be freed (no object cache): the failed creation is not
// repeated. Other failures are not retried either.
TEST_F(GFXContextTest, FailedBufferCreationIsNotRetriedWithoutFreeing) {
    const HRESULT failures[] = {E_OUTOFMEMORY, D3DERR_OUTOFVIDEOMEMORY, D3DERR_INVALIDCALL};
    const int32_t liveBuffers = DeviceObject::LiveCount(ObjectKind::IndexBuffer);
    for (const HRESULT failure : failures) {
        SCOPED_TRACE(failure);
        mpDevice->ClearCalls();
        // The fault stays on, so a second attempt would fail as well and show only in the number
        // of calls. That is why the calls are counted.
        mpDevice->GetFaults().FailCreate(CreateCall::IndexBuffer, failure, Faults::kAlways);
        EXPECT_EQ(MakeBuffer(eGFXBuffer_Index, eGFXUsage_Dynamic, 64), nullptr);
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::CreateIndexBuffer), 1u);
        mpDevice->GetFaults().Clear();
    }
    EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::IndexBuffer), liveBuffers);
    // A creation that succeeds passes its result straight through.
    EXPECT_TRUE(RenderDevice::CreateWithRetry(0, [] { return int32_t(D3D_OK); }) == D3D_OK);
}

// Instancing: the buffer of the per-vertex attributes becomes stream 0, the
// per-instance one follows with the instance frequency, and the indexed draw
// sets the instance count on stream 0.
TEST_F(GFXContextTest, InstancedStatesPutPerVertexDataFirst) {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Two floats for each of the four instances drawn below, which gives the stride of 8.
    const float offsets[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    const uint16_t triangle[3] = {0, 1, 2};
    GFXPlatformBuffer* const perInstance = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Static, sizeof(offsets), offsets);
    GFXPlatformBuffer* const perVertex = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Static, sizeof(positions), positions);
    GFXPlatformBuffer* const indices = MakeBuffer(eGFXBuffer_Index, eGFXUsage_Static, sizeof(triangle), triangle);
    GFXPlatformVertexStateDesc desc;
    desc.mAttributes[0] = {6, 1, 1, 0, 0, 0};   // texture coordinates 0, per instance, buffer 0
    desc.mAttributes[1] = {0, 2, 0, 0, 1, 0};   // position, per vertex, buffer 1
    desc.mAttributeCount = 2;
    // Bit 6 for the texture coordinates and bit 0 for the position.
    desc.mVertexInputMask = (uint64_t(1) << 6) | 1;
    desc.mpVertexBuffers[0] = perInstance;
    desc.mStrides[0] = 8;
    desc.mpVertexBuffers[1] = perVertex;
    desc.mStrides[1] = 12;
    desc.mVertexBufferCount = 2;
    desc.mInstanceDataCount = 1;
    desc.mpIndexBuffer = indices;
    desc.mIndexFormat = 0;
    GFXPlatformVertexState* const state = Keep(mpContext->CreateVertexState(desc));
    ASSERT_NE(state->mpDeclaration, nullptr);
    EXPECT_TRUE(state->mbInstanced);
    EXPECT_EQ(state->mpStreams[0], perVertex);
    EXPECT_EQ(state->mpStreams[1], perInstance);
    // The result is the position in the description's own array, where the position attribute is
    // second, and is not affected by the swapped streams. A kind that is absent gives -1.
    EXPECT_EQ(GFXPlatformContext::FindAttribute(desc, 0, 0), 1);
    EXPECT_EQ(GFXPlatformContext::FindAttribute(desc, 5, 0), -1);

    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    GFXPlatformDrawRecord draw;
    draw.mpVertexState = state;
    draw.mLastVertex = 2;
    draw.mPrimitiveCount = 1;
    draw.mInstanceCount = 4;
    EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
    // A reference to the device's live state, so the checks after the frame end see the new
    // values.
    const DeviceState& bound = mpDevice->State();
    EXPECT_EQ(bound.mStreams[0].mpBuffer, perVertex->mpVertexBuffer);
    // Stream 0 is repeated for four instances, while stream 1 moves on by one element for each
    // instance.
    EXPECT_EQ(bound.mStreams[0].mFrequency, D3DSTREAMSOURCE_INDEXEDDATA | 4);
    EXPECT_EQ(bound.mStreams[1].mFrequency, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    mpDevice->EndScene();

    // The frame end gives every stream back its plain frequency.
    mpContext->EndFrame();
    // An instancing frequency left in place would also apply to later draws that are not
    // instanced.
    EXPECT_EQ(bound.mStreams[0].mFrequency, 1u);
    EXPECT_EQ(bound.mStreams[1].mFrequency, 1u);
    EXPECT_EQ(bound.mStreams[1].mpBuffer, nullptr);
}

// Heap figures for the object cache: each reading is lower than the last by
// `mDrop`, so a cache that frees "something" on every call can be made.
class FallingHeapMeters final : public EngineObjectCacheMeters {
public:
    uint64_t GetHeapBudget() override { return uint64_t(1) << 40; }
    // Lowers the figure first and returns the new one. With a drop of 0, every reading is the same
    // and freeing seems to gain nothing.
    uint64_t GetHeapBytesInUse() override { return mInUse -= mDrop; }
    uint64_t mInUse = uint64_t(1) << 39;
    // Set by each case. At 2^20 it would take 2^19 readings to bring the use down to zero.
    uint64_t mDrop = 0;
};

// Out of memory with an object cache: retried only while freeing gains
// something, and never more than the cap.
TEST_F(GFXContextTest, OutOfMemoryRetriesStopWhenNothingIsFreedAndAreCapped) {
    FallingHeapMeters meters;
    InstallHandleMetaOperationDefaults();
    ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
    InstallHandleServices();
    // Held in an optional so that it can be removed at a chosen point during the shutdown below
    // and not at the end of the scope.
    std::optional<ScopedService<ObjectCacheMeters>> installed(std::in_place, meters);
    auto* const cache = new ObjectCacheManager();
    const struct {
        const char* name;
        uint64_t drop;
        uint32_t failures;
        uint32_t calls;
        bool made;
    } cases[] = {
        {"nothing freed", 0, 1, 1, false},
        {"freed, then made", 1 << 20, 1, 2, true},
        {"freed every time, capped", 1 << 20, Faults::kAlways, 1 + RenderDevice::kMaxOutOfMemoryRetries, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        meters.mDrop = c.drop;
        mpDevice->ClearCalls();
        mpDevice->GetFaults().FailCreate(CreateCall::VertexBuffer, D3DERR_OUTOFVIDEOMEMORY, c.failures);
        // Created directly and released in the same round, so it must not be on the fixture's list
        // as well.
        GFXPlatformBuffer* const buffer = mpContext->CreateBuffer({0, eGFXUsage_Static, 0, eGFXBuffer_Vertex, nullptr, 64});
        EXPECT_EQ(buffer != nullptr, c.made);
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::CreateVertexBuffer), c.calls);
        mpContext->ReleaseBuffer(buffer);
        // The fault that never runs out would otherwise carry on into later creations.
        mpDevice->GetFaults().Clear();
    }
    // Taken down in steps: the cache goes while its meters are still installed, and the meters go
    // before the registry and the services.
    delete cache;
    installed.reset();
    HandleObjectInfoRegistry::Shutdown();
    RemoveHandleServices();
}

// A primitive type the context cannot draw has to be turned away before the device sees it, so the
// call count is checked together with the result.
TEST_F(GFXContextTest, UndrawableTypesAreRefused) {
    GFXPlatformBuffer* const vertices = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Static, 64);
    // There is no index buffer, so an accepted draw arrives as DrawPrimitive and not as the
    // indexed call.
    GFXPlatformVertexState* const state = Keep(mpContext->CreateVertexState(Description(vertices, nullptr)));
    const struct {
        int32_t type;
        HRESULT result;
    } cases[] = {{0, D3DERR_INVALIDCALL}, {4, D3D_OK}, {7, D3DERR_INVALIDCALL}, {8, D3DERR_INVALIDCALL}};
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    for (const auto& c : cases) {
        mpDevice->ClearCalls();
        GFXPlatformDrawRecord draw;
        draw.mpVertexState = state;
        draw.mPrimitiveType = c.type;
        draw.mPrimitiveCount = 1;
        EXPECT_EQ(mpContext->Draw(draw), c.result) << c.type;
        EXPECT_EQ(mpDevice->CountCalls(DeviceCallKind::DrawPrimitive), c.result == D3D_OK ? 1u : 0u);
    }
    mpDevice->EndScene();
}

// The device starts with Direct3D's defaults (counter-clockwise culling,
// depth test on); the context sets the engine's default block at creation,
// and each draw sets only the states its block changes from the last one.
TEST_F(GFXContextTest, DrawsSetOnlyTheRenderStatesTheirBlockChanges) {
    // Read before any draw, so these values can only come from the creation of the context. The
    // cull mode and the depth test both differ from what Direct3D starts with.
    EXPECT_EQ(mpDevice->State().mRenderStates[D3DRS_CULLMODE], D3DCULL_CW);
    EXPECT_EQ(mpDevice->State().mRenderStates[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(mpDevice->State().mRenderStates[D3DRS_ZFUNC], D3DCMP_LESSEQUAL);
    EXPECT_EQ(mpDevice->State().mRenderStates[D3DRS_SRCBLEND], D3DBLEND_ONE);
    EXPECT_EQ(mpDevice->State().mRenderStates[D3DRS_DESTBLEND], D3DBLEND_ZERO);

    GFXPlatformBuffer* const vertices = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Static, 64);
    GFXPlatformVertexState* const state = Keep(mpContext->CreateVertexState(Description(vertices, nullptr)));
    using StateCall = std::pair<uint32_t, uint32_t>;
    struct StateCase {
        const char* mName;
        // A plain function pointer is enough, since none of the lambdas captures anything.
        void (*mChange)(K3RenderStateBlock& block);
        std::vector<StateCall> mCalls;   // in the order they are set
    };
    // Each case changes a default block. One field may send two states, as the wireframe fill mode
    // also brings a depth bias, and a field may act through another's state, as the cull flip
    // turns the default clockwise mode into counter-clockwise.
    const StateCase cases[] = {
        {"the default again", [](K3RenderStateBlock&) {}, {}},
        {"depth test and write, less",
         [](K3RenderStateBlock& block) {
             block.SetValue(eRenderState_ZEnable, 1);
             block.SetValue(eRenderState_ZWrite, 1);
             // The engine's compare value 1 is Direct3D's D3DCMP_LESS, which is 2: the engine's
             // numbering starts one lower.
             block.SetValue(eRenderState_ZFunc, 1);
         },
         {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}}},
        {"no culling", [](K3RenderStateBlock& block) { block.SetValue(eRenderState_CullMode, 0); },
         {{D3DRS_CULLMODE, D3DCULL_NONE}}},
        {"mirrored clockwise culling", [](K3RenderStateBlock& block) { block.SetValue(eRenderState_CullFlip, 1); },
         {{D3DRS_CULLMODE, D3DCULL_CCW}}},
        {"blend mode Alpha", [](K3RenderStateBlock& block) { block.SetBlendMode(eBlendMode_Alpha, false); },
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
        {"stencil replaced where equal to 5",
         [](K3RenderStateBlock& block) {
             block.SetValue(eRenderState_StencilEnable, 1);
             // The same shift by one applies to the stencil operation and the stencil compare,
             // where 2 becomes D3DSTENCILOP_REPLACE and D3DCMP_EQUAL, both 3. The reference value
             // 5 is passed as it is.
             block.SetValue(eRenderState_StencilPass, 2);
             block.SetValue(eRenderState_StencilFunc, 2);
             block.SetValue(eRenderState_StencilRef, 5);
         },
         {{D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}, {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
          {D3DRS_STENCILREF, 5}}},
        // -0.001 as float bits.
        {"wireframe, pulled forward", [](K3RenderStateBlock& block) { block.SetValue(eRenderState_FillMode, 1); },
         {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}, {D3DRS_DEPTHBIAS, 0xBA83126Fu}}},
        // -5e-7 as float bits.
        {"solid with the small bias", [](K3RenderStateBlock& block) { block.SetValue(eRenderState_SmallDepthBias, 1); },
         {{D3DRS_DEPTHBIAS, 0xB50637BDu}}},
        {"alpha tested above 127 onto the constant factor",
         [](K3RenderStateBlock& block) {
             block.SetValue(eRenderState_AlphaTest, 1);
             block.SetValue(eRenderState_AlphaFunc, eRenderCompare_Greater);
             block.SetValue(eRenderState_AlphaRef, 127);
             // The factor is sent although blending is not switched on by this block; the context
             // compares state by state and does not skip those without effect.
             block.SetValue(eRenderState_DestBlend, eBlendFactor_Constant);
         },
         {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}, {D3DRS_ALPHAREF, 127},
          {D3DRS_DESTBLEND, D3DBLEND_BLENDFACTOR}}},
        {"separate alpha: subtract one from inverse destination colour",
         [](K3RenderStateBlock& block) {
             block.SetValue(eRenderState_SeparateAlphaBlend, 1);
             block.SetValue(eRenderState_BlendOpAlpha, eBlendOp_Subtract);
             block.SetValue(eRenderState_SrcBlendAlpha, eBlendFactor_One);
             block.SetValue(eRenderState_DestBlendAlpha, eBlendFactor_InverseDestinationColor);
         },
         {{D3DRS_SEPARATEALPHABLENDENABLE, 1}, {D3DRS_BLENDOPALPHA, D3DBLENDOP_SUBTRACT},
          {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE}, {D3DRS_DESTBLENDALPHA, D3DBLEND_INVDESTCOLOR}}},
        {"stencil failures wrap and saturate through masks",
         [](K3RenderStateBlock& block) {
             block.SetValue(eRenderState_StencilFail, eStencilOp_Decrement);
             block.SetValue(eRenderState_StencilZFail, eStencilOp_IncrementSaturate);
             // Masks go to the device unchanged, unlike the operations, which are translated.
             block.SetValue(eRenderState_StencilMask, 0x0F);
             block.SetValue(eRenderState_StencilWriteMask, 0x3F);
         },
         {{D3DRS_STENCILFAIL, D3DSTENCILOP_DECR}, {D3DRS_STENCILZFAIL, D3DSTENCILOP_INCRSAT},
          {D3DRS_STENCILMASK, 0x0F}, {D3DRS_STENCILWRITEMASK, 0x3F}}},
    };
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    for (const StateCase& c : cases) {
        GFXPlatformDrawRecord draw;
        draw.mpVertexState = state;
        draw.mPrimitiveCount = 1;
        // This draw uses the default block and takes back whatever the previous case had set.
        // Without it, the log of the second draw would also hold the states that undo the previous
        // case.
        EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
        mpDevice->ClearCalls();
        c.mChange(draw.mRenderState);
        EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
        // Draw calls are in the log as well, so only the render states are picked out, in the
        // order they were sent.
        std::vector<StateCall> calls;
        for (const DeviceCall& call : mpDevice->Calls())
            if (call.mKind == DeviceCallKind::SetRenderState)
                calls.emplace_back(call.mIndex, call.mValue);
        EXPECT_EQ(calls, c.mCalls) << c.mName;
    }
    mpDevice->EndScene();
}

// With reversed depth the depth compare reaches the device mirrored (the
// default less-or-equal as greater-or-equal) and so does the slope bias;
// other compares are untouched. Changing direction sets every state again.
TEST_F(GFXContextTest, ReversedDepthMirrorsTheDepthCompare) {
    GFXPlatformBuffer* const vertices = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Static, 64);
    GFXPlatformVertexState* const state = Keep(mpContext->CreateVertexState(Description(vertices, nullptr)));
    mpContext->SetReversedDepth(true);
    // Points into the device's own table, so every later read sees the current value.
    const uint32_t* const states = mpDevice->State().mRenderStates;
    // No draw has happened yet: changing the direction sends the states at once.
    EXPECT_EQ(states[D3DRS_ZFUNC], D3DCMP_GREATEREQUAL);

    const struct {
        uint32_t mFunction;
        uint32_t mDevice;
    } cases[] = {
        {eRenderCompare_Never, D3DCMP_NEVER},         {eRenderCompare_Less, D3DCMP_GREATER},
        {eRenderCompare_Equal, D3DCMP_EQUAL},         {eRenderCompare_LessEqual, D3DCMP_GREATEREQUAL},
        {eRenderCompare_Greater, D3DCMP_LESS},        {eRenderCompare_NotEqual, D3DCMP_NOTEQUAL},
        {eRenderCompare_GreaterEqual, D3DCMP_LESSEQUAL}, {eRenderCompare_Always, D3DCMP_ALWAYS},
    };
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    GFXPlatformDrawRecord draw;
    draw.mpVertexState = state;
    draw.mPrimitiveCount = 1;
    for (const auto& c : cases) {
        draw.mRenderState.SetValue(eRenderState_ZFunc, c.mFunction);
        // The stencil compare gets the same function as the depth compare, to show that only depth
        // is mirrored. For Less, the device receives GREATER for depth but LESS for the stencil.
        draw.mRenderState.SetValue(eRenderState_StencilFunc, c.mFunction);
        EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
        EXPECT_EQ(states[D3DRS_ZFUNC], c.mDevice) << c.mFunction;
        // Unmirrored, a compare is simply the engine's value plus one.
        EXPECT_EQ(states[D3DRS_STENCILFUNC], c.mFunction + 1) << c.mFunction;
    }
    draw.mRenderState.SetValue(eRenderState_SlopeDepthBias, 1);
    EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
    EXPECT_EQ(states[D3DRS_SLOPESCALEDEPTHBIAS], 0xBF800000u);   // -1.0

    mpDevice->ClearCalls();
    mpContext->SetReversedDepth(false);
    // The default block is in force again and not the block of the last draw, whose compare was
    // Always and whose slope bias was 1.
    EXPECT_EQ(states[D3DRS_ZFUNC], D3DCMP_LESSEQUAL);
    EXPECT_EQ(states[D3DRS_SLOPESCALEDEPTHBIAS], 0u);
    // The last draw's block differs from the default in no more than three fields, so this many
    // calls can only come from sending the states afresh.
    EXPECT_GE(mpDevice->CountCalls(DeviceCallKind::SetRenderState), 27u);
    EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
    // The same block as before now sends the bias with its sign unchanged.
    EXPECT_EQ(states[D3DRS_SLOPESCALEDEPTHBIAS], 0x3F800000u);   // 1.0
    mpDevice->EndScene();
}

// The depth-bounds field drives the vendor switch only on a device that
// reports it; elsewhere the field sends nothing.
TEST_F(GFXContextTest, DepthBoundsFieldSwitchesTheVendorTestWhereReported) {
    GFXPlatformBuffer* const vertices = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Static, 64);
    GFXPlatformVertexState* const state = Keep(mpContext->CreateVertexState(Description(vertices, nullptr)));
    const struct {
        bool mbReported;
        std::vector<uint32_t> mSwitches;   // the values set on the switch: on, then off
    } cases[] = {{false, {}}, {true, {D3DFMT_NVDB, 0}}};
    ASSERT_EQ(mpDevice->BeginScene(), D3D_OK);
    for (const auto& c : cases) {
        // Clears what the previous case reported, so that each case starts from a device with no
        // capabilities.
        RenderDevice::Shutdown();   // no capabilities
        if (c.mbReported)
            RenderDevice::SetCapability(RenderDevice::eCap_DepthBounds);
        // Makes the context forget what it last sent, so that both cases start from the same known
        // states. The log is cleared afterwards, because the reset itself may send states.
        mpContext->ResetRenderStateCache();
        mpDevice->ClearCalls();
        GFXPlatformDrawRecord draw;
        draw.mpVertexState = state;
        draw.mPrimitiveCount = 1;
        draw.mRenderState.SetValue(eRenderState_DepthBounds, 1);
        // Two draws, on and then off: the first has to send the switch and the second has to take
        // it back.
        EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
        draw.mRenderState.SetValue(eRenderState_DepthBounds, 0);
        EXPECT_EQ(mpContext->Draw(draw), D3D_OK);
        std::vector<uint32_t> switches;
        // The vendor switch has no render state of its own. It is reached by writing a special
        // format code to this otherwise unrelated state, so the filter looks for that index.
        for (const DeviceCall& call : mpDevice->Calls())
            if (call.mKind == DeviceCallKind::SetRenderState && call.mIndex == D3DRS_ADAPTIVETESS_X)
                switches.push_back(call.mValue);
        EXPECT_EQ(switches, c.mSwitches) << c.mbReported;
    }
    mpDevice->EndScene();
    // Leaves no capability behind for the tests that follow.
    RenderDevice::Shutdown();
}

// A plain device resets only once its default-pool objects are gone; the
// dynamic buffers come back empty, the static ones never left.
TEST_F(GFXContextTest, DeviceResetRemakesDynamicBuffers) {
    // One buffer for each way of surviving a reset: the dynamic one is in the default pool and has
    // to be remade, the updatable one is managed by the runtime, and the system memory one has no
    // device buffer.
    GFXPlatformBuffer* const dynamic = MakeBuffer(eGFXBuffer_Vertex, eGFXUsage_Dynamic, 64);
    GFXPlatformBuffer* const managed = MakeBuffer(eGFXBuffer_Index, eGFXUsage_Updatable, 64);
    GFXPlatformBuffer* const system = MakeBuffer(eGFXBuffer_SystemMemory, eGFXUsage_Dynamic, 64);
    EXPECT_EQ(managed->mPool, D3DPOOL_MANAGED);
    // Ends a frame so that a fence query exists too. It also has to be gone before the reset.
    mpContext->EndFrame();
    EXPECT_GT(mpDevice->DefaultPoolObjectCount(), 0);

    mpContext->ReleaseDeviceObjects();
    // Only the device buffer inside is dropped. The context's buffer object stays, so pointers
    // held elsewhere remain valid across the reset.
    EXPECT_EQ(dynamic->mpVertexBuffer, nullptr);
    EXPECT_EQ(mpDevice->DefaultPoolObjectCount(), 0);
    EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::Query), mLiveAtStart[size_t(ObjectKind::Query)]);
    // Every issued fence counts as done: its work is gone with the device.
    EXPECT_TRUE(mpContext->IsFenceComplete(1));

    D3DPRESENT_PARAMETERS parameters = d3d9test::WindowedParameters();
    // Direct3D 9 refuses a reset while default-pool objects are still alive, so success here
    // depends on the release above.
    EXPECT_EQ(mpDevice->Reset(&parameters), D3D_OK);
    EXPECT_TRUE(mpContext->RecreateDeviceObjects());
    ASSERT_NE(dynamic->mpVertexBuffer, nullptr);
    EXPECT_EQ(dynamic->mpVertexBuffer->Pool(), D3DPOOL_DEFAULT);
    EXPECT_NE(managed->mpIndexBuffer, nullptr);
    EXPECT_NE(system->mpMemory, nullptr);
    // The old contents are lost, so the check is only that the remade buffer accepts new data.
    EXPECT_TRUE(mpContext->UpdateBuffer(dynamic, "abcd", 4, 0));
}

// ---- The fence ring ----------------------------------------------------------

TEST_F(GFXContextTest, DrainingTakesWhatHasSignalledInOrder) {
    EXPECT_EQ(mpContext->GetNextFence(), 1u);
    mpContext->EndFrame();
    mpContext->EndFrame();
    // A query takes on the delay in force when it is issued, so this affects the third frame and
    // not the first two.
    mpDevice->GetFaults().DelayQueries(100);
    mpContext->EndFrame();
    EXPECT_EQ(mpContext->GetCompletedFence(false), 2u);
    EXPECT_TRUE(mpContext->IsFenceComplete(2));
    EXPECT_FALSE(mpContext->IsFenceComplete(3));
    // Not issued yet: nothing to wait for.
    EXPECT_TRUE(mpContext->IsFenceComplete(4));
    // Has to return at once. Waiting for a number that no frame end has issued yet would never
    // finish.
    mpContext->WaitForFence(4);
    // Fence 3 keeps the delay it was issued with, so the wait below really has to poll until it is
    // used up.
    mpDevice->GetFaults().DelayQueries(0);
    mpContext->WaitForFence(3);
    EXPECT_EQ(mpContext->GetCompletedFence(false), 3u);
}

// Records the back-off steps of the context's waits, merged into runs.
class BackoffLog : public SpinWait::Observer {
public:
    // A stretch of equal steps. Equality is needed because whole lists of runs are compared.
    struct Run {
        SpinWait::StepKind mKind;
        uint32_t mMilliseconds;
        uint32_t mCount;
        bool operator==(const Run&) const = default;
    };
    // Starts a new run when either the kind or the sleep time changes, so zero sleeps and 1 ms
    // sleeps stay apart, while a thousand pauses become a single entry.
    void OnBackoffStep(const SpinWait::Step& step) override {
        if (mRuns.empty() || mRuns.back().mKind != step.mKind || mRuns.back().mMilliseconds != step.mMilliseconds)
            mRuns.push_back({step.mKind, step.mMilliseconds, 0});
        ++mRuns.back().mCount;
    }
    std::vector<Run> mRuns;
};

// Four frames pending with fences 3 to 6 (two earlier frames are done),
// the first `signalled` of them answered: the quick drain takes exactly
// those, the completed fence becomes the last one's number, and it never
// waits. The others still need polls.
TEST_F(GFXContextTest, QuickDrainTakesExactlyTheSignalledQueries) {
    for (int32_t signalled = 0; signalled <= kGFXFenceCount; ++signalled) {
        SCOPED_TRACE(signalled);
        // A new context starts its fence numbers at 1 again. This is possible here because the
        // test has put nothing on the release list.
        GFXPlatformContext::Destroy();
        mpContext = GFXPlatformContext::Create(mpDevice);
        ASSERT_NE(mpContext, nullptr);
        BackoffLog log;
        mpContext->SetWaitObserver(&log);
        mpDevice->GetFaults().DelayQueries(0);
        mpContext->EndFrame();
        mpContext->EndFrame();
        ASSERT_EQ(mpContext->GetCompletedFence(false), 2u);

        // Held, the frame ends' own drains take nothing.
        mpDevice->GetFaults().HoldQueries(true);
        for (int32_t frame = 0; frame < kGFXFenceCount; ++frame) {
            // Set before each frame end, as a query keeps the delay it is issued with. A delay of
            // 3 leaves the query unanswered for long enough to outlast the checks below.
            mpDevice->GetFaults().DelayQueries(frame < signalled ? 0 : 3);
            mpContext->EndFrame();
        }
        mpDevice->GetFaults().HoldQueries(false);
        // With two answered, fences 3 and 4 are done and the result is 2 + 2 = 4.
        EXPECT_EQ(mpContext->GetCompletedFence(false), uint32_t(2 + signalled));
        EXPECT_EQ(mpContext->GetCompletedFence(true), uint32_t(2 + signalled));
        // Asks about the first fence that was not answered. When all four were, that is fence 7,
        // which has not been issued and therefore counts as done.
        EXPECT_EQ(mpContext->IsFenceComplete(3 + uint32_t(signalled)), signalled == kGFXFenceCount);
        EXPECT_TRUE(log.mRuns.empty());
        // The log lives only for this round, so the context must not keep a pointer to it.
        mpContext->SetWaitObserver(nullptr);
    }
    mpDevice->GetFaults().DelayQueries(0);
}

// A wait polls until the query answers, backing off as it goes: 1,000
// processor pauses, 10 yields, 10 zero sleeps, then sleeps of 1 ms.
TEST_F(GFXContextTest, WaitsBackOffFromPausesToSleeps) {
    const BackoffLog::Run expected[] = {{SpinWait::eStep_Pause, 0, 1000},
                                        {SpinWait::eStep_Yield, 0, 10},
                                        {SpinWait::eStep_Sleep, 0, 10},
                                        {SpinWait::eStep_Sleep, 1, 6}};
    const struct {
        const char* mpName;
        // The lambdas reach the context through the fixture, so they use the one made for their
        // own case and not the one that existed when the table was built.
        std::function<void()> mWait;
    } cases[] = {
        {"the frame end with four pending", [&] { mpContext->EndFrame(); }},
        {"a wait for the oldest fence", [&] { mpContext->WaitForFence(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        GFXPlatformContext::Destroy();
        mpContext = GFXPlatformContext::Create(mpDevice);
        ASSERT_NE(mpContext, nullptr);
        // The oldest query answers at its 1,027th poll; earlier frame ends
        // poll it only while it is held.
        mpDevice->GetFaults().DelayQueries(1026);
        // The frame ends that fill the ring poll too. Holding the queries keeps those polls from
        // using up the delay that the measured wait is meant to see.
        mpDevice->GetFaults().HoldQueries(true);
        for (int32_t frame = 0; frame < kGFXFenceCount; ++frame)
            mpContext->EndFrame();
        mpDevice->GetFaults().HoldQueries(false);
        // The fifth query, issued by the frame end being measured, should not add a delay of its
        // own.
        mpDevice->GetFaults().DelayQueries(0);
        BackoffLog log;
        // Attached only now, so that no step from filling the ring gets into the log.
        mpContext->SetWaitObserver(&log);
        c.mWait();
        mpContext->SetWaitObserver(nullptr);
        EXPECT_GE(mpContext->GetCompletedFence(false), 1u);
        EXPECT_EQ(std::vector<BackoffLog::Run>(std::begin(expected), std::end(expected)), log.mRuns);
    }
}

// With the GPU finished with none of four frames, a fifth frame end waits
// until the oldest is done; with three in flight it does not wait.
TEST_F(GFXContextTest, FifthFrameEndWaitsForTheOldest) {
    mpDevice->GetFaults().HoldQueries(true);
    for (int frame = 0; frame < kGFXFenceCount; ++frame)
        mpContext->EndFrame();
    // All four are pending and none is answered, so the ring is full before the measured frame
    // end.
    EXPECT_EQ(mpContext->GetCompletedFence(true), 0u);

    std::atomic<bool> released{false};
    std::thread gpu([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Set before the queries are let go. A frame end that really waited can only return
        // afterwards, so the check below does not depend on timing.
        released = true;
        mpDevice->GetFaults().HoldQueries(false);
    });
    mpContext->EndFrame();
    EXPECT_TRUE(released);
    gpu.join();
    // Letting go answers all held queries together, so the frame end may have taken more than the
    // oldest.
    EXPECT_GE(mpContext->GetCompletedFence(false), 1u);
    // Five frame ends have used fences 1 to 5.
    EXPECT_EQ(mpContext->GetNextFence(), 6u);
}

// Three frames in flight, none answered: the frame end issues the fourth
// query at once (it waits only when all four are pending). The GPU answers
// only after the frame end returns, or at the hang guard if it never does.
TEST_F(GFXContextTest, FrameEndWithThreePendingDoesNotWait) {
    mpDevice->GetFaults().HoldQueries(true);
    for (int frame = 0; frame < kGFXFenceCount - 1; ++frame)
        mpContext->EndFrame();
    std::atomic<bool> released{false};
    Event returned;
    std::thread gpu([&] {
        // The wait fails only on a timeout, meaning the frame end did not come back. The flag
        // records that, and the queries are then let go so that the test fails and does not hang.
        if (!returned.TimedWait(uint32_t(HangGuard().count())))
            released = true;
        mpDevice->GetFaults().HoldQueries(false);
    });
    mpContext->EndFrame();
    // Signalled straight after the return, while the queries are still held, which shows that the
    // frame end needed no answer from the GPU.
    returned.Set();
    EXPECT_FALSE(released) << "the fourth frame end waited for the GPU";
    EXPECT_EQ(mpContext->GetNextFence(), 5u);
    gpu.join();
}

// Released by kind: the engine's GPU object drops its count, the device
// object is released, the heap block freed; other kinds keep their object.
TEST_F(GFXContextTest, DeferredReleaseActsOnItsThreeKindsOnly) {
    // Reports through a flag outside the object, because the object itself may be gone by the time
    // the test looks.
    struct Counted : K3GFXResource {
        explicit Counted(bool* released) : mpReleased(released) {}
        void ReleaseResources() override { *mpReleased = true; }
        bool* mpReleased;
    };
    // Kind 3 has the bits of both 1 and 2 and still has to release nothing: kinds are compared as
    // whole values and are not combined as flags.
    for (const int32_t kind : {0, 1, 2, 3, 4, 8}) {
        SCOPED_TRACE(kind);
        const bool bReleasable = kind == 1 || kind == 2 || kind == 4;
        bool engineReleased = false;
        Counted* const engineObject = new Counted(&engineReleased);
        engineObject->ModifyRefCount(1);
        IDirect3DQuery9* query = nullptr;
        ASSERT_EQ(mpDevice->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
        // Read after the other two objects are made and before the block is taken, so equality
        // below means that exactly the block has been given back.
        const uint64_t heapBytes = EngineHeap::GetBytesInUse();
        void* const block = EngineHeap::Alloc(256, 16);
        ASSERT_NE(block, nullptr);

        GFXDeferredRelease record;
        record.mKind = kind;
        if (kind == 2)
            record.mpDeviceObject = query;
        else if (kind == 4)
            record.mpHeapBlock = block;
        else
            record.mpEngineObject = engineObject;
        ReleaseDeferredObject(record);
        // The record's pointers share their storage, so this member shows whichever one was set. A
        // release clears it, and an unknown kind leaves it in place.
        EXPECT_EQ(record.mpHeapBlock == nullptr, bReleasable);
        EXPECT_EQ(engineReleased, kind == 1);
        EXPECT_EQ(query->IsReleased(), kind == 2);
        EXPECT_EQ(EngineHeap::GetBytesInUse() == heapBytes, kind == 4);

        // Gives back by hand only what the record did not release. Doing it for the handled kind
        // too would release that object twice.
        if (kind != 1)
            engineObject->ModifyRefCount(-1);
        if (kind != 2)
            query->Release();
        if (kind != 4)
            EngineHeap::Free(block);
    }
}

// A lost device answers every poll with an error: the full ring does not
// wait for ever, and every issued fence counts as done.
TEST_F(GFXContextTest, LostDeviceEndsTheWait) {
    mpDevice->GetFaults().HoldQueries(true);
    for (int frame = 0; frame < kGFXFenceCount; ++frame)
        mpContext->EndFrame();
    mpDevice->LoseDevice();
    // The queries are still held and the ring is full, so only the error from the lost device can
    // end this wait.
    mpContext->EndFrame();
    // Fence 5 was issued by the frame end just above, after the loss, and has to count as done
    // like the earlier ones.
    mpContext->WaitForFence(5);
    EXPECT_EQ(mpContext->GetCompletedFence(false), 5u);
}

// Another thread waits for a fence the rendering thread's frames signal.
TEST_F(GFXContextTest, WaitForFenceFromAnotherThread) {
    mpDevice->GetFaults().HoldQueries(true);
    mpContext->EndFrame();
    mpContext->EndFrame();
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        mpContext->WaitForFence(2);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Holds even if the other thread has not started yet, so a slow machine cannot make it fail.
    // The sleep only gives a wait that ends too early the time to show itself.
    EXPECT_FALSE(done);
    mpDevice->GetFaults().HoldQueries(false);
    // A wait that missed the answer would keep the test here.
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(mpContext->IsFenceComplete(2));
}

// ---- GPU objects die with their device objects only in the pass -------------

// A GPU object that owns a device buffer through the context.
class MeshBufferProbe : public K3GFXResource {
public:
    MeshBufferProbe(GFXPlatformContext& context, GFXPlatformBuffer* buffer) : mContext(context), mpBuffer(buffer) {}

protected:
    void ReleaseResources() override { mContext.ReleaseBuffer(mpBuffer); }

private:
    GFXPlatformContext& mContext;
    GFXPlatformBuffer* mpBuffer;
};

// Follows one object from its last reference to its release. Dropping the reference only queues
// it; the device buffer goes in the first pass that finds both the fence signalled and the frame
// no longer in use.
TEST_F(GFXContextTest, DeviceObjectsAreReleasedOnlyInThePassAfterTheirFence) {
    K3RenderResourceLists::Create();
    K3GFXResourceLists::Create();
    const int32_t liveBuffers = DeviceObject::LiveCount(ObjectKind::VertexBuffer);
    // Not recorded by the fixture, since the probe below owns it and TearDown would release it
    // again.
    GFXPlatformBuffer* const buffer = mpContext->CreateBuffer({0, eGFXUsage_Static, 0, eGFXBuffer_Vertex, nullptr, 64});
    ASSERT_NE(buffer, nullptr);
    IDirect3DVertexBuffer9* const deviceBuffer = buffer->mpVertexBuffer;
    auto* const mesh = new MeshBufferProbe(*mpContext, buffer);
    mesh->ModifyRefCount(1);
    // Drawn in frame 7, whose end gets the next fence.
    mesh->SetLastUsedFrame(7);
    // Read before the frame end, this is the number that the frame end is about to issue.
    mesh->SetLastUsedFence(mpContext->GetNextFence());
    mpDevice->GetFaults().HoldQueries(true);
    mpContext->EndFrame();

    // No render thread: the count reaching zero releases nothing yet.
    EXPECT_EQ(mesh->ModifyRefCount(-1), 0);
    // The device buffer is untouched even though nothing refers to the mesh any more.
    EXPECT_EQ(deviceBuffer->RefCount(), 1u);
    EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), 1u);

    // The first two passes each fail one condition and the third meets both. The order matters,
    // because the object no longer exists after the pass that releases it. The last used frame, 7,
    // may be at most the number passed in: 7 is enough, 6 is not.
    const struct {
        const char* name;
        uint32_t oldestFrameInUse;
        bool gpuDone;
        bool released;
    } passes[] = {
        {"GPU not done", 7, false, false},
        {"frame still in use", 6, true, false},
        {"both done", 7, true, true},
    };
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.name);
        mpDevice->GetFaults().HoldQueries(!pass.gpuDone);
        ReleaseUnusedRenderResources(pass.oldestFrameInUse);
        // The live count falls in the same pass in which the pending entry disappears, so neither
        // happens without the other.
        EXPECT_EQ(DeviceObject::LiveCount(ObjectKind::VertexBuffer), liveBuffers + (pass.released ? 0 : 1));
        EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), pass.released ? 0u : 1u);
    }
    K3GFXResourceLists::Destroy();
    K3RenderResourceLists::Destroy();
}

} // namespace
