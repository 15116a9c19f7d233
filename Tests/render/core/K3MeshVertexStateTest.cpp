// Vertex states without a device: attribute offsets and strides by format,
// rebinding an attribute the state already has, merging and cloning, and
// the state's stream, written and read back and refused when it does not
// fit its table or its bytes.

#include "GameEngine/render/core/K3MeshBuffer.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/VertexAttributeTable.h"

#include "JobSchedulerTest.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../fuzz/VertexStateFuzzInputs.h"
#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/MetaExpect.h"
#include "GatedJob.h"

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

// A new buffer lays its attributes out in the order of the descriptors: an offset is the sum of
// the sizes before it, and the stride is the sum of them all. For {26, 3, 0} the offsets are 0, 4
// and 4 + 16 = 20, and the last attribute's 4 bytes bring the stride to 24.
TEST(VertexStateLayout, OffsetsAndStridesFollowTheFormatSizes) {
    struct LayoutCase {
        // One entry per descriptor. mOffsets has to be as long as this list, because its size is
        // also the attribute count the test expects.
        std::vector<int32_t> mFormats;
        std::vector<int32_t> mOffsets;
        uint32_t mStride;
    };
    // Sizes: float3 (2) 12, half2 (4) 4, unorm8 x4 (25) 4, short4 (16) 8,
    // the packed 11-11-10 kind (26) 4, float4 (3) 16.
    const LayoutCase cases[] = {
        {{2, 25}, {0, 12}, 16},
        {{4, 2}, {0, 4}, 16},
        {{25, 25, 16}, {0, 4, 8}, 16},
        {{26, 3, 0}, {0, 4, 20}, 24},
    };
    // The stride names the case in a failure, but the first three cases share 16, so the offsets
    // and formats in the message have to tell those apart.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.mStride);
        Ptr<K3MeshVertexState> state = new K3MeshVertexState;
        std::vector<K3MeshAttributeDesc> descs;
        // The loop index doubles as the semantic index, which keeps the (kind, index) pairs
        // distinct. With a fixed index, {25, 25, 16} would name one attribute three times instead
        // of filling three rows.
        for (size_t i = 0; i < c.mFormats.size(); ++i)
            descs.push_back({c.mFormats[i], eVertexSemantic_TexCoord, int32_t(i)});
        // The vertex count of 7 has no part in the expected stride or offsets. The nullptr at the
        // end leaves out the row output that the rebinding test asks for.
        K3MeshBuffer* const buffer =
            state->AddVertexBuffer(7, descs.data(), int32_t(descs.size()), eGFXUsage_Static, false, nullptr);
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(c.mStride, buffer->mStride);
        // Checked with ASSERT because the loop below reads rows by number. The state began empty,
        // so row i belongs to descriptor i.
        ASSERT_EQ(int32_t(c.mOffsets.size()), state->GetAttributeCount());
        for (size_t i = 0; i < c.mOffsets.size(); ++i) {
            EXPECT_EQ(c.mOffsets[i], state->GetAttribute(int32_t(i)).mBufferOffset) << i;
            EXPECT_EQ(c.mFormats[i], state->GetAttribute(int32_t(i)).mFormat) << i;
        }
    }
}

