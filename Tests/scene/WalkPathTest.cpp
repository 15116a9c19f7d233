// Walk paths: segments put in front still run start to end, sampling by
// distance, the reach test, indexed access (an empty path gives no
// segment), copies, and the stored form through both meta streams, where
// only the two path segment types are accepted.

#include "GameEngine/scene/WalkPath.h"

#include "GameEngine/animation/values/PathSegment.h"

#include "SceneTestSupport.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/WalkPathFuzzInputs.h"
#include "../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace WalkPathTest {

using SceneTest::Bytes;
using SceneTest::ReadObjectBytes;
using SceneTest::WriteObjectBytes;

// Compares axis by axis, so the tolerance bounds each component and not the distance between the
// points. A tolerance of 0 asks for equal values, which suits numbers that are only stored and
// handed back. The checks don't stop the test, so one wrong axis still lets the other two report.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// (0,0,0) -> (2,0,0) -> (2,0,3), added goal first as the path search does,
// through triangles 4 and 7.
void FillCorner(WalkPath& path) {
    // AddSegment puts its segment in front, so the goal piece goes in first and ends up at index
    // 1, behind the piece from the origin. Nothing here deletes the segments; the path holds them
    // from now on.
    path.AddSegment(new PathSegment(Vector3(2, 0, 0), Vector3(2, 0, 3), 7));
    path.AddSegment(new PathSegment(Vector3(0, 0, 0), Vector3(2, 0, 0), 4));
    // Sets the two end positions only. The stored start and end directions stay zero, which the
    // SetPoint test relies on when it expects zero vectors for ends it did not move.
    path.SetActualEnds(Vector3(0, 0, 0), Vector3(2, 0, 3));
}

TEST(WalkPath, SegmentsAddedInFrontRunFromStartToEnd) {
    WalkPath path;
    FillCorner(path);
    // Without a triangle argument the segment adds nothing to the set of triangles, which is why
    // three segments still give just 4 and 7.
    path.AddSegment(new PathSegment(Vector3(-1, 0, 0), Vector3(0, 0, 0)));   // no triangle
    // Stops the test on a wrong count, since the lines below dereference segments by index. Three
    // joined segments have four points, as each joint is shared.
    ASSERT_EQ(path.GetSegmentCount(), 3);
    EXPECT_EQ(path.GetPointCount(), 4);
    ExpectNear(path.GetSegment(0)->GetStart(), Vector3(-1, 0, 0));
    ExpectNear(path.GetSegment(2)->GetEnd(), Vector3(2, 0, 3));
    EXPECT_EQ(path.GetWalkBoxTris(), (std::set<int32_t>{4, 7}));
    // Out-of-range indices clamp.
    EXPECT_EQ(path.GetSegment(-5), path.GetSegment(0));
    EXPECT_EQ(path.GetSegment(99), path.GetSegment(2));
    // Each segment's end direction is the next one's start direction.
    ExpectNear(path.GetSegment(1)->GetEndDirection(), Vector3(0, 0, 3));
}

TEST(WalkPath, EmptyPathAnswersNothing) {
    WalkPath path;
    // Indices are normally clamped into the path, but an empty path has no segment to clamp to, so
    // both calls must give null.
    EXPECT_EQ(path.GetSegment(0), nullptr);
    EXPECT_EQ(path.GetSegment(-1), nullptr);
    EXPECT_EQ(path.GetSegmentCount(), 0);
    EXPECT_EQ(path.GetPointCount(), 0);
    EXPECT_EQ(path.GetLength(), 0.0f);
    // Starts at a value the call never reports, so the later check proves that 0 was really
    // written even though there was nothing to walk along.
    int32_t passed = -1;
    ExpectNear(path.GetPositionAtDistance(3.0f, &passed), Vector3(0, 0, 0), 0.0f);
    EXPECT_EQ(passed, 0);
}

