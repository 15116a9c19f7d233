/*
 * Checks vertex samples as counted handles to a shared array of floats, three to a vertex. Copying
 * a handle shares the array, and a handle that wants to write first asks for an array of its own.
 * The arithmetic and resizing belong to the data object behind the handle and change it in place,
 * so the tests that call it directly work on freshly made samples that no other handle shares. The
 * last tests take the same data through a stream, where a count and a vertex size come ahead of
 * the floats, and check the names under which the types are described.
 */
#include "GameEngine/animation/values/K3VertexBufferSample.h"

#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include "VertexSampleTestSupport.h"

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/ScratchHeapTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using MetaStreamTest::Bytes;
using MetaStreamTest::ByteWriter;

using namespace VertexSampleTest;

// Gives each test a 64 KiB scratch heap, which the scratch form of copy-on-write draws from. The
// base fixture is set up first, before the heap is asked for.
class K3VertexSampleTest : public ScratchHeapTest {
protected:
    void SetUp() override {
        ScratchHeapTest::SetUp();
        UseScratchHeap(64 * 1024);
    }
};

TEST_F(K3VertexSampleTest, CopiesShareUntilOneWrites) {
    K3PositionSample a = SampleOf({1, 2, 3, 4, 5, 6});
    K3PositionSample b = a;
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetRefCount(), 2);

    // The writer gets a heap copy; the other keeps the old array untouched.
    K3VertexSampleDataBase* const own = b.MakeUnique();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, a.GetData());
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_EQ(own->GetAllocator(), K3HeapAllocator::Get());
    // Writing through the pointer from MakeUnique must reach b alone, so a still reads 1 where b
    // reads 100.
    own->GetFloats()[0] = 100.0f;
    EXPECT_EQ(FloatsOf(a), (Verts{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(FloatsOf(b), (Verts{100, 2, 3, 4, 5, 6}));
    // An unshared array stays in use.
    EXPECT_EQ(b.MakeUnique(), own);

    // The scratch form copies into the scratch heap.
    K3PositionSample c = a;
    // The mark is taken before the copy is made, so a higher mark afterwards shows that the floats
    // came from this thread's temporary heap.
    const uint32_t mark = ThreadTempHeap::GetMark();
    K3VertexSampleDataBase* const scratch = c.MakeUniqueScratch();
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->GetAllocator(), K3FastTempAllocator::Get());
    EXPECT_GT(ThreadTempHeap::GetMark(), mark);
    EXPECT_EQ(FloatsOf(c), FloatsOf(a));

    // Copying vertices gives data of its own even from a shared array.
    K3PositionSample d = a;
    // Starts without a data object, so CopyVertices has to make one as well as fill it.
    K3PositionSample e;
    ASSERT_TRUE(e.CopyVertices(d));
    EXPECT_NE(e.GetData(), a.GetData());
    EXPECT_TRUE(e == a);
    EXPECT_EQ(a.GetRefCount(), 2);   // a and d

    // Assignment shares; an empty sample is no vertices.
    K3PositionSample f;
    EXPECT_FALSE(f.HasData());
    EXPECT_EQ(f.GetNumVerts(), 0);
    f = a;
    EXPECT_EQ(f.GetData(), a.GetData());
    EXPECT_EQ(a.GetRefCount(), 3);
    f.Release();
    EXPECT_EQ(a.GetRefCount(), 2);
}

// The result holds the larger of the target's count and start plus the other's count, and vertices
// added on the way begin at zero. One vertex with two added at start 2 gives four: vertex 1 stays
// zero and vertices 2 and 3 take the scaled input. A lerp by 0.25 into an added vertex runs from 0
// towards 8 and gives 2.
TEST_F(K3VertexSampleTest, ElementOperationsGrowToStartPlusTheOthersCount) {
    enum Op { eLerp, eAddScaled, eAdd, eSubtract };
    const struct Case {
        const char* name;
        Op op;
        Verts target;
        Verts other;
        float t;
        int32_t start;
        Verts expected;
    } cases[] = {
        {"lerp halfway", eLerp, {0, 0, 0, 2, 4, 6}, {2, 2, 2, 4, 4, 4}, 0.5f, 0, {1, 1, 1, 3, 4, 5}},
        {"lerp grows to the other", eLerp, {2, 2, 2}, {4, 4, 4, 8, 8, 8}, 0.25f, 0, {2.5f, 2.5f, 2.5f, 2, 2, 2}},
        {"lerp at a start", eLerp, {1, 1, 1}, {3, 3, 3, 5, 5, 5}, 0.5f, 1,
         {1, 1, 1, 1.5f, 1.5f, 1.5f, 2.5f, 2.5f, 2.5f}},
        {"lerp at a start inside", eLerp, {1, 1, 1, 2, 2, 2, 3, 3, 3}, {5, 5, 5}, 1.0f, 1,
         {1, 1, 1, 5, 5, 5, 3, 3, 3}},
        {"add scaled at a start", eAddScaled, {1, 2, 3}, {2, 2, 2, 4, 4, 4}, 0.5f, 2,
         {1, 2, 3, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
        {"add at a start", eAdd, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, 0.0f, 1, {1, 2, 3, 5, 6, 7, 1, 1, 1}},
        {"add into nothing", eAdd, {}, {1, 2, 3}, 0.0f, 0, {1, 2, 3}},
        {"subtract grows", eSubtract, {5, 5, 5}, {1, 2, 3, 1, 1, 1}, 0.0f, 0, {4, 3, 2, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K3PositionSample target = SampleOf(c.target);
        const K3PositionSample other = SampleOf(c.other);
        // The data is dereferenced even for the empty target of "add into nothing", so SampleOf
        // must give a data object for an empty list too.
        K3VertexSampleDataBase& data = *target.GetData();
        const K3VertexSampleDataBase& o = *other.GetData();
        bool done = false;
        switch (c.op) {
        case eLerp: done = data.Lerp(o, c.t, c.start); break;
        case eAddScaled: done = data.AddScaled(o, c.t, c.start); break;
        case eAdd: done = data.Add(o, c.start); break;
        case eSubtract: done = data.Subtract(o); break;
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(FloatsOf(target), c.expected);
    }

    // A negative start is refused before anything is written, so the target keeps its floats.
    K3PositionSample target = SampleOf({1, 1, 1});
    const K3PositionSample other = SampleOf({1, 1, 1});
    EXPECT_FALSE(target.GetData()->Lerp(*other.GetData(), 0.5f, -1));
    EXPECT_EQ(FloatsOf(target), (Verts{1, 1, 1}));
}

TEST_F(K3VertexSampleTest, ArrayHelpersKeepTheirRules) {
    // Four vertices: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8), and (0, -2, 0) becomes (0,
    // -1, 0). The one of length 1e-11 and the zero vertex are too short to divide by and stay as
    // they are.
    K3PositionSample sample = SampleOf({3, 0, 4, 1e-11f, 0, 0, 0, 0, 0, 0, -2, 0});
    K3VertexSampleDataBase& data = *sample.GetData();
    data.Normalize();
    EXPECT_EQ(FloatsOf(sample), (Verts{0.6f, 0, 0.8f, 1e-11f, 0, 0, 0, 0, 0, 0, -1, 0}));

    // Shrinking keeps the leading vertices, and growing again appends a zero vertex. A negative
    // count is refused and leaves the three vertices in place.
    ASSERT_TRUE(data.Resize(2));
    EXPECT_EQ(FloatsOf(sample), (Verts{0.6f, 0, 0.8f, 1e-11f, 0, 0}));
    ASSERT_TRUE(data.Resize(3));
    EXPECT_EQ(FloatsOf(sample), (Verts{0.6f, 0, 0.8f, 1e-11f, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(data.Resize(-1));
    EXPECT_EQ(data.GetNumVerts(), 3);

    // With three vertices the last valid index is 2. Index 3 is refused by SetVertex and gives
    // null from GetVertex.
    const float vertex[3] = {7, 8, 9};
    EXPECT_TRUE(data.SetVertex(2, vertex));
    EXPECT_FALSE(data.SetVertex(3, vertex));
    EXPECT_EQ(data.GetVertex(3), nullptr);
    EXPECT_EQ(static_cast<float*>(data.GetVertex(2))[1], 8.0f);

    // Equality goes by content, not by array: a separate sample with the same floats is equal,
    // while one that matches only in its first vertex is not.
    const K3PositionSample same = SampleOf(FloatsOf(sample));
    EXPECT_TRUE(data.Equals(*same.GetData()));
    const K3PositionSample shorter = SampleOf({0.6f, 0, 0.8f});
    EXPECT_FALSE(data.Equals(*shorter.GetData()));
    // Drops the floats and sets the count to zero, but the data object itself lives on and can
    // still be asked.
    data.ReleaseArray();
    EXPECT_EQ(data.GetNumVerts(), 0);
    EXPECT_EQ(data.GetFloats(), nullptr);
}

TEST_F(K3VertexSampleTest, LerpOfSamplesCopiesOnlyWhereItMust) {
    K3PositionSample a = SampleOf({0, 0, 0, 4, 4, 4});
    K3PositionSample b = SampleOf({2, 2, 2, 8, 8, 8});
    K3PositionSample result;
    // Both inputs are needed at a half step, so the result gets an array of its own: 0 to 2 gives
    // 1 and 4 to 8 gives 6, with a unchanged.
    LerpVertexSamples(result, a, b, 0.5f);
    EXPECT_NE(result.GetData(), a.GetData());
    EXPECT_EQ(FloatsOf(result), (Verts{1, 1, 1, 6, 6, 6}));
    EXPECT_EQ(FloatsOf(a), (Verts{0, 0, 0, 4, 4, 4}));

    // Nothing to lerp from at a full step: b itself.
    const K3PositionSample none;
    LerpVertexSamples(result, none, b, 1.0f);
    EXPECT_EQ(result.GetData(), b.GetData());

    // A spline of vertex samples is its first point.
    EXPECT_EQ(SplineVertexSamples(a, b, b, b, 0.5f).GetData(), a.GetData());

    // The flag picks the field that is written. The plain store keeps the contribution of 0.75;
    // the additive store into the same record puts its sample in mAdditiveValue and sets the
    // contribution back to 0, with the pass-through at 1.
    ComputedValue<K3PositionSample> record;
    StoreVertexResult(record, false, a, 0.75f);
    EXPECT_EQ(record.mValue.GetData(), a.GetData());
    EXPECT_EQ(record.mContribution, 0.75f);
    StoreVertexResult(record, true, b, 0.75f);
    EXPECT_EQ(record.mAdditiveValue.GetData(), b.GetData());
    EXPECT_EQ(record.mContribution, 0.0f);
    EXPECT_EQ(record.mPassThrough, 1.0f);
}

TEST_F(K3VertexSampleTest, StoredArraysAreTwelveByteVerticesWithinTheStream) {
    // The stored form is the vertex count, the bytes per vertex, then the floats: here 2 and 12,
    // followed by 24 bytes.
    const Bytes good = ByteWriter().I32(2).I32(12).F32(1).F32(2).F32(3).F32(-4).F32(5.5f).F32(6).bytes;
    K3NormalSample read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(good), read));
    EXPECT_EQ(FloatsOf(read), (Verts{1, 2, 3, -4, 5.5f, 6}));
    EXPECT_EQ(read.GetData()->GetAllocator(), K3HeapAllocator::Get());

    // Written back, the same bytes.
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(read)), good);

    // No vertices: the two members and no storage.
    K3NormalSample empty = SampleOf<K3NormalSample>({1, 1, 1});
    ASSERT_EQ(eMetaOp_Succeed,
              MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(ByteWriter().I32(0).I32(12).bytes), empty));
    ASSERT_TRUE(empty.HasData());
    EXPECT_EQ(empty.GetNumVerts(), 0);
    EXPECT_EQ(empty.GetData()->GetFloats(), nullptr);
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(empty)), ByteWriter().I32(0).I32(12).bytes);

    // Both wrong vertex sizes come with as many bytes as they ask for (1 x 16 and 3 x 4), so it is
    // the size that gets them refused and not a lack of data. The short one asks for 24 bytes and
    // has 20.
    const struct {
        const char* name;
        Bytes section;
    } refused[] = {
        {"negative count", ByteWriter().I32(-1).I32(12).bytes},
        {"16-byte vertices", ByteWriter().I32(1).I32(16).F32(1).F32(2).F32(3).F32(4).bytes},
        {"4-byte vertices", ByteWriter().I32(3).I32(4).F32(1).F32(2).F32(3).bytes},
        {"one vertex short", ByteWriter().I32(2).I32(12).F32(1).F32(2).F32(3).F32(4).F32(5).bytes},
        // 0x15555556 x 12 wraps to 8 in 32 bits.
        {"product past 32 bits", ByteWriter().I32(0x15555556).I32(12).F32(1).F32(2).bytes},
        {"largest count", ByteWriter().I32(0x7FFFFFFF).I32(12).F32(1).F32(2).F32(3).bytes},
        {"members cut", ByteWriter().I32(1).bytes},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        // Filled beforehand, so the checks below show that a failed read leaves no old vertices
        // behind, yet keeps a data object whose vertex size is still 12.
        K3NormalSample sample = SampleOf<K3NormalSample>({9, 9, 9});
        EXPECT_NE(eMetaOp_Succeed, MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(c.section), sample));
        EXPECT_EQ(sample.GetNumVerts(), 0);
        ASSERT_TRUE(sample.HasData());
        EXPECT_EQ(sample.GetData()->GetVertSize(), 12);
    }
}

TEST_F(K3VertexSampleTest, StoredTypeNamesAreThoseOfTheSampleTypes) {
    // The description's hash is that of the full template name, allocator included, so a change to
    // either part would change the stored type.
    EXPECT_EQ(GetMetaClassDescription<K3PositionSample>()->mHash,
              Symbol("K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>"));
    EXPECT_EQ(GetMetaClassDescription<K3NormalSample>()->mHash,
              Symbol("K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>"));
    // The handle describes no members of its own. The count and the vertex size belong to the
    // data's description, linked in the order in which they are stored.
    EXPECT_EQ(GetMetaClassDescription<K3PositionSample>()->mpFirstMember, nullptr);
    MetaClassDescription* const data = GetMetaClassDescription<K3VertexSampleDataBase>();
    ASSERT_NE(data->mpFirstMember, nullptr);
    EXPECT_STREQ(data->mpFirstMember->mpName, "mNumVerts");
    ASSERT_NE(data->mpFirstMember->mpNextMember, nullptr);
    EXPECT_STREQ(data->mpFirstMember->mpNextMember->mpName, "mVertSize");
    // The array is only ever made by the samples.
    EXPECT_EQ(data->mpObjectOperations->mpNew, nullptr);
}

} // namespace
