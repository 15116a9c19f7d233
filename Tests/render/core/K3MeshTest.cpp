// Mesh buffers and vertex states on the d3d9 stand-in: attribute layout,
// CPU copies, uploads in place or into a new device buffer (seen in the
// device's call log and bytes), shared buffers, and the device view of a
// state.

#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "DeviceContextFixture.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "Platform/d3d9/Faults.h"
#include "Platform/d3d9/Resources.h"

#include <cstring>
#include <vector>

namespace {

using namespace d3d9;

using MeshTest = DeviceContextTest;

// Each preset adds one buffer of ten vertices to an empty state, and the attribute rows it leaves
// are compared with offsets worked out by hand. Preset 11 puts 12 bytes at 0, 8 bytes at 12 and 4
// bytes at 20, so its stride is 24.
TEST(MeshLayout, AttributesLieInOrderAtOffsetsRoundedToFourBytes) {
    struct LayoutCase {
        int32_t mPreset;
        // One offset per attribute, in row order; the length doubles as the expected attribute
        // count.
        std::vector<int32_t> mOffsets;
        uint32_t mStride;
    };
    // Offsets from the format sizes: float2 8, float3 12, snorm16 x4 8,
    // unorm8 x4 4.
    const LayoutCase cases[] = {
        {0, {0}, 12},     {1, {0}, 8},      {2, {0}, 4},          {3, {0}, 8},
        {4, {0}, 4},      {5, {0}, 8},      {6, {0, 12}, 16},     {7, {0, 8}, 12},
        {8, {0, 8}, 16},  {9, {0, 12}, 20}, {10, {0, 12}, 24},    {11, {0, 12, 20}, 24},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.mPreset);
        // A new state for each preset: attribute rows add up within a state, so a reused one would
        // fail the count below and shift the rows.
        Ptr<K3MeshVertexState> state = new K3MeshVertexState;
        K3MeshBuffer* const buffer = AddPresetVertexBuffer(*state, 10, c.mPreset, eGFXUsage_Static);
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(c.mStride, buffer->mStride);
        EXPECT_EQ(10u, buffer->mCount);
        // Asserted rather than expected, because the loop below reads a row for each expected
        // offset.
        ASSERT_EQ(int32_t(c.mOffsets.size()), state->GetAttributeCount());
        for (size_t i = 0; i < c.mOffsets.size(); ++i)
            EXPECT_EQ(c.mOffsets[i], state->GetAttribute(int32_t(i)).mBufferOffset) << i;
    }
    // Presets run from 0 to 11. The numbers just past either end give a null buffer, which callers
    // have to check for.
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    EXPECT_EQ(nullptr, AddPresetVertexBuffer(*state, 10, 12, eGFXUsage_Static));
    EXPECT_EQ(nullptr, AddPresetVertexBuffer(*state, 10, -1, eGFXUsage_Static));
}

// A format whose size is not a multiple of 4 (a pair of 16-bit floats is 4;
// the three-byte colour kind is not in the table) still leaves the next
// attribute on a 4-byte boundary; the positions out name the rows.
TEST(MeshLayout, SecondBufferAttributesFollowTheFirstsRows) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    const K3MeshAttributeDesc first[] = {{2, eVertexSemantic_Position, 0}};
    const K3MeshAttributeDesc second[] = {{4, eVertexSemantic_TexCoord, 0}, {25, eVertexSemantic_Color, 1}};
    // Both start at -1, which is no valid row, so an entry that is not filled in shows up.
    int32_t rows[2] = {-1, -1};
    ASSERT_NE(nullptr, state->AddVertexBuffer(4, first, 1, eGFXUsage_Static, false, nullptr));
    K3MeshBuffer* const buffer = state->AddVertexBuffer(6, second, 2, eGFXUsage_Dynamic, true, rows);
    ASSERT_NE(nullptr, buffer);
    // The first buffer's position took row 0, so the second buffer's two attributes land in rows 1
    // and 2 of the state's single list.
    EXPECT_EQ(1, rows[0]);
    EXPECT_EQ(2, rows[1]);
    // Offsets start again at 0 in each buffer: the texture coordinate takes bytes 0 to 3, the
    // colour starts at 4, and the stride is 8.
    EXPECT_EQ(8u, buffer->mStride);
    EXPECT_EQ(1, state->GetAttribute(2).mBufferIndex);
    EXPECT_EQ(4, state->GetAttribute(2).mBufferOffset);
    // The per-instance flag belongs to the rows of the buffer added with it; the row added earlier
    // stays per vertex.
    EXPECT_EQ(1, state->GetAttribute(2).mPerInstance);
    EXPECT_EQ(0, state->GetAttribute(0).mPerInstance);
    // The larger of the two counts, 4 and 6. The per-instance buffer counts here as well.
    EXPECT_EQ(6u, state->GetMaxVertexCount());
}

