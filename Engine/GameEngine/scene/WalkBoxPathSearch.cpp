#include "GameEngine/scene/WalkBoxPathSearch.h"

#include "GameEngine/animation/values/PathSegment.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace {

using Tri = WalkBoxes::Tri;
using Edge = WalkBoxes::Edge;

// Below this slope (height over horizontal distance) the ground counts as
// level and the path is straightened across portals.
constexpr float kLevelSlope = 0.009999f;
constexpr float kVerticalSlope = 999999.875f;
constexpr float kBestEstimateStart = 9999999.0f;
constexpr float kShortVector = 1e-6f;

// One crossing of a portal from mTri into mNextTri across edge mEdge of mTri.
struct SearchElement {
    int32_t mTri = -1;
    int32_t mNextTri = -1;
    int32_t mEdge = -1;
    // Polyline length from the start through the parents' portal points to mPoint.
    float mCost = 0.0f;
    // Straight distance from mPoint to the goal.
    float mEstimate = 0.0f;
    const SearchElement* mpParent = nullptr;
    Vector3 mPoint;
    // Order of queuing: breaks ties of equal totals, earlier first.
    uint32_t mSequence = 0;
};

struct CompareTotals {
    bool operator()(const SearchElement* a, const SearchElement* b) const {
        const float totalA = a->mCost + a->mEstimate;
        const float totalB = b->mCost + b->mEstimate;
        if (totalA != totalB)
            return totalA < totalB;
        return a->mSequence < b->mSequence;
    }
};

// The point of segment [a0, a1] nearest to segment [b0, b1].
Vector3 NearestOnSegmentToSegment(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1) {
    const Vector3 d1 = a1 - a0;
    const Vector3 d2 = b1 - b0;
    const Vector3 r = a0 - b0;
    const float a = d1.Dot(d1);
    const float e = d2.Dot(d2);
    const float f = d2.Dot(r);
    constexpr float kTiny = 1e-12f;
    float s = 0.0f;
    if (a <= kTiny)
        return a0;
    const float c = d1.Dot(r);
    if (e <= kTiny) {
        s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
        const float b = d1.Dot(d2);
        const float denominator = a * e - b * b;
        s = denominator > kTiny ? std::clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
        float t = (b * s + f) / e;
        if (t < 0.0f) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else if (t > 1.0f) {
            s = std::clamp((b - c) / a, 0.0f, 1.0f);
        }
    }
    return a0 + d1 * s;
}

Vector2 Horizontal(const Vector3& v) { return Vector2(v.x, v.z); }

Vector2 UnitOrAsIs(const Vector2& v) {
    const float length = v.Length();
    return length < kShortVector ? v : v * (1.0f / length);
}

class PathSearch {
public:
    PathSearch(WalkBoxes& walkBoxes, const Vector3& goal, float radius)
        : mWalkBoxes(walkBoxes), mGoal(goal), mRadius(radius) {}

    const SearchElement* Queue(int32_t tri, int32_t edge, const SearchElement* parent, const Vector3& from) {
        SearchElement& element = mElements.emplace_back();
        element.mTri = tri;
        element.mEdge = edge;
        element.mNextTri = Tris()[tri].mEdgeInfo[edge].mEdgeDest;
        element.mpParent = parent;
        Vector3 portalStart;
        Vector3 portalEnd;
        mWalkBoxes.GetPortal(tri, edge, mRadius, portalStart, portalEnd);
        element.mPoint = NearestOnSegmentToSegment(portalStart, portalEnd, from, mGoal);
        element.mCost = (parent ? parent->mCost : 0.0f) + (element.mPoint - from).Length();
        element.mEstimate = (element.mPoint - mGoal).Length();
        element.mSequence = uint32_t(mElements.size());
        mOpen.insert(&element);
        return &element;
    }

    // The neighbour across an edge when the search may enter it, else -1.
    int32_t Enterable(int32_t tri, int32_t edge) const {
        const Edge& info = Tris()[tri].mEdgeInfo[edge];
        if (!(info.mFlags & Edge::kShared) || info.mEdgeDest < 0 || info.mEdgeDest >= mWalkBoxes.GetNumTris())
            return -1;
        const Tri& next = Tris()[info.mEdgeDest];
        return next.IsDisabled() || (next.mFlags & Tri::kClosed) ? -1 : info.mEdgeDest;
    }

    // The element whose crossing enters the goal triangle, or null; the
    // triangle whose crossing came nearest to the goal in `bestTri`.
    const SearchElement* Run(int32_t goalTri, int32_t& bestTri) {
        float bestEstimate = kBestEstimateStart;
        bestTri = -1;
        while (!mOpen.empty()) {
            const SearchElement* const element = *mOpen.begin();
            mOpen.erase(mOpen.begin());
            Tris()[element->mTri].mFlags |= Tri::kClosed;
            if (element->mEstimate <= bestEstimate) {
                bestEstimate = element->mEstimate;
                bestTri = element->mNextTri;
            }
            const int32_t tri = element->mNextTri;
            if (tri == goalTri)
                return element;
            if (Tris()[tri].IsDisabled())
                continue;
            for (int32_t edge = 0; edge < 3; ++edge) {
                if (Enterable(tri, edge) >= 0)
                    Queue(tri, edge, element, element->mPoint);
            }
        }
        return nullptr;
    }

private:
    DCArray<Tri>& Tris() const { return mWalkBoxes.mTris; }

