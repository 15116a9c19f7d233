/*
 * Keeps an owned chain of polymorphic segments and builds, copies, measures, edits and streams it.
 * mSegments is the source; the segments' mpPrev and mpNext links and the cached start and end
 * points and directions follow from it. Inserting or removing segments is followed by Relink. The
 * editing methods also update the cached ends they affect, while AddSegment and AppendSegment
 * leave those to the caller, through RefreshEnds or SetActualEnds. Reading rebuilds the chain with
 * MakeSegment and AppendSegment and finishes with RefreshEnds.
 */
#include "GameEngine/scene/WalkPath.h"

#include "GameEngine/animation/values/PathSegment.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// A segment shorter than this is walked past rather than evaluated.
constexpr float kSegmentEndSlack = 1e-6f;

} // namespace

// The members start out empty, so the Clear inside the assignment has nothing to delete.
WalkPath::WalkPath(const WalkPath& other) { *this = other; }

WalkPath& WalkPath::operator=(const WalkPath& other) {
    // Without this test Clear would delete the very segments that are about to be cloned.
    if (this == &other)
        return *this;
    Clear();
    mName = other.mName;
    for (const PathBase* segment : other.mSegments)
        mSegments.push_back(segment->Clone());
    // The clones must be linked to each other, not to neighbours in the other path, which may be
    // destroyed first.
    Relink();
    mWalkBoxTris = other.mWalkBoxTris;
    mhWalkBoxes = other.mhWalkBoxes;
    mRequestedStart = other.mRequestedStart;
    mRequestedEnd = other.mRequestedEnd;
    mStartPos = other.mStartPos;
    mEndPos = other.mEndPos;
    mStartDir = other.mStartDir;
    mEndDir = other.mEndDir;
    return *this;
}

WalkPath::~WalkPath() { Clear(); }

PathBase* WalkPath::MakeSegment(int32_t kind) {
    if (kind == eSegment_Hermite)
        return new HermiteCurvePathSegment();
    return new PathSegment();
}

void WalkPath::Clear() {
    for (PathBase* segment : mSegments)
        delete segment;
    mSegments.clear();
    mWalkBoxTris.clear();
}

void WalkPath::SetRequestedEnds(const Vector3& start, const Vector3& end) {
    mRequestedStart = start;
    mRequestedEnd = end;
}

// Changes only the cached ends that DoesReachDestination and GetStraightDistance read. The
// segments do not move, and a later RefreshEnds on a non-empty path overwrites these values.
void WalkPath::SetActualEnds(const Vector3& start, const Vector3& end) {
    mStartPos = start;
    mEndPos = end;
}

// Rebuilds every link from the vector order, so callers need not patch single neighbours after an
// insert or erase. The first segment's mpPrev and the last one's mpNext become null.
void WalkPath::Relink() {
    for (size_t i = 0; i < mSegments.size(); ++i) {
        mSegments[i]->mpPrev = i > 0 ? mSegments[i - 1] : nullptr;
        mSegments[i]->mpNext = i + 1 < mSegments.size() ? mSegments[i + 1] : nullptr;
    }
}

void WalkPath::AddSegment(PathBase* segment) {
    mSegments.insert(mSegments.begin(), segment);
    Relink();
    // Only straight segments carry a walk-box index. AppendSegment skips this step, so a path read
    // from a stream has an empty triangle set.
    if (const PathSegment* const straight = dynamic_cast<const PathSegment*>(segment))
        AddWalkBoxTri(straight->GetWalkBoxIndex());
}

void WalkPath::AppendSegment(PathBase* segment) {
    mSegments.push_back(segment);
    Relink();
}

float WalkPath::GetLength() const { return GetLengthOfFirstSegments(GetSegmentCount()); }

// Sums the segments on every call; no length is cached. With lengths 2, 3 and 4, n = 2 gives 5 and
// n = 9 gives 9.
float WalkPath::GetLengthOfFirstSegments(int32_t n) const {
    const int32_t count = std::clamp(n, 0, GetSegmentCount());
    float length = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        length += mSegments[size_t(i)]->GetLength();
    return length;
}

// Subtracts whole segment lengths until the rest falls inside one segment. With lengths 2 and 3,
// distance 4 passes the first, leaves 2 and answers the point 2 along the second, with `passed` 1.
// Distance 6 passes both and answers the end, with `passed` 2.
Vector3 WalkPath::GetPositionAtDistance(float distance, int32_t* passed) const {
    int32_t walked = 0;
    for (PathBase* segment : mSegments) {
        const float length = segment->GetLength();
        // The slack moves a distance that lands on a joint to the start of the next segment, and
        // steps over zero-length segments.
        if (distance > length - kSegmentEndSlack) {
            distance -= length;
            ++walked;
            continue;
        }
        if (passed)
            *passed = walked;
        // The rest can be slightly negative after a segment was passed within the slack, or
        // because the caller gave a negative distance; both clamp to the segment's start.
        return segment->GetPositionAtDistance(std::max(distance, 0.0f));
    }
    if (passed)
        *passed = walked;
    return mSegments.empty() ? Vector3() : mSegments.back()->GetEnd();
}

