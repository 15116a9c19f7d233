/*
 * Turns loaded or hand-built triangles into a walkable mesh and answers geometric questions about
 * it. Serialize checks the vertex indices, ConvertQuads splits quads into triangles, and
 * CalculateDerivedData then rebuilds normals, edge links and corner offsets; that order matters
 * because each step trusts what the one before left. Directions are stored once in mNormals and
 * named by index, so a rebuild empties that pool and writes the indices anew. The queries read
 * this derived data, with ClampPointToTri as the base of FindTriangle, ProjectOntoWalkBoxes and
 * RayCast. Triangles are switched on and off by flags alone, without a rebuild.
 */
#include "GameEngine/scene/WalkBoxes.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

template struct SArrayMeta<WalkBoxes::Edge, 3>;
template struct DCArrayMeta<WalkBoxes::Tri>;
template struct DCArrayMeta<WalkBoxes::Vert>;
template struct DCArrayMeta<WalkBoxes::Quad>;

namespace {

// Compared with squared lengths: positions less than 1e-6 apart count as one vertex.
constexpr float kWalkBoxSameVertSquared = 1e-12f;
// Squared as well, so directions less than 1e-3 apart share one pool entry.
constexpr float kWalkBoxSameNormalSquared = 1e-6f;
// The cosine of about 0.26 degrees; a smaller angle at corner 0 makes the triangle degenerate.
constexpr float kWalkBoxCollinearDot = 0.99999f;
// The squared sine of the same angle: corner 0 between the other two, or a
// repeated corner, is as flat as corners in line.
constexpr float kWalkBoxFlatCrossSquared = 1.0f - kWalkBoxCollinearDot * kWalkBoxCollinearDot;
// Measured against a cross product, which is edge length times distance. The slack therefore
// shrinks as edges grow: about 1e-5 units outside an edge of length 1, but 1e-6 outside one of
// length 10.
constexpr float kWalkBoxOutsideEdge = -1e-5f;
constexpr float kWalkBoxExactHit = 1e-5f;
// A marker compared for exact equality, not a distance. Passing it turns the height limit off.
constexpr float kWalkBoxNoTolerance = -1.0f;
// The measure of a triangle that does not count; no smaller-than comparison can let it win.
constexpr float kWalkBoxNoMeasure = std::numeric_limits<float>::max();
// Boundary corners are found by shrinking the outline by this much.
constexpr float kWalkBoxOutlineProbe = 0.01f;
// A factor on the edge's own length, not a distance: an edge 2 long is extended by about 2000
// units.
constexpr float kWalkBoxOutlineExtension = 1000.0f;

// The unit vector, or the vector itself when it is too short to scale.
Vector3 WalkBoxUnit(const Vector3& v) {
    return v.Normalized();
}

struct WalkBoxPoint3d {
    double x, y, z;
};
WalkBoxPoint3d WalkBoxToDouble(const Vector3& v) {
    return {v.x, v.y, v.z};
}
WalkBoxPoint3d WalkBoxMinus(const WalkBoxPoint3d& a, const WalkBoxPoint3d& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double WalkBoxDot(const WalkBoxPoint3d& a, const WalkBoxPoint3d& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
WalkBoxPoint3d WalkBoxAlong(const WalkBoxPoint3d& a, const WalkBoxPoint3d& d, double t) {
    return {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
}

// Where two nearly crossing segments come closest: the middle of their
// closest points (in double, as the extended segments are long). Parallel
// segments give the point of the first nearest to `hint`.
Vector3 WalkBoxSegmentsMeet(const Vector3& p1f, const Vector3& q1f, const Vector3& p2f, const Vector3& q2f,
                     const Vector3& hint) {
    // Minimises the distance between p1 + d1 * s and p2 + d2 * t, with s and t kept between 0 and
    // 1.
    const WalkBoxPoint3d p1 = WalkBoxToDouble(p1f), p2 = WalkBoxToDouble(p2f);
    const WalkBoxPoint3d d1 = WalkBoxMinus(WalkBoxToDouble(q1f), p1), d2 = WalkBoxMinus(WalkBoxToDouble(q2f), p2);
    const WalkBoxPoint3d r = WalkBoxMinus(p1, p2);
    const double a = WalkBoxDot(d1, d1), e = WalkBoxDot(d2, d2), b = WalkBoxDot(d1, d2);
    const double denom = a * e - b * b;
    // denom equals a * e times the squared sine of the angle between the segments. Scaling the
    // limit by a * e makes this a test of the angle alone, about 3e-5 radians, whatever the
    // lengths. Zero-length segments leave here too, before anything is divided by a or e.
    if (a <= 0.0 || e <= 0.0 || denom <= 1e-9 * a * e)
        return WalkBoxes::NearestOnSegment(hint, p1f, q1f);
    const double c = WalkBoxDot(d1, r), f = WalkBoxDot(d2, r);
    double s = std::clamp((b * f - c * e) / denom, 0.0, 1.0);
    double t = (b * s + f) / e;
    // When t runs off its segment it is pinned to that end, and s must be solved again for the
    // pinned point; the earlier s belonged to a point that is no longer used.
    if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
    } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
    }
    const WalkBoxPoint3d m1 = WalkBoxAlong(p1, d1, s), m2 = WalkBoxAlong(p2, d2, t);
    return {float((m1.x + m2.x) * 0.5), float((m1.y + m2.y) * 0.5), float((m1.z + m2.z) * 0.5)};
}

// A hash of three words, mixed so that keys on a regular grid (or floats
// with empty low bits) spread over the buckets.
size_t WalkBoxHash(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (c * 0x165667B19E3779F9ull);
    // Multiplication carries influence only towards higher bits, so the shifts bring the high bits
    // back down to where a bucket may be chosen.
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return size_t(h);
}

// A vector by its exact bits, for answers remembered per vector.
struct WalkBoxBits {
    // 0.0 and -0.0 compare equal as floats but differ here. That costs only a second search, which
    // then finds the same entry.
    uint32_t x, y, z;
    bool operator==(const WalkBoxBits&) const = default;
};
struct WalkBoxHashBits {
    size_t operator()(const WalkBoxBits& b) const { return WalkBoxHash(b.x, b.y, b.z); }
};
WalkBoxBits WalkBoxBitsOf(const Vector3& v) {
    WalkBoxBits bits;
    std::memcpy(&bits.x, &v.x, 4);
    std::memcpy(&bits.y, &v.y, 4);
    std::memcpy(&bits.z, &v.z, 4);
    return bits;
}

// The normal pool during the derived-data pass: the lowest index within
// tolerance, as AddNormal answers, found through a grid of cells as wide as
// the tolerance so the pass stays linear.
class WalkBoxNormalPool {
public:
    // Keeps a reference to the array. While the pool lives, entries must be added through it: one
    // pushed from elsewhere would be missing from the grid, and a removed one would leave stale
    // indices.
    explicit WalkBoxNormalPool(DCArray<Vector3>& normals) : mNormals(normals) {}

    // Two vectors within tolerance differ by less than one cell width on each axis, so the 27
    // cells around v hold every possible match. For example, x = 0.0005 falls in cell 0 and x =
    // 0.0012 in cell 1; they are 0.0007 apart and match across the border.
    int32_t Add(const Vector3& v) {
        int32_t cell[3];
        if (!CellOf(v, cell)) {
            // Too large or not finite: matches nothing the grid could miss.
            mNormals.PushBack(v);
            return mNormals.GetSize() - 1;
        }
        // Entries only ever follow, so a vector's answer never changes.
        const WalkBoxBits bits = WalkBoxBitsOf(v);
        const auto answered = mAnswers.find(bits);
        if (answered != mAnswers.end())
            return answered->second;
        int32_t best = -1;
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dz = -1; dz <= 1; ++dz) {
                    const auto found = mCells.find(Key(cell[0] + dx, cell[1] + dy, cell[2] + dz));
                    if (found == mCells.end())
                        continue;
                    // Cells are visited in order of place, not of index, so the search goes on
                    // after a match to find the lowest index.
                    for (const int32_t index : found->second)
                        if ((best < 0 || index < best) &&
                            (mNormals[index] - v).LengthSquared() < kWalkBoxSameNormalSquared)
                            best = index;
                }
        if (best < 0) {
            mNormals.PushBack(v);
            best = mNormals.GetSize() - 1;
            // Listed under its own cell only, since later searches look into the neighbours
            // themselves.
            mCells[Key(cell[0], cell[1], cell[2])].push_back(best);
        }
        mAnswers.emplace(bits, best);
        return best;
    }

private:
    static constexpr float kCell = 1e-3f;   // the square root of the tolerance
    // Keeps the packed key within its bits: 1000 / 1e-3 gives cells up to about one million either
    // way, and adding the bias of 1048576 leaves a positive number below 2^21, even one cell
    // further out.
    static constexpr float kLimit = 1000.0f;

    static bool CellOf(const Vector3& v, int32_t (&cell)[3]) {
        const float parts[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
            // Written as a negated comparison so that NaN, which fails each comparison, is refused
            // as well.
            if (!(std::fabs(parts[i]) <= kLimit))
                return false;
            cell[i] = int32_t(std::floor(parts[i] / kCell));
        }
        return true;
    }
    // 21 bits a coordinate: cells reach +-1e6.
    static uint64_t Key(int32_t x, int32_t y, int32_t z) {
        constexpr int64_t kBias = 1 << 20;
        return (uint64_t(x + kBias) << 42) | (uint64_t(y + kBias) << 21) | uint64_t(z + kBias);
    }

    DCArray<Vector3>& mNormals;
    // From packed cell key to the indices in mNormals of the vectors lying in that cell.
    std::unordered_map<uint64_t, std::vector<int32_t>> mCells;
    // Answers by exact bits. Directions recur often across neighbouring triangles, and a repeat
    // skips the search of 27 cells.
    std::unordered_map<WalkBoxBits, int32_t, WalkBoxHashBits> mAnswers;
};

// Whether two vertex positions merge (never when either is not finite).
bool WalkBoxSameVert(const Vector3& a, const Vector3& b) {
    // An infinite or NaN coordinate makes the squared length infinite or NaN, and neither is below
    // the limit.
    return (a - b).LengthSquared() < kWalkBoxSameVertSquared;
}

// The vertices by position while quads become triangles: the lowest index
// within tolerance, as AddVert answers, found through a grid of cells wider
// than the tolerance so the conversion stays linear.
class WalkBoxVertGrid {
public:
    // Of the copies of one position only the first can be an answer, so
    // only it is listed: a file of many copies costs no longer searches.
    explicit WalkBoxVertGrid(WalkBoxes& boxes) : mBoxes(boxes) {
        std::unordered_set<WalkBoxBits, WalkBoxHashBits> listed;
        for (int32_t i = 0; i < boxes.GetNumVerts(); ++i) {
            Cell cell;
            const Vector3& pos = boxes.mVerts[i].mPos;
            // CellOf must come first: it keeps positions that are not finite out of the set. As i
            // rises, each cell's list comes out in ascending order, which Add relies on to stop
            // early.
            if (CellOf(pos, cell) && listed.insert(WalkBoxBitsOf(pos)).second)
                mCells[cell].push_back(i);
        }
    }