    WalkBoxes& mWalkBoxes;
    const Vector3 mGoal;
    const float mRadius;
    // Stable addresses; everything goes when the search ends.
    std::deque<SearchElement> mElements;
    std::set<const SearchElement*, CompareTotals> mOpen;
};

// Whether the horizontal line from p towards q passes between the ends of
// every portal from `first` up to, not including, `stop`.
bool IsLineThroughPortals(const WalkBoxes& walkBoxes, const Vector3& p, const Vector3& q,
                          const SearchElement* first, const SearchElement* stop) {
    const Vector2 d = UnitOrAsIs(Horizontal(q - p));
    const auto positive = [&](const Vector3& x) {
        const Vector2 u = UnitOrAsIs(Horizontal(x - p));
        return d.x * u.y - d.y * u.x > 0.0f;
    };
    bool bAnyPortal = false;
    for (const SearchElement* element = first; element && element != stop; element = element->mpParent) {
        Vector3 a;
        Vector3 b;
        walkBoxes.GetPortal(element->mTri, element->mEdge, 0.0f, a, b);
        if (positive(a) == positive(b))
            return false;
        bAnyPortal = true;
    }
    return bAnyPortal;
}

// Whether the line from p to q is nearly level (its slope, height over
// horizontal distance, small); a vertical line is not.
bool IsLevel(const Vector3& p, const Vector3& q) {
    const float horizontal = Horizontal(q - p).Length();
    const float slope = horizontal <= kShortVector ? kVerticalSlope : (q.y - p.y) / horizontal;
    return std::fabs(slope) < kLevelSlope;
}

// The element whose portal point starts the segment that ends at p, null
// for the path's start. `first` is the nearest crossing behind p. On level
// ground later crossings are skipped while the line from p still passes
// every portal between.
const SearchElement* AdvancePathPoint(const WalkBoxes& walkBoxes, const Vector3& p, const Vector3& start,
                                      const SearchElement* first) {
    if (!first)
        return nullptr;
    if (!IsLevel(p, start))
        return first;
    const SearchElement* c = first;
    while (c->mpParent && IsLineThroughPortals(walkBoxes, p, c->mpParent->mPoint, first, c->mpParent))
        c = c->mpParent;
    if (!c->mpParent && IsLineThroughPortals(walkBoxes, p, start, first, nullptr))
        return nullptr;
    return c;
}

// 2D cross product of b - a and p - a in the horizontal plane: above 0
// when p lies left of the line from a through b.
float Side(const Vector3& a, const Vector3& b, const Vector3& p) {
    return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
}

bool SamePlace(const Vector3& a, const Vector3& b) { return a.x == b.x && a.z == b.z; }

// Whether p lies on the segment between a and b in the horizontal plane,
// short of its ends (a start or goal on a portal).
bool WithinSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const float lengthSquared = (b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z);
    const float along = (p.x - a.x) * (b.x - a.x) + (p.z - a.z) * (b.z - a.z);
    return std::fabs(Side(a, b, p)) <= 1e-6f * lengthSquared && along > 0.0f && along < lengthSquared;
}

// One portal of the chain with its ends ordered left and right of the way
// through it, and the triangle the way leaves.
struct Gate {
    Vector3 mLeft;
    Vector3 mRight;
    int32_t mTri;
};

