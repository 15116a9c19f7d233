#include "GameEngine/scene/Selectable.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/DebugDraw.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace {

// How deep a logical pick's segment runs, and how long a pixel pick's ray.
constexpr float kLogicalPickDepth = 500.0f;
constexpr float kPixelRayLength = 10000.0f;
// The priority below every scene's, and the fraction beyond every hit.
constexpr int32_t kLowestPriority = -10000;
constexpr float kNoFraction = 10000000.0f;
// Outline corners behind the camera are brought this far in front of it.
constexpr float kBehindTolerance = 1e-6f;
constexpr float kInFrontDistance = 0.01f;

Symbol ExtentsMinKey() {
    static const Symbol key("Extents Min");
    return key;
}

Symbol ExtentsMaxKey() {
    static const Symbol key("Extents Max");
    return key;
}

Symbol GameSelectableKey() {
    static const Symbol key("Game Selectable");
    return key;
}

Symbol ForceDrawKey() {
    static const Symbol key("Selectable force draw");
    return key;
}

Symbol SelectionColorKey() {
    static const Symbol key("Selection Color");
    return key;
}

constinit Selectable::List sSelectables;

BlockPool* SelectablePool() {
    static BlockPool* const pool = BlockPool::FindByName("Selectable");
    return pool;
}

// The camera a selectable of that scene is seen through: the scene's
// current camera, when it is attached to an agent (screen conversions
// measure from the agent's node).
Camera* SceneCamera(Scene* scene) {
    Camera* const camera = scene ? scene->GetCamera() : nullptr;
    return camera && camera->GetAgent() ? camera : nullptr;
}

Camera* CameraOf(const Selectable& selectable) {
    const Agent* const agent = selectable.GetAgent().Get();
    return agent ? SceneCamera(agent->GetScene()) : nullptr;
}

// The world transform of the camera's agent: picks and outlines measure
// from its position along its forward axis.
Transform CameraPlacement(const Camera& camera) { return camera.GetAgent()->GetWorldTransform(); }

Vector3 ToAgentFrame(const Transform& placement, const Vector3& world) {
    return placement.mRot.Conjugate().Rotate(world - placement.mTrans);
}

// The camera a candidate is picked through, or null when it takes no part:
// its agent or scene is hidden, it is outside the given scene, its scene
// takes no input or has no camera, or the camera is its own agent's. Each
// scene's camera is looked up once per walk.
class CandidateFilter {
public:
    explicit CandidateFilter(const Scene* onlyScene) : mpOnlyScene(onlyScene) {}

    Camera* CameraFor(const Selectable& candidate) {
        const Agent* const agent = candidate.GetAgent().Get();
        Scene* const scene = agent ? agent->GetScene() : nullptr;
        if (!scene || agent->IsHidden() || scene->IsHidden() || (mpOnlyScene && scene != mpOnlyScene) ||
            !scene->IsInputEnabled())
            return nullptr;
        if (scene != mpScene) {
            mpScene = scene;
            mpCamera = SceneCamera(scene);
        }
        return mpCamera && mpCamera->GetAgent().Get() != agent ? mpCamera : nullptr;
    }

private:
    const Scene* mpOnlyScene;
    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;
};

// Calls visit(entry, camera) for every candidate in list order; a game-only
// walk ends at the first entry that is not game-selectable.
template <class Visit>
void WalkCandidates(bool bGameOnly, const Scene* scene, const Visit& visit) {
    CandidateFilter filter(scene);
    for (Selectable* entry : Selectable::GetList()) {
        if (bGameOnly && !entry->mbGameSelectable)
            break;
        if (Camera* const camera = filter.CameraFor(*entry))
            visit(*entry, *camera);
    }
}

// The world segment of a pick as the current candidate's camera sees it,
// worked out again only when the camera changes.
class PickSegment {
public:
    static PickSegment ThroughLogical(float x, float y) { return PickSegment(x, y, 0, 0, false); }
    // A window pixel, moved into the viewport.
    static PickSegment ThroughWindowPixel(int32_t x, int32_t y) {
        const ViewportExtent offset = GetViewportOffset();
        return PickSegment(0, 0, x - offset.mX, y - offset.mY, true);
    }