// A (kind, index) the state has moves to the new buffer in its own row;
// only the new ones count against the table.
TEST(VertexStateLayout, AnAttributeAddedAgainIsRebound) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    const K3MeshAttributeDesc first[] = {{2, eVertexSemantic_Position, 0}, {25, eVertexSemantic_Color, 0}};
    ASSERT_NE(nullptr, state->AddVertexBuffer(4, first, 2, eGFXUsage_Static, false, nullptr));
    // The known position comes second here, after a new texture coordinate, so the rows reported
    // cannot simply follow the order of the descriptors. It also changes from format 2 to format
    // 3, which shows that a rebind takes over the new format.
    const K3MeshAttributeDesc second[] = {{1, eVertexSemantic_TexCoord, 0}, {3, eVertexSemantic_Position, 0}};
    // Filled with -1, which is no row, so that an entry AddVertexBuffer fails to write shows up in
    // the checks below.
    int32_t rows[2] = {-1, -1};
    K3MeshBuffer* const buffer = state->AddVertexBuffer(4, second, 2, eGFXUsage_Static, true, rows);
    ASSERT_NE(nullptr, buffer);
    // Format 1 takes 8 bytes and format 3 takes 16, which makes 24 and puts the position at offset
    // 8.
    EXPECT_EQ(24u, buffer->mStride);
    EXPECT_EQ(3, state->GetAttributeCount());
    // The output holds rows in descriptor order: the texture coordinate is new and goes after rows
    // 0 and 1, while the position reports the row it already had.
    EXPECT_EQ(2, rows[0]);
    EXPECT_EQ(0, rows[1]);
    const GFXPlatformAttributeParams& position = state->GetAttribute(0);
    EXPECT_EQ(1, position.mBufferIndex);
    EXPECT_EQ(8, position.mBufferOffset);
    EXPECT_EQ(3, position.mFormat);
    // The per-instance flag passed for the second buffer replaces the one the position had from
    // the first, unlike in a merge, where a rebound row keeps its own flag.
    EXPECT_EQ(1, position.mPerInstance);
    EXPECT_EQ(0, state->GetAttribute(1).mBufferIndex) << "the colour stays";
    EXPECT_EQ(0, state->FindAttribute(eVertexSemantic_Position, 0));
    // The lookup needs both kind and index to match; position 1 was never added, so the answer is
    // -1 and not the row of position 0.
    EXPECT_EQ(-1, state->FindAttribute(eVertexSemantic_Position, 1));

    // A full table still takes a buffer that only rebinds.
    Ptr<K3MeshVertexState> full = new K3MeshVertexState;
    // One attribute for each row of the table, all of one kind and told apart by index, so the
    // state is full after a single buffer.
    std::vector<K3MeshAttributeDesc> many;
    for (int32_t i = 0; i < K3MeshVertexState::kMaxAttributes; ++i)
        many.push_back({0, eVertexSemantic_TexCoord, i});
    ASSERT_NE(nullptr, full->AddVertexBuffer(1, many.data(), int32_t(many.size()), eGFXUsage_Static, false, nullptr));
    const K3MeshAttributeDesc again[] = {{25, eVertexSemantic_TexCoord, 5}};
    // The first entry would rebind row 5, but the colour needs a row the table no longer has. The
    // whole call is refused, not just the entry that does not fit.
    const K3MeshAttributeDesc more[] = {{25, eVertexSemantic_TexCoord, 5}, {25, eVertexSemantic_Color, 0}};
    EXPECT_EQ(nullptr, full->AddVertexBuffer(1, more, 2, eGFXUsage_Static, false, nullptr));
    EXPECT_EQ(1, full->GetVertexBufferCount()) << "a refused buffer takes no slot";
    ASSERT_NE(nullptr, full->AddVertexBuffer(1, again, 1, eGFXUsage_Static, false, nullptr));
    // The buffer lands in slot 1, directly after the first one, which also shows that the refused
    // call left no gap.
    EXPECT_EQ(1, full->GetAttribute(5).mBufferIndex);
}

// Buffers the state already holds are not appended again; the other's
// attributes rebind rows this state has and keep its per-instance flags.
TEST(VertexStateLayout, MergeMapsBuffersByIdentityAndCloneCopiesRows) {
    Ptr<K3MeshVertexState> mesh = new K3MeshVertexState;
    const K3MeshAttributeDesc positions[] = {{2, eVertexSemantic_Position, 0}};
    const K3MeshAttributeDesc colours[] = {{25, eVertexSemantic_Color, 0}};
    K3MeshBuffer* const positionBuffer = mesh->AddVertexBuffer(9, positions, 1, eGFXUsage_Static, false, nullptr);
    // The colours are per instance and the positions are not, so the clone and merge checks below
    // can tell a copied flag from a reset one.
    K3MeshBuffer* const colourBuffer = mesh->AddVertexBuffer(9, colours, 1, eGFXUsage_Static, true, nullptr);
    ASSERT_TRUE(positionBuffer && colourBuffer);
    // Set to something other than 0 so that the clone's 0 below is a real difference and not two
    // defaults that agree.
    mesh->mVertexCountPerInstance = 9;

    // The clone gets its own table but points at the same buffer objects. Rows come over with
    // their per-instance flags; the vertex count per instance does not and starts at 0.
    Ptr<K3MeshVertexState> clone = K3MeshVertexState::CloneSharingBuffers(mesh);
    ASSERT_EQ(2, clone->GetAttributeCount());
    EXPECT_EQ(0u, clone->mVertexCountPerInstance);
    EXPECT_EQ(1, clone->GetAttribute(1).mPerInstance);
    EXPECT_EQ(colourBuffer, clone->GetVertexBuffer(1));

    // The other holds the mesh's buffers (its rows per vertex) and one of
    // its own; a state with a buffer of its own maps them after it.
    Ptr<K3MeshVertexState> other = new K3MeshVertexState;
    // The target is empty, so both buffers are appended in slots 0 and 1 and both rows are new.
    // New rows made by a merge do not take the source's flag, which is why the colour is per
    // vertex here although the mesh has it per instance.
    other->MergeBuffersFrom(*mesh);
    EXPECT_EQ(0, other->GetAttribute(1).mPerInstance) << "merged rows start per vertex";
    const K3MeshAttributeDesc uvs[] = {{1, eVertexSemantic_TexCoord, 0}};
    K3MeshBuffer* const uvBuffer = other->AddVertexBuffer(9, uvs, 1, eGFXUsage_Static, false, nullptr);
    ASSERT_NE(nullptr, uvBuffer);

    const int32_t slotsBefore = clone->GetVertexBufferCount();
    // The other state holds positions, colours and texture coordinates in slots 0 to 2. The clone
    // already has the first two by pointer, so just the third is appended, as slot 2 with row 2.
    clone->MergeBuffersFrom(*other);
    EXPECT_EQ(slotsBefore + 1, clone->GetVertexBufferCount()) << "only the texture coordinates' buffer is new";
    EXPECT_EQ(uvBuffer, clone->GetVertexBuffer(2));
    ASSERT_EQ(3, clone->GetAttributeCount());
    EXPECT_EQ(2, clone->GetAttribute(2).mBufferIndex);
    EXPECT_EQ(1, clone->GetAttribute(1).mPerInstance) << "a rebound row keeps this state's flag";
    EXPECT_EQ(1, clone->FindVertexBuffer(colourBuffer));
    // The clone received the texture coordinates' buffer, but the mesh it was cloned from must not
    // see it: sharing buffers does not mean sharing the table.
    EXPECT_EQ(-1, mesh->FindVertexBuffer(uvBuffer));

    Ptr<K3MeshVertexState> target = new K3MeshVertexState;
    const K3MeshAttributeDesc normals[] = {{2, eVertexSemantic_Normal, 0}};
    // The normals occupy slot 0 first, so the other state's slots 0, 1 and 2 have to become 1, 2
    // and 3. Copying its buffer indices unchanged would make the positions read from the normals'
    // buffer.
    ASSERT_NE(nullptr, target->AddVertexBuffer(9, normals, 1, eGFXUsage_Static, false, nullptr));
    target->MergeBuffersFrom(*other);
    ASSERT_EQ(4, target->GetVertexBufferCount());
    ASSERT_EQ(4, target->GetAttributeCount());
    const int32_t expectedSlots[] = {0, 1, 2, 3};   // normal, position, colour, uv
    for (int32_t row = 0; row < 4; ++row)
        EXPECT_EQ(expectedSlots[row], target->GetAttribute(row).mBufferIndex) << row;
    EXPECT_EQ(positionBuffer, target->GetVertexBuffer(1));
    EXPECT_EQ(uvBuffer, target->GetVertexBuffer(3));
    // The second merge finds the three buffers by pointer and their attributes by kind and index,
    // so it rebinds rows to the slots they already use.
    target->MergeBuffersFrom(*other);
    EXPECT_EQ(4, target->GetVertexBufferCount()) << "merged twice, nothing is appended";
    EXPECT_EQ(4, target->GetAttributeCount());

    // Merging a state whose buffers are all here appends nothing.
    Ptr<K3MeshVertexState> same = K3MeshVertexState::CloneSharingBuffers(mesh);
    same->MergeBuffersFrom(*mesh);
    EXPECT_EQ(2, same->GetVertexBufferCount());
    EXPECT_EQ(2, same->GetAttributeCount());
}

