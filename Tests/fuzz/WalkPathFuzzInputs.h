#pragma once

// What the walk-path fuzzer does with one input, shared with the regression
// test that replays its saved inputs: the bytes are read as a stored walk
// path. A read either fails or gives only the two path segment types, with
// the path's ends taken from its segments, and each segment answers the
// path's queries; a clean read is written back and read again, and the
// second file must equal the first.

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/StoredSymbol.h"

#include "GameEngine/animation/values/PathSegment.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/WalkPath.h"

#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

namespace WalkPathFuzz {

using MetaStreamTest::Bytes;

inline void DescribeTypes() {
    GetMetaClassDescription<WalkPath>();
    GetMetaClassDescription<PathSegment>();
    GetMetaClassDescription<HermiteCurvePathSegment>();
}

// Whether the read was clean.
inline bool ReadPath(const Bytes& bytes, WalkPath& path) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read))
        return false;
    const int32_t result = MetaSerializeFull(&stream, &path, GetMetaClassDescription<WalkPath>());
    const bool clean = result == eMetaOp_Succeed && !stream.HasError();
    stream.Close();
    return clean;
}

inline bool SegmentsAreSound(const WalkPath& path) {
    for (int32_t i = 0; i < path.GetSegmentCount(); ++i) {
        const PathBase* const segment = path.GetSegment(i);
        if (typeid(*segment) != typeid(PathSegment) && typeid(*segment) != typeid(HermiteCurvePathSegment))
            return false;
    }
    if (path.GetSegmentCount() == 0)
        return true;
    // Stored values may be NaN; the ends must still be the segments' own.
    const auto same = [](const Vector3& a, const Vector3& b) {
        return std::memcmp(&a, &b, sizeof(Vector3)) == 0;
    };
    return same(path.GetStartPos(), path.GetSegment(0)->GetStart()) &&
           same(path.GetEndPos(), path.GetSegment(path.GetSegmentCount() - 1)->GetEnd());
}

// Every read segment answers the path's queries, whatever floats it holds
// (the sanitizers watch the table searches); a straight one's length is
// already its ends' distance.
inline bool SegmentsAnswerQueries(const WalkPath& path) {
    for (int32_t i = 0; i < path.GetSegmentCount(); ++i) {
        PathBase* const segment = path.GetSegment(i);
        const float length = segment->GetLength();
        // Pieces still being halved when the table fills each add one more.
        if (auto* const curve = dynamic_cast<HermiteCurvePathSegment*>(segment);
            curve && curve->GetArcLengthTable().size() > HermiteCurvePathSegment::kMaxArcLengthSamples + 32)
            return false;
        if (typeid(*segment) == typeid(PathSegment)) {
            const float expected = (segment->GetEnd() - segment->GetStart()).Length();
            if (std::memcmp(&length, &expected, sizeof(float)) != 0)
                return false;
        }
        for (const float distance : {-1.0f, 0.0f, 0.5f * length, length, length + 1.0f})
            segment->GetPositionAtDistance(distance);
        Vector3 closest;
        float toPath = 0.0f, along = 0.0f;
        segment->FindClosestPoint(closest, Vector3(1, 2, 3), toPath, along, Vector3(0, 0, 1));
        segment->IntersectRay(Vector3(1, 2, 3), Vector3(0, -1, 0), toPath, closest);
    }
    return true;
}

// False when a read breaks the rules above.
inline bool ReadWalkPathInput(const uint8_t* data, size_t size) {
    WalkPath first;
    const bool clean = ReadPath(Bytes(data, data + size), first);
    if (!clean)
        return true;
    if (!SegmentsAreSound(first) || !SegmentsAnswerQueries(first))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(first);
    WalkPath second;
    return !written.empty() && ReadPath(written, second) && SegmentsAreSound(second) &&
           MetaStreamTest::WriteObject(second) == written;
}

// A walk path written from the stored layout, without the engine: the name
// in a block, the segment count, then each segment as its type's name
// Symbol (its text length, 0, in the debug section) and its members: the
// empty base class in a block of its own, the points (a curve's tangents
// after them) and the two node ids.
struct StoredSegment {
    bool mbCurve = false;
    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDir;      // curves only
    Vector3 mEndDir;        // curves only
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;
};

struct StoredPath {
    const char* mpName = "";
    std::vector<StoredSegment> mSegments;
};

inline Bytes WriteStoredPath(const StoredPath& p) {
    using MetaStreamTest::ByteWriter;
    ByteWriter body;
    ByteWriter debug;
    body.Block(ByteWriter().Str(p.mpName).bytes).I32(int32_t(p.mSegments.size()));
    for (const StoredSegment& s : p.mSegments) {
        body.U64(StoredSymbol(s.mbCurve ? "HermiteCurvePathSegment" : "PathSegment"));
        debug.U32(0);
        body.Block({});
        std::vector<Vector3> points = {s.mStart, s.mEnd};
        if (s.mbCurve)
            points.insert(points.end(), {s.mStartDir, s.mEndDir});
        for (const Vector3& v : points)
            body.F32(v.x).F32(v.y).F32(v.z);
        body.U32(s.mStartNodeId).U32(s.mEndNodeId);
    }
    return MetaStreamTest::MakeVersion5(body.bytes, debug.bytes);
}

// Paths as the stored layout has them: empty, straight segments, and a
// curve followed by a straight segment.
inline std::vector<StoredPath> StoredPaths() {
    const StoredSegment first{.mEnd = Vector3(2, 0, 0), .mEndNodeId = 1};
    const StoredSegment second{
        .mStart = Vector3(2, 0, 0), .mEnd = Vector3(2, 1, 3), .mStartNodeId = 1, .mEndNodeId = 2};
    const StoredSegment curve{.mbCurve = true,
                              .mEnd = Vector3(2, 0, 0),
                              .mStartDir = Vector3(0, 0, 2),
                              .mEndDir = Vector3(0, 0, -2),
                              .mStartNodeId = 11,
                              .mEndNodeId = 12};
    const StoredSegment line{
        .mStart = Vector3(2, 0, 0), .mEnd = Vector3(4, 0, 0), .mStartNodeId = 12, .mEndNodeId = 13};
    return {{"", {}}, {"corridor", {first, second}}, {"arc", {curve, line}}};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredPaths(), WriteStoredPath);
}

} // namespace WalkPathFuzz