    void Aim(Camera& camera) {
        if (&camera == mpCamera)
            return;
        mpCamera = &camera;
        mStart = CameraPlacement(camera).mTrans;
        mEnd = mbPixel ? mStart + camera.ScreenToWorldDirection(mPixelX, mPixelY) * kPixelRayLength
                       : camera.LogicalScreenToWorld(Vector2(mX, mY), kLogicalPickDepth);
    }
    const Vector3& Start() const { return mStart; }
    const Vector3& End() const { return mEnd; }

private:
    PickSegment(float x, float y, int32_t pixelX, int32_t pixelY, bool bPixel)
        : mX(x), mY(y), mPixelX(pixelX), mPixelY(pixelY), mbPixel(bPixel) {}

    float mX, mY;
    int32_t mPixelX, mPixelY;
    bool mbPixel;
    Camera* mpCamera = nullptr;
    Vector3 mStart;
    Vector3 mEnd;
};

// The segment, in world space, against the candidate's box in its agent's
// frame. A pixel ray that starts inside the box is no hit.
bool HitsBox(const Selectable& candidate, const PickSegment& segment, bool bPixelRay, float& outT) {
    const Transform placement = candidate.GetAgent()->GetWorldTransform();
    const Vector3 start = ToAgentFrame(placement, segment.Start());
    if (bPixelRay && candidate.mBoundingBox.Outcode(start) == 0)
        return false;
    return candidate.IntersectSegment(start, ToAgentFrame(placement, segment.End()), outT);
}

// Keeps the list sorted by fraction; a hit at a fraction already listed is dropped.
void AddHit(Selectable::HitList& hits, Selectable& selectable, float t) {
    const auto at = std::lower_bound(hits.begin(), hits.end(), t,
                                     [](const Selectable::Hit& hit, float value) { return hit.mFraction < value; });
    if (at != hits.end() && at->mFraction == t)
        return;
    hits.insert(at, Selectable::Hit{WeakPtr<Selectable>(&selectable), t});
}

// Twice the signed area of a, b, c in x and y: above 0 when c lies to the
// left of a to b with y up.
float Turn(const Vector3& a, const Vector3& b, const Vector3& c) {
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// Andrew's monotone chain over points sorted by x, then y: the convex hull
// in x and y, counter-clockwise with y up, its first point repeated at the
// end. Points sharing the smallest or the largest x join the hull through
// their lowest and highest. Answers the count: 2 or 3 when every point has
// one x, else at most n + 1.
int32_t ConvexHull(const Vector3* points, int32_t n, Vector3* hull) {
    int32_t top = -1;
    int32_t i = 1;
    while (i < n && points[i].x == points[0].x)
        ++i;
    const int32_t minMax = i - 1;
    if (minMax == n - 1) {
        hull[++top] = points[0];
        if (points[minMax].y != points[0].y)
            hull[++top] = points[minMax];
        hull[++top] = points[0];
        return top + 1;
    }
    const int32_t maxMax = n - 1;
    i = n - 2;
    while (i >= 0 && points[i].x == points[maxMax].x)
        --i;
    const int32_t maxMin = i + 1;

    // The lower chain, from the lowest of the smallest x to the lowest of the largest.
    hull[++top] = points[0];
    for (i = minMax + 1; i <= maxMin; ++i) {
        if (i < maxMin && Turn(points[0], points[maxMin], points[i]) >= 0.0f)
            continue;
        while (top > 0 && Turn(hull[top - 1], hull[top], points[i]) <= 0.0f)
            --top;
        hull[++top] = points[i];
    }
    // The upper chain, back from the highest of the largest x.
    if (maxMax != maxMin)
        hull[++top] = points[maxMax];
    const int32_t bottom = top;
    for (i = maxMin - 1; i >= minMax; --i) {
        if (i > minMax && Turn(points[maxMax], points[minMax], points[i]) >= 0.0f)
            continue;
        while (top > bottom && Turn(hull[top - 1], hull[top], points[i]) <= 0.0f)
            --top;
        hull[++top] = points[i];
    }
    if (minMax != 0)
        hull[++top] = points[0];
    return top + 1;
}

// Even-odd crossings in x and y; each vertex is paired with the one before
// it, the first with the last.
bool PointInPolygon(const Vector3& point, const Vector3* polygon, int32_t count) {
    bool bInside = false;
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const Vector3& a = polygon[i];
        const Vector3& b = polygon[j];
        if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x)
            bInside = !bInside;
    }
    return bInside;
}