// The stream test submits jobs, so it runs on the job scheduler fixture instead of as a plain
// test.
class VertexStateJobs : public JobSchedulerTest {};

// CPU data is handed out only from a buffer whose job is done and
// succeeded, at the attribute's offset with its format and the stride.
TEST_F(VertexStateJobs, StreamsComeFromFinishedBuffersOnly) {
    // A case names the attribute asked for, whether a CPU copy is made, how the buffers' job ends,
    // and whether the attribute stream should be handed out.
    struct StreamCase {
        const char* mName;
        int32_t mKind;
        int32_t mIndex;
        bool mbCPUCopy;
        int32_t mJobResult;   // -1: no job
        bool mbFound;
    };
    // Apart from the first two, each case breaks one condition and leaves the rest in order, so a
    // wrong answer points at the check that caused it.
    const StreamCase cases[] = {
        {"colour", eVertexSemantic_Color, 0, true, -1, true},
        {"after a job", eVertexSemantic_Color, 0, true, eJobResult_Success, true},
        {"failed job", eVertexSemantic_Color, 0, true, eJobResult_Failed, false},
        {"out of memory", eVertexSemantic_Color, 0, true, eJobResult_OutOfMemory, false},
        {"no CPU copy", eVertexSemantic_Color, 0, false, -1, false},
        {"other index", eVertexSemantic_Color, 1, true, -1, false},
        {"missing kind", eVertexSemantic_Normal, 0, true, -1, false},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Ptr<K3MeshVertexState> state = new K3MeshVertexState;
        const K3MeshAttributeDesc descs[] = {{2, eVertexSemantic_Position, 0}, {25, eVertexSemantic_Color, 0}};
        K3MeshBuffer* const buffer = state->AddVertexBuffer(5, descs, 2, eGFXUsage_Static, false, nullptr);
        ASSERT_NE(nullptr, buffer);
        Ptr<K3MeshBuffer> indices = K3MeshBuffer::CreateIndexBuffer(4, 1, eGFXUsage_Static);
        // The index buffer goes through the same steps as the vertex buffer, so that
        // GetIndexStream can be held to the same conditions.
        state->SetIndexBuffer(indices);
        const uint8_t* copy = nullptr;
        const uint8_t* indexCopy = nullptr;
        // Asking for the CPU data is what makes the copy exist. The case without one skips these
        // calls and leaves both pointers null.
        if (c.mbCPUCopy) {
            copy = static_cast<const uint8_t*>(buffer->GetCPUData());
            indexCopy = static_cast<const uint8_t*>(indices->GetCPUData());
        }
        // Negative means that no job is attached. Otherwise both buffers get a job with the same
        // result, so the attribute stream and the index stream should agree.
        if (c.mJobResult >= 0) {
            buffer->SetJob(SubmitGatedJob(c.mJobResult, nullptr));
            indices->SetJob(SubmitGatedJob(c.mJobResult, nullptr));
        }
        // The outputs start with values that a successful call has to replace: null, format -1 and
        // stride 0.
        const void* data = nullptr;
        int32_t format = -1;
        uint32_t stride = 0;
        ASSERT_EQ(c.mbFound, state->GetAttributeStream(c.mKind, c.mIndex, data, format, stride));
        EXPECT_FALSE(buffer->IsPending()) << "the job was waited for";
        const void* indexData = nullptr;
        int32_t indexFormat = -1;
        const bool bIndexFound = state->GetIndexStream(indexData, indexFormat);
        // The index stream does not depend on the attribute asked for. When the lookup fails over
        // a missing kind or index, the index buffer is still fine, so the two answers are compared
        // just for colour 0.
        if (c.mKind == eVertexSemantic_Color && c.mIndex == 0) {
            EXPECT_EQ(c.mbFound, bIndexFound);
        }
        if (!c.mbFound)
            continue;
        // The position's 12 bytes come first, so the colour's data starts 12 bytes into the copy.
        // The pointer leads to the first vertex, and the stride of 16 leads on to the next.
        EXPECT_EQ(copy + 12, data);
        EXPECT_EQ(25, format);
        EXPECT_EQ(16u, stride);
        EXPECT_EQ(indexCopy, indexData);
        EXPECT_EQ(1, indexFormat);
        // Five vertices of 16 bytes and four indices of 4 bytes make 80 + 16 = 96, so the state's
        // size includes its index buffer.
        EXPECT_EQ(5u * 16u + 4u * 4u, state->GetByteSize());
    }
}

