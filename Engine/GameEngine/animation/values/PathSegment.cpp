/*
 * Measures, samples, projects onto and ray-tests the straight and curved pieces of a path, and
 * describes them to the meta system so that they can be streamed. A straight piece recomputes its
 * length in its setters. A curve's setters raise a dirty flag instead, and the next length or
 * position query turns its ends and tangents into cubic coefficients and a table of distance
 * against parameter. Distance queries look up a parameter in that table and evaluate the cubic
 * there; closest-point queries walk the table's chords. Code that writes the public end or tangent
 * members directly must refresh the derived values itself, as the serializer does after a
 * successful read.
 */
#include "GameEngine/animation/values/PathSegment.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// The arc-length table: always split to this depth, then until a piece's
// midpoint lies within this fraction of its chord from the chord's middle,
// but never deeper than the limit.
constexpr int kMinPieceDepth = 5;
constexpr int kMaxPieceDepth = 25;
constexpr float kFlatness = 0.005f;
// Table gaps this small or smaller are not interpolated across.
constexpr float kMinSampleGap = 1e-4f;
// How far a straight ray test reaches along the ray.
constexpr float kRayReach = 1000.0f;
// Tangents this close (squared) make the curve's ray test a straight one.
constexpr float kEqualTangentsSquared = 1e-12f;
// The distance a closest-point search starts from.
constexpr float kFarDistance = 1000000.0f;

// Clamps a parameter to [0, 1]; not a number gives `nanValue`.
float ClampUnit(float t, float nanValue) {
    // True for not a number alone. It needs its own test because both comparisons in clamp are
    // false for it and would let it through.
    if (t != t)
        return nanValue;
    return std::clamp(t, 0.0f, 1.0f);
}

// `position` moved back by `offset` turned to look along `direction` (no
// roll). A direction that is not unit, such as a zero one, turns nothing.
Vector3 ShiftedPosition(const Vector3& position, const Vector3& offset, const Vector3& direction) {
    Quaternion facing;
    // The offset is given in the segment's frame, so it has to be turned into the world's before
    // it is subtracted.
    facing.SetDirection(direction.Normalized());
    return position - facing.Rotate(offset);
}

} // namespace

// ---- Base -----------------------------------------------------------------------------

void* PathBase::operator new(size_t size) noexcept { return MetaDetail::HeapAlloc(uint32_t(size), 16u); }

// The destructor is virtual, so deleting through a PathBase pointer destroys the concrete segment
// first and then returns its block to the heap that operator new took it from.
void PathBase::operator delete(void* block) noexcept { MetaDetail::HeapFree(block); }

// Finds the nearest pair of points between the chord and the ray cut to a finite segment, and
// accepts it when the gap is small enough.
bool PathBase::IntersectRayWithChord(const Vector3& start, const Vector3& end, const Vector3& origin,
                                     const Vector3& direction, float& distance, Vector3& point) {
    Vector3 onSegment;
    Vector3 onRay;
    // The reach is kRayReach times the direction's length, so a unit direction tests 1000 units
    // ahead of the origin and a direction of length 2 tests 2000.
    ClosestPointsBetweenSegments(start, end, origin, origin + direction * kRayReach, onSegment, &onRay);
    const float miss = (onSegment - onRay).Length();
    // Written as a negated comparison so that a gap that is not a number counts as a miss; the
    // outputs are untouched up to here.
    if (!(miss < kRayHitDistance))
        return false;
    // This is the gap between ray and chord, not how far along the ray the hit lies.
    distance = miss;
    point = onSegment;
    return true;
}

bool PathBase::IntersectRay(const Vector3& origin, const Vector3& direction, float& distance, Vector3& point) {
    return IntersectRayWithChord(GetStart(), GetEnd(), origin, direction, distance, point);
}

MetaClassDescription* PathBase::GetMetaClassDescription() const { return ::GetMetaClassDescription<PathBase>(); }

// ---- Straight segment -----------------------------------------------------------------

PathSegment::PathSegment(const Vector3& start, const Vector3& end, int32_t walkBoxIndex)
    : mStart(start), mEnd(end), mWalkBoxIndex(walkBoxIndex) {
    Update();
}

