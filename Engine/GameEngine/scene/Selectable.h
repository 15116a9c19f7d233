#pragma once

// The selection module of an agent: its selection box, an axis-aligned box
// in the agent's own frame, mirrored from the agent's keys "Extents Min",
// "Extents Max" and "Game Selectable". It lives among the objects of the
// agent's node under the empty name and dies with the node's objects.
//
// Every selectable stands in one global list, in pick order: first the
// game-selectable ones whose agent's name begins with "blocker" (oldest
// first), then the other game-selectable ones (newest first), last those
// that are not game-selectable (oldest first). A walk restricted to
// game-selectable agents stops at the first entry that is not one.
//
// Picks look through the current camera of each candidate's scene; a
// candidate is skipped when its agent or scene is hidden, its scene takes no
// input or has no camera (or a free one, without an agent to measure from),
// or the camera is its own agent's. Logical screen
// positions are fractions of the viewport, (0, 0) top left; window positions
// are pixels of the render window. Main thread only; the list is not locked.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Agent;
class Camera;
class PropertySet;
struct RenderView;
class Scene;

class Selectable : public WeakPointerID, public ListNode<Selectable, 0> {
public:
    // The module property set agents inherit to be selectable.
    static constexpr const char* kModuleSetName = "module_selectable.prop";
    // The larger corner stays this far beyond the smaller one when attached.
    static constexpr float kMinimumExtent = 0.001f;
    // Room for the screen outline: eight corners and the first one repeated.
    static constexpr int32_t kMaxHullPoints = 12;

    using List = LinkedList<Selectable, 0>;

    // One pick result; a list of them is sorted by ascending fraction along
    // the pick's segment, with at most one entry per fraction. The weak
    // pointer reads null once the selectable has died.
    struct Hit {
        WeakPtr<Selectable> mpSelectable;
        float mFraction = 0;
    };
    using HitList = std::vector<Hit>;

    // Joins the global list.
    Selectable();
    // Takes the source's box, order, flag, agent and screen outline, and
    // joins the list as a newcomer would; it watches none of the agent's
    // keys.
    Selectable(const Selectable& other);
    // Drops its key callbacks and leaves the list.
    ~Selectable() override;
    Selectable& operator=(const Selectable&) = delete;

    // When the agent's property set inherits `module` (searched through its
    // parents), makes a Selectable, binds it to the agent and stores it on
    // the agent's node; otherwise nothing.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The agent's Selectable, or null.
    static Selectable* FindForAgent(const Agent* agent);
    // Every selectable, in pick order.
    static const List& GetList();

    // Watches the agent's three keys and takes their current values.
    void SetAgent(const Ptr<Agent>& agent);
    // A change moves the selectable to its place in the list at once.
    void SetGameSelectable(bool bGameSelectable);
    void SetExtentsMin(const Vector3& corner) { mBoundingBox.mMin = corner; }
    void SetExtentsMax(const Vector3& corner) { mBoundingBox.mMax = corner; }
    // The box in the agent's own space.
    const BoundingBox& GetBoundingBox() const { return mBoundingBox; }

    const Ptr<Agent>& GetAgent() const { return mpAgent; }

    // Whether the segment a..b, in the agent's frame, meets the box, and the
    // fraction where it does: 0 when a lies inside, 1 when only b does, else
    // where it enters.
    bool IntersectSegment(const Vector3& a, const Vector3& b, float& outT) const;

    // ---- Through the current camera of the agent's scene ----
    // The box, placed by the agent's world transform, is in the camera's
    // view; always true when the camera does not cull.
    bool IsInView(Camera& camera) const;
    // Copies the screen outline into `out` (room for kMaxHullPoints): logical
    // x and y and view depth of each point, counter-clockwise with y up, the
    // first point repeated last. Answers the count, 0 when the box is off
    // screen or the scene has no camera. Built at most once per frame.
    int32_t GetScreenHull(Vector3* out);
    // The segment from the camera through the position, 500 deep, meets the
    // box; a camera inside the box counts as a hit.
    bool HitTestLogical(float x, float y);
    // The ray from the camera through the window pixel meets the box; a
    // camera inside the box does not count.
    bool HitTestPixel(int32_t x, int32_t y);

    // ---- Picks over the list (game-only: game-selectable agents only; a
    // scene, when given, limits the picks to its agents) ----
    // The nearest hit among the scenes of highest render priority; on equal
    // fractions the earlier entry. Null when nothing is hit.
    static Selectable* PickAtLogical(float x, float y, bool bGameOnly, const Scene* scene);
    // Every hit, nearest first.
    static void PickAllAtLogical(HitList& out, float x, float y, bool bGameOnly, const Scene* scene);
    // Every hit through a window pixel; with bClearOnHigherPriority the hits of
    // lower-priority scenes are dropped when a higher one is hit.
    static void PickAllAtPixel(HitList& out, int32_t x, int32_t y, bool bGameOnly, const Scene* scene,
                               bool bClearOnHigherPriority);
    // The nearest hit of the highest priority through a window pixel.
    static Selectable* PickAtPixel(int32_t x, int32_t y, bool bGameOnly, const Scene* scene);

    // Whether another game-selectable agent's box, covering this one's on the
    // screen, is met first on the line of sight to the box's centre. A hidden
    // agent counts as occluded; one without a camera or off screen does not.
    bool IsSelectionOccluded();

    // Draws, into the view, the outline of the box of every agent of the
    // scene whose "Selectable force draw" is true, in its "Selection Color";
    // hidden agents and boxes out of the scene camera's view draw nothing.
    static void DrawForcedBoxes(Scene& scene, RenderView& view);

    // From the "Selectable" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // All public, so the description can take member offsets.
    BoundingBox mBoundingBox{};
    int32_t mSelectionOrder = 0;
    bool mbGameSelectable = true;

private:
    void InsertInList();
    // Builds the screen outline seen through the camera, unless it is
    // already built for this frame.
    void UpdateScreenHull(Camera& camera);

    Ptr<Agent> mpAgent;
    // The agent's set, held so the destructor can drop this object's
    // callbacks even after the agent has gone.
    Handle<PropertySet> mhAgentProperties;
    uint32_t mHullFrame = 0;
    int32_t mHullCount = 0;
    Vector3 mHullPoints[kMaxHullPoints];
    bool mbOnScreen = false;
};

ENGINE_CLASS_TYPE_NAME(Selectable);

// Members: mbGameSelectable, mSelectionOrder.
template <>
struct MetaClassBuilder<Selectable> {
    static void Build(MetaClassDescription& description);
};
