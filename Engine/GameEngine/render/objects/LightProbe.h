#pragma once

// Light probes: the agent module ("module_lightprobe.prop") that samples a
// scene's lighting at its agent's place, and the scene's light-probe set
// that lists them. A probe joins its scene's set when it attaches and leaves
// it when it detaches; the scene makes the set on first request and clears
// and frees it when it closes or is destroyed. Nothing is sampled yet. Main
// thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/TypeName.h"

class Scene;
class SceneLightProbeSet;

class LightProbe : public ListNode<LightProbe, 0> {
public:
    LightProbe() = default;
    // Detaches.
    ~LightProbe();
    LightProbe(const LightProbe&) = delete;
    LightProbe& operator=(const LightProbe&) = delete;

    // Joins the set, leaving a previous one first.
    void Attach(SceneLightProbeSet* set);
    // Leaves the set; nothing when in none.
    void Detach();
    SceneLightProbeSet* GetLightProbeSet() const { return mpSet; }

private:
    SceneLightProbeSet* mpSet = nullptr;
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