void PathSegment::SetStart(const Vector3& start) {
    mStart = start;
    Update();
}

void PathSegment::SetEnd(const Vector3& end) {
    mEnd = end;
    Update();
}

// GetLength and GetPositionAtDistance trust the cached length, so this must run after each change
// of an end, including direct writes to mStart or mEnd.
void PathSegment::Update() { mLength = (mEnd - mStart).Length(); }

Vector3 PathSegment::GetPositionAtDistance(float distance) {
    // A zero length gives infinity or not a number, which clamp to an end:
    // both are the start.
    const float t = ClampUnit(distance / mLength, 0.0f);
    // With length 4 and distance 1, t is 0.25, a quarter of the way from start to end.
    return mStart + (mEnd - mStart) * t;
}

// Follows the link live, so the path must clear or replace mpNext before the neighbour is deleted.
// The last or an unlinked segment answers with its own direction.
Vector3 PathSegment::GetEndDirection() const { return mpNext ? mpNext->GetStartDirection() : GetStartDirection(); }

void PathSegment::FindClosestPoint(Vector3& closest, const Vector3& position, float& distanceToPath,
                                   float& distanceAlong, const Vector3& offset) {
    const Vector3 shifted = ShiftedPosition(position, offset, mEnd - mStart);
    ClosestPointOnSegment(closest, mStart, mEnd, shifted);
    distanceToPath = (closest - shifted).Length();
    // The segment is straight, so the plain distance from the start is also the distance along it.
    distanceAlong = (closest - mStart).Length();
}

MetaClassDescription* PathSegment::GetMetaClassDescription() const { return ::GetMetaClassDescription<PathSegment>(); }

// ---- Hermite curve --------------------------------------------------------------------

Vector3 HermiteCurvePathSegment::EvaluateClamped(float t) const {
    // Does not bring the coefficients up to date: callers run Update first, and Update itself uses
    // this while building the table, once the coefficients are set.
    t = ClampUnit(t, 1.0f);
    return ((mCoefficients[0] * t + mCoefficients[1]) * t + mCoefficients[2]) * t + mCoefficients[3];
}

Vector3 HermiteCurvePathSegment::Evaluate(float t) {
    Update();
    return EvaluateClamped(t);
}

// Halves the range [t0, t1] recursively and appends one sample for each piece left whole, left
// half first, so samples arrive in parameter order. `accumulated` is the length before t0; the
// return value is the length of this range alone.
float HermiteCurvePathSegment::SubdivideArcLength(float t0, float t1, int depth, float accumulated) {
    const Vector3 q0 = EvaluateClamped(t0);
    const Vector3 q1 = EvaluateClamped(t1);
    const float middle = (t0 + t1) * 0.5f;
    const float chord = (q1 - q0).Length();
    // The forced levels give at least 32 pieces. Without them an S-shaped curve, whose midpoint
    // can fall exactly on the middle of its chord, would pass as straight at the first test.
    bool split = depth < kMinPieceDepth;
    if (!split && depth < kMaxPieceDepth && mArcLengthTable.size() < kMaxArcLengthSamples) {
        // With a chord of 2, a deviation of 0.02 gives 0.01 and splits, while 0.005 gives 0.0025
        // and stays whole. A zero chord with a real deviation gives infinity and splits, so a
        // piece that returns to its own start is not lost.
        const float deviation = (EvaluateClamped(middle) - (q0 + q1) * 0.5f).Length();
        // Not a number (a broken curve, or 0 / 0) ends the halving.
        split = deviation / chord > kFlatness;
    }
    if (split) {
        const float left = SubdivideArcLength(t0, middle, depth + 1, accumulated);
        // The right half starts where the left one ended, so it needs the left length added to its
        // running distance.
        const float right = SubdivideArcLength(middle, t1, depth + 1, accumulated + left);
        return left + right;
    }
    ArcLengthSample leaf;
    // Each sample marks the end of its piece: the distance from the curve's start up to parameter
    // t1.
    leaf.mTime = accumulated + chord;
    leaf.mValue = t1;
    mArcLengthTable.push_back(leaf);
    return chord;
}