    // Gives the index of a vertex at this place, adding one if none is near enough. The position
    // may not refer into mVerts, which can move when it grows.
    int32_t Add(const Vector3& pos) {
        Cell cell;
        if (!CellOf(pos, cell))
            return mBoxes.AddVert(pos, true);   // not finite: merges with nothing
        // Vertices only ever follow, so a position's answer never changes.
        const WalkBoxBits bits = WalkBoxBitsOf(pos);
        const auto answered = mAnswers.find(bits);
        if (answered != mAnswers.end())
            return answered->second;
        int32_t best = -1;
        // A coordinate cannot be close to both sides of its cell, as the reach is under half the
        // width. Each axis thus looks at two cells at most, which makes eight lookups at worst
        // instead of 27.
        for (int64_t dx = -cell.mBelow[0]; dx <= cell.mAbove[0]; ++dx)
            for (int64_t dy = -cell.mBelow[1]; dy <= cell.mAbove[1]; ++dy)
                for (int64_t dz = -cell.mBelow[2]; dz <= cell.mAbove[2]; ++dz) {
                    Cell near = cell;
                    near.mKey[0] += dx;
                    near.mKey[1] += dy;
                    near.mKey[2] += dz;
                    const auto found = mCells.find(near);
                    if (found == mCells.end())
                        continue;
                    // Each cell lists its vertices in index order.
                    for (const int32_t index : found->second) {
                        // The list ascends, so nothing further on can beat the match already held.
                        if (best >= 0 && index > best)
                            break;
                        if (WalkBoxSameVert(mBoxes.mVerts[index].mPos, pos)) {
                            best = index;
                            break;
                        }
                    }
                }
        if (best < 0) {
            // Appends without AddVert's own scan, because the grid has just shown that nothing
            // matches.
            best = mBoxes.AddVert(pos, true);
            mCells[cell].push_back(best);
        }
        mAnswers.emplace(bits, best);
        return best;
    }

private:
    // Merged positions differ by under 1.02e-6 a coordinate, so they sit in
    // the same cell or, within kReach of its side, the neighbour there.
    // Past kLimit a float's step exceeds the tolerance: only equal
    // coordinates merge, keyed by their bits.
    static constexpr double kCell = 4e-6;
    // A little more than the greatest difference between merged coordinates, which leaves room for
    // rounding.
    static constexpr double kReach = 1.5e-6;
    static constexpr float kLimit = 1e6f;
    // Sets the two kinds of key apart. Grid keys stay within 1e6 / 4e-6 = 2.5e11 of zero, while
    // keys made from bits start at 2^40, about 1.1e12.
    static constexpr int64_t kBitsKeys = int64_t(1) << 40;

