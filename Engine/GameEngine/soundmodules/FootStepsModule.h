#pragma once

// The older footstep module, which plays sound files: when at least one of
// the agent's watched foot bones touches down in a frame (the same strict
// height hysteresis as the event module's, feet made down), it plays one
// sound, unpositioned, on the "Footsteps - Bus" bus. The sound is the next
// of the bank's list for the floor material under the agent, taken round
// robin and passing over sounds that do not load; a material without a list
// falls back to the bank's "Default" list, and a bank that does not exist to
// the module's own lists. While the agent's walk animator is walking below
// full weight (its forward controller's effective contribution under 0.9)
// the feet are not watched at all, unless "Footsteps - Use Walk Animator" is
// off.
//
// The first footstep switches preload on: every sound of the module and its
// banks is queued for preloading, and they are unloaded again when the
// module goes.
//
// Lives in the object data of the node of an agent that inherits
// "module_footsteps.prop", hears its "Footsteps - ..." keys and runs once
// per frame from the periodic list. Main thread only.

#include "GameEngine/audio/FootstepBanks.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/soundmodules/FootstepModule.h"

#include <functional>
#include <cstddef>
#include <vector>

class Agent;
class Node;
class PropertySet;

namespace FootSteps {

// One watched foot, with copies of the module's heights.
class FootStepMonitor {
public:
    // Points at the node and records where it is; the foot is down.
    void SetNode(Ptr<Node> node, Agent& agent);
    // One frame; true when the foot touched down.
    bool Update(bool bUseWalkAnimator);

    float mMinHeight = 0.05f;
    float mMaxHeight = 0.075f;

private:
    Ptr<Node> mpNode;
    bool mbDown = true;
    Vector3 mLastLocalPosition;
};

class Module final : public FootstepModule {
public:
    static constexpr const char* kModuleFileName = "module_footsteps.prop";

    Module() = default;
    // Stops hearing the agent's keys, then unloads what preload loaded.
    ~Module() override;

    // The eleven keys at their defaults, in order, onto the set.
    static void BuildModuleProperties(PropertySet& set);

    // Hears the agent's keys and applies their current values (the attach
    // step binds a new module so, SoundModuleSetup.h).
    void SetAgent(const Ptr<Agent>& agent);

    // Every foot in order; one footstep when any touched down.
    void Update() override;

    // Key callbacks.
    void OnFootNodesChanged(const DCArray<String>& names);
    void OnSoundFilesChanged(const DCArray<Handle<SoundData>>& sounds);
    void OnMaterialSoundFilesChanged(const Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>& sounds);
    void SetVolumeAdjust(float volume) { mVolumeAdjust = volume; }
    void SetMinHeight(float height);
    void SetMaxHeight(float height);
    void SetUseWalkAnimator(bool bUse) { mbUseWalkAnimator = bUse; }
    void SetBus(Symbol bus) { mBus = bus; }
    void SetSelectedFootstepBank(Symbol bank) { mSelectedBank = bank; }
    void OnFootstepBanksChanged(const Map<Symbol, FootstepBank>& banks);
    // On: queues every sound that loads for preloading; those the queue has
    // no room for are sent by the next updates. Off unloads nothing.
    void SetPreload(bool bOn);

    // One footstep of the material under the agent.
    void PlayFootstep();
    // The next sound of the bank (empty: the module's own) for the material.
    void PlayFootstepSound(Symbol bankName, SoundFootsteps::EnumMaterial material);

private:
    // Every sound of the module's own bank, then of each bank by name; in
    // each, the "Default" list and then the material lists by material.
    void ForEachSound(const std::function<void(const Handle<SoundData>&)>& visit) const;
    void SendUnsentPreloads();

    Ptr<Agent> mpAgent;
    bool mbUseWalkAnimator = true;
    bool mbPreload = false;
    bool mbPreloaded = false;
    std::vector<Handle<SoundData>> mUnsentPreloads;
    Symbol mBus;
    float mVolumeAdjust = 0.5f;
    float mMinHeight = 0.05f;
    float mMaxHeight = 0.075f;
    DCArray<String> mFootNodeNames;
    FootstepBank mOwnBank;
    Symbol mSelectedBank;
    Map<Symbol, FootstepBank> mBanks;
    std::vector<FootStepMonitor> mMonitors;
};

} // namespace FootSteps

// The engine knows the module by its own name.
ENGINE_TYPE_NAME(FootSteps::Module, "class FootSteps");
ENGINE_TYPE_NAME(FootSteps::FootStepMonitor, "class FootSteps::FootStepMonitor");
