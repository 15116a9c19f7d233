#pragma once

// Light probes: the agent module ("module_lightprobe.prop") that marks the
// box in which a scene's light probes apply, and the scene's light-probe set
// that lists them. A probe joins its scene's set when it attaches and leaves
// it when it detaches; the scene makes the set on first request and clears
// and frees it when it closes or is destroyed. A probe mirrors its agent's
// keys "LightProbe - Extents Min", "LightProbe - Extents Max", "LightProbe -
// Enable Probes" and "LightProbe - Extents Reflection" from the time it
// follows them; before that every field is zero. Its type description has no
// members. Nothing is sampled yet. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/TypeName.h"

class PropertySet;
class Scene;
class SceneLightProbeSet;

class LightProbe : public ListNode<LightProbe, 0> {
public:
    static constexpr const char* kModuleSetName = "module_lightprobe.prop";

    // The module's keys at their defaults: extents (-1, -1, -1) to (1, 1, 1),
    // both switches off.
    static void BuildModuleProperties(PropertySet& set);

    LightProbe() = default;
    // Stops following its keys and detaches.
    ~LightProbe();
    LightProbe(const LightProbe&) = delete;
    LightProbe& operator=(const LightProbe&) = delete;

    // Joins the set, leaving a previous one first.
    void Attach(SceneLightProbeSet* set);
    // Leaves the set; nothing when in none.
    void Detach();
    SceneLightProbeSet* GetLightProbeSet() const { return mpSet; }

    // Follows the set's four probe keys (once: a second call does nothing)
    // and takes their current values.
    void FollowProperties(PropertySet* properties);

    void SetExtentsMin(const Vector3& corner) { mExtentsMin = corner; }
    void SetExtentsMax(const Vector3& corner) { mExtentsMax = corner; }
    void SetEnableProbes(bool bEnable) { mbEnableProbes = bEnable; }
    void SetExtentsReflection(bool bReflection) { mbExtentsReflection = bReflection; }

    const Vector3& GetExtentsMin() const { return mExtentsMin; }
    const Vector3& GetExtentsMax() const { return mExtentsMax; }
    bool AreProbesEnabled() const { return mbEnableProbes; }
    bool HasExtentsReflection() const { return mbExtentsReflection; }

private:
    SceneLightProbeSet* mpSet = nullptr;
    Handle<PropertySet> mhProperties;
    Vector3 mExtentsMin;
    Vector3 mExtentsMax;
    bool mbEnableProbes = false;
    bool mbExtentsReflection = false;
};

ENGINE_CLASS_TYPE_NAME(LightProbe);

class SceneLightProbeSet {
public:
    explicit SceneLightProbeSet(Scene* scene) : mpScene(scene) {}
    // Clears.
    ~SceneLightProbeSet();
    SceneLightProbeSet(const SceneLightProbeSet&) = delete;
    SceneLightProbeSet& operator=(const SceneLightProbeSet&) = delete;

    // Not counted: the scene owns the set.
    Scene* GetScene() const { return mpScene; }

    // Appended; removing a probe not in the list does nothing.
    void Add(LightProbe* probe) { mProbes.PushBack(probe); }
    void Remove(LightProbe* probe) { mProbes.Remove(probe); }
    const LinkedList<LightProbe, 0>& GetLightProbes() const { return mProbes; }

    // Detaches every probe and forgets the scene.
    void Clear();

private:
    Scene* mpScene;
    LinkedList<LightProbe, 0> mProbes;
};