using VertexStateFuzz::ReadState;
using VertexStateFuzz::WriteState;

// Writes a counting pattern into the buffer's CPU data and returns the same bytes for comparison.
// Tests give each buffer its own start value, so that swapped or shifted data shows; the values
// wrap at 256.
Bytes Fill(K3MeshBuffer& buffer, uint8_t first) {
    auto* const data = static_cast<uint8_t*>(buffer.GetCPUData());
    Bytes bytes(buffer.GetByteSize());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(first + i);
    // memcpy must not be given a null pointer. A buffer without CPU data is left alone, and the
    // pattern is still returned.
    if (data)
        std::memcpy(data, bytes.data(), bytes.size());
    return bytes;
}

// The object through its description's serialise operation in a new stream;
// empty when writing failed.
Bytes WriteDescribed(void* object, MetaClassDescription* description) {
    MetaStream_Binary stream;
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("described.bin"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write) ||
        PerformMetaOperation(object, description, nullptr, eMetaOpSerialize, nullptr, &stream) != eMetaOp_Succeed)
        return {};
    stream.Close();
    return MetaStreamTest::BytesOf(target);
}

// The same serialise operation reads or writes depending on the mode the stream was opened in. The
// result goes back to the caller unchecked, so refusals can be tested; a stream that does not open
// gives 0.
int32_t ReadDescribed(const Bytes& bytes, void* object, MetaClassDescription* description) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read))
        return 0;
    const int32_t result = PerformMetaOperation(object, description, nullptr, eMetaOpSerialize, nullptr, &stream);
    stream.Close();
    return result;
}

TEST(VertexStateDescription, MembersInStoredOrderAndNoObjectOperations) {
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const uint32 = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* const state = GetMetaClassDescription<K3MeshVertexState>();
    MetaClassDescription* const buffer = GetMetaClassDescription<K3MeshBuffer>();
    MetaClassDescription* const attribute = GetMetaClassDescription<GFXPlatformAttributeParams>();
    EXPECT_STREQ("class K3MeshVertexState", state->mpTypeInfoName);
    EXPECT_STREQ("class K3MeshBuffer", buffer->mpTypeInfoName);
    EXPECT_STREQ("struct GFXPlatformAttributeParams", attribute->mpTypeInfoName);
    // The order matters because it is the order of the stored bytes: these three values open a
    // state's record, ahead of the rows and buffers, which are not described as members.
    MetaExpect::ExpectMembers(state, {
        {"mVertexCountPerInstance", 0, uint32},
        {"mVertexBufferCount", 0, uint32},
        {"mAttributeCount", 0, uint32},
    });
    MetaExpect::ExpectMembers(buffer, {
        {"mResourceUsage", MemberFlag_EnumIntType, int32},
        {"mBufferUsage", MemberFlag_EnumIntType, int32},
        {"mIndexFormat", MemberFlag_EnumIntType, int32},
        {"mCount", 0, uint32},
        {"mStride", 0, uint32},
    });
    // A stored row is these five values. The per-instance flag is not among them, so it does not
    // travel with the stream.
    MetaExpect::ExpectMembers(attribute, {
        {"mAttribute", MemberFlag_EnumIntType, int32},
        {"mFormat", MemberFlag_EnumIntType, int32},
        {"mAttributeIndex", 0, uint32},
        {"mBufferIndex", 0, uint32},
        {"mBufferOffset", 0, uint32},
    });
    // Counted GPU objects are never made or freed through a description.
    for (const MetaClassDescription* const gpu : {state, buffer}) {
        SCOPED_TRACE(gpu->mpTypeInfoName);
        EXPECT_EQ(nullptr, gpu->mpObjectOperations->mpNew);
        EXPECT_EQ(nullptr, gpu->mpObjectOperations->mpDelete);
        EXPECT_EQ(nullptr, gpu->mpObjectOperations->mpConstruct);
        EXPECT_EQ(nullptr, gpu->mpObjectOperations->mpCopyConstruct);
        // Serialising has to stay available although creation does not: a caller makes the object
        // with new, holds it in a Ptr and passes it in to be filled.
        EXPECT_NE(nullptr, gpu->GetOperation(eMetaOpSerialize));
    }
    // Kind -1 marks a row as free. A fresh state's last row must show it too, since a default of 0
    // would look like a position.
    const GFXPlatformAttributeParams freeSlot;
    EXPECT_EQ(-1, freeSlot.mAttribute);
    EXPECT_EQ(3, freeSlot.mFormat);
    Ptr<K3MeshVertexState> fresh = new K3MeshVertexState;
    EXPECT_EQ(-1, fresh->GetAttribute(K3MeshVertexState::kMaxAttributes - 1).mAttribute);
}