    struct Cell {
        int64_t mKey[3];
        int64_t mBelow[3];   // 1: the neighbour below may hold a match
        int64_t mAbove[3];
        // Compares keys only. Add looks up neighbours with a copy of the cell that still carries
        // the first cell's mBelow and mAbove, and these must not affect the lookup.
        bool operator==(const Cell& other) const {
            return std::equal(std::begin(mKey), std::end(mKey), std::begin(other.mKey));
        }
    };
    struct HashCell {
        size_t operator()(const Cell& c) const {
            return WalkBoxHash(uint64_t(c.mKey[0]), uint64_t(c.mKey[1]), uint64_t(c.mKey[2]));
        }
    };
    static bool CellOf(const Vector3& v, Cell& cell) {
        const float parts[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(parts[i]))
                return false;
            if (std::fabs(parts[i]) <= kLimit) {
                const double at = double(parts[i]) / kCell;
                const double floor = std::floor(at);
                cell.mKey[i] = int64_t(floor);
                // With x = 4.5e-6, at is 1.125 and the cell is 1. The lower side is 0.5e-6 away,
                // within reach, so mBelow is 1; the upper side is 3.5e-6 away, so mAbove is 0.
                cell.mBelow[i] = (at - floor) * kCell < kReach ? 1 : 0;
                cell.mAbove[i] = (floor + 1.0 - at) * kCell < kReach ? 1 : 0;
            } else {
                uint32_t bits;
                std::memcpy(&bits, &parts[i], 4);
                cell.mKey[i] = kBitsKeys + int64_t(bits);
                cell.mBelow[i] = cell.mAbove[i] = 0;
            }
        }
        return true;
    }

    WalkBoxes& mBoxes;
    std::unordered_map<Cell, std::vector<int32_t>, HashCell> mCells;
    std::unordered_map<WalkBoxBits, int32_t, WalkBoxHashBits> mAnswers;
};

void ComputeWalkBoxNeighbours(WalkBoxes& boxes);
void ComputeWalkBoxBoundaryCorners(WalkBoxes& boxes, WalkBoxNormalPool& pool);

// 1 / sin(theta / 2) for the angle between two unit vectors; 1 where the
// angle vanishes (a degenerate corner, never walked).
float WalkBoxCornerScale(const Vector3& a, const Vector3& b) {
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
    // hence the clamp. At a right angle the result is 1 / sin(45 degrees) = 1.414: to stand 0.5
    // away from both sides, a point must move 0.707 along the bisector.
    const float theta = std::acos(std::clamp(a.Dot(b), -1.0f, 1.0f));
    const float half = std::sin(theta * 0.5f);
    return half > 1e-6f ? 1.0f / half : 1.0f;
}

} // namespace

Vector3 WalkBoxes::NearestOnSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 ab = b - a;
    const float lengthSquared = ab.LengthSquared();
    // Both ends in one place leave no direction to measure along, and dividing by the length would
    // give NaN.
    if (lengthSquared <= 0.0f)
        return a;
    // Clamping keeps the answer on the segment. From (0,0,0) to (4,0,0) with p at (6,0,3), 24 / 16
    // = 1.5 becomes 1 and the answer is the far end.
    const float t = std::clamp((p - a).Dot(ab) / lengthSquared, 0.0f, 1.0f);
    return a + ab * t;
}

// ---- Building ----

int32_t WalkBoxes::AddVert(const Vector3& pos, bool bAlwaysAppend) {
    // The scan takes the lowest matching index, and its cost grows with the vertex count. Callers
    // that pass true accept a second vertex at the same place, and triangles link only through
    // equal indices.
    if (!bAlwaysAppend)
        for (int32_t i = 0; i < mVerts.GetSize(); ++i)
            if (WalkBoxSameVert(mVerts[i].mPos, pos))
                return i;
    Vert vert;
    vert.mPos = pos;
    mVerts.PushBack(vert);
    return mVerts.GetSize() - 1;
}

// Finds the same entry as WalkBoxNormalPool::Add but by scanning the whole pool. The vector must
// already have unit length.
int32_t WalkBoxes::AddNormal(const Vector3& unit) {
    for (int32_t i = 0; i < mNormals.GetSize(); ++i)
        if ((mNormals[i] - unit).LengthSquared() < kWalkBoxSameNormalSquared)
            return i;
    mNormals.PushBack(unit);
    return mNormals.GetSize() - 1;
}

// Leaves the triangle without normal, edge links or corner offsets. CalculateDerivedData must run
// before any query or path search uses it. The indices are stored unchecked.
int32_t WalkBoxes::AppendTriangle(int32_t v0, int32_t v1, int32_t v2) {
    Tri tri;
    tri.mVerts[0] = v0;
    tri.mVerts[1] = v1;
    tri.mVerts[2] = v2;
    for (Edge& edge : tri.mEdgeInfo)
        edge.mEdgeDest = -1;
    mTris.PushBack(tri);
    return mTris.GetSize() - 1;
}