PathBase* WalkPath::GetSegment(int32_t i) const {
    // Must come before the clamp: with no segments the upper bound would be -1, below the lower
    // one, which std::clamp does not allow.
    if (mSegments.empty())
        return nullptr;
    return mSegments[size_t(std::clamp(i, 0, GetSegmentCount() - 1))];
}

// An empty path keeps its previous ends, since there is no segment to take them from.
void WalkPath::RefreshEnds() {
    if (mSegments.empty())
        return;
    mStartPos = mSegments.front()->GetStart();
    mEndPos = mSegments.back()->GetEnd();
    mStartDir = mSegments.front()->GetStartDirection();
    mEndDir = mSegments.back()->GetEndDirection();
}

// ---- Editing ---------------------------------------------------------------------------

namespace {

// Below this squared length a tangent counts as none.
constexpr float kNoTangentSquared = 1e-8f;
// A one-segment path whose ends lie this close holds a single point.
constexpr float kSinglePointSpan = 2e-6f;
constexpr float kFirstSegmentSpan = 1e-6f;

bool HasTangent(const Vector3& tangent) { return tangent.LengthSquared() >= kNoTangentSquared; }

PathBase* MakeEditSegment(int32_t kind, const Vector3& start, const Vector3& startDir, const Vector3& end,
                          const Vector3& endDir) {
    PathBase* const segment = WalkPath::MakeSegment(kind);
    segment->SetStart(start);
    segment->SetEnd(end);
    segment->SetStartDirection(startDir);
    segment->SetEndDirection(endDir);
    segment->Update();
    return segment;
}

// Anything that is not a Hermite curve counts as straight, matching the fallback in MakeSegment.
int32_t KindOf(const PathBase* segment) {
    return dynamic_cast<const HermiteCurvePathSegment*>(segment) ? WalkPath::eSegment_Hermite
                                                                 : WalkPath::eSegment_Straight;
}

} // namespace

// With two segments, points 0 and 1 are their starts and point 2 is the last one's end. A negative
// index reaches GetSegment, which clamps it to the first segment.
Vector3 WalkPath::GetPoint(int32_t i) const {
    if (mSegments.empty())
        return Vector3();
    if (i >= GetSegmentCount())
        return mSegments.back()->GetEnd();
    return GetSegment(i)->GetStart();
}

Vector3 WalkPath::GetTangent(int32_t i) const {
    if (mSegments.empty())
        return Vector3();
    if (i >= GetSegmentCount())
        return mSegments.back()->GetEndDirection();
    return GetSegment(i)->GetStartDirection();
}

void WalkPath::SetPoint(int32_t i, const Vector3& point) {
    const int32_t count = GetSegmentCount();
    if (count == 0 || i < 0 || i > count)
        return;
    if (i == count) {
        PathBase* const last = mSegments.back();
        last->SetEnd(point);
        last->Update();
        mEndPos = last->GetEnd();
        mEndDir = last->GetEndDirection();
        return;
    }
    PathBase* const segment = mSegments[size_t(i)];
    segment->SetStart(point);
    segment->Update();
    if (i == 0) {
        mStartPos = segment->GetStart();
        mStartDir = segment->GetStartDirection();
        return;
    }
    // An inner point is stored twice, as this segment's start and the previous one's end; both
    // must change or the chain would break apart here. mpPrev is set because i is above 0 and the
    // chain is linked.
    segment->mpPrev->SetEnd(point);
    segment->mpPrev->Update();
}

// Follows the same index scheme as SetPoint: an inner tangent goes to both segments that meet
// there, so the direction stays continuous across the joint.
void WalkPath::SetTangent(int32_t i, const Vector3& tangent) {
    const int32_t count = GetSegmentCount();
    if (count == 0 || i < 0 || i > count)
        return;
    if (i == count) {
        mEndDir = tangent;
        mSegments.back()->SetEndDirection(tangent);
        mSegments.back()->Update();
        return;
    }
    PathBase* const segment = mSegments[size_t(i)];
    segment->SetStartDirection(tangent);
    segment->Update();
    if (i == 0) {
        mStartDir = tangent;
        return;
    }
    segment->mpPrev->SetEndDirection(tangent);
    segment->mpPrev->Update();
}