// Follows one buffer's bytes from the CPU copy to the device: asking for memory to write marks the
// buffer pending, the upload clears the mark, and an upload with nothing pending succeeds without
// touching the device.
TEST_F(MeshTest, TheCPUCopyIsAlignedSizedAndMarkedForUpload) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    // The preset comes before the count here, the reverse of AddPresetVertexBuffer: preset 11 has
    // a stride of 24, and 5 vertices make the 120 bytes checked below.
    uint8_t* const data = static_cast<uint8_t*>(AddPresetVertexBufferForWriting(*state, 11, 5));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(data) % K3MeshBuffer::kCPUDataAlignment);
    K3MeshBuffer* const buffer = state->GetVertexBuffer(0);
    EXPECT_EQ(120u, buffer->GetByteSize());
    // The mark is set as soon as the pointer is handed out, before a byte is written, so the
    // writing has to be finished before the upload.
    EXPECT_TRUE(buffer->HasPendingCPUData());
    for (uint32_t i = 0; i < 120; ++i)
        data[i] = uint8_t(i);

    EXPECT_TRUE(UploadPendingVertexData(*state));
    EXPECT_FALSE(buffer->HasPendingCPUData());
    ASSERT_NE(nullptr, buffer->GetPlatformBuffer());
    const IDirect3DVertexBuffer9* const device = buffer->GetPlatformBuffer()->mpVertexBuffer;
    ASSERT_NE(nullptr, device);
    // This reads the CPU copy after the upload, so the upload must leave that copy in place.
    EXPECT_EQ(0, std::memcmp(device->Bytes(), data, 120));
    // Nothing pending: no device call.
    mpDevice->ClearCalls();
    EXPECT_TRUE(UploadPendingVertexData(*state));
    EXPECT_TRUE(mpDevice->Calls().empty());

    // A larger count keeps what was written.
    buffer->mCount = 8;
    // Eight vertices need 192 bytes. The device buffer still holds the 120 uploaded ones, so the
    // grown copy is compared with it and not through the old pointer, which may no longer be valid
    // once the copy grows.
    uint8_t* const grown = static_cast<uint8_t*>(buffer->GetCPUData());
    EXPECT_EQ(0, std::memcmp(grown, device->Bytes(), 120));
}

// New buffers: a default one has no type and no index format; the makers
// set the type, and an index buffer's stride follows its format.
TEST(MeshBufferCreation, MadeBuffersCarryTheirUsageTypeAndStride) {
    struct MadeCase {
        const char* mpName;
        // The table holds a reference to each buffer, which keeps them alive until the test ends.
        Ptr<K3MeshBuffer> mBuffer;
        int32_t mResourceUsage;
        int32_t mBufferUsage;
        int32_t mIndexFormat;
        uint32_t mCount;
        uint32_t mStride;
    };
    // The expected values are plain numbers. Resource usage is 0 for static, 1 for updatable and 2
    // for dynamic; buffer usage is 0 for none, 1 for vertices and 2 for indices; an index format
    // of -1 means there is none, 0 is 16-bit and 1 is 32-bit.
    const MadeCase cases[] = {
        {"default", new K3MeshBuffer, 0, 0, -1, 0, 0},
        {"vertices", K3MeshBuffer::CreateVertexBuffer(5, 20, eGFXUsage_Updatable), 1, 1, -1, 5, 20},
        {"16-bit indices", K3MeshBuffer::CreateIndexBuffer(6, 0, eGFXUsage_Static), 0, 2, 0, 6, 2},
        {"32-bit indices", K3MeshBuffer::CreateIndexBuffer(6, 1, eGFXUsage_Dynamic), 2, 2, 1, 6, 4},
    };
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ASSERT_NE(nullptr, c.mBuffer.Get());
        EXPECT_EQ(c.mResourceUsage, c.mBuffer->mResourceUsage);
        EXPECT_EQ(c.mBufferUsage, c.mBuffer->mBufferUsage);
        EXPECT_EQ(c.mIndexFormat, c.mBuffer->mIndexFormat);
        EXPECT_EQ(c.mCount, c.mBuffer->mCount);
        EXPECT_EQ(c.mStride, c.mBuffer->mStride);
        // Making a buffer sets its description only. GetHeldCPUData reports the copy as it stands,
        // so it can show that none has been made yet.
        EXPECT_EQ(nullptr, c.mBuffer->GetHeldCPUData());
    }
}