// Corners are added one after another, so a corner within tolerance of an earlier one gets that
// one's index. The triangle then names a vertex twice and is marked degenerate by the next
// rebuild.
int32_t WalkBoxes::AppendTriangleAt(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool bAlwaysAppend) {
    const int32_t v0 = AddVert(p0, bAlwaysAppend);
    const int32_t v1 = AddVert(p1, bAlwaysAppend);
    const int32_t v2 = AddVert(p2, bAlwaysAppend);
    return AppendTriangle(v0, v1, v2);
}

// The rebuild covers the whole mesh, so each call costs more as the mesh grows. The index returned
// stays valid, since a rebuild does not reorder triangles.
int32_t WalkBoxes::AddTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, bool bAlwaysAppend) {
    const int32_t index = AppendTriangleAt(p0, p1, p2, bAlwaysAppend);
    CalculateDerivedData();
    return index;
}

void WalkBoxes::ConvertQuads() {
    // By position, merged: a corner becomes the first vertex at its
    // position, so quads meet wherever their corners do, whichever copy of a
    // position the quad named. The rebuild a triangle added one by one
    // would run each time gives what one rebuild after the last gives. The
    // grid answers as AddVert would, without its scan of every vertex.
    WalkBoxVertGrid grid(*this);
    for (const Quad& quad : mQuads) {
        // The corners are copied, not referenced, because adding a vertex below can move the
        // storage of mVerts.
        const Vector3 a = mVerts[quad.mVerts[0]].mPos;
        const Vector3 b = mVerts[quad.mVerts[1]].mPos;
        const Vector3 c = mVerts[quad.mVerts[2]].mPos;
        const Vector3 d = mVerts[quad.mVerts[3]].mPos;
        // Corners merge in this order: a vertex one adds may serve the next.
        const int32_t first[3] = {grid.Add(a), grid.Add(b), grid.Add(c)};
        AppendTriangle(first[0], first[1], first[2]);
        // The quad's second and third corners form the diagonal both triangles share. Taking d, c,
        // b runs along it the other way from a, b, c, so both halves wind alike: with a (0,0), b
        // (1,0), c (0,1) and d (1,1) both turn the same way.
        const int32_t second[3] = {grid.Add(d), grid.Add(c), grid.Add(b)};
        AppendTriangle(second[0], second[1], second[2]);
    }
    // The quads now live on as triangles; left in place, they would be added again by the next
    // conversion.
    mQuads.Truncate(0);
}

bool WalkBoxes::SetVertexPos(int32_t vertex, const Vector3& pos) {
    if (vertex < 0 || vertex >= mVerts.GetSize())
        return false;
    mVerts[vertex].mPos = pos;
    // Edge links depend on indices and survive a move, but normals, corner offsets and the
    // degenerate flag depend on positions and must be made again.
    CalculateDerivedData();
    return true;
}

namespace {

// Formatted without the scratch heap, which a loader's thread may not have.
__attribute__((format(printf, 1, 2))) String WalkBoxFaultText(const char* format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    // Text beyond 127 characters is cut off, and the result is still terminated.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return String(text);
}

} // namespace

// Describes the first bad index found, or gives an empty string when there is none. Edge vertices,
// neighbour links and normal indices are not looked at, since CalculateDerivedData writes them
// afresh from mVerts. It has to pass before that rebuild, which uses the corner indices without
// checking them.
String WalkBoxes::FindIndexFault() const {
    const int32_t verts = mVerts.GetSize();
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        const Tri& tri = mTris[t];
        for (int32_t k = 0; k < 3; ++k)
            if (tri.mVerts[k] < 0 || tri.mVerts[k] >= verts)
                return WalkBoxFaultText("triangle %d corner %d names vertex %d of %d", t, k, tri.mVerts[k], verts);
        // -1 is accepted here as well as the index of a triangle.
        if (tri.mQuadBuddy < -1 || tri.mQuadBuddy >= mTris.GetSize())
            return WalkBoxFaultText("triangle %d names quad buddy %d of %d", t, tri.mQuadBuddy, mTris.GetSize());
    }
    for (int32_t q = 0; q < mQuads.GetSize(); ++q)
        for (int32_t k = 0; k < 4; ++k)
            if (mQuads[q].mVerts[k] < 0 || mQuads[q].mVerts[k] >= verts)
                return WalkBoxFaultText("quad %d corner %d names vertex %d of %d", q, k, mQuads[q].mVerts[k], verts);
    return String();
}

void WalkBoxes::CalculateDerivedData() {
    // From here until the loop has passed a triangle, its normal, edge direction and corner
    // offsets name entries that are gone. Nothing may query the mesh in between.
    mNormals.Truncate(0);
    WalkBoxNormalPool pool(mNormals);
    for (Tri& tri : mTris) {
        Vector3 p[3];
        for (int32_t k = 0; k < 3; ++k)
            p[k] = mVerts[tri.mVerts[k]].mPos;
        const Vector3 e1 = WalkBoxUnit(p[1] - p[0]);
        const Vector3 e2 = WalkBoxUnit(p[2] - p[0]);
        tri.mNormal = pool.Add(WalkBoxUnit(e1.Cross(e2)));
        // The dot product catches corners 1 and 2 lying in the same direction from corner 0. The
        // cross product also catches opposite directions and zero-length sides: for corners at 0,
        // 1 and -1 on a line the dot product is -1 and passes, but the cross product is 0.
        if (e1.Dot(e2) >= kWalkBoxCollinearDot || e1.Cross(e2).LengthSquared() < kWalkBoxFlatCrossSquared)
            tri.mFlags |= Tri::kDegenerate;
        else
            tri.mFlags &= ~Tri::kDegenerate;
        for (int32_t k = 0; k < 3; ++k) {
            Edge& edge = tri.mEdgeInfo[k];
            // Edge k runs from corner k to the next one. GetPortal and the neighbour search rely
            // on the same numbering.
            edge.mV1 = tri.mVerts[k];
            edge.mV2 = tri.mVerts[(k + 1) % 3];
            edge.mEdgeDir = pool.Add(WalkBoxUnit(p[(k + 1) % 3] - p[k]));
            const Vector3 a = WalkBoxUnit(p[(k + 1) % 3] - p[k]);
            const Vector3 b = WalkBoxUnit(p[(k + 2) % 3] - p[k]);
            // The sum of two unit vectors along the sides at this corner halves the angle between
            // them, so it points into the triangle. Together with the scale it lets
            // GetShrunkCorner inset the corner for any radius without further trigonometry.
            tri.mVertOffsets[k] = pool.Add(WalkBoxUnit(a + b));
            tri.mVertScales[k] = WalkBoxCornerScale(a, b);
        }
        tri.mMaxRadius = Tri::kUnlimitedRadius;
    }
    // The neighbour step needs mV1 and mV2 from the loop. The boundary step needs the shared flags
    // that the neighbour step sets, and the same pool, as it adds further directions.
    ComputeWalkBoxNeighbours(*this);
    ComputeWalkBoxBoundaryCorners(*this, pool);
}

