#pragma once

// The pieces walk paths are made of: a straight segment and a cubic Hermite
// curve segment, both behind PathBase. A segment knows its neighbours through
// the links its path keeps; the path owns, links, unlinks and deletes its
// segments, and a segment's destructor touches none of them. A straight
// segment's end direction is the next segment's start direction.
//
// Main thread only: a curve rebuilds its coefficients and arc-length table
// lazily, from getters too, so one segment is never queried from two threads.

#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PathBase {
public:
    PathBase() = default;
    // A copy is not linked into any path, whatever its source is linked to.
    PathBase(const PathBase&) {}
    PathBase& operator=(const PathBase&) { return *this; }
    virtual ~PathBase() = default;

    // Segments live on the engine heap, 16-byte aligned, however they are
    // made (by the planner, a copy or a description's New); null when the
    // heap is out of memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* address) noexcept { return address; }
    static void operator delete(void*, void*) noexcept {}

    virtual Vector3 GetStart() const = 0;
    virtual Vector3 GetEnd() const = 0;
    virtual float GetLength() = 0;
    // The point `distance` along the segment, clamped to its ends.
    virtual Vector3 GetPositionAtDistance(float distance) = 0;
    virtual void SetStart(const Vector3& start) = 0;
    virtual void SetEnd(const Vector3& end) = 0;
    // Directions are not normalised.
    virtual Vector3 GetStartDirection() const = 0;
    virtual void SetStartDirection(const Vector3& direction) = 0;
    virtual Vector3 GetEndDirection() const = 0;
    virtual void SetEndDirection(const Vector3& direction) = 0;
    // Projects `position`, first moved back by `offset` turned into the
    // segment's frame (looking along it, no roll), onto the segment. Gives
    // the nearest point, its distance from the moved position and its
    // distance from the start measured along the segment.
    virtual void FindClosestPoint(Vector3& closest, const Vector3& position, float& distanceToPath,
                                  float& distanceAlong, const Vector3& offset) = 0;
    // True when the line through `origin` along `direction` passes within
    // kRayHitDistance of the segment; then writes the miss distance and the
    // point on the segment. Writes nothing when false.
    virtual bool IntersectRay(const Vector3& origin, const Vector3& direction, float& distance, Vector3& point);
    // Brings derived values (length, arc-length table) up to date.
    virtual void Update() {}
    virtual MetaClassDescription* GetMetaClassDescription() const;
    void* GetObjectPointer() { return this; }

    // A copy of the same type, unlinked.
    virtual PathBase* Clone() const = 0;

    static constexpr float kRayHitDistance = 0.1f;

    // Links of the owning path; null at its ends and when unlinked.
    PathBase* mpPrev = nullptr;
    PathBase* mpNext = nullptr;

protected:
    // The straight test of IntersectRay between two points.
    static bool IntersectRayWithChord(const Vector3& start, const Vector3& end, const Vector3& origin,
                                      const Vector3& direction, float& distance, Vector3& point);
};

class PathSegment final : public PathBase {
public:
    PathSegment() = default;
    PathSegment(const Vector3& start, const Vector3& end, int32_t walkBoxIndex = -1);

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() override { return mLength; }
    Vector3 GetPositionAtDistance(float distance) override;
    void SetStart(const Vector3& start) override;
    void SetEnd(const Vector3& end) override;
    Vector3 GetStartDirection() const override { return mEnd - mStart; }
    // A straight segment's directions follow from its ends.
    void SetStartDirection(const Vector3&) override {}
    Vector3 GetEndDirection() const override;
    void SetEndDirection(const Vector3&) override {}
    void FindClosestPoint(Vector3& closest, const Vector3& position, float& distanceToPath, float& distanceAlong,
                          const Vector3& offset) override;
    void Update() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    PathBase* Clone() const override { return new PathSegment(*this); }

    // The walk-box triangle the segment runs through, as the path planner
    // hands it over; -1 for none. In memory only.
    void SetWalkBoxIndex(int32_t index) { mWalkBoxIndex = index; }
    int32_t GetWalkBoxIndex() const { return mWalkBoxIndex; }
    bool HasWalkBoxIndex() const { return mWalkBoxIndex != -1; }