bool IsLeadingBlocker(const Selectable* entry) {
    static const String kBlockerPrefix("blocker");
    const Agent* const agent = entry->GetAgent().Get();
    return entry->mbGameSelectable && agent && agent->GetName().StartsWith(kBlockerPrefix);
}

} // namespace

static_assert(sizeof(Selectable) <= kSelectableBlockSize, "the \"Selectable\" pool's blocks must hold a selectable");

void* Selectable::operator new(size_t size) noexcept {
    BlockPool* const pool = SelectablePool();
    return pool ? pool->Alloc(uint32_t(size), "Selectable") : nullptr;
}

void Selectable::operator delete(void* block) noexcept {
    if (block)
        SelectablePool()->Free(block);
}

Selectable::Selectable() { InsertInList(); }

Selectable::Selectable(const Selectable& other)
    : WeakPointerID(other), ListNode<Selectable, 0>(other), mBoundingBox(other.mBoundingBox),
      mSelectionOrder(other.mSelectionOrder), mbGameSelectable(other.mbGameSelectable), mpAgent(other.mpAgent),
      mHullFrame(other.mHullFrame), mHullCount(other.mHullCount), mbOnScreen(other.mbOnScreen) {
    std::copy(std::begin(other.mHullPoints), std::end(other.mHullPoints), std::begin(mHullPoints));
    InsertInList();
}

Selectable::~Selectable() {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    sSelectables.Remove(this);
}

void Selectable::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<Selectable>());
    if (object)
        static_cast<Selectable*>(object)->SetAgent(agent);
}

Selectable* Selectable::FindForAgent(const Agent* agent) {
    return static_cast<Selectable*>(AgentModules::FindModuleObject(agent, GetMetaClassDescription<Selectable>()));
}

const Selectable::List& Selectable::GetList() { return sSelectables; }

void Selectable::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    mhAgentProperties = properties->GetHandle();
    properties->AddKeyCallback(ExtentsMinKey(), CreateMethodCallback(this, this, &Selectable::SetExtentsMin));
    properties->AddKeyCallback(ExtentsMaxKey(), CreateMethodCallback(this, this, &Selectable::SetExtentsMax));
    properties->AddKeyCallback(GameSelectableKey(), CreateMethodCallback(this, this, &Selectable::SetGameSelectable));
    properties->CallAllCallbacks(this);
    // Only the box taken at attachment is kept valid; later key changes are
    // stored as they come.
    Vector3& upper = mBoundingBox.mMax;
    const Vector3& lower = mBoundingBox.mMin;
    upper = Vector3(std::max(upper.x, lower.x + kMinimumExtent), std::max(upper.y, lower.y + kMinimumExtent),
                    std::max(upper.z, lower.z + kMinimumExtent));
}

void Selectable::SetGameSelectable(bool bGameSelectable) {
    if (bGameSelectable == mbGameSelectable)
        return;
    mbGameSelectable = bGameSelectable;
    sSelectables.Remove(this);
    InsertInList();
}

void Selectable::InsertInList() {
    if (!mbGameSelectable) {
        sSelectables.PushBack(this);
        return;
    }
    // In front of every game-selectable entry but the leading blockers: lift
    // those off, put this one at the head and the blockers back before it.
    List blockers;
    while (sSelectables.GetHead() && IsLeadingBlocker(sSelectables.GetHead())) {
        Selectable* const blocker = sSelectables.GetHead();
        sSelectables.Remove(blocker);
        blockers.PushBack(blocker);
    }
    sSelectables.PushFront(this);
    while (Selectable* const blocker = blockers.GetTail()) {
        blockers.Remove(blocker);
        sSelectables.PushFront(blocker);
    }
}

bool Selectable::IntersectSegment(const Vector3& a, const Vector3& b, float& outT) const {
    const uint32_t startCode = mBoundingBox.Outcode(a);
    if (startCode == 0) {
        outT = 0.0f;
        return true;
    }
    const uint32_t endCode = mBoundingBox.Outcode(b);
    if (endCode == 0) {
        outT = 1.0f;
        return true;
    }
    if (startCode & endCode)
        return false;
    Vector3 point;
    return mBoundingBox.ClipSegment(a, b, startCode ^ endCode, point, outT);
}

bool Selectable::IsInView(Camera& camera) const {
    return mpAgent && camera.IsBoxVisible(mBoundingBox, mpAgent->GetWorldTransform(), Vector3::One);
}