// The buffer-update queue makes a new device buffer for every write to a
// static buffer and for a write that grows any other.
TEST(MeshBufferCreation, NeedsRecreateForStaticOrGrowingWrites) {
    struct RecreateCase {
        int32_t mUsage;
        uint32_t mCurrent;
        uint32_t mNew;
        bool mbRecreate;
    };
    // A static buffer is made anew even when the write shrinks it from 8 to 3. For the other
    // usages only growth matters, and a current size of 0 makes the first write count as growth.
    const RecreateCase cases[] = {
        {eGFXUsage_Static, 8, 8, true},     {eGFXUsage_Static, 8, 3, true},
        {eGFXUsage_Updatable, 8, 8, false}, {eGFXUsage_Updatable, 8, 9, true},
        {eGFXUsage_Dynamic, 8, 3, false},   {eGFXUsage_Dynamic, 0, 1, true},
    };
    for (const RecreateCase& c : cases)
        EXPECT_EQ(c.mbRecreate, K3MeshBuffer::NeedsRecreate(c.mUsage, c.mCurrent, c.mNew))
            << c.mUsage << " " << c.mCurrent << " -> " << c.mNew;
}

// The byte size is what the device accounts once a device buffer exists
// (a dynamic buffer keeps room for its largest count), else count x stride.
TEST_F(MeshTest, TheByteSizeIsTheDeviceBuffersOnceThereIsOne) {
    Ptr<K3MeshBuffer> buffer = K3MeshBuffer::CreateVertexBuffer(12, 12, eGFXUsage_Dynamic);
    EXPECT_EQ(144u, buffer->GetByteSize());
    const std::vector<uint8_t> data(144, 0x5C);
    ASSERT_TRUE(buffer->SetData(12, data.data()));
    // Three vertices are 36 bytes, but they are written into the 144-byte device buffer already
    // there. Count times stride would now give the wrong size, which is what tells the two sources
    // apart.
    buffer->mCount = 3;
    ASSERT_TRUE(buffer->SetData(3, data.data()));
    EXPECT_EQ(144u, buffer->GetByteSize());
    Ptr<K3MeshBuffer> unmade = K3MeshBuffer::CreateVertexBuffer(3, 12, eGFXUsage_Dynamic);
    EXPECT_EQ(36u, unmade->GetByteSize());
}

// An index buffer made on demand has six 2-byte indices. It is filled through the returned
// pointer, uploaded, and then read back from the device.
TEST_F(MeshTest, IndexBuffersMadeForWritingAre16Bit) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    uint16_t* const indices = static_cast<uint16_t*>(GetOrCreateIndexBufferForWriting(*state, 6));
    ASSERT_NE(nullptr, indices);
    const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
    // The count of 99 is ignored because the state already has an index buffer: the second call
    // neither resizes nor replaces it, so a caller needing more room cannot get it this way.
    std::memcpy(indices, quad, sizeof(quad));
    // A second call writes into the same buffer.
    EXPECT_EQ(static_cast<void*>(indices), GetOrCreateIndexBufferForWriting(*state, 99));
    EXPECT_TRUE(UploadPendingIndexData(*state));
    const K3MeshBuffer* const buffer = state->GetIndexBuffer();
    EXPECT_EQ(0, buffer->mIndexFormat);
    EXPECT_EQ(2u, buffer->mStride);
    EXPECT_EQ(1u, mpDevice->CountCalls(DeviceCallKind::CreateIndexBuffer));
    const IDirect3DIndexBuffer9* const device = buffer->GetPlatformBuffer()->mpIndexBuffer;
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(D3DFMT_INDEX16, device->Format());
    EXPECT_EQ(0, std::memcmp(device->Bytes(), quad, sizeof(quad)));

    // Wide indices have to be asked for by format: format 1 gives 4 bytes per index.
    Ptr<K3MeshBuffer> wide = K3MeshBuffer::CreateIndexBuffer(3, 1, eGFXUsage_Static);
    EXPECT_EQ(4u, wide->mStride);
}