// The description's operation stores a state as its own stream does, and
// a buffer on its own as the state stores each buffer: fields, then bytes.
TEST(VertexStateDescription, TheSerialiseOperationsStoreTheStateAndItsBuffers) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    const K3MeshAttributeDesc position[] = {{2, eVertexSemantic_Position, 0}};
    K3MeshBuffer* const vertices = state->AddVertexBuffer(2, position, 1, eGFXUsage_Updatable, false, nullptr);
    const Bytes vertexBytes = Fill(*vertices, 7);
    const Bytes described = WriteDescribed(state.Get(), GetMetaClassDescription<K3MeshVertexState>());
    ASSERT_FALSE(described.empty());
    // Equal byte for byte, so files written through the description and files written by the state
    // itself can be read by either path.
    EXPECT_EQ(WriteState(*state), described);
    Ptr<K3MeshVertexState> read = new K3MeshVertexState;
    ASSERT_EQ(eMetaOp_Succeed, ReadDescribed(described, read.Get(), GetMetaClassDescription<K3MeshVertexState>()));
    ASSERT_EQ(1, read->GetVertexBufferCount());
    // Two vertices of 12 bytes, the values 7 to 30. After a read they are found in the buffer's
    // pending data, not in a CPU copy.
    EXPECT_EQ(vertexBytes, MetaStreamTest::BytesOf(read->GetVertexBuffer(0)->GetPendingData()));

    MetaClassDescription* const bufferDescription = GetMetaClassDescription<K3MeshBuffer>();
    Ptr<K3MeshBuffer> indices = K3MeshBuffer::CreateIndexBuffer(3, 1, eGFXUsage_Dynamic);
    const Bytes indexBytes = Fill(*indices, 40);
    const Bytes stored = WriteDescribed(indices.Get(), bufferDescription);
    // Dynamic usage, index buffer, index format 1, 3 indices and stride 4, in the member order
    // checked above. The fields go to section 1 and the 12 data bytes to section 3.
    const Bytes expectedFields = ByteWriter().U32(2).U32(2).U32(1).U32(3).U32(4).bytes;
    EXPECT_EQ(expectedFields, MetaStreamTest::StoredSection(stored, 1));
    EXPECT_EQ(indexBytes, MetaStreamTest::StoredSection(stored, 3));
    Ptr<K3MeshBuffer> back = new K3MeshBuffer;
    ASSERT_EQ(eMetaOp_Succeed, ReadDescribed(stored, back.Get(), bufferDescription));
    EXPECT_EQ(eGFXUsage_Dynamic, back->mResourceUsage);
    EXPECT_EQ(eGFXBuffer_Index, back->mBufferUsage);
    EXPECT_EQ(1, back->mIndexFormat);
    EXPECT_EQ(3u, back->mCount);
    EXPECT_EQ(4u, back->mStride);
    EXPECT_EQ(indexBytes, MetaStreamTest::BytesOf(back->GetPendingData()));

    // An index buffer whose stride is not its format's is refused and the
    // buffer keeps what it held.
    ConsoleCapture console;
    // Index format 1 has a stride of 4 and this record says 2. Its resource usage is 0 where the
    // buffer has dynamic, so fields assigned before the check failed would show in the two
    // comparisons at the end.
    const Bytes wrongStride = MetaStreamTest::MakeVersion5(ByteWriter().U32(0).U32(2).U32(1).U32(3).U32(2).bytes);
    EXPECT_NE(eMetaOp_Succeed, ReadDescribed(wrongStride, back.Get(), bufferDescription));
    EXPECT_NE(std::string::npos, console.Text().find("the buffer has stride 2 for index format 1")) << console.Text();
    EXPECT_EQ(4u, back->mStride);
    EXPECT_EQ(eGFXUsage_Dynamic, back->mResourceUsage);
}

