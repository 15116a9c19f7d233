#pragma once

// A named group of a scene's lights (the scene keeps one per name). Lights
// join through their "Light Groups"; render objects keep one
// LightGroupInstance per group that lights them, and the group passes every
// change of its lights on to those instances, which gather again. The
// group keeps a lazy summary of the kinds of its lights and which meshes
// it lights, and which cast or receive its shadows. The scene writes the
// index of the shadow layer the group's shadow-casting lights share and the
// group's bits of the shadow mask. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <set>
#include <vector>

class LightGroupInstance;
class LightInstance;
class RenderObject_Mesh;
class Scene;

// One collected light and the value it is ordered by.
struct LightCandidate {
    LightInstance* mpLight = nullptr;
    float mValue = 0.0f;
    bool mbKeyLight = false;
};

// What a group collects for one render object. Each list holds key lights
// first, then descending values; equal entries keep the order they came in.
struct LightCollection {
    std::vector<LightCandidate> mCandidates;    // point lights, by importance
    std::vector<LightCandidate> mDirectional;   // by luminance
    std::vector<LightCandidate> mSimple;        // simple points and falloff ambients, by luminance
    LightInstance* mpLocalAmbient = nullptr;    // the nearest
    LightInstance* mpLightmapSpecular = nullptr;   // the nearest
    LightInstance* mpShadowLight = nullptr;     // the last in the group's order

    void Clear();
    // Inserts after every entry that orders before or equal to it.
    static void InsertOrdered(std::vector<LightCandidate>& list, const LightCandidate& entry);
};

class LightGroup : public ListNode<LightGroup, 0> {
public:
    // The meshes a group keeps: lit by it, casting its shadows, receiving them.
    enum MeshSet : int32_t { eMeshSet_Lit = 0, eMeshSet_ShadowCasters = 1, eMeshSet_ShadowReceivers = 2 };
    static constexpr int32_t kMeshSetCount = 3;
    // A point light's reach never counts as shorter than this.
    static constexpr float kMinImportanceRange = 0.01f;
    // The primary light of the asking instance counts this many times over.
    static constexpr float kPrimaryImportanceScale = 10.0f;
    // With the legacy limits, candidates kept.
    static constexpr size_t kLegacyCandidateLimit = 3;

    explicit LightGroup(Scene* scene) : mpScene(scene) {}
    // Detaches every instance (each resets and forgets the group).
    ~LightGroup();
    LightGroup(const LightGroup&) = delete;
    LightGroup& operator=(const LightGroup&) = delete;

    Scene* GetScene() const { return mpScene; }
    Symbol GetName() const { return mName; }
    // The stencil bits the scene's passes write for meshes lit by the group
    // (the group's own bit, or its number above the scene's group bits); 0
    // until the scene numbers its groups.
    int32_t GetStencilValue() const { return mStencilValue; }
    void SetStencilValue(int32_t value) { mStencilValue = value; }
    void SetName(Symbol name) { mName = name; }

    // ---- Instances ----
    void AddInstance(LightGroupInstance* instance);
    void RemoveInstance(LightGroupInstance* instance);
    const LinkedList<LightGroupInstance, 0>& GetInstances() const { return mInstances; }

    // ---- Lights ----
    // Appends the light (a light already in the group is not added twice);
    // the summary is redone, the scene's lighting invalidated and every
    // instance told (level 3).
    void AddLight(LightInstance* light);
    // As AddLight, when the light is in the group; otherwise nothing.
    void RemoveLight(LightInstance* light);
    void ClearLights();
    bool ContainsLight(const LightInstance* light) const;
    const std::vector<LightInstance*>& GetLights() const { return mLights; }
    // From level 3 on the summary is redone and the scene's lighting
    // invalidated; every instance is told.
    void OnLightChanged(int32_t level, LightInstance* light);

    // ---- Meshes ----
    void AddMesh(MeshSet set, RenderObject_Mesh* mesh);
    void RemoveMesh(MeshSet set, RenderObject_Mesh* mesh);
    const std::set<RenderObject_Mesh*>& GetMeshes(MeshSet set) const { return mMeshes[set]; }

    // ---- Summary of its lights' kinds ----
    bool HasShadowLight();         // a shadow kind
    bool HasActiveShadowLight();   // a shadow kind, turned on
    bool HasLocalLights();         // a point kind
    // An active shadow light and a mesh to receive its shadows (one named
    // for them, or a lit mesh that receives shadows).
    bool NeedsShadowSlot();

    // Sorts the group's lights that are on and not black for an object at
    // `point` with `radius`; `primary` is the asking instance's slot-0 light.
    // With `bLegacyLimits` at most three candidates and one directional
    // light are kept, and no simple lights.
    void CollectLightCandidates(const Vector3& point, float radius, const LightInstance* primary,
                                bool bLegacyLimits, LightCollection& out) const;

    // True when any of its lights casts shadows.
    bool CastsShadows() const;
    // Its shadow-casting lights, in the order they joined.
    std::vector<LightInstance*> GetShadowCasters() const;

    int32_t GetShadowLayerIndex() const { return mShadowLayerIndex; }
    uint32_t GetShadowMask() const { return mShadowMask; }
    void SetShadowLayer(int32_t index, uint32_t mask) {
        mShadowLayerIndex = index;
        mShadowMask = mask;
    }

    void SetRenderDirty(uint32_t bits) { mRenderDirtyFlags |= bits; }
    uint32_t TakeRenderDirty();

    // From the "LightGroup" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    enum : uint32_t {
        eSummary_Stale = 0x1,
        eSummary_Local = 0x2,
        eSummary_Directional = 0x4,
        eSummary_LocalAmbient = 0x8,
        eSummary_Shadow = 0x10,
        eSummary_ActiveShadow = 0x20,
    };
    // Rebuilds the summary from the lights when stale; answers it.
    uint32_t UpdateSummary();
    void MarkChanged();
    void NotifyInstances(int32_t level, LightInstance* light);

    Scene* mpScene;
    Symbol mName;
    int32_t mStencilValue = 0;
    uint32_t mSummary = eSummary_Stale;
    std::vector<LightInstance*> mLights;
    std::set<RenderObject_Mesh*> mMeshes[kMeshSetCount];
    LinkedList<LightGroupInstance, 0> mInstances;
    int32_t mShadowLayerIndex = -1;
    uint32_t mShadowMask = 0;
    uint32_t mRenderDirtyFlags = 0;
};