// A buffer that is not static and large enough is written in place; a
// static one, or one too small, gets a new device buffer.
TEST_F(MeshTest, UploadsGoInPlaceOrIntoANewDeviceBuffer) {
    struct UploadCase {
        const char* mpName;
        int32_t mUsage;
        // Vertices in the second write; the first one always sends 8.
        uint32_t mSecondCount;
        bool mbNewDeviceBuffer;
    };
    const UploadCase cases[] = {
        {"dynamic, same count", eGFXUsage_Dynamic, 8, false},
        {"dynamic, fewer", eGFXUsage_Dynamic, 3, false},
        {"dynamic, more than the device buffer holds", eGFXUsage_Dynamic, 12, true},
        {"updatable, same count", eGFXUsage_Updatable, 8, false},
        {"static", eGFXUsage_Static, 8, true},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Ptr<K3MeshVertexState> state = new K3MeshVertexState;
        K3MeshBuffer* const buffer = AddPresetVertexBuffer(*state, 8, 0, c.mUsage);
        // Preset 0 is three floats per vertex, so 8 vertices are 24 floats, or 96 bytes.
        std::vector<float> first(8 * 3, 1.0f);
        // The call log is cleared before each write, so each creation count covers that write
        // alone.
        mpDevice->ClearCalls();
        ASSERT_TRUE(buffer->SetData(8, first.data()));
        EXPECT_EQ(1u, mpDevice->CountCalls(DeviceCallKind::CreateVertexBuffer));
        const GFXPlatformBuffer* const before = buffer->GetPlatformBuffer();
        EXPECT_EQ(96u, before->mSize);

        std::vector<float> second(c.mSecondCount * 3, 2.0f);
        mpDevice->ClearCalls();
        // The count passed in decides the size; the buffer's own count stays at 8. Twelve vertices
        // need 144 bytes and do not fit in 96, while three need 36 and do.
        ASSERT_TRUE(buffer->SetData(c.mSecondCount, second.data()));
        EXPECT_EQ(c.mbNewDeviceBuffer ? 1u : 0u, mpDevice->CountCalls(DeviceCallKind::CreateVertexBuffer));
        const IDirect3DVertexBuffer9* const device = buffer->GetPlatformBuffer()->mpVertexBuffer;
        EXPECT_EQ(0, std::memcmp(device->Bytes(), second.data(), second.size() * sizeof(float)));
        if (!c.mbNewDeviceBuffer) {
            // Two locks on the same device buffer, one for each write, show it was reused. A
            // dynamic buffer is locked with discard so the driver can hand out fresh memory
            // instead of waiting for draws still using the old contents; Direct3D 9 allows that
            // flag only on buffers created as dynamic.
            ASSERT_EQ(2u, device->Locks().size());
            EXPECT_EQ(c.mUsage == eGFXUsage_Dynamic ? uint32_t(D3DLOCK_DISCARD) : 0u, device->Locks()[1].mFlags);
        }
    }
}