void HermiteCurvePathSegment::Update() {
    if (!mbDirty)
        return;
    // The setters raise this flag again; a direct write to a public end or tangent does not, and
    // would leave the old curve in use.
    mbDirty = false;
    const Vector3& p0 = mStart;
    const Vector3& p1 = mEnd;
    // Here t0 and t1 are the tangents at the ends, not parameters as in SubdivideArcLength.
    const Vector3& t0 = mStartDir;
    const Vector3& t1 = mEndDir;
    // Hermite form expanded into powers of t, highest first. At t = 0 just p0 remains, and at t =
    // 1 the four coefficients add up to p1. They must be set before the subdivision below, which
    // evaluates them.
    mCoefficients[0] = p0 * 2.0f - p1 * 2.0f + t0 + t1;
    mCoefficients[1] = p0 * -3.0f + p1 * 3.0f - t0 * 2.0f - t1;
    mCoefficients[2] = t0;
    mCoefficients[3] = p0;

    mArcLengthTable.clear();
    // The subdivision records piece ends only, so the curve's start, distance 0 at parameter 0, is
    // put in by hand.
    mArcLengthTable.push_back(ArcLengthSample{});
    mLength = SubdivideArcLength(0.0f, 1.0f, 0, 0.0f);
    // The running distances are summed in different groupings, so rounding can leave neighbours
    // slightly out of order, while the binary search needs ascending times. Equal times keep their
    // parameter order.
    std::stable_sort(mArcLengthTable.begin(), mArcLengthTable.end(),
                     [](const ArcLengthSample& a, const ArcLengthSample& b) { return a.mTime < b.mTime; });
    for (size_t i = 0; i + 1 < mArcLengthTable.size(); ++i) {
        const float gap = mArcLengthTable[i + 1].mTime - mArcLengthTable[i].mTime;
        // Times 2 and 4 give 0.5. Zero across a tiny gap makes a lookup there return the lower
        // sample's parameter instead of dividing by almost nothing.
        mArcLengthTable[i].mRecipTimeToNextSample = gap > kMinSampleGap ? 1.0f / gap : 0.0f;
    }
    mArcLengthTable.back().mRecipTimeToNextSample = 1.0f;
}

float HermiteCurvePathSegment::GetLength() {
    Update();
    return mLength;
}

// Turns a distance into a curve parameter by binary search and linear interpolation. The table
// must not be empty, so Update has to run first.
float HermiteCurvePathSegment::ParameterAtDistance(float distance) const {
    const ArcLengthSample& first = mArcLengthTable.front();
    const ArcLengthSample& last = mArcLengthTable.back();
    // The negated comparison also sends a distance that is not a number to the start.
    if (mArcLengthTable.size() == 1 || !(distance >= first.mTime))
        return first.mValue;
    if (distance >= last.mTime)
        return last.mValue;
    // The last sample at or before the distance, and the one after it. The
    // search leaves out both ends, so that times a broken curve made not a
    // number still give a pair within the table.
    const auto after = std::upper_bound(mArcLengthTable.begin() + 1, mArcLengthTable.end() - 1, distance,
                                        [](float d, const ArcLengthSample& s) { return d < s.mTime; });
    const ArcLengthSample& lo = *std::prev(after);
    // Between samples (time 2, value 0.25) and (time 4, value 0.5), distance 3 gives 0.25 + 1 *
    // 0.5 * 0.25 = 0.375.
    return lo.mValue + (distance - lo.mTime) * lo.mRecipTimeToNextSample * (after->mValue - lo.mValue);
}

Vector3 HermiteCurvePathSegment::GetPositionAtDistance(float distance) {
    Update();
    return EvaluateClamped(ParameterAtDistance(distance));
}