TEST(VertexStateStream, AStateReadsBackWithItsBytesIndexBufferFirst) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    // The colour has index 1 and the texture coordinate index 3, so a semantic index lost on the
    // way would not pass as the default 0.
    const K3MeshAttributeDesc first[] = {{2, eVertexSemantic_Position, 0}, {25, eVertexSemantic_Color, 1}};
    const K3MeshAttributeDesc second[] = {{1, eVertexSemantic_TexCoord, 3}};
    K3MeshBuffer* const a = state->AddVertexBuffer(3, first, 2, eGFXUsage_Static, false, nullptr);
    K3MeshBuffer* const b = state->AddVertexBuffer(2, second, 1, eGFXUsage_Dynamic, false, nullptr);
    Ptr<K3MeshBuffer> indices = K3MeshBuffer::CreateIndexBuffer(5, 1, eGFXUsage_Static);
    state->SetIndexBuffer(indices);
    state->mVertexCountPerInstance = 3;
    const Bytes indexBytes = Fill(*indices, 100);
    const Bytes aBytes = Fill(*a, 1);
    const Bytes bBytes = Fill(*b, 200);

    const Bytes file = WriteState(*state);
    ASSERT_FALSE(file.empty());
    // The index buffer was set last but its bytes come first: 20 of indices, then 3 x 16 = 48 and
    // 2 x 8 = 16 from the vertex buffers in slot order. Reader and writer must agree on this,
    // because the section holds plain bytes with no marks between the buffers.
    Bytes expectedAsync = indexBytes;
    expectedAsync.insert(expectedAsync.end(), aBytes.begin(), aBytes.end());
    expectedAsync.insert(expectedAsync.end(), bBytes.begin(), bBytes.end());
    EXPECT_EQ(expectedAsync, MetaStreamTest::StoredSection(file, 3));

    Ptr<K3MeshVertexState> read = new K3MeshVertexState;
    ASSERT_EQ(eMetaOp_Succeed, ReadState(file, *read));
    EXPECT_EQ(3u, read->mVertexCountPerInstance);
    ASSERT_EQ(2, read->GetVertexBufferCount());
    ASSERT_EQ(state->GetAttributeCount(), read->GetAttributeCount());
    for (int32_t row = 0; row < state->GetAttributeCount(); ++row) {
        const GFXPlatformAttributeParams& w = state->GetAttribute(row);
        const GFXPlatformAttributeParams& r = read->GetAttribute(row);
        EXPECT_EQ(w.mAttribute, r.mAttribute) << row;
        EXPECT_EQ(w.mFormat, r.mFormat) << row;
        EXPECT_EQ(w.mAttributeIndex, r.mAttributeIndex) << row;
        EXPECT_EQ(w.mBufferIndex, r.mBufferIndex) << row;
        EXPECT_EQ(w.mBufferOffset, r.mBufferOffset) << row;
    }
    // The three arrays run in step, index buffer first and then the vertex slots, so one loop can
    // compare fields and bytes.
    const K3MeshBuffer* const written[] = {indices.Get(), a, b};
    const K3MeshBuffer* const back[] = {read->GetIndexBuffer(), read->GetVertexBuffer(0), read->GetVertexBuffer(1)};
    const Bytes* const bytes[] = {&indexBytes, &aBytes, &bBytes};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(nullptr, back[i]);
        EXPECT_NE(written[i], back[i]) << "read buffers are new";
        EXPECT_EQ(written[i]->mResourceUsage, back[i]->mResourceUsage);
        EXPECT_EQ(written[i]->mBufferUsage, back[i]->mBufferUsage);
        EXPECT_EQ(written[i]->mIndexFormat, back[i]->mIndexFormat);
        EXPECT_EQ(written[i]->mCount, back[i]->mCount);
        EXPECT_EQ(written[i]->mStride, back[i]->mStride);
        EXPECT_EQ(*bytes[i], MetaStreamTest::BytesOf(back[i]->GetPendingData()));
        EXPECT_EQ(nullptr, back[i]->GetHeldCPUData()) << "read bytes wait as pending data";
    }
    // Written again, the read state gives the same small records.
    EXPECT_EQ(MetaStreamTest::StoredSection(file, 1), MetaStreamTest::StoredSection(WriteState(*read), 1));
}

// Without an index buffer the flag is false and no record follows; a
// buffer without a CPU copy stores its fields and no bytes.
TEST(VertexStateStream, NoIndexBufferAndNoCPUCopyStoreOnlyFields) {
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    const K3MeshAttributeDesc position[] = {{2, eVertexSemantic_Position, 0}};
    // GetCPUData is deliberately not called on this buffer, so there is no copy for the writer to
    // store.
    ASSERT_NE(nullptr, state->AddVertexBuffer(6, position, 1, eGFXUsage_Static, false, nullptr));
    const Bytes file = WriteState(*state);
    // The record is counts, one row, the index flag and the buffer's fields. The flag is the
    // character '0' in one byte, not a 32-bit zero, so the fields after it are not aligned to 4.
    const Bytes expected = ByteWriter()
                               .U32(0).U32(1).U32(1)
                               .U32(eVertexSemantic_Position).U32(2).U32(0).U32(0).U32(0)
                               .U8('0')
                               // Static, a vertex buffer, no index format.
                               .U32(0).U32(1).U32(uint32_t(-1)).U32(6).U32(12)
                               .bytes;
    EXPECT_EQ(expected, MetaStreamTest::StoredSection(file, 1));
    EXPECT_TRUE(MetaStreamTest::StoredSection(file, 3).empty());

    // Read without an asynchronous section: fields only.
    Ptr<K3MeshVertexState> read = new K3MeshVertexState;
    ASSERT_EQ(eMetaOp_Succeed, ReadState(MetaStreamTest::MakeVersion5(expected), *read));
    EXPECT_EQ(nullptr, read->GetIndexBuffer());
    ASSERT_EQ(1, read->GetVertexBufferCount());
    EXPECT_EQ(6u, read->GetVertexBuffer(0)->mCount);
    // The count and stride survive, yet the pending data is a null pointer and not an empty
    // stream, so a missing section counts as no data instead of as too few bytes.
    EXPECT_EQ(nullptr, read->GetVertexBuffer(0)->GetPendingData().Get());
}

