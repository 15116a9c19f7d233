#pragma once

// The lights one light group contributes to one part of a render object (a
// mesh keeps one per lighting group of its batches, a particle bucket one
// for its group): up to four key lights with weights, slot 0 the primary,
// the further lights that act without a slot, the directional lights, and
// the nearest local ambient and lightmap-specular lights and the shadow
// light. Every change of the group's lights sets needs-gather; the owner
// gathers again in its next draw. A copy joins the source's group and holds
// what the source gathered; it shares the source's parameter buffers (each
// counts one more reference). Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Sphere.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/objects/LightGroup.h"

#include <cfloat>
#include <cstdint>
#include <vector>

class LightInstance;

class LightGroupInstance : public ListNode<LightGroupInstance, 0> {
public:
    static constexpr int32_t kKeyLightCount = 4;
    // The owner ORs this into its batches' dirty words after a gather.
    static constexpr uint32_t kGatheredDirtyFlag = 8;
    // A fading fourth key light below this weight goes to the further lights.
    static constexpr float kMinKeyWeight = 0.000001f;

    struct KeyLight {
        LightInstance* mpLight = nullptr;
        float mWeight = 0.0f;
    };

    LightGroupInstance() = default;
    ~LightGroupInstance() { DetachFromGroup(); }
    LightGroupInstance(const LightGroupInstance& other) : ListNode<LightGroupInstance, 0>() { CopyFrom(other); }
    LightGroupInstance& operator=(const LightGroupInstance& other) {
        if (&other != this)
            CopyFrom(other);
        return *this;
    }

    // Clears what was gathered and sets needs-gather.
    void Reset();
    // Leaves the current group (resetting) and joins `group`; null detaches.
    void AttachToGroup(LightGroup* group);
    void DetachFromGroup() { AttachToGroup(nullptr); }
    // The group is going: forget it without touching it.
    void OnGroupDestroyed();
    LightGroup* GetGroup() const { return mpGroup; }

    void OnLightChanged(int32_t /*level*/, LightInstance* /*light*/) { mbNeedsGather = true; }
    bool NeedsGather() const { return mbNeedsGather; }
    // The owner, once it has gathered: ORs the gathered flag into the dirty
    // word and clears needs-gather.
    void MarkGathered();

    // Gathers from the group for the bounding sphere placed by `transform`,
    // its radius times `radiusScale`. "Legacy Light Limits" caps the
    // candidates. Without a group everything stays empty.
    void Gather(const Transform& transform, float radiusScale);

    Symbol GetGroupName() const { return mGroupName; }
    void SetGroupName(Symbol name) { mGroupName = name; }

    // ---- Bounds of the lit batches, in the owner's frame ----
    // An empty box (the first extension sets it), a zero sphere, toon
    // ordering off.
    void ClearBounds();
    void ExtendBox(const Vector3& boxMin, const Vector3& boxMax);
    // Grows the sphere to enclose `sphere` too; a zero sphere takes it whole.
    void ExtendSphere(const Sphere& sphere);
    void SetSphere(const Vector3& centre, float radius) {
        mSphereCentre = centre;
        mSphereRadius = radius;
    }
    const Vector3& GetSphereCentre() const { return mSphereCentre; }
    float GetSphereRadius() const { return mSphereRadius; }
    const Vector3& GetBoxMin() const { return mBoxMin; }
    const Vector3& GetBoxMax() const { return mBoxMax; }
    // Key lights ordered by their toon priority (a batch uses the toon model).
    void SetToonOrdering(bool bOn) { mbToonOrdering = bOn; }
    bool HasToonOrdering() const { return mbToonOrdering; }

    // ---- What was gathered ----
    const KeyLight& GetKeyLight(int32_t slot) const { return mKeyLights[slot]; }
    int32_t GetKeyLightCount() const;
    const std::vector<LightInstance*>& GetFurtherLights() const { return mFurtherLights; }
    const std::vector<LightInstance*>& GetDirectionalLights() const { return mDirectionalLights; }
    LightInstance* GetLocalAmbientLight() const { return mpLocalAmbient; }
    LightInstance* GetShadowLight() const { return mpShadowLight; }
    LightInstance* GetLightmapSpecularLight() const { return mpLightmapSpecular; }

    // ---- Light parameters, owned for the batches it lights ----
    // Buffer 0 serves batches without a lightmap, buffer 1 lightmapped ones;
    // null until the owner makes them.
    static constexpr int32_t kParameterBufferCount = 2;
    K3EffectParameterBuffer* GetParameterBuffer(int32_t index) const { return mpParameterBuffers[index].Get(); }
    void SetParameterBuffer(int32_t index, const Ptr<K3EffectParameterBuffer>& buffer) {
        mpParameterBuffers[index] = buffer;
    }
    // The buffer, made sized for one lights block when missing; null only
    // without memory.
    K3EffectParameterBuffer* EnsureParameterBuffer(int32_t index);
    // The shader-feature word of each buffer, which the light builder sets
    // bits in: word 0 belongs to buffer 1 (lightmapped batches), word 1 to
    // buffer 0.
    uint32_t& GetFeatureWord(int32_t index) { return mFeatureWords[index]; }
    uint32_t GetFeatureWord(int32_t index) const { return mFeatureWords[index]; }

    uint32_t GetDirtyFlags() const { return mDirtyFlags; }
    uint32_t TakeDirtyFlags();

private:
    // Every field but the gather scratch, and the source's group membership.
    void CopyFrom(const LightGroupInstance& other);
    void FillKeySlots();
    void OrderKeySlots(int32_t count);

    KeyLight mKeyLights[kKeyLightCount];
    std::vector<LightInstance*> mFurtherLights;
    std::vector<LightInstance*> mDirectionalLights;
    LightInstance* mpLocalAmbient = nullptr;
    LightInstance* mpShadowLight = nullptr;
    LightInstance* mpLightmapSpecular = nullptr;
    LightGroup* mpGroup = nullptr;
    Symbol mGroupName{"default"};
    Vector3 mSphereCentre{0.0f, 0.0f, 0.0f};
    float mSphereRadius = 0.0f;
    Vector3 mBoxMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 mBoxMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t mDirtyFlags = 0;
    Ptr<K3EffectParameterBuffer> mpParameterBuffers[kParameterBufferCount];
    uint32_t mFeatureWords[kParameterBufferCount] = {};
    bool mbNeedsGather = true;
    bool mbToonOrdering = false;
    // Reused by every gather.
    LightCollection mCollection;
};

// Described without members: arrays of instances store their count alone.
ENGINE_CLASS_TYPE_NAME(LightGroupInstance);