namespace {

// Links triangles that use the same two vertex indices. Separate vertices at one position do not
// connect, which is why corners are merged beforehand where triangles are meant to meet. Sorting
// brings equal edges together and avoids comparing every pair.
void ComputeWalkBoxNeighbours(WalkBoxes& boxes) {
    using Edge = WalkBoxes::Edge;
    DCArray<WalkBoxes::Tri>& mTris = boxes.mTris;
    // Every edge keyed by its two vertex indices, in either direction; within
    // a key, the edges in index order, so the last match wins as a full
    // comparison of every pair would have it.
    const int32_t edgeCount = mTris.GetSize() * 3;
    std::vector<std::pair<uint64_t, int32_t>> keyed;
    keyed.reserve(size_t(edgeCount));
    for (int32_t slot = 0; slot < edgeCount; ++slot) {
        Edge& edge = mTris[slot / 3].mEdgeInfo[slot % 3];
        edge.mFlags &= ~Edge::kShared;
        edge.mEdgeDest = -1;
        // Ordering the two indices makes direction irrelevant: an edge from 7 to 3 and one from 3
        // to 7 get the same key.
        const uint32_t low = uint32_t(std::min(edge.mV1, edge.mV2));
        const uint32_t high = uint32_t(std::max(edge.mV1, edge.mV2));
        keyed.emplace_back((uint64_t(low) << 32) | high, slot);
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t first = 0; first < keyed.size();) {
        size_t last = first + 1;
        while (last < keyed.size() && keyed[last].first == keyed[first].first)
            ++last;
        for (size_t i = first; i < last; ++i) {
            const int32_t slot = keyed[i].second;
            // Walks the group from its end, so the highest slot of another triangle wins. If
            // triangles 1, 4 and 9 share an edge, 1 and 4 both link to 9 while 9 links to 4; a
            // link need not point back.
            for (size_t j = last; j-- > first;) {
                const int32_t other = keyed[j].second;
                // A triangle that names a vertex twice can hold the same edge twice and must not
                // become its own neighbour.
                if (other / 3 == slot / 3)
                    continue;
                Edge& edge = mTris[slot / 3].mEdgeInfo[slot % 3];
                edge.mFlags |= Edge::kShared;
                edge.mEdgeDest = other / 3;
                edge.mEdgeDestEdge = other % 3;
                break;
            }
        }
        first = last;
    }
}

// Replaces the bisector of a single triangle by one for the whole walkable outline, at vertices
// where several triangles meet. Without it a corner would be inset to suit one triangle's own
// angle, although the real border runs along the sides of others.
void ComputeWalkBoxBoundaryCorners(WalkBoxes& boxes, WalkBoxNormalPool& pool) {
    using Edge = WalkBoxes::Edge;
    DCArray<WalkBoxes::Tri>& mTris = boxes.mTris;
    const DCArray<WalkBoxes::Vert>& mVerts = boxes.mVerts;
    const DCArray<Vector3>& mNormals = boxes.mNormals;
    // The first and last boundary edge at each vertex, in index order.
    const int32_t edgeCount = mTris.GetSize() * 3;
    // Stays at -1 for a vertex with no boundary edge around it, and holds the same slot twice
    // where there is just one.
    std::vector<std::pair<int32_t, int32_t>> boundary(size_t(mVerts.GetSize()), {-1, -1});
    for (int32_t slot = 0; slot < edgeCount; ++slot) {
        const Edge& edge = mTris[slot / 3].mEdgeInfo[slot % 3];
        if (edge.mFlags & Edge::kShared)
            continue;
        for (const int32_t vert : {edge.mV1, edge.mV2}) {
            auto& ends = boundary[size_t(vert)];
            if (ends.first < 0)
                ends.first = slot;
            ends.second = slot;
        }
    }

    // The corner offsets as they are before this step.
    std::vector<SArray<int32_t, 3>> offsets;
    // The loop below overwrites the triangles' own values. Working from these copies keeps the
    // result independent of the order in which triangles are visited.
    std::vector<SArray<float, 3>> scales;
    offsets.reserve(size_t(mTris.GetSize()));
    scales.reserve(size_t(mTris.GetSize()));
    for (const WalkBoxes::Tri& tri : mTris) {
        offsets.push_back(tri.mVertOffsets);
        scales.push_back(tri.mVertScales);
    }
    // A boundary edge moved inwards by the probe distance and extended far
    // beyond the vertex it shares with the corner.
    const auto probeLine = [&](int32_t slot, int32_t vert, Vector3& from, Vector3& to) {
        const int32_t t = slot / 3, k = slot % 3;
        const WalkBoxes::Tri& tri = mTris[t];
        Vector3 ends[2];
        for (int32_t end = 0; end < 2; ++end) {
            const int32_t corner = (k + end) % 3;
            ends[end] = mVerts[tri.mVerts[corner]].mPos +
                        mNormals[offsets[size_t(t)][corner]] * (kWalkBoxOutlineProbe * scales[size_t(t)][corner]);
        }
        // The line has to run from the far end through the shared vertex and on, so that two
        // outline edges meeting at an inward or outward bend both reach the crossing point.
        const bool bStartShared = tri.mEdgeInfo[k].mV1 == vert;
        const Vector3& shared = ends[bStartShared ? 0 : 1];
        const Vector3& other = ends[bStartShared ? 1 : 0];
        from = other;
        to = shared + (shared - other) * kWalkBoxOutlineExtension;
    };

    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        WalkBoxes::Tri& tri = mTris[t];
        for (int32_t k = 0; k < 3; ++k) {
            // A corner that touches no shared edge keeps the bisector of its own triangle. One
            // lying between two shared edges is worked out twice, with the same result.
            if (!(tri.mEdgeInfo[k].mFlags & Edge::kShared))
                continue;
            for (const int32_t corner : {k, (k + 1) % 3}) {
                const int32_t vert = tri.mVerts[corner];
                const auto& ends = boundary[size_t(vert)];
                // Without two different boundary edges there are no two lines to cross, so the
                // offset from the main pass stays.
                if (ends.first < 0 || ends.first == ends.second)
                    continue;
                Vector3 from1, to1, from2, to2;
                probeLine(ends.first, vert, from1, to1);
                probeLine(ends.second, vert, from2, to2);
                const Vector3& pos = mVerts[vert].mPos;
                const Vector3 toMeet = WalkBoxSegmentsMeet(from1, to1, from2, to2, pos) - pos;
                tri.mVertOffsets[corner] = pool.Add(WalkBoxUnit(toMeet));
                // Dividing by the probe distance gives the scale for a radius of 1. At a
                // right-angled outline corner the lines meet 0.01414 from the vertex, so the scale
                // is 1.414 and a radius of 0.5 moves the corner by 0.707.
                tri.mVertScales[corner] = toMeet.Length() / kWalkBoxOutlineProbe;
            }
        }
    }
}

} // namespace

