// Straight and Hermite path segments: lengths, sampling by distance,
// directions, closest points, ray tests, the arc-length table and the
// segments' descriptions. Expected values are worked out by hand from the
// segment formulas, or, for a curve's length, by an independent integral
// (fixtures/hermite_arc_length.py).

#include "../../metastream/MetaStreamTestSupport.h"

#include "GameEngine/animation/values/PathSegment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace PathSegmentTest {

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

struct DistanceCase {
    float distance;
    Vector3 expected;
};

TEST(PathSegment, SamplesByDistanceClampedToItsEnds) {
    PathSegment segment(Vector3(0, 0, 0), Vector3(3, 0, 4), 6);
    EXPECT_FLOAT_EQ(segment.GetLength(), 5.0f);
    EXPECT_EQ(segment.GetWalkBoxIndex(), 6);
    EXPECT_TRUE(segment.HasWalkBoxIndex());
    const DistanceCase cases[] = {
        {-1.0f, {0, 0, 0}}, {0.0f, {0, 0, 0}}, {2.5f, {1.5f, 0, 2}}, {5.0f, {3, 0, 4}}, {9.0f, {3, 0, 4}},
        {NAN, {0, 0, 0}},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(c.distance);
        ExpectNear(segment.GetPositionAtDistance(c.distance), c.expected, 1e-6f);
    }
}

TEST(PathSegment, LengthFollowsItsEnds) {
    PathSegment segment(Vector3(0, 0, 0), Vector3(3, 0, 4));
    EXPECT_FALSE(segment.HasWalkBoxIndex());
    segment.SetEnd(Vector3(0, 2, 0));
    EXPECT_FLOAT_EQ(segment.GetLength(), 2.0f);
    segment.SetStart(Vector3(0, -1, 0));
    EXPECT_FLOAT_EQ(segment.GetLength(), 3.0f);
    // A segment whose ends coincide answers its start for every distance.
    const PathSegment point(Vector3(1, 2, 3), Vector3(1, 2, 3));
    for (const float distance : {-1.0f, 0.0f, 1.0f, INFINITY}) {
        SCOPED_TRACE(distance);
        ExpectNear(PathSegment(point).GetPositionAtDistance(distance), Vector3(1, 2, 3), 0.0f);
    }
}

TEST(PathSegment, EndDirectionIsTheNextSegmentsStartDirection) {
    PathSegment first(Vector3(0, 0, 0), Vector3(2, 0, 0));
    PathSegment second(Vector3(2, 0, 0), Vector3(2, 0, 5));
    // Unlinked, a segment's directions are its own, not normalised.
    ExpectNear(first.GetEndDirection(), Vector3(2, 0, 0), 0.0f);
    first.mpNext = &second;
    second.mpPrev = &first;
    ExpectNear(first.GetStartDirection(), Vector3(2, 0, 0), 0.0f);
    ExpectNear(first.GetEndDirection(), Vector3(0, 0, 5), 0.0f);
    // Setting directions on a straight segment changes nothing.
    first.SetEndDirection(Vector3(9, 9, 9));
    ExpectNear(first.GetEndDirection(), Vector3(0, 0, 5), 0.0f);
    // A copy is not linked into the path of its source.
    const PathSegment copy(second);
    EXPECT_EQ(copy.mpPrev, nullptr);
    EXPECT_EQ(copy.mpNext, nullptr);
    std::unique_ptr<PathBase> clone(first.Clone());
    EXPECT_EQ(clone->mpNext, nullptr);
}