TEST(WalkPath, SamplesByDistance) {
    WalkPath path;
    FillCorner(path);
    EXPECT_FLOAT_EQ(path.GetLength(), 5.0f);
    // The straight distance runs from start to goal and ignores the corner: the offset is (2,0,3),
    // so it is the root of 4 + 9, against 2 + 3 = 5 along the path.
    EXPECT_FLOAT_EQ(path.GetStraightDistance(), std::sqrt(13.0f));
    struct Case {
        float distance;
        Vector3 expected;
        // Number of segments completely walked at that distance, not the index of the current one.
        int32_t passed;
    };
    // Distances clamp to the path at both ends. At 2.0, exactly on the corner, the first segment
    // already counts as passed. At 3.5 the walk is 1.5 into the second segment, giving z = 1.5
    // with one segment passed. At 5.0 and at 9.0 both are passed and the position is the goal.
    const Case cases[] = {
        {-1.0f, {0, 0, 0}, 0},   {0.0f, {0, 0, 0}, 0},     {1.0f, {1, 0, 0}, 0}, {2.0f, {2, 0, 0}, 1},
        {3.5f, {2, 0, 1.5f}, 1}, {5.0f, {2, 0, 3}, 2},     {9.0f, {2, 0, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        int32_t passed = -1;
        ExpectNear(path.GetPositionAtDistance(c.distance, &passed), c.expected);
        EXPECT_EQ(passed, c.passed);
    }
    // The count clamps as well: -1 adds up nothing, and 9 adds up both segments, 2 + 3.
    const std::pair<int32_t, float> firstSegments[] = {{-1, 0.0f}, {0, 0.0f}, {1, 2.0f}, {2, 5.0f}, {9, 5.0f}};
    for (const auto& [n, length] : firstSegments)
        EXPECT_FLOAT_EQ(path.GetLengthOfFirstSegments(n), length) << n;
}

TEST(WalkPath, ReachesItsDestinationWithinOneHundredth) {
    // The offsets 0.009 and 0.011 lie on either side of the limit. The negative one shows that a
    // request half a unit short of the actual end fails too, so the sign of the difference must
    // not matter.
    const std::pair<float, bool> cases[] = {{0.0f, true}, {0.009f, true}, {0.011f, false}, {-0.5f, false}};
    for (const auto& [offset, reaches] : cases) {
        WalkPath path;
        FillCorner(path);
        // Only the requested goal moves. The actual end stays at (2,0,3) from FillCorner, and the
        // reach test compares the two.
        path.SetRequestedEnds(Vector3(0, 0, 0), Vector3(2, 0, 3 + offset));
        EXPECT_EQ(path.DoesReachDestination(), reaches) << offset;
    }
}

TEST(WalkPath, ClearKeepsEndsAndCopiesAreIndependent) {
    WalkPath path;
    path.mName = "corner";
    FillCorner(path);
    path.SetRequestedEnds(Vector3(0, 1, 0), Vector3(2, 1, 3));
    // The copy is taken before the original is cleared. If the two shared segments, the checks on
    // the copy further down would meet segments that are gone.
    WalkPath copy(path);
    path.Clear();
    EXPECT_EQ(path.GetSegmentCount(), 0);
    // The triangle set belongs to the segments and is emptied with them, while both the actual and
    // the requested ends survive.
    EXPECT_TRUE(path.GetWalkBoxTris().empty());
    ExpectNear(path.GetEndPos(), Vector3(2, 0, 3), 0.0f);
    ExpectNear(path.GetRequestedStart(), Vector3(0, 1, 0), 0.0f);

    ASSERT_EQ(copy.GetSegmentCount(), 2);
    EXPECT_EQ(copy.mName, String("corner"));
    EXPECT_EQ(copy.GetWalkBoxTris(), (std::set<int32_t>{4, 7}));
    // A straight segment takes its end direction from the one after it, so this also checks that
    // the copied segments are linked to each other.
    ExpectNear(copy.GetSegment(0)->GetEndDirection(), Vector3(0, 0, 3));
    EXPECT_FLOAT_EQ(copy.GetLength(), 5.0f);
}

// The kind is a plain number, and values besides 2 still give a segment and never null, as the
// test dereferences each result.
TEST(WalkPath, MakeSegmentGivesACurveForKindTwoOnly) {
    for (const int32_t kind : {0, 1, 2, 3}) {
        PathBase* const segment = WalkPath::MakeSegment(kind);
        // Compares the exact dynamic type, so a class derived from the curve would not count as
        // one.
        EXPECT_EQ(typeid(*segment) == typeid(HermiteCurvePathSegment), kind == 2) << kind;
        // The triangle index is read only where the segment turns out to be a straight one; -1
        // stands for no triangle.
        if (const PathSegment* const straight = dynamic_cast<const PathSegment*>(segment)) {
            EXPECT_EQ(straight->GetWalkBoxIndex(), -1);
        }
        // MakeSegment hands its result to the caller, so each round has to delete the segment it
        // made.
        delete segment;
    }
}

TEST(WalkPath, PointsAndTangentsByIndex) {
    WalkPath path;
    // With no segment to ask, point and tangent are both the default vector.
    EXPECT_EQ(path.GetPoint(0), Vector3());
    EXPECT_EQ(path.GetTangent(0), Vector3());
    FillCorner(path);
    // Point count is the last segment's end; indices clamp to 0..count.
    // Straight segments answer unnormalised directions, and the last one's
    // end direction is its own.
    struct Case { int32_t index; Vector3 point; Vector3 tangent; };
    // Index 1 is the corner, where the tangent is that of the segment leaving it: (2,0,3) -
    // (2,0,0) = (0,0,3). Index 2 has no segment leaving it, so the last segment's own direction is
    // given again.
    const Case cases[] = {
        {-1, Vector3(0, 0, 0), Vector3(2, 0, 0)},
        {0, Vector3(0, 0, 0), Vector3(2, 0, 0)},
        {1, Vector3(2, 0, 0), Vector3(0, 0, 3)},
        {2, Vector3(2, 0, 3), Vector3(0, 0, 3)},
        {5, Vector3(2, 0, 3), Vector3(0, 0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ExpectNear(path.GetPoint(c.index), c.point);
        ExpectNear(path.GetTangent(c.index), c.tangent);
    }
}

TEST(WalkPath, SetPointMovesBothSegmentsMeetingThere) {
    struct Case {
        int32_t index;
        Vector3 point;
        std::vector<Vector3> points;   // expected, start to end
        float length;
        // The path's own record of its ends. A direction is refreshed only when the point at that
        // end moves, so elsewhere the zero vector left by FillCorner is expected.
        Vector3 startPos, startDir, endPos, endDir;
    };
    const float root5 = std::sqrt(5.0f);
    // Moving point 0 to (0,0,-1) makes the first segment (2,0,1), of length root 5, and leaves the
    // second at 3. Moving the corner to (2,0,1) gives root 5 plus 2 and touches neither end.
    // Moving the goal to (5,0,3) makes the second segment (3,0,3), whose length is the root of 18.
    const Case cases[] = {
        {0, Vector3(0, 0, -1), {Vector3(0, 0, -1), Vector3(2, 0, 0), Vector3(2, 0, 3)}, root5 + 3.0f,
         Vector3(0, 0, -1), Vector3(2, 0, 1), Vector3(2, 0, 3), Vector3()},
        {1, Vector3(2, 0, 1), {Vector3(0, 0, 0), Vector3(2, 0, 1), Vector3(2, 0, 3)}, root5 + 2.0f,
         Vector3(0, 0, 0), Vector3(), Vector3(2, 0, 3), Vector3()},
        {2, Vector3(5, 0, 3), {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(5, 0, 3)}, 2.0f + std::sqrt(18.0f),
         Vector3(0, 0, 0), Vector3(), Vector3(5, 0, 3), Vector3(3, 0, 3)},
        // Outside 0..count: nothing changes.
        {3, Vector3(9, 9, 9), {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 0, 3)}, 5.0f,
         Vector3(0, 0, 0), Vector3(), Vector3(2, 0, 3), Vector3()},
        {-1, Vector3(9, 9, 9), {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 0, 3)}, 5.0f,
         Vector3(0, 0, 0), Vector3(), Vector3(2, 0, 3), Vector3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // A fresh path for each row, so that every expectation starts from the same corner.
        WalkPath path;
        FillCorner(path);
        path.SetPoint(c.index, c.point);
        // Has to hold before the loop, because GetPoint clamps its index and would answer for
        // points that don't exist.
        ASSERT_EQ(path.GetPointCount(), int32_t(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i)
            ExpectNear(path.GetPoint(int32_t(i)), c.points[i]);
        EXPECT_NEAR(path.GetLength(), c.length, 1e-5f);
        ExpectNear(path.GetStartPos(), c.startPos);
        ExpectNear(path.GetStartDir(), c.startDir);
        ExpectNear(path.GetEndPos(), c.endPos);
        ExpectNear(path.GetEndDir(), c.endDir);
    }
}

// One path edited step by step; each row is the state after its step.
TEST(WalkPath, InsertingAndRemovingPointsKeepsTheChainJoined) {
    WalkPath path;
    // Passed as the tangent of straight pieces. The directions expected below come from the points
    // themselves and not from this vector.
    const Vector3 none;
    struct Step {
        const char* what;
        // Captures the path by reference and runs only in the loop below. Each row therefore
        // builds on all the rows before it, and moving or dropping one changes what the later ones
        // must expect.
        std::function<void()> edit;
        std::vector<Vector3> points;
        float length;
        // The recorded end directions have two scales. A newly added end segment leaves a unit
        // vector: appending (4,0,4) after (1,0,4) gives (1,0,0), not (3,0,0). An end refreshed
        // from a segment that was already there gets the plain difference, such as (0,0,4). The
        // start keeps its millionth until the prepend replaces it.
        Vector3 startDir, endDir;
    };
    // In the first row the end is a millionth away from the start, which lies within the
    // tolerance, so the same point is listed twice. The split point (1,0,2) lies on the line from
    // (1,0,0) to (1,0,4), so splitting there and removing it again keep the length at 2 + 4 + 3 =
    // 9.
    const Step steps[] = {
        // The first point makes a segment a millionth long in every axis.
        {"first point", [&] { path.AppendPoint(Vector3(1, 0, 0), none, 1); },
         {Vector3(1, 0, 0), Vector3(1, 0, 0)}, std::sqrt(3.0f) * 1e-6f, Vector3(1e-6f, 1e-6f, 1e-6f),
         Vector3(1e-6f, 1e-6f, 1e-6f)},
        // A path of one point grows its only segment instead of adding one;
        // only the end is refreshed.
        {"second point", [&] { path.AppendPoint(Vector3(1, 0, 4), none, 1); },
         {Vector3(1, 0, 0), Vector3(1, 0, 4)}, 4.0f, Vector3(1e-6f, 1e-6f, 1e-6f), Vector3(0, 0, 4)},
        {"append", [&] { path.AppendPoint(Vector3(4, 0, 4), none, 1); },
         {Vector3(1, 0, 0), Vector3(1, 0, 4), Vector3(4, 0, 4)}, 7.0f, Vector3(1e-6f, 1e-6f, 1e-6f),
         Vector3(1, 0, 0)},
        {"prepend", [&] { path.InsertPoint(0, Vector3(1, 0, -2), none, 1); },
         {Vector3(1, 0, -2), Vector3(1, 0, 0), Vector3(1, 0, 4), Vector3(4, 0, 4)}, 9.0f, Vector3(0, 0, 1),
         Vector3(1, 0, 0)},
        {"split the middle", [&] { path.InsertPoint(2, Vector3(1, 0, 2), none, 0); },
         {Vector3(1, 0, -2), Vector3(1, 0, 0), Vector3(1, 0, 2), Vector3(1, 0, 4), Vector3(4, 0, 4)}, 9.0f,
         Vector3(0, 0, 1), Vector3(1, 0, 0)},
        {"remove the split point", [&] { path.RemovePoint(2); },
         {Vector3(1, 0, -2), Vector3(1, 0, 0), Vector3(1, 0, 4), Vector3(4, 0, 4)}, 9.0f, Vector3(0, 0, 1),
         Vector3(1, 0, 0)},
        // The start takes over the removed segment's end and end direction.
        {"remove the first point", [&] { path.RemovePoint(0); },
         {Vector3(1, 0, 0), Vector3(1, 0, 4), Vector3(4, 0, 4)}, 7.0f, Vector3(0, 0, 4), Vector3(1, 0, 0)},
        {"remove the last point", [&] { path.RemovePoint(2); },
         {Vector3(1, 0, 0), Vector3(1, 0, 4)}, 4.0f, Vector3(0, 0, 4), Vector3(0, 0, 4)},
        {"remove past the end", [&] { path.RemovePoint(5); },
         {Vector3(1, 0, 0), Vector3(1, 0, 4)}, 4.0f, Vector3(0, 0, 4), Vector3(0, 0, 4)},
        // An index past count + 1 appends.
        {"insert far past the end", [&] { path.InsertPoint(40, Vector3(1, 0, 7), none, 1); },
         {Vector3(1, 0, 0), Vector3(1, 0, 4), Vector3(1, 0, 7)}, 7.0f, Vector3(0, 0, 4), Vector3(0, 0, 1)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        // Checked before the points are read, as a row's list and the path must have the same size
        // for the index loop to mean anything.
        ASSERT_EQ(path.GetPointCount(), int32_t(step.points.size()));
        for (size_t i = 0; i < step.points.size(); ++i)
            ExpectNear(path.GetPoint(int32_t(i)), step.points[i]);
        EXPECT_NEAR(path.GetLength(), step.length, 1e-5f);
        // The recorded ends must agree with the chain's outer points after every edit, whichever
        // end the edit touched.
        ExpectNear(path.GetStartPos(), step.points.front());
        ExpectNear(path.GetEndPos(), step.points.back());
        ExpectNear(path.GetStartDir(), step.startDir);
        ExpectNear(path.GetEndDir(), step.endDir);
        // The links follow the order.
        for (int32_t i = 0; i + 1 < path.GetSegmentCount(); ++i)
            EXPECT_EQ(path.GetSegment(i)->mpNext, path.GetSegment(i + 1));
    }
}

TEST(WalkPath, EditedCurvesKeepTheirKindAndRecomputeTheirLength) {
    WalkPath path;
    // Makes the tiny straight segment that stands for a path of one point; the next call has to
    // turn it into a curve.
    path.AppendPoint(Vector3(0, 0, 0), Vector3(1, 0, 0), WalkPath::eSegment_Straight);
    // Asking for a curve on a path of one point replaces its straight
    // segment; the curve keeps the old start direction (a millionth per
    // axis) and bends monotonically to (2,0,0): x = 5t^2 - 3t^3.
    path.AppendPoint(Vector3(2, 0, 0), Vector3(1, 0, 0), WalkPath::eSegment_Hermite);
    // Still a single segment: the curve took the place of the straight one and was not added
    // behind it.
    ASSERT_EQ(path.GetSegmentCount(), 1);
    EXPECT_NE(dynamic_cast<HermiteCurvePathSegment*>(path.GetSegment(0)), nullptr);
    // The slope 10t - 9t^2 is never negative between 0 and 1, so the curve does not double back
    // and its length equals the distance covered, 2. The tolerance leaves room for a length that
    // is measured numerically.
    EXPECT_NEAR(path.GetLength(), 2.0f, 1e-4f);
    ExpectNear(path.GetEndDir(), Vector3(1, 0, 0));

    // Kind 0 splits with the split segment's own kind. The new half has
    // tangents equal to its chord, so it is the straight line x = 1 + t;
    // the first half is x = 2t^2 - t^3, monotone, length 1.
    path.InsertPoint(1, Vector3(1, 0, 0), Vector3(1, 0, 0), 0);
    // The split gives two curves that meet at (1,0,0), and the second one must have inherited the
    // curve kind.
    ASSERT_EQ(path.GetSegmentCount(), 2);
    EXPECT_NE(dynamic_cast<HermiteCurvePathSegment*>(path.GetSegment(1)), nullptr);
    EXPECT_NEAR(path.GetSegment(0)->GetLength(), 1.0f, 1e-4f);
    EXPECT_NEAR(path.GetSegment(1)->GetLength(), 1.0f, 1e-4f);
    // The first curve uses up 1.0 of the distance, leaving 0.5 on the second. That one moves at
    // constant speed, so x = 1 + 0.5.
    ExpectNear(path.GetPositionAtDistance(1.5f), Vector3(1.5f, 0, 0), 1e-3f);

    // A tangent set at an inner point reaches both curves meeting there.
    path.SetTangent(1, Vector3(0, 0, 2));
    ExpectNear(path.GetSegment(0)->GetEndDirection(), Vector3(0, 0, 2));
    ExpectNear(path.GetTangent(1), Vector3(0, 0, 2));
    // The tangent (0,0,2) bends both curves off the x axis while their points stay on it, so
    // together they must be longer than the straight 2. This fails if the old lengths are kept.
    EXPECT_GT(path.GetLength(), 2.0f + 1e-3f);
    // Index 2 equals the segment count and means the end of the path, so the recorded end
    // direction must follow along with the last curve. Index 0 below does the same for the start.
    path.SetTangent(2, Vector3(2, 0, 0));
    ExpectNear(path.GetEndDir(), Vector3(2, 0, 0));
    ExpectNear(path.GetTangent(2), Vector3(2, 0, 0));
    path.SetTangent(0, Vector3(3, 0, 0));
    ExpectNear(path.GetStartDir(), Vector3(3, 0, 0));
    ExpectNear(path.GetTangent(0), Vector3(3, 0, 0));
}

// Adds nothing to the scene fixture. The stream tests need a suite name of their own, because
// GoogleTest does not allow plain tests and fixture tests under one name.
class WalkPathStream : public SceneTest::SceneFixture {};

// A curve from (0,0,0) to (2,0,0), then a straight piece on to (4,1,0).
WalkPath MakeMixedPath() {
    WalkPath path;
    path.mName = "arc then line";
    // The start is left at its default, the origin. The two tangents point to opposite sides in z,
    // so the curve arches away from the straight line between its ends.
    auto* const curve = new HermiteCurvePathSegment();
    curve->mEnd = Vector3(2, 0, 0);
    curve->mStartDir = Vector3(0, 0, 2);
    curve->mEndDir = Vector3(0, 0, -2);
    // The node ids all differ, so a swapped or shifted field shows up after reading.
    curve->mStartNodeId = 11;
    curve->mEndNodeId = 12;
    // Appending keeps the order of the calls, unlike AddSegment: the curve is segment 0 and the
    // line segment 1.
    path.AppendSegment(curve);
    auto* const line = new PathSegment(Vector3(2, 0, 0), Vector3(4, 1, 0), 5);
    line->mEndNodeId = 13;
    path.AppendSegment(line);
    return path;
}

TEST_F(WalkPathStream, MixedSegmentsRoundTripThroughBothStreams) {
    WalkPath written = MakeMixedPath();
    // Taken from the path as built, before any stream is involved, so that both formats are
    // compared with the same number.
    const float length = written.GetLength();
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "JSON" : "binary");
        const Bytes bytes = WriteObjectBytes(written, bJson);
        ASSERT_FALSE(bytes.empty());
        WalkPath read;
        read.AppendSegment(new PathSegment(Vector3(7, 7, 7), Vector3(8, 8, 8)));   // replaced by the read
        ASSERT_EQ(ReadObjectBytes(bytes, read, bJson), eMetaOp_Succeed);
        EXPECT_EQ(read.mName, written.mName);
        ASSERT_EQ(read.GetSegmentCount(), 2);
        const auto* const curve = dynamic_cast<const HermiteCurvePathSegment*>(read.GetSegment(0));
        const auto* const line = dynamic_cast<const PathSegment*>(read.GetSegment(1));
        ASSERT_NE(curve, nullptr);
        ASSERT_NE(line, nullptr);
        // Tolerance 0: stored numbers must come back unchanged, from the JSON text as well as from
        // the binary form.
        ExpectNear(curve->mEndDir, Vector3(0, 0, -2), 0.0f);
        EXPECT_EQ(curve->mStartNodeId, 11u);
        EXPECT_EQ(curve->mEndNodeId, 12u);
        EXPECT_EQ(line->mEndNodeId, 13u);
        EXPECT_EQ(line->GetWalkBoxIndex(), -1);   // in memory only
        EXPECT_NEAR(read.GetLength(), length, 1e-5f);
        // Ends and directions come from the segments.
        ExpectNear(read.GetStartPos(), Vector3(0, 0, 0), 0.0f);
        ExpectNear(read.GetEndPos(), Vector3(4, 1, 0), 0.0f);
        ExpectNear(read.GetStartDir(), Vector3(0, 0, 2), 0.0f);
        // The last segment is straight, so its direction is the plain difference (4,1,0) -
        // (2,0,0), not normalised.
        ExpectNear(read.GetEndDir(), Vector3(2, 1, 0), 0.0f);
    }
}

constexpr size_t kNotFound = size_t(-1);

// The eight bytes of a Symbol as the binary stream stores it.
Bytes SymbolBytes(const Symbol& symbol) {
    // Copies the number in the machine's own byte order, so the result can be searched for in a
    // stream written on the same machine.
    const uint64_t crc = symbol.GetCRC();
    Bytes bytes(8);
    std::memcpy(bytes.data(), &crc, 8);
    return bytes;
}

// The last place of the needle: a type also stands in the stream's header.
size_t FindLast(const Bytes& haystack, const Bytes& needle) {
    const auto at = std::find_end(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? kNotFound : size_t(at - haystack.begin());
}

// Overwrites four bytes in place and keeps the size, so every later offset stays valid. The caller
// must make sure that four bytes exist at that place.
void PutInt32(Bytes& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST_F(WalkPathStream, RefusesWhatIsNotAPathOfPathSegments) {
    WalkPath written = MakeMixedPath();
    const Bytes good = WriteObjectBytes(written);
    const Bytes curveType = SymbolBytes(GetMetaClassDescription<HermiteCurvePathSegment>()->GetTypeSymbol());
    // The last match is the type written in front of the first segment. The segment count takes up
    // the four bytes before it, and the check that its first byte is 2 confirms this layout before
    // anything is patched.
    const size_t curveAt = FindLast(good, curveType);
    ASSERT_NE(curveAt, kNotFound);
    const size_t countAt = curveAt - 4;
    ASSERT_EQ(good[countAt], 2);

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // All type names take eight bytes, so swapping one leaves the rest of the stream where it was
    // and only the type is wrong. The count cases change only the number in front of the segments,
    // and the last case only shortens the data.
    const Case cases[] = {
        {"a described type that is no path segment",
         [&](Bytes& b) {
             const Bytes other = SymbolBytes(GetMetaClassDescription<Vector3>()->GetTypeSymbol());
             std::copy(other.begin(), other.end(), b.begin() + std::ptrdiff_t(curveAt));
         }},
        {"a type name nothing registered",
         [&](Bytes& b) {
             const Bytes other = SymbolBytes(Symbol("class NoSuchSegment"));
             std::copy(other.begin(), other.end(), b.begin() + std::ptrdiff_t(curveAt));
         }},
        {"the walk path itself as a segment",
         [&](Bytes& b) {
             const Bytes other = SymbolBytes(GetMetaClassDescription<WalkPath>()->GetTypeSymbol());
             std::copy(other.begin(), other.end(), b.begin() + std::ptrdiff_t(curveAt));
         }},
        {"a negative count", [&](Bytes& b) { PutInt32(b, countAt, -1); }},
        {"a count beyond the bytes", [&](Bytes& b) { PutInt32(b, countAt, 0x7fffffff); }},
        {"one segment more than stored", [&](Bytes& b) { PutInt32(b, countAt, 3); }},
        {"a cut last segment", [&](Bytes& b) { b.resize(b.size() - 6); }},
    };
    ConsoleCapture console;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so no damage carries over into the next.
        Bytes bytes = good;
        c.damage(bytes);
        WalkPath read;
        EXPECT_NE(ReadObjectBytes(bytes, read), eMetaOp_Succeed);
        // Whatever was read stays sound: only path segments, none half made.
        for (int32_t i = 0; i < read.GetSegmentCount(); ++i)
            EXPECT_NE(dynamic_cast<const PathBase*>(read.GetSegment(i)), nullptr);
    }
    // The untouched bytes must still load, which shows that the refusals above come from the
    // damage and not from the way the stream was made.
    WalkPath read;
    EXPECT_EQ(ReadObjectBytes(good, read), eMetaOp_Succeed);
}

// The fuzzer's seeds, written from the stored layout, load with their
// names, segment types, points and node ids; they and the saved inputs
// replay through the fuzzer's own code.
TEST_F(WalkPathStream, SeedsAndSavedFuzzInputsReadConsistently) {
    ConsoleCapture console;   // refusals are printed, as in the fuzzer
    WalkPathFuzz::DescribeTypes();
    for (const WalkPathFuzz::StoredPath& stored : WalkPathFuzz::StoredPaths()) {
        SCOPED_TRACE(stored.mpName);
        const Bytes seed = WalkPathFuzz::WriteStoredPath(stored);
        WalkPath path;
        ASSERT_TRUE(WalkPathFuzz::ReadPath(seed, path)) << console.Text();
        EXPECT_EQ(path.mName, String(stored.mpName));
        ASSERT_EQ(path.GetSegmentCount(), int32_t(stored.mSegments.size()));
        for (int32_t i = 0; i < path.GetSegmentCount(); ++i) {
            const WalkPathFuzz::StoredSegment& s = stored.mSegments[size_t(i)];
            SCOPED_TRACE(i);
            // The stored flag decides which type must come back. Curves are also checked for their
            // tangents, while straight pieces have none stored and are checked for length.
            if (s.mbCurve) {
                const auto* const curve = dynamic_cast<const HermiteCurvePathSegment*>(path.GetSegment(i));
                ASSERT_NE(curve, nullptr);
                ExpectNear(curve->mStart, s.mStart, 0.0f);
                ExpectNear(curve->mEnd, s.mEnd, 0.0f);
                ExpectNear(curve->mStartDir, s.mStartDir, 0.0f);
                ExpectNear(curve->mEndDir, s.mEndDir, 0.0f);
                EXPECT_EQ(curve->mStartNodeId, s.mStartNodeId);
                EXPECT_EQ(curve->mEndNodeId, s.mEndNodeId);
            } else {
                auto* const line = dynamic_cast<PathSegment*>(path.GetSegment(i));
                ASSERT_NE(line, nullptr);
                ExpectNear(line->mStart, s.mStart, 0.0f);
                ExpectNear(line->mEnd, s.mEnd, 0.0f);
                EXPECT_EQ(line->mStartNodeId, s.mStartNodeId);
                EXPECT_EQ(line->mEndNodeId, s.mEndNodeId);
                EXPECT_NEAR(line->GetLength(), (s.mEnd - s.mStart).Length(), 1e-6f);
            }
        }
        // Written again, the path is the stored bytes.
        EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(path)), MetaStreamTest::FirstSection(seed));
        // The same seed also goes through the fuzzer's own entry, which must accept it just as the
        // direct read did.
        EXPECT_TRUE(WalkPathFuzz::ReadWalkPathInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "walk_path");
    // With no saved inputs the loop below would check nothing and still pass.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(WalkPathFuzz::ReadWalkPathInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace WalkPathTest