// ---- Queries ----

Vector3 WalkBoxes::GetShrunkCorner(int32_t tri, int32_t corner, float radius) const {
    const Tri& record = mTris[tri];
    const Vector3& pos = mVerts[record.mVerts[corner]].mPos;
    // Gives the exact vertex position, free of rounding, to callers that want the full triangle.
    if (radius == 0.0f)
        return pos;
    return pos + mNormals[record.mVertOffsets[corner]] * (radius * record.mVertScales[corner]);
}

// The result depends on the mode. Without pOut, or with bProjectionOnly, it tells whether the
// point's projection lies inside the shrunk triangle. Otherwise pOut gets the nearest point of
// that triangle and the result is true even for a point outside. A degenerate triangle gives false
// and leaves pOut untouched.
bool WalkBoxes::ClampPointToTri(int32_t tri, const Vector3& point, float radius, Vector3* pOut,
                                bool bProjectionOnly) const {
    const Tri& record = mTris[tri];
    if (record.mFlags & Tri::kDegenerate)
        return false;
    const Vector3& n = mNormals[record.mNormal];
    // Drops the point along the normal onto the triangle's plane, which works only because the
    // stored normal has unit length.
    const Vector3 q = point - n * (n.Dot(point) - n.Dot(GetTriCornerPos(tri, 0)));
    const Vector3 c[3] = {GetShrunkCorner(tri, 0, radius), GetShrunkCorner(tri, 1, radius),
                          GetShrunkCorner(tri, 2, radius)};
    bool bOutside = false;
    Vector3 nearest;
    float nearestSquared = 0.0f;
    for (int32_t k = 0; k < 3; ++k) {
        const Vector3& a = c[k];
        const Vector3& b = c[(k + 1) % 3];
        // The normal comes from the same corner order as the edges, so the inside gives a positive
        // value whichever way the triangle winds.
        if (n.Dot((b - a).Cross(q - a)) >= kWalkBoxOutsideEdge)
            continue;
        const Vector3 onEdge = WalkBoxes::NearestOnSegment(q, a, b);
        const float squared = (onEdge - q).LengthSquared();
        // Near a corner the point can lie outside two edges at once; the closer of the two edge
        // points is the right one.
        if (!bOutside || squared < nearestSquared) {
            nearest = onEdge;
            nearestSquared = squared;
        }
        bOutside = true;
    }
    if (!pOut)
        return !bOutside;
    if (bProjectionOnly) {
        *pOut = q;
        return !bOutside;
    }
    *pOut = bOutside ? nearest : q;
    return true;
}

// Takes the triangle whose plane is closest among those the point projects into along their
// normals, the lowest index on a tie, and -1 if there is none. Switched-off triangles count too,
// so a path may start on one.
int32_t WalkBoxes::FindTriangle(const Vector3& point) const {
    int32_t found = -1;
    float nearest = 0.0f;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Vector3 projected;
        if (!ClampPointToTri(t, point, 0.0f, &projected, true))
            continue;
        const float distance = (point - projected).Length();
        if (found < 0 || distance < nearest) {
            found = t;
            nearest = distance;
        }
    }
    return found;
}

bool WalkBoxes::ProjectOntoWalkBoxes(const Vector3& point, float radius, Vector3& out, bool bIncludeDisabled,
                                     float verticalTolerance) const {
    // The ray starts above the point by the tolerance, and RayCast takes that height off again
    // before comparing. With y = 5 and a tolerance of 2 the ray starts at 7 and accepts ground
    // between 3 and 7. The radius plays no part in this branch.
    if (verticalTolerance != kWalkBoxNoTolerance)
        return RayCast(point + Vector3::Up * verticalTolerance, Vector3::Down, 0.0f, out, bIncludeDisabled,
                       verticalTolerance);
    // A point at no place meets no plane: no triangle qualifies.
    if (!IsFinitePoint(point)) {
        out = point;
        return false;
    }
    // Returned with false when no triangle lies straight above or below. The result then is a
    // nearest edge point rather than nothing, and OntoWalkBoxes in the path search makes use of
    // it.
    Vector3 best = point;
    bool bChosen = false;
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        if (mTris[t].IsDisabled() && !bIncludeDisabled)
            continue;
        const Vector3& n = GetTriNormal(t);
        if (std::fabs(n.y) < 1e-6f)
            continue;   // a vertical plane
        const Vector3& p0 = GetTriCornerPos(t, 0);
        Vector3 v = point;
        // Solves the plane equation for the height at the point's own x and z. On level ground
        // this is simply the height of corner 0.
        v.y = point.y - n.Dot(point - p0) / n.y;
        Vector3 c;
        if (!ClampPointToTri(t, v, radius, &c, false))
            continue;   // degenerate
        const float distance = (c - v).Length();
        // The distance is from the spot straight above or below the point, not from the point
        // itself. The first triangle in index order that contains that spot is taken, whatever its
        // height.
        if (distance < kWalkBoxExactHit) {
            out = c;
            return true;
        }
        if (!bChosen || distance < (v - best).Length()) {
            best = c;
            bChosen = true;
        }
    }
    out = best;
    return false;
}

