#pragma once

// The pieces walk paths are made of: a straight segment and a Hermite curve
// segment, both behind PathBase. A segment knows its neighbours through the
// links its path keeps (the path owns its segments); a straight segment's
// end direction is the next segment's start direction. Main thread.

#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <utility>
#include <vector>

class PathBase {
public:
    PathBase() = default;
    // A copy is not linked into any path.
    PathBase(const PathBase&) {}
    PathBase& operator=(const PathBase&) { return *this; }
    virtual ~PathBase() = default;

    virtual Vector3 GetStart() const = 0;
    virtual Vector3 GetEnd() const = 0;
    virtual float GetLength() = 0;
    // The point `distance` along the segment, clamped to its ends.
    virtual Vector3 GetPosAtDistance(float distance) = 0;
    virtual void SetStart(const Vector3& start) = 0;
    virtual void SetEnd(const Vector3& end) = 0;
    virtual Vector3 GetStartDir() const = 0;
    virtual void SetStartDir(const Vector3& direction) = 0;
    virtual Vector3 GetEndDir() const = 0;
    virtual void SetEndDir(const Vector3& direction) = 0;
    // Brings derived values (length, arc-length table) up to date.
    virtual void Recalculate() = 0;
    virtual MetaClassDescription* GetTypeDescription() const = 0;
    // A copy of the same type, unlinked.
    virtual PathBase* Clone() const = 0;

    // Links of the owning path; null at its ends.
    PathBase* mpPrev = nullptr;
    PathBase* mpNext = nullptr;
};

class PathSegment final : public PathBase {
public:
    PathSegment() = default;
    PathSegment(const Vector3& start, const Vector3& end, int32_t walkBoxTri = -1);

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() override { return mLength; }
    Vector3 GetPosAtDistance(float distance) override;
    void SetStart(const Vector3& start) override;
    void SetEnd(const Vector3& end) override;
    // Not normalised.
    Vector3 GetStartDir() const override { return mEnd - mStart; }
    // A straight segment's directions follow from its ends.
    void SetStartDir(const Vector3&) override {}
    Vector3 GetEndDir() const override;
    void SetEndDir(const Vector3&) override {}
    void Recalculate() override;
    MetaClassDescription* GetTypeDescription() const override;
    PathBase* Clone() const override { return new PathSegment(*this); }

    Vector3 mStart;
    Vector3 mEnd;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;
    // The walk-box triangle the segment runs through, -1 for none; in
    // memory only.
    int32_t mWalkBoxTri = -1;

private:
    float mLength = 0.0f;
};

class HermiteCurvePathSegment final : public PathBase {
public:
    HermiteCurvePathSegment() = default;

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() override;
    Vector3 GetPosAtDistance(float distance) override;
    void SetStart(const Vector3& start) override { mStart = start; mbDirty = true; }
    void SetEnd(const Vector3& end) override { mEnd = end; mbDirty = true; }
    Vector3 GetStartDir() const override { return mStartDir; }
    void SetStartDir(const Vector3& direction) override { mStartDir = direction; mbDirty = true; }
    Vector3 GetEndDir() const override { return mEndDir; }
    void SetEndDir(const Vector3& direction) override { mEndDir = direction; mbDirty = true; }
    void Recalculate() override;
    MetaClassDescription* GetTypeDescription() const override;
    PathBase* Clone() const override { return new HermiteCurvePathSegment(*this); }

    // The cubic at parameter t in [0, 1].
    Vector3 Evaluate(float t) const;

    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDir;
    Vector3 mEndDir;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;

private:
    void AddPieces(float t0, float t1, const Vector3& p0, const Vector3& p1, int depth);

    // Cumulative length against t, ascending; rebuilt when dirty.
    std::vector<std::pair<float, float>> mArcLength;
    bool mbDirty = true;
};

ENGINE_CLASS_TYPE_NAME(PathBase);
ENGINE_CLASS_TYPE_NAME(PathSegment);
ENGINE_CLASS_TYPE_NAME(HermiteCurvePathSegment);

// No members, and no objects of its own: it is abstract. Being a blocked
// type, it stands in each segment's stream as an empty block.
template <>
struct MetaClassBuilder<PathBase> {
    static void Build(MetaClassDescription&) {}
    static const MetaObjectOperations* GetObjectOperations() { return nullptr; }
};

// Members "Baseclass_PathBase", "mStart", "mEnd", "mStartNodeId",
// "mEndNodeId".
template <>
struct MetaClassBuilder<PathSegment> {
    static void Build(MetaClassDescription& description);
};

// Members "Baseclass_PathBase", "mStart", "mEnd", "mStartDir", "mEndDir",
// "mStartNodeId", "mEndNodeId".
template <>
struct MetaClassBuilder<HermiteCurvePathSegment> {
    static void Build(MetaClassDescription& description);
};