// A creation the device refuses leaves the buffer without a device buffer,
// the old one included, counts the bytes lacked and is tried again by the
// next upload.
TEST_F(MeshTest, ADeviceBufferThatCannotBeMadeRecordsAGraphicsShortfall) {
    struct FailureCase {
        const char* mName;
        CreateCall mCall;
        bool mbIndex;
        int32_t mUsage;
        HRESULT mResult;
        uint32_t mCountBefore;   // elements of a device buffer made first; 0 for none
    };
    const FailureCase cases[] = {
        {"dynamic vertices", CreateCall::VertexBuffer, false, eGFXUsage_Dynamic, E_OUTOFMEMORY, 0},
        {"static vertices", CreateCall::VertexBuffer, false, eGFXUsage_Static, D3DERR_OUTOFVIDEOMEMORY, 0},
        {"32-bit indices", CreateCall::IndexBuffer, true, eGFXUsage_Static, E_OUTOFMEMORY, 0},
        {"static vertices made anew", CreateCall::VertexBuffer, false, eGFXUsage_Static, E_OUTOFMEMORY, 16},
        {"dynamic vertices grown", CreateCall::VertexBuffer, false, eGFXUsage_Dynamic, E_OUTOFMEMORY, 8},
        {"static indices made anew", CreateCall::IndexBuffer, true, eGFXUsage_Static, E_OUTOFMEMORY, 16},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Ptr<K3MeshVertexState> state = new K3MeshVertexState;
        // The index buffer is held by this reference alone, while the vertex buffer is also held
        // by the state.
        Ptr<K3MeshBuffer> buffer = c.mbIndex ? K3MeshBuffer::CreateIndexBuffer(16, 1, c.mUsage)
                                             : AddPresetVertexBuffer(*state, 16, 0, c.mUsage);
        ASSERT_NE(nullptr, buffer.Get());
        // Room for the largest write, 16 elements; the smaller first write uses only the front of
        // it.
        std::vector<uint8_t> data(16 * buffer->mStride, 0x3C);
        // Gives the buffer a device buffer to lose. The dynamic case starts with 8 vertices so
        // that 16 no longer fit and a creation is needed; a static buffer needs one even at the
        // same count.
        if (c.mCountBefore > 0) {
            buffer->mCount = c.mCountBefore;
            ASSERT_TRUE(buffer->SetData(c.mCountBefore, data.data()));
            ASSERT_NE(nullptr, buffer->GetPlatformBuffer());
            buffer->mCount = 16;
        }
        // The fault stays on until it is cleared, so a further attempt within the same SetData
        // would fail too.
        StandIn::GetFaults().FailCreate(c.mCall, c.mResult, Faults::kAlways);
        // Taking the count also resets it, so bytes left by earlier failures do not add to the sum
        // checked below.
        ThreadTempHeap::TakeFailedGraphicsBytes();
        EXPECT_FALSE(buffer->SetData(16, data.data()));
        EXPECT_EQ(nullptr, buffer->GetPlatformBuffer());
        // The whole size asked for is counted, not just the growth: going from 8 to 16 vertices of
        // 12 bytes records 192, not 96.
        EXPECT_EQ(16u * buffer->mStride, ThreadTempHeap::TakeFailedGraphicsBytes());
        StandIn::GetFaults().Clear();
        EXPECT_TRUE(buffer->SetData(16, data.data()));
        EXPECT_NE(nullptr, buffer->GetPlatformBuffer());
    }
}