// True means the ray passes through a triangle that counts. On false, out holds the closest
// candidate, or stays untouched when the mesh is empty or the ray is not finite.
bool WalkBoxes::RayCast(const Vector3& origin, const Vector3& direction, float radius, Vector3& out,
                        bool bIncludeDisabled, float verticalTolerance) const {
    // A ray from no place, or along none, meets nothing either.
    if (mTris.GetSize() == 0 || !IsFinitePoint(origin) || !IsFinitePoint(direction))
        return false;
    // The height from which the tolerance is measured; it matters only when a tolerance is given.
    const Vector3 start = origin - Vector3::Up * verticalTolerance;
    // The clamped point of a triangle and its measure, kWalkBoxNoMeasure when the
    // triangle does not count. A triangle parallel to the ray has no meeting
    // point: its clamped point is the origin's projection, never counted.
    const auto evaluate = [&](int32_t t, Vector3& c) {
        const Vector3& n = GetTriNormal(t);
        const Vector3& p0 = GetTriCornerPos(t, 0);
        // The plane is reached after n.(p0 - origin) / along steps of direction, so direction need
        // not have unit length. A value near 0 means the ray runs beside the plane, and the
        // division has to be avoided.
        const float along = n.Dot(direction);
        const bool bParallel = std::fabs(along) < 1e-8f;
        const Vector3 v = bParallel ? origin - n * n.Dot(origin - p0)
                                    : origin + direction * (n.Dot(p0 - origin) / along);
        // Set beforehand because ClampPointToTri writes nothing for a degenerate triangle.
        c = v;
        if (!ClampPointToTri(t, v, radius, &c, false) || bParallel)
            return kWalkBoxNoMeasure;
        if (verticalTolerance == kWalkBoxNoTolerance)
            return (c - v).Length();
        // Height is judged here on its own, so the measure that follows uses only the horizontal
        // distance.
        if (std::fabs(start.y - v.y) > verticalTolerance)
            return kWalkBoxNoMeasure;
        const float dx = c.x - v.x, dz = c.z - v.z;
        return std::sqrt(dx * dx + dz * dz);
    };

    Vector3 best;
    float bestMeasure = evaluate(0, best);
    // Triangle 0 seeds the out point whatever its flags, but counts only
    // when it may be walked.
    if (mTris[0].IsDisabled() && !bIncludeDisabled)
        bestMeasure = kWalkBoxNoMeasure;
    if (bestMeasure < kWalkBoxExactHit) {
        out = best;
        return true;
    }
    for (int32_t t = 1; t < mTris.GetSize(); ++t) {
        if (mTris[t].IsDisabled() && !bIncludeDisabled)
            continue;
        Vector3 c;
        const float measure = evaluate(t, c);
        if (measure == kWalkBoxNoMeasure)
            continue;
        if (measure < kWalkBoxExactHit) {
            out = c;
            return true;
        }
        // Strictly smaller, so the earlier triangle keeps its place on a tie.
        if (measure < bestMeasure) {
            best = c;
            bestMeasure = measure;
        }
    }
    out = best;
    return false;
}

bool WalkBoxes::IsFinitePoint(const Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Pulls both ends in along the edge itself, not along the corner offsets. An edge of length 4 with
// radius 0.5 gives a portal from 0.5 to 3.5, and radius 0 gives the whole edge, as the funnel in
// the path search asks for.
void WalkBoxes::GetPortal(int32_t tri, int32_t edge, float radius, Vector3& outStart, Vector3& outEnd) const {
    const Vector3& start = GetTriCornerPos(tri, edge);
    const Vector3& end = GetTriCornerPos(tri, (edge + 1) % 3);
    const Vector3 along = end - start;
    const float lengthSquared = along.LengthSquared();
    // An edge with practically no length is treated as length 1, which avoids dividing by zero and
    // leaves a negligible step.
    const float length = lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared);
    const Vector3 step = along * (radius / length);
    outStart = start + step;
    outEnd = end - step;
}

// Only the corner is checked and answered with -1; the triangle index must be valid.
int32_t WalkBoxes::GetTriVertex(int32_t tri, int32_t corner) const {
    return corner >= 0 && corner < 3 ? mTris[tri].mVerts[corner] : -1;
}

int32_t WalkBoxes::GetNextTriVertex(int32_t tri, int32_t corner) const {
    return corner >= 0 && corner < 3 ? mTris[tri].mVerts[(corner + 1) % 3] : -1;
}

// ---- Switching triangles ----

void WalkBoxes::EnableAllTris() {
    // Clears this one flag only, so a degenerate triangle keeps its mark.
    for (Tri& tri : mTris)
        tri.mFlags &= ~Tri::kSwitchedOff;
}

// Edge links stay as they are: the path search tests the flag when it considers crossing, so
// switching needs no rebuild.
void WalkBoxes::SetTriEnabled(int32_t tri, bool bEnable) {
    if (tri < 0 || tri >= mTris.GetSize())
        return;
    if (bEnable)
        mTris[tri].mFlags &= ~Tri::kSwitchedOff;
    else
        mTris[tri].mFlags |= Tri::kSwitchedOff;
}

void WalkBoxes::SetAreaEnabled(const BoundingBox& box, const Transform& transform, bool bEnable) {
    // The conjugate undoes a unit rotation. Corners are moved into the box's own space, so the box
    // can be tested as axis-aligned there.
    const Quaternion toBox = transform.mRot.Conjugate();
    for (int32_t t = 0; t < mTris.GetSize(); ++t) {
        Vector3 local[3];
        for (int32_t k = 0; k < 3; ++k)
            local[k] = toBox.Rotate(GetTriCornerPos(t, k) - transform.mTrans);
        // Triangles that miss the box keep their current state, so calls for several areas add up.
        if (box.IntersectsTriangle(local[0], local[1], local[2]))
            SetTriEnabled(t, bEnable);
    }
}

