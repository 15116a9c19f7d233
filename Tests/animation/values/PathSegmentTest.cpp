// Straight and Hermite path segments: lengths, sampling by distance,
// directions, and the arc-length table's update after a change. Expected
// values are worked out by hand from the segment formulas.

#include "GameEngine/animation/values/PathSegment.h"

#include <gtest/gtest.h>

#include <cmath>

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
    EXPECT_EQ(segment.mWalkBoxTri, 6);
    const DistanceCase cases[] = {
        {-1.0f, {0, 0, 0}}, {0.0f, {0, 0, 0}}, {2.5f, {1.5f, 0, 2}}, {5.0f, {3, 0, 4}}, {9.0f, {3, 0, 4}},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(c.distance);
        ExpectNear(segment.GetPosAtDistance(c.distance), c.expected, 1e-6f);
    }
}

TEST(PathSegment, LengthFollowsItsEnds) {
    PathSegment segment(Vector3(0, 0, 0), Vector3(3, 0, 4));
    segment.SetEnd(Vector3(0, 2, 0));
    EXPECT_FLOAT_EQ(segment.GetLength(), 2.0f);
    segment.SetStart(Vector3(0, -1, 0));
    EXPECT_FLOAT_EQ(segment.GetLength(), 3.0f);
    const PathSegment empty;
    ExpectNear(PathSegment(empty).GetPosAtDistance(1.0f), Vector3(0, 0, 0), 0.0f);
}

TEST(PathSegment, EndDirectionIsTheNextSegmentsStartDirection) {
    PathSegment first(Vector3(0, 0, 0), Vector3(2, 0, 0));
    PathSegment second(Vector3(2, 0, 0), Vector3(2, 0, 5));
    // Unlinked, a segment's directions are its own, not normalised.
    ExpectNear(first.GetEndDir(), Vector3(2, 0, 0), 0.0f);
    first.mpNext = &second;
    second.mpPrev = &first;
    ExpectNear(first.GetStartDir(), Vector3(2, 0, 0), 0.0f);
    ExpectNear(first.GetEndDir(), Vector3(0, 0, 5), 0.0f);
    // Setting directions on a straight segment changes nothing.
    first.SetEndDir(Vector3(9, 9, 9));
    ExpectNear(first.GetEndDir(), Vector3(0, 0, 5), 0.0f);
    // A copy is not linked into the path of its source.
    const PathSegment copy(first);
    EXPECT_EQ(copy.mpNext, nullptr);
}

// P0 (0,0,0), P1 (2,0,0), T0 (0,0,2), T1 (0,0,-2): a = (-4,0,0),
// b = (6,0,-2), c = (0,0,2), so P(0.5) = a/8 + b/4 + c/2 = (1, 0, 0.5), and
// by symmetry that is the point half way along the curve.
HermiteCurvePathSegment MakeArc() {
    HermiteCurvePathSegment arc;
    arc.mStart = Vector3(0, 0, 0);
    arc.mEnd = Vector3(2, 0, 0);
    arc.mStartDir = Vector3(0, 0, 2);
    arc.mEndDir = Vector3(0, 0, -2);
    return arc;
}

TEST(HermiteCurvePathSegment, EvaluatesTheCubicAndSamplesByArcLength) {
    HermiteCurvePathSegment arc = MakeArc();
    ExpectNear(arc.Evaluate(0.5f), Vector3(1, 0, 0.5f), 1e-6f);
    const float length = arc.GetLength();
    // Longer than the chord, shorter than the way round the control box.
    EXPECT_GT(length, 2.0f);
    EXPECT_LT(length, 3.0f);
    const DistanceCase cases[] = {
        {-1.0f, {0, 0, 0}}, {0.0f, {0, 0, 0}}, {0.5f * length, {1, 0, 0.5f}}, {length, {2, 0, 0}},
        {length + 4.0f, {2, 0, 0}},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(c.distance);
        ExpectNear(arc.GetPosAtDistance(c.distance), c.expected, 1e-3f);
    }
}

TEST(HermiteCurvePathSegment, StraightCurveHasTheChordsLengthAndUniformSamples) {
    // T0 = T1 = P1 - P0: the cubic is P0 + t (P1 - P0).
    HermiteCurvePathSegment line;
    line.mEnd = Vector3(0, 3, 4);
    line.mStartDir = Vector3(0, 3, 4);
    line.mEndDir = Vector3(0, 3, 4);
    EXPECT_NEAR(line.GetLength(), 5.0f, 1e-5f);
    ExpectNear(line.GetPosAtDistance(1.0f), Vector3(0, 0.6f, 0.8f), 1e-5f);
}

TEST(HermiteCurvePathSegment, ChangedEndsRebuildTheTableOnNextUse) {
    HermiteCurvePathSegment arc = MakeArc();
    const float before = arc.GetLength();
    arc.SetEnd(Vector3(4, 0, 0));
    arc.SetEndDir(Vector3(0, 0, -4));
    arc.SetStartDir(Vector3(0, 0, 4));
    // Every point of the curve doubles: so does its length.
    EXPECT_NEAR(arc.GetLength(), 2.0f * before, 1e-4f);
    ExpectNear(arc.GetPosAtDistance(before), Vector3(2, 0, 1), 2e-3f);
}

TEST(HermiteCurvePathSegment, NonFiniteCurveStopsHalvingEarly) {
    HermiteCurvePathSegment broken = MakeArc();
    broken.mEndDir = Vector3(NAN, 0, 0);
    // Must come back at once rather than split down to the deepest level.
    EXPECT_TRUE(std::isnan(broken.GetLength()));
}

} // namespace
