#pragma once

// What the walk-path fuzzer does with one input, shared with the regression
// test that replays its saved inputs: the bytes are read as a stored walk
// path. A read either fails or gives only the two path segment types, with
// the path's ends taken from its segments; a clean read is written back and
// read again, and the second file must equal the first.

#include "../metastream/MetaStreamTestSupport.h"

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

// False when a read breaks the rules above.
inline bool ReadWalkPathInput(const uint8_t* data, size_t size) {
    WalkPath first;
    const bool clean = ReadPath(Bytes(data, data + size), first);
    if (!clean)
        return true;
    if (!SegmentsAreSound(first))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(first);
    WalkPath second;
    return !written.empty() && ReadPath(written, second) && SegmentsAreSound(second) &&
           MetaStreamTest::WriteObject(second) == written;
}

// Paths written by the engine: empty, straight segments, and a mixed chain.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    {
        WalkPath empty;
        seeds.push_back(MetaStreamTest::WriteObject(empty));
    }
    {
        WalkPath path;
        path.mName = "corridor";
        path.AppendSegment(new PathSegment(Vector3(0, 0, 0), Vector3(2, 0, 0)));
        path.AppendSegment(new PathSegment(Vector3(2, 0, 0), Vector3(2, 1, 3)));
        path.RefreshEnds();
        seeds.push_back(MetaStreamTest::WriteObject(path));
    }
    {
        WalkPath path;
        path.mName = "arc";
        auto* const curve = new HermiteCurvePathSegment();
        curve->mStart = Vector3(0, 0, 0);
        curve->mEnd = Vector3(2, 0, 0);
        curve->mStartDir = Vector3(0, 0, 2);
        curve->mEndDir = Vector3(0, 0, -2);
        path.AppendSegment(curve);
        path.AppendSegment(new PathSegment(Vector3(2, 0, 0), Vector3(4, 0, 0)));
        path.RefreshEnds();
        seeds.push_back(MetaStreamTest::WriteObject(path));
    }
    return seeds;
}

} // namespace WalkPathFuzz