// A stored state: counts, then the rows, the index flag and the buffers,
// with `async` as the asynchronous section.
struct StoredState {
    // The counts are kept apart from the vectors on purpose. A case can claim 17 buffers while the
    // file holds the record of one.
    uint32_t mBufferCount = 1;
    uint32_t mAttributeCount = 1;
    // The fields of a row are kind, format, semantic index, buffer index and offset.
    std::vector<std::vector<uint32_t>> mRows = {{0, 2, 0, 0, 0}};
    bool mbIndex = false;
    // Resource usage, buffer usage, index format, count and stride, stored just when mbIndex is
    // set. These 3 indices of 2 bytes would use 6 of the 12 data bytes and leave too few for the
    // vertex buffer, so a readable file with an index buffer needs mAsyncBytes raised to 18.
    std::vector<uint32_t> mIndexFields = {0, 2, 0, 3, 2};
    std::vector<std::vector<uint32_t>> mBuffers = {{0, 1, uint32_t(-1), 1, 12}};
    size_t mAsyncBytes = 12;

    Bytes File() const {
        ByteWriter w;
        // The leading 0 is the vertex count per instance. The two counts are written as given,
        // while the loops below write whatever the vectors hold.
        w.U32(0).U32(mBufferCount).U32(mAttributeCount);
        for (const std::vector<uint32_t>& row : mRows)
            for (const uint32_t field : row)
                w.U32(field);
        w.U8(mbIndex ? '1' : '0');
        if (mbIndex)
            for (const uint32_t field : mIndexFields)
                w.U32(field);
        for (const std::vector<uint32_t>& buffer : mBuffers)
            for (const uint32_t field : buffer)
                w.U32(field);
        return MetaStreamTest::MakeVersion5(w.bytes, {}, Bytes(mAsyncBytes, 0x5A));
    }
};

