#include "GameEngine/animation/values/PathSegment.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"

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

} // namespace

// ---- Straight segment -----------------------------------------------------------------

PathSegment::PathSegment(const Vector3& start, const Vector3& end, int32_t walkBoxTri)
    : mStart(start), mEnd(end), mWalkBoxTri(walkBoxTri) {
    Recalculate();
}

void PathSegment::SetStart(const Vector3& start) {
    mStart = start;
    Recalculate();
}

void PathSegment::SetEnd(const Vector3& end) {
    mEnd = end;
    Recalculate();
}

void PathSegment::Recalculate() { mLength = (mEnd - mStart).Length(); }

Vector3 PathSegment::GetPosAtDistance(float distance) {
    if (mLength <= 0.0f)
        return mStart;
    const float t = std::clamp(distance / mLength, 0.0f, 1.0f);
    return mStart + (mEnd - mStart) * t;
}

Vector3 PathSegment::GetEndDir() const { return mpNext ? mpNext->GetStartDir() : GetStartDir(); }

MetaClassDescription* PathSegment::GetTypeDescription() const { return GetMetaClassDescription<PathSegment>(); }

// ---- Hermite curve --------------------------------------------------------------------

Vector3 HermiteCurvePathSegment::Evaluate(float t) const {
    const Vector3 a = mStart * 2.0f - mEnd * 2.0f + mStartDir + mEndDir;
    const Vector3 b = mStart * -3.0f + mEnd * 3.0f - mStartDir * 2.0f - mEndDir;
    return ((a * t + b) * t + mStartDir) * t + mStart;
}

void HermiteCurvePathSegment::AddPieces(float t0, float t1, const Vector3& p0, const Vector3& p1, int depth) {
    const float tMid = 0.5f * (t0 + t1);
    const Vector3 mid = Evaluate(tMid);
    const float chord = (p1 - p0).Length();
    const float deviation = (mid - (p0 + p1) * 0.5f).Length();
    // Written so that non-finite points count as flat and end the halving.
    const bool bFlat = depth >= kMinPieceDepth && !(deviation > kFlatness * chord);
    if (bFlat || depth >= kMaxPieceDepth) {
        mArcLength.emplace_back(t1, mArcLength.back().second + chord);
        return;
    }
    AddPieces(t0, tMid, p0, mid, depth + 1);
    AddPieces(tMid, t1, mid, p1, depth + 1);
}

void HermiteCurvePathSegment::Recalculate() {
    mArcLength.clear();
    mArcLength.emplace_back(0.0f, 0.0f);
    AddPieces(0.0f, 1.0f, Evaluate(0.0f), Evaluate(1.0f), 0);
    mbDirty = false;
}

float HermiteCurvePathSegment::GetLength() {
    if (mbDirty)
        Recalculate();
    return mArcLength.back().second;
}

Vector3 HermiteCurvePathSegment::GetPosAtDistance(float distance) {
    if (mbDirty)
        Recalculate();
    // The first entry at or beyond the distance, interpolated from the one before.
    const auto after = std::lower_bound(mArcLength.begin(), mArcLength.end(), distance,
                                        [](const std::pair<float, float>& entry, float d) { return entry.second < d; });
    float t = 1.0f;
    if (after == mArcLength.begin()) {
        t = 0.0f;
    } else if (after != mArcLength.end()) {
        const auto before = std::prev(after);
        const float span = after->second - before->second;
        const float f = span > 0.0f ? (distance - before->second) / span : 0.0f;
        t = before->first + (after->first - before->first) * f;
    }
    return Evaluate(std::clamp(t, 0.0f, 1.0f));
}

MetaClassDescription* HermiteCurvePathSegment::GetTypeDescription() const {
    return GetMetaClassDescription<HermiteCurvePathSegment>();
}

// ---- Descriptions ---------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<PathSegment>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[5];
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_PathBase", 0, MemberFlag_BaseClass, GetMetaClassDescription<PathBase>()},
        {"mStart", META_MEMBER_OFFSET(PathSegment, mStart), 0, GetMetaClassDescription<Vector3>()},
        {"mEnd", META_MEMBER_OFFSET(PathSegment, mEnd), 0, GetMetaClassDescription<Vector3>()},
        {"mStartNodeId", META_MEMBER_OFFSET(PathSegment, mStartNodeId), 0, GetMetaClassDescription<uint32_t>()},
        {"mEndNodeId", META_MEMBER_OFFSET(PathSegment, mEndNodeId), 0, GetMetaClassDescription<uint32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<HermiteCurvePathSegment>::Build(MetaClassDescription& description) {
    using Curve = HermiteCurvePathSegment;
    static MetaMemberDescription members[7];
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
}
#pragma GCC diagnostic pop