// Five cases, tested in order: empty path, single-point path, append, prepend, split. With two
// segments, i = 3 appends, i = 0 prepends, and i = 1 or 2 splits segment 0 or 1.
void WalkPath::InsertPoint(int32_t i, const Vector3& point, const Vector3& tangent, int32_t kind) {
    const int32_t count = GetSegmentCount();
    i = std::clamp(i, 0, count + 1);
    const bool hasTangent = HasTangent(tangent);
    if (count == 0) {
        // A lone point has no second point to derive a direction from, so +Z is used when no
        // tangent is given.
        const Vector3 direction = hasTangent ? tangent : Vector3(0, 0, 1);
        const Vector3 span(kFirstSegmentSpan, kFirstSegmentSpan, kFirstSegmentSpan);
        AppendSegment(MakeEditSegment(kind, point, direction, point + span, direction));
        RefreshEnds();
        return;
    }
    if (count == 1 && (mEndPos - mStartPos).Length() <= kSinglePointSpan) {
        PathBase* segment = mSegments.front();
        const int32_t wanted = kind == eSegment_Hermite ? eSegment_Hermite : eSegment_Straight;
        if (KindOf(segment) != wanted) {
            PathBase* const replacement = MakeSegment(kind);
            replacement->SetStart(segment->GetStart());
            replacement->SetStartDirection(segment->GetStartDirection());
            delete segment;
            mSegments.front() = replacement;
            segment = replacement;
            Relink();
        }
        segment->SetEnd(point);
        segment->SetEndDirection(hasTangent ? tangent : (point - segment->GetStart()).Normalized());
        segment->Update();
        mEndPos = segment->GetEnd();
        mEndDir = segment->GetEndDirection();
        return;
    }
    if (i == count + 1) {
        const Vector3 direction = hasTangent ? tangent : (point - mEndPos).Normalized();
        // The new segment starts from the cached end and direction, so these must be current
        // before a point is appended.
        AppendSegment(MakeEditSegment(kind, mEndPos, mEndDir, point, direction));
        mEndPos = point;
        mEndDir = direction;
        return;
    }
    if (i == 0) {
        const Vector3 direction = hasTangent ? tangent : (mStartPos - point).Normalized();
        mSegments.insert(mSegments.begin(), MakeEditSegment(kind, point, direction, mStartPos, mStartDir));
        Relink();
        mStartPos = point;
        mStartDir = direction;
        return;
    }
    // Point i is the end of segment i - 1, so a point placed before it falls within that segment.
    PathBase* const split = mSegments[size_t(i - 1)];
    const Vector3 direction = hasTangent ? tangent : (split->GetEnd() - point).Normalized();
    // Taken before the split segment is cut: a straight segment's end
    // direction is its neighbour's.
    const Vector3 end = split->GetEnd();
    const Vector3 endDir = split->GetEndDirection();
    // The added segment runs from the new point to the old end, and the split one is shortened to
    // stop at the new point. The path's outer ends therefore stay as they were.
    PathBase* const added = MakeEditSegment(kind == 0 ? KindOf(split) : kind, point, direction, end, endDir);
    split->SetEnd(point);
    split->SetEndDirection(direction);
    split->Update();
    mSegments.insert(mSegments.begin() + i, added);
    Relink();
}

// Removing an outer point drops the segment at that end. For an inner point, segment i goes and
// segment i - 1 is stretched: in A-B-C, removing B leaves one segment from A to C. A path with one
// segment becomes empty whichever of its points is removed.
void WalkPath::RemovePoint(int32_t i) {
    const int32_t count = GetSegmentCount();
    if (count == 0 || i < 0 || i > count)
        return;
    PathBase* removed = nullptr;
    if (i == 0) {
        removed = mSegments.front();
        // Read while the segment is still linked, since a straight segment's end direction comes
        // from its neighbour.
        mStartPos = removed->GetEnd();
        mStartDir = removed->GetEndDirection();
        mSegments.erase(mSegments.begin());
    } else if (i == count) {
        removed = mSegments.back();
        mSegments.pop_back();
        if (!mSegments.empty()) {
            // The new last segment no longer has a neighbour to take its
            // end direction from once relinked.
            mSegments.back()->mpNext = nullptr;
            mEndPos = mSegments.back()->GetEnd();
            mEndDir = mSegments.back()->GetEndDirection();
        }
    } else {
        removed = mSegments[size_t(i)];
        PathBase* const previous = mSegments[size_t(i - 1)];
        const Vector3 end = removed->GetEnd();
        const Vector3 endDir = removed->GetEndDirection();
        previous->SetEnd(end);
        previous->SetEndDirection(endDir);
        previous->Update();
        mSegments.erase(mSegments.begin() + i);
    }
    delete removed;
    // Replaces the neighbours' pointers to the segment just deleted.
    Relink();
}