// The offset is turned to look along the segment (+x here), so a forward
// offset (+z in the segment's own frame) moves the position back along x.
TEST(PathSegment, FindsTheClosestPointOfThePositionMovedByTheTurnedOffset) {
    PathSegment segment(Vector3(0, 0, 0), Vector3(10, 0, 0));
    struct Case {
        Vector3 position, offset, closest;
        float toPath, along;
    };
    const Case cases[] = {
        {{5, 2, 0}, {0, 0, 0}, {5, 0, 0}, 2.0f, 5.0f},
        {{5, 2, 0}, {0, 0, 1}, {4, 0, 0}, 2.0f, 4.0f},
        {{-3, 0, 4}, {0, 0, 0}, {0, 0, 0}, 5.0f, 0.0f},
        {{12, 0, 0}, {0, 0, 0}, {10, 0, 0}, 2.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << " " << c.offset.z);
        Vector3 closest;
        float toPath = -1.0f, along = -1.0f;
        segment.FindClosestPoint(closest, c.position, toPath, along, c.offset);
        ExpectNear(closest, c.closest, 1e-5f);
        EXPECT_NEAR(toPath, c.toPath, 1e-5f);
        EXPECT_NEAR(along, c.along, 1e-5f);
    }
    // A segment with no length turns nothing and answers its start.
    PathSegment point(Vector3(1, 0, 0), Vector3(1, 0, 0));
    Vector3 closest;
    float toPath = 0.0f, along = -1.0f;
    point.FindClosestPoint(closest, Vector3(1, 0, 3), toPath, along, Vector3(0, 0, 1));
    ExpectNear(closest, Vector3(1, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(toPath, 2.0f);
    EXPECT_FLOAT_EQ(along, 0.0f);
}

// P0 (0,0,0), P1 (10,0,0), T0 (0,10,0), T1 (0,-10,0): an arch symmetric
// about x = 5, so half its length lies at P(0.5) = (5, 2.5, 0).
HermiteCurvePathSegment MakeArch() {
    HermiteCurvePathSegment arch;
    arch.SetEnd(Vector3(10, 0, 0));
    arch.SetStartDirection(Vector3(0, 10, 0));
    arch.SetEndDirection(Vector3(0, -10, 0));
    return arch;
}

// The length the independent integral gives for the curve.
double ReferenceLength(const HermiteCurvePathSegment& curve) {
    std::string command = "python3 '" ANIMATION_FIXTURES "/hermite_arc_length.py'";
    for (const Vector3& v : {curve.mStart, curve.mEnd, curve.mStartDir, curve.mEndDir})
        for (const float component : {v.x, v.y, v.z})
            command += " " + std::to_string(component);
    FILE* const pipe = popen(command.c_str(), "r");
    if (!pipe)
        return NAN;
    double length = NAN;
    if (std::fscanf(pipe, "%lf", &length) != 1)
        length = NAN;
    return pclose(pipe) == 0 ? length : NAN;
}

TEST(HermiteCurvePathSegment, ArcLengthMatchesAnIndependentIntegral) {
    HermiteCurvePathSegment arch = MakeArch();
    HermiteCurvePathSegment loop;
    loop.SetEnd(Vector3(4, 0, 2));
    loop.SetStartDirection(Vector3(-6, 8, 3));
    loop.SetEndDirection(Vector3(9, 5, -12));
    const double archLength = ReferenceLength(arch);
    EXPECT_NEAR(archLength, 12.2128, 1e-4);
    const double loopLength = ReferenceLength(loop);
    for (const auto& [curve, reference] : {std::pair(&arch, archLength), std::pair(&loop, loopLength)}) {
        ASSERT_FALSE(std::isnan(reference)) << "the reference script did not run";
        EXPECT_NEAR(curve->GetLength(), reference, 0.005 * reference);
    }
    ExpectNear(arch.GetPositionAtDistance(0.5f * arch.GetLength()), Vector3(5, 2.5f, 0), 1e-3f);
}

TEST(HermiteCurvePathSegment, SamplesByDistanceClampedToItsEnds) {
    HermiteCurvePathSegment arch = MakeArch();
    ExpectNear(arch.Evaluate(0.5f), Vector3(5, 2.5f, 0), 1e-6f);
    const float length = arch.GetLength();
    const DistanceCase cases[] = {
        {-1.0f, {0, 0, 0}}, {0.0f, {0, 0, 0}}, {length, {10, 0, 0}}, {length + 4.0f, {10, 0, 0}},
        {NAN, {0, 0, 0}},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(c.distance);
        ExpectNear(arch.GetPositionAtDistance(c.distance), c.expected, 1e-4f);
    }
}

// T0 = T1 = P1 - P0: the cubic is the straight line P0 + t (P1 - P0).
TEST(HermiteCurvePathSegment, StraightCurveHasTheChordsLengthAndAKnotTable) {
    HermiteCurvePathSegment line;
    line.SetEnd(Vector3(10, 0, 0));
    line.SetStartDirection(Vector3(10, 0, 0));
    line.SetEndDirection(Vector3(10, 0, 0));
    EXPECT_NEAR(line.GetLength(), 10.0f, 10.0f * 0.005f);
    ExpectNear(line.GetPositionAtDistance(2.5f), Vector3(2.5f, 0, 0), 1e-4f);

    const std::vector<HermiteCurvePathSegment::ArcLengthSample>& table = line.GetArcLengthTable();
    // Five levels always split: 32 leaves after the first sample.
    ASSERT_GE(table.size(), 33u);
    EXPECT_EQ(table.front().mTime, 0.0f);
    EXPECT_EQ(table.front().mValue, 0.0f);
    EXPECT_FLOAT_EQ(table.back().mTime, line.GetLength());
    EXPECT_EQ(table.back().mValue, 1.0f);
    EXPECT_EQ(table.back().mRecipTimeToNextSample, 1.0f);
    for (size_t i = 0; i + 1 < table.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GT(table[i + 1].mTime, table[i].mTime);
        EXPECT_FLOAT_EQ(table[i].mRecipTimeToNextSample, 1.0f / (table[i + 1].mTime - table[i].mTime));
    }
}

TEST(HermiteCurvePathSegment, ChangesRebuildTheTableOnNextUse) {
    HermiteCurvePathSegment arch = MakeArch();
    const float before = arch.GetLength();
    arch.SetEnd(Vector3(20, 0, 0));
    arch.SetEndDirection(Vector3(0, -20, 0));
    arch.SetStartDirection(Vector3(0, 20, 0));
    // Every point of the curve doubles: so does its length.
    EXPECT_NEAR(arch.GetLength(), 2.0f * before, 1e-3f);
    ExpectNear(arch.GetPositionAtDistance(before), Vector3(10, 5, 0), 2e-3f);
    // A copy keeps the built table and its source's state, unlinked.
    arch.mpNext = &arch;
    HermiteCurvePathSegment copy(arch);
    EXPECT_EQ(copy.mpNext, nullptr);
    EXPECT_EQ(copy.GetLength(), arch.GetLength());
    EXPECT_EQ(copy.GetArcLengthTable().size(), arch.GetArcLengthTable().size());
}

TEST(HermiteCurvePathSegment, BrokenCurveStopsHalvingEarly) {
    HermiteCurvePathSegment broken = MakeArch();
    broken.SetEndDirection(Vector3(NAN, 0, 0));
    // Not a number ends the halving once the first levels are split.
    EXPECT_TRUE(std::isnan(broken.GetLength()));
    EXPECT_EQ(broken.GetArcLengthTable().size(), 33u);
    // Its table's times are not numbers either: the search still stays
    // within the table and answers a point of the curve.
    const Vector3 point = broken.GetPositionAtDistance(1.0f);
    EXPECT_EQ(point.y, 0.0f);
    EXPECT_EQ(point.z, 0.0f);
}

TEST(HermiteCurvePathSegment, ClosestPointIsMeasuredAlongTheTable) {
    HermiteCurvePathSegment arch = MakeArch();
    Vector3 closest;
    float toPath = 0.0f, along = 0.0f;
    arch.FindClosestPoint(closest, Vector3(5, 10, 0), toPath, along, Vector3::Zero);
    ExpectNear(closest, Vector3(5, 2.5f, 0), 1e-3f);
    EXPECT_NEAR(toPath, 7.5f, 1e-3f);
    EXPECT_NEAR(along, 0.5f * arch.GetLength(), 1e-3f);
    // The distance along is the time of the nearest chord's first sample
    // plus the distance along that chord.
    const std::vector<HermiteCurvePathSegment::ArcLengthSample>& table = arch.GetArcLengthTable();
    const size_t i = table.size() / 3;
    const Vector3 a = arch.Evaluate(table[i].mValue);
    const Vector3 b = arch.Evaluate(table[i + 1].mValue);
    const Vector3 onChord = a + (b - a) * 0.25f;
    arch.FindClosestPoint(closest, onChord, toPath, along, Vector3::Zero);
    ExpectNear(closest, onChord, 1e-4f);
    EXPECT_NEAR(along, table[i].mTime + (onChord - a).Length(), 1e-4f);
}

struct RayCase {
    const char* what;
    Vector3 origin, direction;
    bool hit;
    float distance;
    Vector3 point;
};

void CheckRays(PathBase& segment, const RayCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const RayCase& c = cases[i];
        SCOPED_TRACE(c.what);
        float distance = -7.0f;
        Vector3 point(-7, -7, -7);
        EXPECT_EQ(segment.IntersectRay(c.origin, c.direction, distance, point), c.hit);
        // A miss writes nothing.
        EXPECT_NEAR(distance, c.hit ? c.distance : -7.0f, 1e-5f);
        ExpectNear(point, c.hit ? c.point : Vector3(-7, -7, -7), 1e-4f);
    }
}

TEST(PathSegment, RayHitsWithinATenthOfAUnit) {
    PathSegment segment(Vector3(0, 0, 0), Vector3(10, 0, 0));
    const RayCase cases[] = {
        {"passes at 0.05", {4, 0.05f, -5}, {0, 0, 1}, true, 0.05f, {4, 0, 0}},
        {"passes at 0.2", {4, 0.2f, -5}, {0, 0, 1}, false, 0, {}},
        {"points away", {4, 0, -5}, {0, 0, -1}, false, 0, {}},
    };
    CheckRays(segment, cases, std::size(cases));
}

TEST(HermiteCurvePathSegment, RayMeetsTheCurvesPlaneOrItsChord) {
    // An S between (0,0,0) and (10,0,0): at t = 0.25 it is (1.5625, 0.9375, 0),
    // where its chord is not.
    HermiteCurvePathSegment s;
    s.SetEnd(Vector3(10, 0, 0));
    s.SetStartDirection(Vector3(0, 10, 0));
    s.SetEndDirection(Vector3(0, 10, 0));
    // Equal tangents: the straight test between the ends.
    const RayCase chord[] = {
        {"through the chord", {1.5625f, 0, -5}, {0, 0, 1}, true, 0.0f, {1.5625f, 0, 0}},
        {"through the curve", {1.5625f, 0.9375f, -5}, {0, 0, 1}, false, 0, {}},
    };
    CheckRays(s, chord, std::size(chord));

    HermiteCurvePathSegment arch = MakeArch();
    const Vector3 top = arch.Evaluate(0.5f);
    const RayCase curve[] = {
        {"through the top", top + Vector3(0, 0, 5), {0, 0, -1}, true, 0.0f, top},
        // The line counts behind the origin as well.
        {"from beyond the plane", top - Vector3(0, 0, 5), {0, 0, -1}, true, 0.0f, top},
        {"0.2 above the top", top + Vector3(0, 0.2f, 5), {0, 0, -1}, false, 0, {}},
        {"parallel to the plane", {5, -4, 0}, {0, 1, 0}, false, 0, {}},
    };
    CheckRays(arch, curve, std::size(curve));
}

TEST(PathSegmentDescriptions, ObjectOperationsMakeUnlinkedSegmentsAndFindTheConcreteType) {
    MetaClassDescription* const base = GetMetaClassDescription<PathBase>();
    EXPECT_TRUE(base->HasFlags(0x100000));
    EXPECT_EQ(base->mpObjectOperations->mpNew(), nullptr);

    MetaClassDescription* const curveType = GetMetaClassDescription<HermiteCurvePathSegment>();
    for (MetaClassDescription* const type : {GetMetaClassDescription<PathSegment>(), curveType}) {
        SCOPED_TRACE(type->mpTypeInfoName);
        const MetaObjectOperations& ops = *type->mpObjectOperations;
        PathBase* const made = static_cast<PathBase*>(ops.mpNew());
        ASSERT_NE(made, nullptr);
        made->SetEnd(Vector3(3, 4, 0));
        made->mpNext = made;
        // The cast finds the concrete type and object from the base part.
        void* object = made;
        MetaClassDescription* found = base;
        base->mpObjectOperations->mpCastToConcreteObject(&object, &found);
        EXPECT_EQ(found, type);
        EXPECT_EQ(object, made);

        alignas(16) unsigned char storage[sizeof(HermiteCurvePathSegment)];
        ops.mpCopyConstruct(storage, made);
        PathBase* const copy = reinterpret_cast<PathBase*>(storage);
        EXPECT_EQ(copy->mpNext, nullptr);
        ExpectNear(copy->GetEnd(), Vector3(3, 4, 0), 0.0f);
        ops.mpDestroy(copy);
        ops.mpDelete(made);
    }
}

// A segment's stored form, written from its layout: the empty base class in
// a block of its own, the points (a curve's tangents after them) and the
// two node ids.
MetaStreamTest::Bytes StoredSegment(std::initializer_list<Vector3> points, uint32_t startNode, uint32_t endNode) {
    MetaStreamTest::ByteWriter body;
    body.Block({});
    for (const Vector3& v : points)
        body.F32(v.x).F32(v.y).F32(v.z);
    body.U32(startNode).U32(endNode);
    return MetaStreamTest::MakeVersion5(body.bytes);
}

TEST(PathSegmentDescriptions, ReadSegmentsAreReadyForUse) {
    PathSegment line(Vector3(1, 1, 1), Vector3(2, 2, 2));
    ASSERT_EQ(MetaStreamTest::ReadObject(StoredSegment({{0, 0, 0}, {3, 0, 4}}, 5, 6), line), eMetaOp_Succeed);
    EXPECT_EQ(line.GetLength(), 5.0f);
    ExpectNear(line.GetPositionAtDistance(2.5f), Vector3(1.5f, 0, 2), 1e-6f);
    EXPECT_EQ(line.mStartNodeId, 5u);
    EXPECT_EQ(line.mEndNodeId, 6u);

    // A curve used before the read answers for what it read.
    HermiteCurvePathSegment arch;
    arch.SetEnd(Vector3(1, 0, 0));
    arch.GetLength();
    const MetaStreamTest::Bytes stored = StoredSegment({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, -10, 0}}, 7, 8);
    ASSERT_EQ(MetaStreamTest::ReadObject(stored, arch), eMetaOp_Succeed);
    EXPECT_EQ(arch.GetLength(), MakeArch().GetLength());
    ExpectNear(arch.GetEndDirection(), Vector3(0, -10, 0), 0.0f);
    EXPECT_EQ(arch.mEndNodeId, 8u);
    // The engine writes what it read.
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(arch)), MetaStreamTest::FirstSection(stored));
}

} // namespace PathSegmentTest