TEST(VertexStateStream, StreamsThatDoNotFitAreRefusedWithAMessage) {
    struct RefusedCase {
        const char* mName;
        StoredState mState;
        const char* mMessage;
    };
    // Applies one change to a fresh default record and returns it by value, so no case carries
    // over what another one changed.
    auto with = [](auto change) {
        StoredState stored;
        change(stored);
        return stored;
    };
    // The message is part of the check, since a record refused for some other reason would
    // otherwise pass. In the offset case, for example, 4 + 12 bytes end at 16, past the stride of
    // 12. Kinds, formats and offsets are stored as unsigned words but reported signed, hence -1,
    // -2 and -4.
    const RefusedCase cases[] = {
        {"17 buffers", with([](StoredState& s) { s.mBufferCount = 17; }), "17 vertex buffers, at most 16 fit"},
        {"33 attributes", with([](StoredState& s) { s.mAttributeCount = 33; }), "33 attributes, at most 32 fit"},
        {"kind", with([](StoredState& s) { s.mRows[0][0] = 7; }), "attribute 0 has kind 7"},
        {"free kind", with([](StoredState& s) { s.mRows[0][0] = uint32_t(-1); }), "attribute 0 has kind -1"},
        {"semantic index", with([](StoredState& s) { s.mRows[0][2] = 1; }),
         "attribute 0 of kind 0 has index 1, the kind has 1"},
        {"format", with([](StoredState& s) { s.mRows[0][1] = 27; }), "attribute 0 has format 27"},
        {"negative format", with([](StoredState& s) { s.mRows[0][1] = uint32_t(-2); }), "attribute 0 has format -2"},
        {"buffer index", with([](StoredState& s) { s.mRows[0][3] = 1; }), "attribute 0 is in buffer 1 of 1"},
        {"repeated row",
         with([](StoredState& s) {
             // The count has to grow with the vector, or the second row would be taken for the
             // index flag and the buffer fields.
             s.mAttributeCount = 2;
             s.mRows.push_back(s.mRows[0]);
         }),
         "attributes 0 and 1 are both kind 0 index 0"},
        {"offset", with([](StoredState& s) { s.mRows[0][4] = 4; }),
         "attribute 0 at offset 4 in format 2 runs past stride 12 of buffer 0"},
        {"negative offset", with([](StoredState& s) { s.mRows[0][4] = uint32_t(-4); }),
         "attribute 0 at offset -4 in format 2 runs past stride 12 of buffer 0"},
        {"bytes short", with([](StoredState& s) { s.mBuffers[0][3] = 2; }),
         "vertex buffer 0: 2 elements of 12 bytes take 24 bytes, 12 are left"},
        // 2^30 x 16 is 0 in 32 bits, with or without bytes to take.
        {"count x stride wraps",
         with([](StoredState& s) {
             s.mBuffers[0][3] = 1u << 30;
             s.mBuffers[0][4] = 16;
         }),
         "vertex buffer 0: 1073741824 elements of 16 bytes take 17179869184 bytes, more than a buffer holds"},
        {"wraps without bytes",
         with([](StoredState& s) {
             s.mBuffers[0][3] = 1u << 30;
             s.mBuffers[0][4] = 16;
             s.mAsyncBytes = 0;
         }),
         "vertex buffer 0: 1073741824 elements of 16 bytes take 17179869184 bytes, more than a buffer holds"},
        {"bytes short by a 64-bit margin",
         with([](StoredState& s) {
             // 268435455 x 16 is 4294967280, 16 below 2^32. The size still fits in 32 bits, so it
             // has to be refused by comparing it with the 12 bytes left, not by the limit the two
             // cases above run into.
             s.mBuffers[0][3] = 0x0FFFFFFF;
             s.mBuffers[0][4] = 16;
         }),
         "vertex buffer 0: 268435455 elements of 16 bytes take 4294967280 bytes, 12 are left"},
        {"index buffer bytes",
         with([](StoredState& s) {
             // Without the flag the index fields would not be written at all. Seven indices of 2
             // bytes need 14 bytes, and the index buffer takes its bytes first, so the full 12 are
             // still left.
             s.mbIndex = true;
             s.mIndexFields = {0, 2, 0, 7, 2};
         }),
         "the index buffer: 7 elements of 2 bytes take 14 bytes, 12 are left"},
        {"index stride",
         with([](StoredState& s) {
             s.mbIndex = true;
             s.mIndexFields = {0, 2, 1, 3, 2};
         }),
         "the index buffer has stride 2 for index format 1"},
        {"vertex buffer as index", with([](StoredState& s) { s.mBuffers[0][2] = 0; }),
         "vertex buffer 0 has index format 0"},
        {"resource usage", with([](StoredState& s) { s.mBuffers[0][0] = 3; }), "vertex buffer 0 has resource usage 3"},
        {"index buffer in a vertex slot", with([](StoredState& s) { s.mBuffers[0][1] = 2; }),
         "vertex buffer 0 has buffer usage 2"},
        {"untyped buffer", with([](StoredState& s) { s.mBuffers[0][1] = 0; }), "vertex buffer 0 has buffer usage 0"},
        {"vertex buffer in the index slot",
         with([](StoredState& s) {
             s.mbIndex = true;
             // Apart from the buffer usage of 1 this is a valid index record: format 0 with stride
             // 2, and 6 bytes that fit.
             s.mIndexFields = {0, 1, 0, 3, 2};
         }),
         "the index buffer has buffer usage 1"},
    };
    // The unchanged record reads.
    {
        // The cases below mean something just because this record is accepted: their refusals then
        // come from the one change made to it.
        Ptr<K3MeshVertexState> read = new K3MeshVertexState;
        ASSERT_EQ(eMetaOp_Succeed, ReadState(StoredState().File(), *read));
        EXPECT_EQ(Bytes(12, 0x5A), MetaStreamTest::BytesOf(read->GetVertexBuffer(0)->GetPendingData()));
    }
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.mName);
        // A new capture for each case, made before the read, so that a message from an earlier
        // case cannot satisfy the search below.
        ConsoleCapture console;
        Ptr<K3MeshVertexState> read = new K3MeshVertexState;
        const K3MeshAttributeDesc colour[] = {{25, eVertexSemantic_Color, 0}};
        // The state starts with a colour buffer, while the files describe a position. If a refused
        // read had already replaced the buffers, the pointer comparison would show it.
        K3MeshBuffer* const kept = read->AddVertexBuffer(2, colour, 1, eGFXUsage_Static, false, nullptr);
        EXPECT_NE(eMetaOp_Succeed, ReadState(c.mState.File(), *read));
        EXPECT_NE(std::string::npos, console.Text().find(c.mMessage)) << console.Text();
        EXPECT_EQ(1, read->GetVertexBufferCount()) << "a refused read leaves the state as it was";
        EXPECT_EQ(kept, read->GetVertexBuffer(0));
        EXPECT_EQ(1, read->GetAttributeCount());
    }
}

TEST(VertexStateStream, SeedsAndSavedFuzzInputsReadConsistently) {
    ConsoleCapture console;
    for (const Bytes& seed : VertexStateFuzz::MakeSeeds()) {
        // An empty seed means that building it failed; reading it would test nothing.
        ASSERT_FALSE(seed.empty());
        EXPECT_TRUE(VertexStateFuzz::ReadVertexStateInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "vertex_state");
    // Without this check a wrong folder or name would give an empty list, and the loop below would
    // pass without reading an input.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(VertexStateFuzz::ReadVertexStateInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