// The shortest way on level ground through the chain of portals (the
// funnel): corners only at portal ends, each segment tagged with the
// triangle it ends in.
void BuildFunnelPath(const WalkBoxes& walkBoxes, const SearchElement* last, const Vector3& start,
                     const Vector3& goal, WalkPath& path) {
    std::vector<Gate> gates;
    gates.push_back({start, start, -1});
    std::vector<const SearchElement*> chain;
    for (const SearchElement* element = last; element; element = element->mpParent)
        chain.push_back(element);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const SearchElement* const element = *it;
        Vector3 a;
        Vector3 b;
        walkBoxes.GetPortal(element->mTri, element->mEdge, 0.0f, a, b);
        const Vector3 centre = (walkBoxes.GetTriCornerPos(element->mTri, 0) +
                                walkBoxes.GetTriCornerPos(element->mTri, 1) +
                                walkBoxes.GetTriCornerPos(element->mTri, 2)) *
                               (1.0f / 3.0f);
        const Vector3 middle = (a + b) * 0.5f;
        if (Side(centre, middle, a) > 0.0f)
            gates.push_back({a, b, element->mTri});
        else
            gates.push_back({b, a, element->mTri});
    }
    gates.push_back({goal, goal, last->mNextTri});

    // Corners from start to goal, each with the triangle the way leaves
    // there; a corner where the last one stands is not repeated.
    std::vector<Gate> corners{gates.front()};
    const auto addCorner = [&corners](const Gate& corner) {
        if (!SamePlace(corners.back().mLeft, corner.mLeft))
            corners.push_back(corner);
    };
    Vector3 apex = start;
    Vector3 left = start;
    Vector3 right = start;
    size_t apexIndex = 0;
    size_t leftIndex = 0;
    size_t rightIndex = 0;
    for (size_t i = 1; i < gates.size(); ++i) {
        const Gate& gate = gates[i];
        // A portal through the apex itself narrows nothing.
        if (WithinSegment(apex, gate.mLeft, gate.mRight))
            continue;
        // Narrow the right side; crossing over the left makes the left end a corner.
        if (Side(apex, right, gate.mRight) >= 0.0f) {
            if (SamePlace(apex, right) || Side(apex, left, gate.mRight) < 0.0f) {
                right = gate.mRight;
                rightIndex = i;
            } else {
                addCorner({left, left, gates[leftIndex].mTri});
                apex = right = left;
                apexIndex = rightIndex = leftIndex;
                i = apexIndex;
                continue;
            }
        }
        if (Side(apex, left, gate.mLeft) <= 0.0f) {
            if (SamePlace(apex, left) || Side(apex, right, gate.mLeft) > 0.0f) {
                left = gate.mLeft;
                leftIndex = i;
            } else {
                addCorner({right, right, gates[rightIndex].mTri});
                apex = left = right;
                apexIndex = leftIndex = rightIndex;
                i = apexIndex;
                continue;
            }
        }
    }
    addCorner(gates.back());
    corners.back().mTri = gates.back().mTri;
    for (size_t i = corners.size() - 1; i > 0; --i) {
        // The segment ending at a portal corner runs through the triangle
        // before that portal; the last one ends in the goal's triangle.
        path.AddSegment(new PathSegment(corners[i - 1].mLeft, corners[i].mLeft, corners[i].mTri));
    }
}

void BuildPath(const WalkBoxes& walkBoxes, const SearchElement* last, const Vector3& start, const Vector3& goal,
               WalkPath& path) {
    for (const SearchElement* element = last; element; element = element->mpParent) {
        path.AddWalkBoxTri(element->mTri);
        path.AddWalkBoxTri(element->mNextTri);
    }
    if (IsLevel(goal, start)) {
        BuildFunnelPath(walkBoxes, last, start, goal, path);
        return;
    }
    Vector3 end = goal;
    int32_t tri = last->mNextTri;
    const SearchElement* behind = last;
    while (true) {
        const SearchElement* const from = AdvancePathPoint(walkBoxes, end, start, behind);
        path.AddSegment(new PathSegment(from ? from->mPoint : start, end, tri));
        if (!from)
            break;
        end = from->mPoint;
        tri = from->mTri;
        behind = from->mpParent;
    }
}

// The point itself when a triangle lies under or over it, else the point
// dropped onto the walk boxes; -1 in `tri` when that finds none either.
Vector3 OntoWalkBoxes(const WalkBoxes& walkBoxes, const Vector3& point, float radius, int32_t& tri) {
    tri = walkBoxes.FindTriangle(point);
    if (tri >= 0)
        return point;
    Vector3 dropped = point;
    walkBoxes.ProjectOntoWalkBoxes(point, radius, dropped, false, -1.0f);
    tri = walkBoxes.FindTriangle(dropped);
    return dropped;
}

} // namespace

bool FindPath(WalkBoxes& walkBoxes, const Vector3& requestedStart, const Vector3& requestedGoal, float radius,
              WalkPath& path, bool bNoFallback) {
    path.Clear();
    walkBoxes.ClearClosedFlags();
    path.SetRequestedEnds(requestedStart, requestedGoal);
    int32_t startTri = -1;
    int32_t goalTri = -1;
    const Vector3 start = OntoWalkBoxes(walkBoxes, requestedStart, radius, startTri);
    const Vector3 goal = OntoWalkBoxes(walkBoxes, requestedGoal, radius, goalTri);
    if (startTri < 0 || goalTri < 0)
        return false;
    path.SetActualEnds(start, goal);
    if (startTri == goalTri) {
        path.AddSegment(new PathSegment(start, goal, startTri));
        return true;
    }

    PathSearch search(walkBoxes, goal, radius);
    for (int32_t edge = 0; edge < 3; ++edge) {
        if (search.Enterable(startTri, edge) >= 0)
            search.Queue(startTri, edge, nullptr, start);
    }
    int32_t bestTri = -1;
    if (const SearchElement* const last = search.Run(goalTri, bestTri)) {
        BuildPath(walkBoxes, last, start, goal, path);
        return true;
    }
    if (bestTri < 0 || bNoFallback)
        return false;
    Vector3 nearest;
    if (!walkBoxes.ClampPointToTri(bestTri, goal, radius, &nearest, false))
        return false;
    if (!FindPath(walkBoxes, requestedStart, nearest, radius, path, true))
        return false;
    // The path stops short: the caller's goal stays the one asked for.
    path.SetRequestedEnds(requestedStart, requestedGoal);
    return true;
}