// Merging and cloning both share buffers by reference, but each state keeps its own list of them,
// so replacing a buffer in one state leaves the other alone.
TEST_F(MeshTest, MergedAndClonedStatesShareBuffers) {
    Ptr<K3MeshVertexState> corners = new K3MeshVertexState;
    AddPresetVertexBuffer(*corners, 4, 3, eGFXUsage_Static);
    Ptr<K3MeshBuffer> quadIndices = K3MeshBuffer::CreateIndexBuffer(6, 0, eGFXUsage_Static);
    corners->SetIndexBuffer(quadIndices);

    Ptr<K3MeshVertexState> instanced = new K3MeshVertexState;
    const K3MeshAttributeDesc perInstance[] = {{2, eVertexSemantic_Position, 0}, {25, eVertexSemantic_Color, 0}};
    K3MeshBuffer* const instances = instanced->AddVertexBuffer(32, perInstance, 2, eGFXUsage_Dynamic, true, nullptr);
    // The state's own buffer keeps slot 0 and the merged one goes to slot 1. The merged
    // attribute's buffer index has to move from 0 to 1 with it, or it would read from the instance
    // data.
    instanced->MergeBuffersFrom(*corners);
    ASSERT_EQ(2, instanced->GetVertexBufferCount());
    EXPECT_EQ(instances, instanced->GetVertexBuffer(0));
    EXPECT_EQ(corners->GetVertexBuffer(0), instanced->GetVertexBuffer(1));
    ASSERT_EQ(3, instanced->GetAttributeCount());
    EXPECT_EQ(1, instanced->GetAttribute(2).mBufferIndex);
    EXPECT_EQ(eVertexSemantic_TexCoord, instanced->GetAttribute(2).mAttribute);
    EXPECT_EQ(quadIndices.Get(), instanced->GetIndexBuffer());
    // The maximum covers both buffers, 32 instances and 4 corners.
    EXPECT_EQ(32u, instanced->GetMaxVertexCount());
    // Counted before the clone is made, since the clone shares this buffer too.
    EXPECT_EQ(2, corners->GetVertexBuffer(0)->GetRefCount());   // corners and instanced

    Ptr<K3MeshVertexState> clone = K3MeshVertexState::CloneSharingBuffers(corners);
    EXPECT_EQ(corners->GetVertexBuffer(0), clone->GetVertexBuffer(0));
    EXPECT_EQ(quadIndices.Get(), clone->GetIndexBuffer());
    Ptr<K3MeshBuffer> own = K3MeshBuffer::CreateIndexBuffer(16, 0, eGFXUsage_Static);
    clone->SetIndexBuffer(own);
    EXPECT_EQ(quadIndices.Get(), corners->GetIndexBuffer());
    // The clone keeps its source alive.
    EXPECT_EQ(2, corners->GetRefCount());
}

// Builds the description the device needs from a state with uploaded buffers, then has the
// platform context make a vertex state from it.
TEST_F(MeshTest, TheDeviceViewOfAStateNamesItsBuffersStridesAndAttributes) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    K3MeshBuffer* const vertices = AddPresetVertexBuffer(*state, 3, 11, eGFXUsage_Static);
    uint16_t* const indices = static_cast<uint16_t*>(GetOrCreateIndexBufferForWriting(*state, 3));
    indices[0] = 0;
    indices[1] = 1;
    indices[2] = 2;
    // The values do not matter, as only the description is checked; zeroing 3 x 24 = 72 bytes just
    // gives the upload defined contents.
    std::memset(vertices->GetCPUData(), 0, vertices->GetByteSize());
    // Both uploads come before the description is built, because it takes the device buffers'
    // pointers as they are at that moment.
    ASSERT_TRUE(UploadPendingVertexData(*state));
    ASSERT_TRUE(UploadPendingIndexData(*state));

    GFXPlatformVertexStateDesc desc;
    state->BuildPlatformDesc(desc, 0x61);
    // The input mask comes from the caller and is passed on unchanged, not worked out from the
    // attributes.
    EXPECT_EQ(0x61u, desc.mVertexInputMask);
    EXPECT_EQ(1u, desc.mVertexBufferCount);
    EXPECT_EQ(vertices->GetPlatformBuffer(), desc.mpVertexBuffers[0]);
    EXPECT_EQ(24u, desc.mStrides[0]);
    EXPECT_EQ(state->GetIndexBuffer()->GetPlatformBuffer(), desc.mpIndexBuffer);
    EXPECT_EQ(0, desc.mIndexFormat);
    ASSERT_EQ(3u, desc.mAttributeCount);
    // The third attribute follows 12 and 8 bytes, so the layout's offset reaches the device
    // unchanged.
    EXPECT_EQ(20, desc.mAttributes[2].mBufferOffset);

    // The device makes a declaration from it.
    GFXPlatformContext* const context = GetGFXPlatformContext();
    GFXPlatformVertexState* const platform = context->CreateVertexState(desc);
    ASSERT_NE(nullptr, platform);
    EXPECT_EQ(1u, mpDevice->CountCalls(DeviceCallKind::CreateVertexDeclaration));
    EXPECT_EQ(vertices->GetPlatformBuffer(), platform->mpStreams[0]);
    // The context hands out a plain pointer, so the vertex state has to be given back to it
    // explicitly.
    context->ReleaseVertexState(platform);
}

} // namespace