    Vector3 mStart;
    Vector3 mEnd;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;

private:
    float mLength = 0.0f;
    int32_t mWalkBoxIndex = -1;
};

class HermiteCurvePathSegment final : public PathBase {
public:
    // One entry of the arc-length table: the curve parameter `mValue` lies
    // `mTime` along the curve. Joined by straight lines (knots);
    // `mRecipTimeToNextSample` is 1 / (next time - time), 0 across a gap of
    // 1e-4 or less, and 1 on the last entry.
    struct ArcLengthSample {
        float mTime = 0.0f;
        float mValue = 0.0f;
        float mRecipTimeToNextSample = 1.0f;
    };

    HermiteCurvePathSegment() = default;

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() override;
    Vector3 GetPositionAtDistance(float distance) override;
    void SetStart(const Vector3& start) override { mStart = start; mbDirty = true; }
    void SetEnd(const Vector3& end) override { mEnd = end; mbDirty = true; }
    Vector3 GetStartDirection() const override { return mStartDir; }
    void SetStartDirection(const Vector3& direction) override { mStartDir = direction; mbDirty = true; }
    Vector3 GetEndDirection() const override { return mEndDir; }
    void SetEndDirection(const Vector3& direction) override { mEndDir = direction; mbDirty = true; }
    // Against the polyline through the curve at the table's parameters; the
    // first of two equally near chords wins.
    void FindClosestPoint(Vector3& closest, const Vector3& position, float& distanceToPath, float& distanceAlong,
                          const Vector3& offset) override;
    // Equal tangents take the straight test between the ends; otherwise the
    // line meets the curve's plane (through both ends and the point half
    // way along) and that point is tested against the curve.
    bool IntersectRay(const Vector3& origin, const Vector3& direction, float& distance, Vector3& point) override;
    // Rebuilds the coefficients and the arc-length table when dirty.
    void Update() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    PathBase* Clone() const override { return new HermiteCurvePathSegment(*this); }

    // The cubic at parameter t, clamped to [0, 1] (not a number gives 1).
    // Brings the coefficients up to date first.
    Vector3 Evaluate(float t);
    const std::vector<ArcLengthSample>& GetArcLengthTable() { Update(); return mArcLengthTable; }
    // A curve whose rounding never looks flat (stored floats near their
    // limits) would halve to 2^25 pieces; once the table holds this many
    // samples the pieces left stay whole. A curve that flattens needs a few
    // hundred.
    static constexpr size_t kMaxArcLengthSamples = size_t(1) << 16;

    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDir;
    Vector3 mEndDir;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;

private:
    Vector3 EvaluateClamped(float t) const;
    float ParameterAtDistance(float distance) const;
    float SubdivideArcLength(float t0, float t1, int depth, float accumulated);

    float mLength = 0.0f;
    // c3, c2, c1, c0 of P(t) = ((c3 t + c2) t + c1) t + c0.
    Vector3 mCoefficients[4];
    std::vector<ArcLengthSample> mArcLengthTable;
    bool mbDirty = true;
};

ENGINE_CLASS_TYPE_NAME(PathBase);
ENGINE_CLASS_TYPE_NAME(PathSegment);
ENGINE_CLASS_TYPE_NAME(HermiteCurvePathSegment);

// No members. Abstract: New gives null, Construct and CopyConstruct do
// nothing. As a blocked type it stands in each segment's stream as an empty
// block.
template <>
struct MetaClassBuilder<PathBase> {
    static constexpr uint32_t kPresetFlags = 0x100000;
    static void Build(MetaClassDescription&) {}
    static const MetaObjectOperations* GetObjectOperations();
};

// Members "Baseclass_PathBase", "mStart", "mEnd", "mStartNodeId",
// "mEndNodeId". Reading brings the length up to date.
template <>
struct MetaClassBuilder<PathSegment> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// Members "Baseclass_PathBase", "mStart", "mEnd", "mStartDir", "mEndDir",
// "mStartNodeId", "mEndNodeId". A read curve is dirty until first used.
template <>
struct MetaClassBuilder<HermiteCurvePathSegment> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