// ---- Stream --------------------------------------------------------------------------

namespace WalkPathDetail {

void ReportRefusal(MetaStream* stream, const char* what) {
    ConsolePrintf("ERROR: walk path in meta stream %s: %s\n", stream->GetStreamNameText().c_str(), what);
    stream->SetError();
}

int32_t SerializeSegment(PathBase* segment, MetaClassDescription* type, MetaStream* stream) {
    return PerformMetaOperation(segment, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
}

// Writes the count, then per segment its type name and its members inside an object block of that
// name. Read must follow the same order.
int32_t Write(WalkPath& path, MetaStream* stream) {
    int32_t count = path.GetSegmentCount();
    stream->serialize_int32(&count);
    bool allWritten = true;
    for (int32_t i = 0; i < count; ++i) {
        PathBase* const segment = path.GetSegment(i);
        MetaClassDescription* const type = segment->GetMetaClassDescription();
        Symbol typeName = type->GetTypeSymbol();
        stream->serialize_Symbol(&typeName);
        stream->BeginObjectSymbol(typeName, 0);
        // A failed segment does not stop the loop; the rest are still written and the failure
        // shows in the result.
        allWritten &= SerializeSegment(segment, type, stream) == eMetaOp_Succeed;
        stream->EndObjectSymbol(typeName);
    }
    return allWritten ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The segment kind a stored type name stands for, 0 for any other type.
int32_t KindOfType(const Symbol& typeName) {
    if (typeName == GetMetaClassDescription<PathSegment>()->GetTypeSymbol())
        return WalkPath::eSegment_Straight;
    if (typeName == GetMetaClassDescription<HermiteCurvePathSegment>()->GetTypeSymbol())
        return WalkPath::eSegment_Hermite;
    return 0;
}

// Replaces the path's segments with those in the stream. On a refusal, segments already appended
// stay in the path, and the cached ends are not refreshed.
int32_t Read(WalkPath& path, MetaStream* stream) {
    path.Clear();
    int32_t count = 0;
    stream->serialize_int32(&count);
    // Checked before the loop so that a damaged count is refused before any segment is allocated.
    if (stream->HasError() || count < 0 || !ContainerMeta::StoredCountFits(stream, count)) {
        ReportRefusal(stream, "the segment count does not fit the stream");
        return eMetaOp_Fail;
    }
    for (int32_t i = 0; i < count; ++i) {
        Symbol typeName;
        stream->serialize_Symbol(&typeName);
        const int32_t kind = stream->HasError() ? 0 : KindOfType(typeName);
        if (kind == 0) {
            ReportRefusal(stream, "a segment is not a path segment type");
            return eMetaOp_Fail;
        }
        PathBase* const segment = WalkPath::MakeSegment(kind);
        stream->BeginObjectSymbol(typeName, 0);
        const int32_t result = SerializeSegment(segment, segment->GetMetaClassDescription(), stream);
        // Closed before the result is examined, so the block is ended on the failing path too.
        stream->EndObjectSymbol(typeName);
        if (result != eMetaOp_Succeed || stream->HasError()) {
            // The path takes ownership only in AppendSegment, so a segment that failed to read
            // must be deleted here.
            delete segment;
            ReportRefusal(stream, "a segment cannot be read");
            return eMetaOp_Fail;
        }
        segment->Update();
        path.AppendSegment(segment);
    }
    // The ends are not in the stream; they are taken from the segments once all are linked.
    path.RefreshEnds();
    return eMetaOp_Succeed;
}

int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    WalkPath& path = *static_cast<WalkPath*>(object);
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    // The described members, here mName, come first in the stream, followed by the segment data,
    // both when reading and when writing.
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed)
        return result;
    return stream->IsWriting() ? Write(path, stream) : Read(path, stream);
}

} // namespace WalkPathDetail

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void WalkPath::BuildMetaClassDescription(MetaClassDescription& description) {
    // Static storage keeps these records valid after the function returns. A new described member
    // needs a row in the layout and a larger members array; the assertion below catches a
    // mismatch.
    static MetaMemberDescription members[1];
    static MetaOperationDescription operations[1]{};
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", META_MEMBER_OFFSET(WalkPath, mName), 0, GetMetaClassDescription<String>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &WalkPathDetail::Serialize);
}
#pragma GCC diagnostic pop