// The path search marks triangles closed and leaves the marks behind, so FindPath calls this
// before each search. Without it, triangles closed by the last search would be barred from the
// next.
void WalkBoxes::ClearClosedFlags() {
    for (Tri& tri : mTris)
        tri.mFlags &= ~Tri::kClosed;
}

// ---- Description ----

int32_t WalkBoxes::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream) {
    auto* const boxes = static_cast<WalkBoxes*>(object);
    const bool bReading = static_cast<MetaStream*>(stream)->IsReading();
    // Nothing half-read stays for the queries to trip over.
    const auto refuse = [&](int32_t result) {
        // Emptied only when reading; a failed write must not destroy the mesh in memory.
        if (bReading) {
            boxes->mTris.Truncate(0);
            boxes->mVerts.Truncate(0);
            boxes->mNormals.Truncate(0);
            boxes->mQuads.Truncate(0);
        }
        return result;
    };
    const int32_t result = MetaOperation_Serialize(object, description, member, stream);
    if (result != eMetaOp_Succeed)
        return refuse(result);
    // Checked before the two steps below, which index mVerts directly with what the stream
    // supplied.
    const String fault = boxes->FindIndexFault();
    if (!fault.empty()) {
        ConsolePrintf("WalkBoxes: \"%s\" refused: %s\n", boxes->mName.c_str(), fault.c_str());
        return refuse(eMetaOp_Fail);
    }
    // Conversion goes first so that the rebuild covers the triangles it adds.
    boxes->ConvertQuads();
    boxes->CalculateDerivedData();
    return eMetaOp_Succeed;
}

int32_t WalkBoxes::SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    // The name identifies the mesh in the message Serialize prints when it refuses the data.
    static_cast<WalkBoxes*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

void MetaClassBuilder<WalkBoxes::Edge>::Build(MetaClassDescription& description) {
    using Edge = WalkBoxes::Edge;
    // Static, so the descriptions outlive this call.
    static MetaMemberDescription members[6];
    MetaClassDescription* const int32Type = GetMetaClassDescription<int32_t>();
    // Each row gives name, offset, flags and type. The edge's mFlags has no row; its shared bit is
    // set or cleared again by the neighbour step of each rebuild.
    const ContainerMeta::MemberLayout layout[] = {
        {"mV1", uint32_t(offsetof(Edge, mV1)), 0, int32Type},
        {"mV2", uint32_t(offsetof(Edge, mV2)), 0, int32Type},
        {"mEdgeDest", uint32_t(offsetof(Edge, mEdgeDest)), 0, int32Type},
        {"mEdgeDestEdge", uint32_t(offsetof(Edge, mEdgeDestEdge)), 0, int32Type},
        {"mEdgeDir", uint32_t(offsetof(Edge, mEdgeDir)), 0, int32Type},
        {"mMaxRadius", uint32_t(offsetof(Edge, mMaxRadius)), 0, GetMetaClassDescription<float>()},
    };
    // A member added to one list but not the other stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<WalkBoxes::Vert>::Build(MetaClassDescription& description) {
    using Vert = WalkBoxes::Vert;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mFlags", uint32_t(offsetof(Vert, mFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mPos", uint32_t(offsetof(Vert, mPos)), 0, GetMetaClassDescription<Vector3>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// The material wrapper's empty base makes Tri not standard layout; its
// members still sit at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<WalkBoxes::Tri>::Build(MetaClassDescription& description) {
    using Tri = WalkBoxes::Tri;
    static MetaMemberDescription members[9];
    MetaClassDescription* const int32Type = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const corners = GetMetaClassDescription<SArray<int32_t, 3>>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mFootstepMaterial", uint32_t(offsetof(Tri, mFootstepMaterial)), 0,
         GetMetaClassDescription<SoundFootsteps::EnumMaterial>()},
        {"mFlags", uint32_t(offsetof(Tri, mFlags)), 0, GetMetaClassDescription<Flags>()},
        {"mNormal", uint32_t(offsetof(Tri, mNormal)), 0, int32Type},
        {"mQuadBuddy", uint32_t(offsetof(Tri, mQuadBuddy)), 0, int32Type},
        {"mMaxRadius", uint32_t(offsetof(Tri, mMaxRadius)), 0, GetMetaClassDescription<float>()},
        {"mVerts", uint32_t(offsetof(Tri, mVerts)), 0, corners},
        {"mEdgeInfo", uint32_t(offsetof(Tri, mEdgeInfo)), 0, GetMetaClassDescription<WalkBoxes::EdgeInfo>()},
        {"mVertOffsets", uint32_t(offsetof(Tri, mVertOffsets)), 0, corners},
        {"mVertScales", uint32_t(offsetof(Tri, mVertScales)), 0, GetMetaClassDescription<SArray<float, 3>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<WalkBoxes::Quad>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[1];
    const ContainerMeta::MemberLayout layout[] = {
        {"mVerts", uint32_t(offsetof(WalkBoxes::Quad, mVerts)), 0, GetMetaClassDescription<SArray<int32_t, 4>>()},
    };
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<WalkBoxes>::Build(MetaClassDescription& description) {
    static MetaOperationDescription operations[2]{};
    static MetaMemberDescription members[5];
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(WalkBoxes, mName)), 0, GetMetaClassDescription<String>()},
        {"mTris", uint32_t(offsetof(WalkBoxes, mTris)), 0, GetMetaClassDescription<DCArray<WalkBoxes::Tri>>()},
        {"mVerts", uint32_t(offsetof(WalkBoxes, mVerts)), 0, GetMetaClassDescription<DCArray<WalkBoxes::Vert>>()},
        {"mNormals", uint32_t(offsetof(WalkBoxes, mNormals)), 0, GetMetaClassDescription<DCArray<Vector3>>()},
        {"mQuads", uint32_t(offsetof(WalkBoxes, mQuads)), MemberFlag_Tagged,
         GetMetaClassDescription<DCArray<WalkBoxes::Quad>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = WalkBoxes::kExtension;
    // Puts the checking and rebuilding Serialize in place of the plain member-wise one, which it
    // still calls itself.
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &WalkBoxes::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpSetObjectName, &WalkBoxes::SetObjectName);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