void HermiteCurvePathSegment::FindClosestPoint(Vector3& closest, const Vector3& position, float& distanceToPath,
                                               float& distanceAlong, const Vector3& offset) {
    // Must come first: a curve not yet used has an empty table, and front() below needs an entry.
    Update();
    // These results stand when no chord comes nearer than kFarDistance, as when the distances are
    // not numbers.
    closest = Vector3::Zero;
    distanceToPath = kFarDistance;
    distanceAlong = 0.0f;
    Vector3 pa = EvaluateClamped(mArcLengthTable.front().mValue);
    for (size_t i = 0; i + 1 < mArcLengthTable.size(); ++i) {
        const Vector3 pb = EvaluateClamped(mArcLengthTable[i + 1].mValue);
        // The chord's own direction turns the offset, so the moved position differs from chord to
        // chord as the curve bends.
        const Vector3 shifted = ShiftedPosition(position, offset, pb - pa);
        Vector3 candidate;
        ClosestPointOnSegment(candidate, pa, pb, shifted);
        const float d = (candidate - shifted).Length();
        if (distanceToPath > d) {
            closest = candidate;
            distanceToPath = d;
            // A candidate 0.5 past the start of a chord whose sample time is 3 lies 3.5 along the
            // curve.
            distanceAlong = (candidate - pa).Length() + mArcLengthTable[i].mTime;
        }
        pa = pb;
    }
}

bool HermiteCurvePathSegment::IntersectRay(const Vector3& origin, const Vector3& direction, float& distance,
                                           Vector3& point) {
    // The curve at t = 0.5 is the middle of the ends plus an eighth of the tangents' difference.
    // Equal tangents put it on the chord, leaving three points in line and no plane to intersect.
    if ((mStartDir - mEndDir).LengthSquared() < kEqualTangentsSquared)
        return IntersectRayWithChord(mStart, mEnd, origin, direction, distance, point);
    const Vector3 middle = GetPositionAtDistance(mLength * 0.5f);
    const Vector3 normal = (mEnd - mStart).Cross(middle - mStart).Normalized();
    const float planeOffset = -normal.Dot(mStart);
    const float along = normal.Dot(direction);
    // The line runs parallel to the plane or lies in it; this counts as no hit and keeps the
    // division below from dividing by zero.
    if (along == 0.0f)
        return false;
    // With the plane y = 0, an origin at height 5 and direction (0, -1, 0), the quotient is 5 /
    // -1, so the point moves 5 along the direction. A plane behind the origin is accepted too.
    const Vector3 onPlane = origin - direction * ((normal.Dot(origin) + planeOffset) / along);
    Vector3 closest;
    float miss = 0.0f;
    float distanceAlong = 0.0f;
    // A zero offset leaves the plane point where it is for each chord.
    FindClosestPoint(closest, onPlane, miss, distanceAlong, Vector3::Zero);
    if (!(miss < kRayHitDistance))
        return false;
    distance = miss;
    point = closest;
    return true;
}

MetaClassDescription* HermiteCurvePathSegment::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<HermiteCurvePathSegment>();
}

// ---- Descriptions ---------------------------------------------------------------------

