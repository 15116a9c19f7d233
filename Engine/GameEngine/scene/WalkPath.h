#pragma once

// A chain of path segments from a start point to an end point, owned by
// whoever follows it (a path mover) or stores it (a chore). The path search
// over walk boxes fills it goal first, each segment put in front, so the
// chain always runs start to end; chores read it from a stream. Only the
// name is a described member: the segments are stored by the type's own
// serializer as a count and, per segment, its type's name Symbol and its
// members. Only the straight and the Hermite segment types are accepted
// when reading. Main thread.

#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <set>
#include <vector>

class PathBase;
class WalkBoxes;

class WalkPath {
public:
    // Segment kinds of MakeSegment: kHermite makes a curve, anything else a
    // straight segment.
    enum SegmentKind : int32_t { eSegment_Straight = 1, eSegment_Hermite = 2 };
    static constexpr float kReachTolerance = 0.01f;

    WalkPath() = default;
    WalkPath(const WalkPath& other);
    WalkPath& operator=(const WalkPath& other);
    ~WalkPath();

    static PathBase* MakeSegment(int32_t kind);

    // Destroys every segment; the end points, directions and walk boxes stay.
    void Clear();
    void SetRequestedEnds(const Vector3& start, const Vector3& end);
    void SetActualEnds(const Vector3& start, const Vector3& end);
    // Takes the segment and puts it in front; a straight segment's walk-box
    // triangle joins the set of triangles the path runs through.
    void AddSegment(PathBase* segment);
    // Takes the segment and appends it.
    void AppendSegment(PathBase* segment);
    // A walk-box triangle the path crosses without a segment of its own (a
    // straightened path skips triangles); -1 is ignored.
    void AddWalkBoxTri(int32_t tri) {
        if (tri != -1)
            mWalkBoxTris.insert(tri);
    }
    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes) { mhWalkBoxes = walkBoxes; }

    float GetLength() const;
    // The first min(n, count) segments; n below 0 counts as 0.
    float GetLengthOfFirstSegments(int32_t n) const;
    // The point `distance` along the path: the start for a negative
    // distance, the end past the last segment, zero for an empty path.
    // `passed`, when given, gets the number of segments walked past.
    Vector3 GetPositionAtDistance(float distance, int32_t* passed = nullptr) const;
    bool DoesReachDestination() const { return (mRequestedEnd - mEndPos).Length() < kReachTolerance; }
    int32_t GetSegmentCount() const { return int32_t(mSegments.size()); }
    int32_t GetPointCount() const { return mSegments.empty() ? 0 : GetSegmentCount() + 1; }
    // Segment min(i, count - 1), clamped at 0; null on an empty path.
    PathBase* GetSegment(int32_t i) const;
    float GetStraightDistance() const { return (mEndPos - mStartPos).Length(); }
    // Start and end points and directions from the first and last segments.
    void RefreshEnds();

    // Editing, by point index: point i is segment i's start, point count the
    // last segment's end. Indices outside 0..count are ignored (GetPoint and
    // GetTangent clamp); an empty path answers zero.
    Vector3 GetPoint(int32_t i) const;
    Vector3 GetTangent(int32_t i) const;
    // Moves the point; both segments meeting there follow.
    void SetPoint(int32_t i, const Vector3& point);
    void SetTangent(int32_t i, const Vector3& tangent);
    // Inserts a point before point i (i clamped to 0..count + 1, count + 1
    // appends); the segment through it is of `kind` (0 when splitting: the
    // split segment's own kind). A near-zero tangent means none: the
    // direction along the new segment is used.
    void InsertPoint(int32_t i, const Vector3& point, const Vector3& tangent, int32_t kind);
    void AppendPoint(const Vector3& point, const Vector3& tangent, int32_t kind) {
        InsertPoint(GetSegmentCount() + 1, point, tangent, kind);
    }
    // Removes point i and one segment; the neighbour bridges the gap.
    void RemovePoint(int32_t i);

    const std::set<int32_t>& GetWalkBoxTris() const { return mWalkBoxTris; }
    const Handle<WalkBoxes>& GetWalkBoxes() const { return mhWalkBoxes; }
    const Vector3& GetRequestedStart() const { return mRequestedStart; }
    const Vector3& GetRequestedEnd() const { return mRequestedEnd; }
    const Vector3& GetStartPos() const { return mStartPos; }
    const Vector3& GetEndPos() const { return mEndPos; }
    const Vector3& GetStartDir() const { return mStartDir; }
    const Vector3& GetEndDir() const { return mEndDir; }

    static void BuildMetaClassDescription(MetaClassDescription& description);

    String mName;

private:
    void Relink();

    // Path order, start to end; the path owns them.
    std::vector<PathBase*> mSegments;
    std::set<int32_t> mWalkBoxTris;
    Handle<WalkBoxes> mhWalkBoxes;
    Vector3 mRequestedStart;
    Vector3 mRequestedEnd;
    Vector3 mStartPos;
    Vector3 mEndPos;
    Vector3 mStartDir;
    Vector3 mEndDir;
};

ENGINE_CLASS_TYPE_NAME(WalkPath);