void Selectable::UpdateScreenHull(Camera& camera) {
    const uint32_t frame = uint32_t(FrameTimer::GetFrameCounter());
    if (mHullFrame == frame)
        return;
    const Transform placement = mpAgent->GetWorldTransform();
    mbOnScreen = camera.IsBoxVisible(mBoundingBox, placement, Vector3::One);
    mHullCount = 0;
    // Off screen the view test runs again at the next call.
    if (!mbOnScreen)
        return;
    const Transform eye = CameraPlacement(camera);
    const Vector3 forward = eye.mRot.Rotate(Vector3::Forward);
    const float forwardSquared = forward.Dot(forward);
    const float eyeDistance = forward.Dot(eye.mTrans);
    Vector3 points[8];
    for (int32_t i = 0; i < 8; ++i) {
        // Every corner is placed on its own: two placed corners recombined
        // span a different box once the agent is turned.
        const Vector3 local(i & 1 ? mBoundingBox.mMin.x : mBoundingBox.mMax.x,
                            i & 2 ? mBoundingBox.mMin.y : mBoundingBox.mMax.y,
                            i & 4 ? mBoundingBox.mMin.z : mBoundingBox.mMax.z);
        Vector3 corner = placement.TransformPoint(local);
        const float ahead = forward.Dot(corner) - eyeDistance;
        if (ahead < -kBehindTolerance) {
            if (forwardSquared != 0.0f)
                corner -= forward * (ahead / forwardSquared);
            corner += forward * kInFrontDistance;
        }
        points[i] = camera.WorldToLogicalScreen(corner);
    }
    std::sort(std::begin(points), std::end(points),
              [](const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    mHullCount = ConvexHull(points, int32_t(std::size(points)), mHullPoints);
    mHullFrame = frame;
}

int32_t Selectable::GetScreenHull(Vector3* out) {
    Camera* const camera = CameraOf(*this);
    if (!camera)
        return 0;
    UpdateScreenHull(*camera);
    std::copy(mHullPoints, mHullPoints + mHullCount, out);
    return mHullCount;
}

bool Selectable::HitTestLogical(float x, float y) {
    Camera* const camera = CameraOf(*this);
    if (!camera)
        return false;
    PickSegment segment = PickSegment::ThroughLogical(x, y);
    segment.Aim(*camera);
    float t = 0;
    return HitsBox(*this, segment, false, t);
}

bool Selectable::HitTestPixel(int32_t x, int32_t y) {
    Camera* const camera = CameraOf(*this);
    if (!camera)
        return false;
    PickSegment segment = PickSegment::ThroughWindowPixel(x, y);
    segment.Aim(*camera);
    float t = 0;
    return HitsBox(*this, segment, true, t);
}

Selectable* Selectable::PickAtLogical(float x, float y, bool bGameOnly, const Scene* scene) {
    Selectable* best = nullptr;
    int32_t bestPriority = kLowestPriority;
    float bestT = kNoFraction;
    PickSegment segment = PickSegment::ThroughLogical(x, y);
    WalkCandidates(bGameOnly, scene, [&](Selectable& entry, Camera& camera) {
        const int32_t priority = entry.GetAgent()->GetScene()->GetRenderPriority();
        if (priority < bestPriority)
            return;
        segment.Aim(camera);
        float t = 0;
        if (!HitsBox(entry, segment, false, t))
            return;
        if (priority > bestPriority || t < bestT) {
            best = &entry;
            bestT = t;
            bestPriority = priority;
        }
    });
    return best;
}

void Selectable::PickAllAtLogical(HitList& out, float x, float y, bool bGameOnly, const Scene* scene) {
    out.clear();
    PickSegment segment = PickSegment::ThroughLogical(x, y);
    WalkCandidates(bGameOnly, scene, [&](Selectable& entry, Camera& camera) {
        segment.Aim(camera);
        float t = 0;
        if (HitsBox(entry, segment, false, t))
            AddHit(out, entry, t);
    });
}

void Selectable::PickAllAtPixel(HitList& out, int32_t x, int32_t y, bool bGameOnly, const Scene* scene,
                                bool bClearOnHigherPriority) {
    out.clear();
    int32_t bestPriority = kLowestPriority;
    PickSegment segment = PickSegment::ThroughWindowPixel(x, y);
    WalkCandidates(bGameOnly, scene, [&](Selectable& entry, Camera& camera) {
        const int32_t priority = entry.GetAgent()->GetScene()->GetRenderPriority();
        if (priority < bestPriority)
            return;
        segment.Aim(camera);
        float t = 0;
        if (!HitsBox(entry, segment, true, t))
            return;
        if (priority > bestPriority) {
            if (bClearOnHigherPriority)
                out.clear();
            bestPriority = priority;
        }
        AddHit(out, entry, t);
    });
}

Selectable* Selectable::PickAtPixel(int32_t x, int32_t y, bool bGameOnly, const Scene* scene) {
    HitList hits;
    PickAllAtPixel(hits, x, y, bGameOnly, scene, true);
    return hits.empty() ? nullptr : hits.front().mpSelectable.Get();
}

bool Selectable::IsSelectionOccluded() {
    Agent* const agent = mpAgent.Get();
    if (!agent)
        return false;
    Scene* const scene = agent->GetScene();
    if (agent->IsHidden() || (scene && scene->IsHidden()))
        return true;
    Camera* const camera = SceneCamera(scene);
    if (!camera)
        return false;
    UpdateScreenHull(*camera);
    if (mHullCount == 0)
        return false;

    // The line of sight runs from the camera through the box's centre to
    // twice that distance; it always meets the box.
    const Vector3 eye = CameraPlacement(*camera).mTrans;
    const Transform placement = agent->GetWorldTransform();
    const Vector3 beyond = eye + (placement.TransformPoint(mBoundingBox.Center()) - eye) * 2.0f;
    float ownT = 0;
    IntersectSegment(ToAgentFrame(placement, eye), ToAgentFrame(placement, beyond), ownT);

    CandidateFilter filter(scene);
    for (Selectable* other : sSelectables) {
        if (!other->mbGameSelectable)
            break;
        if (other->GetAgent().Get() == agent)
            continue;
        Camera* const otherCamera = filter.CameraFor(*other);
        if (!otherCamera)
            continue;
        other->UpdateScreenHull(*otherCamera);
        if (other->mHullCount == 0)
            continue;
        const bool bCovered = std::all_of(mHullPoints, mHullPoints + mHullCount, [&](const Vector3& point) {
            return PointInPolygon(point, other->mHullPoints, other->mHullCount);
        });
        if (!bCovered)
            continue;
        const Transform otherPlacement = other->GetAgent()->GetWorldTransform();
        float t = 0;
        // A box that holds the far end (fraction 1) stands behind the line of sight.
        if (other->IntersectSegment(ToAgentFrame(otherPlacement, eye), ToAgentFrame(otherPlacement, beyond), t) &&
            t < ownT && t != 1.0f)
            return true;
    }
    return false;
}

void Selectable::DrawForcedBoxes(Scene& scene, RenderView& view) {
    Camera* const camera = scene.GetCamera();
    for (Selectable* entry : sSelectables) {
        Agent* const agent = entry->mpAgent.Get();
        PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
        bool bForced = false;
        if (!properties || agent->GetScene() != &scene || agent->IsHidden() ||
            !properties->GetKeyBool(ForceDrawKey(), bForced) || !bForced)
            continue;
        if (camera && !entry->IsInView(*camera))
            continue;
        DrawSettings3D settings;
        settings.mpName = "Selection";
        // Opaque: the box's colour alone.
        settings.SetBlendMode(eBlendMode_Normal);
        properties->GetKeyValue(SelectionColorKey(), settings.mColor);
        const Transform placement = agent->GetWorldTransform();
        settings.mWorldMatrix.ComposeRotationTranslation(placement.mRot, placement.mTrans);
        DrawBox(view, settings, kDebugDrawOutline, entry->mBoundingBox.mMin, entry->mBoundingBox.mMax);
    }
}

void MetaClassBuilder<Selectable>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    // The weak-pointer base makes the class not standard layout; GCC places
    // its members at fixed offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mbGameSelectable", META_MEMBER_OFFSET(Selectable, mbGameSelectable), 0, GetMetaClassDescription<bool>()},
        {"mSelectionOrder", META_MEMBER_OFFSET(Selectable, mSelectionOrder), 0, GetMetaClassDescription<int32_t>()},
        {"mBoundingBox", META_MEMBER_OFFSET(Selectable, mBoundingBox), 0, GetMetaClassDescription<BoundingBox>()},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