namespace {

// Replaces a base pointer and description with those of the object's real type, found through its
// virtual methods. A null object leaves both unchanged.
void CastPathToConcrete(void** object, MetaClassDescription** description) {
    PathBase* const path = static_cast<PathBase*>(*object);
    if (!path)
        return;
    *description = path->GetMetaClassDescription();
    *object = path->GetObjectPointer();
}

void* NewNoPath() { return nullptr; }
void* ConstructNoPath(void*) { return nullptr; }
void CopyConstructNoPath(void*, const void*) {}
// Deleting and destroying work through the abstract base because its destructor is virtual.
// DestroyPath ends the object's life without freeing its memory.
void DeletePath(void* object) { delete static_cast<PathBase*>(object); }
void DestroyPath(void* object) { static_cast<PathBase*>(object)->~PathBase(); }

constexpr MetaObjectOperations kPathBaseOperations = {&NewNoPath,           &DeletePath,  &ConstructNoPath,
                                                      &CopyConstructNoPath, &DestroyPath, &CastPathToConcrete};

template <class T>
constexpr MetaObjectOperations WithPathCast() {
    // Starts from the concrete type's own table, so its creation, copying and deletion stay as
    // they are and just the cast is replaced.
    MetaObjectOperations operations = MetaDetail::ObjectOps<T>::kTable;
    operations.mpCastToConcreteObject = &CastPathToConcrete;
    return operations;
}

constexpr MetaObjectOperations kPathSegmentOperations = WithPathCast<PathSegment>();
constexpr MetaObjectOperations kCurveOperations = WithPathCast<HermiteCurvePathSegment>();

// A read sets the members behind the setters' back: a straight segment
// takes its new length at once, a curve rebuilds on first use (also when
// it had been used before the read).
void RefreshAfterRead(PathSegment& segment) { segment.Update(); }
// Assigning the start to itself moves nothing; it serves to raise the dirty flag, which is private
// to the curve.
void RefreshAfterRead(HermiteCurvePathSegment& curve) { curve.SetStart(curve.GetStart()); }

// The member-wise read and write.
template <class T>
int32_t SerializePathMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData) {
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    // The refresh waits for the whole member-wise read, since the derived values depend on several
    // members. Writing changes none of them and skips it.
    if (result == eMetaOp_Succeed && !static_cast<MetaStream*>(userData)->IsWriting())
        RefreshAfterRead(*static_cast<T*>(object));
    return result;
}

} // namespace

const MetaObjectOperations* MetaClassBuilder<PathBase>::GetObjectOperations() { return &kPathBaseOperations; }
const MetaObjectOperations* MetaClassBuilder<PathSegment>::GetObjectOperations() { return &kPathSegmentOperations; }
const MetaObjectOperations* MetaClassBuilder<HermiteCurvePathSegment>::GetObjectOperations() {
    return &kCurveOperations;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<PathSegment>::Build(MetaClassDescription& description) {
    // Static, so the records outlive this call. A new streamed member needs a larger array as well
    // as a layout row; the assertion below catches a mismatch.
    static MetaMemberDescription members[5];
    static MetaOperationDescription operations[1]{};
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_PathBase", 0, MemberFlag_BaseClass, GetMetaClassDescription<PathBase>()},
        {"mStart", META_MEMBER_OFFSET(PathSegment, mStart), 0, GetMetaClassDescription<Vector3>()},
        {"mEnd", META_MEMBER_OFFSET(PathSegment, mEnd), 0, GetMetaClassDescription<Vector3>()},
        {"mStartNodeId", META_MEMBER_OFFSET(PathSegment, mStartNodeId), 0, GetMetaClassDescription<uint32_t>()},
        {"mEndNodeId", META_MEMBER_OFFSET(PathSegment, mEndNodeId), 0, GetMetaClassDescription<uint32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializePathMembers<PathSegment>);
}

void MetaClassBuilder<HermiteCurvePathSegment>::Build(MetaClassDescription& description) {
    using Curve = HermiteCurvePathSegment;
    // The coefficients, length and table are left out of the layout because they can be rebuilt
    // from the ends and tangents.
    static MetaMemberDescription members[7];
    static MetaOperationDescription operations[1]{};
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_PathBase", 0, MemberFlag_BaseClass, GetMetaClassDescription<PathBase>()},
        {"mStart", META_MEMBER_OFFSET(Curve, mStart), 0, GetMetaClassDescription<Vector3>()},
        {"mEnd", META_MEMBER_OFFSET(Curve, mEnd), 0, GetMetaClassDescription<Vector3>()},
        {"mStartDir", META_MEMBER_OFFSET(Curve, mStartDir), 0, GetMetaClassDescription<Vector3>()},
        {"mEndDir", META_MEMBER_OFFSET(Curve, mEndDir), 0, GetMetaClassDescription<Vector3>()},
        {"mStartNodeId", META_MEMBER_OFFSET(Curve, mStartNodeId), 0, GetMetaClassDescription<uint32_t>()},
        {"mEndNodeId", META_MEMBER_OFFSET(Curve, mEndNodeId), 0, GetMetaClassDescription<uint32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializePathMembers<Curve>);
}
#pragma GCC diagnostic pop
