#pragma once

// The footstep module that plays sound events: each time one of the agent's
// watched foot bones touches down it plays the event its bank names for the
// floor material under the agent, in 3D at the foot. A foot is down until
// its height over the agent (in the agent's own frame) rises above the max
// height, and up until it sinks below the min height; both tests are
// strict. A new foot starts down, so its first step sounds only after it has
// risen once. Nothing changes while the agent's scene stands still.
//
// An agent has the module when its property set inherits
// "module_footsteps2.prop"; the module lives in the object data of the
// agent's node, hears its "Footsteps2 - ..." keys (every change applies at
// once) and runs once per frame from the periodic list. Main thread only.

#include "GameEngine/audio/FootstepBanks.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/soundmodules/FootstepModule.h"

#include <cstddef>
#include <vector>

class Agent;
class Node;
class PropertySet;
template <class T>
class Handle;

namespace Footsteps2 {

// One watched foot.
struct FootNodeState {
    Ptr<Node> mpNode;
    bool mbDown = true;
};

class Module final : public FootstepModule {
public:
    static constexpr const char* kModuleFileName = "module_footsteps2.prop";

    Module() = default;
    // Stops hearing the agent's keys.
    ~Module() override;

    // The seven keys at their defaults, in order, onto the set.
    static void BuildModuleProperties(PropertySet& set);

    // Hears the agent's keys and applies their current values (the attach
    // step binds a new module so, SoundModuleSetup.h).
    void SetAgent(const Ptr<Agent>& agent);

    // Every foot in order.
    void Update() override;

    // Key callbacks.
    void SetMinHeight(float height) { mMinHeight = height; }
    void SetMaxHeight(float height) { mMaxHeight = height; }
    void SetVolume(float volume) { mVolume = volume; }
    void SetSelectedFootstepBank(Symbol bank) { mSelectedBank = bank; }
    // Every foot again, down, for the bones the names find.
    void OnFootNodesChanged(const DCArray<Symbol>& names);
    void OnDefaultFootstepBankChanged(const FootstepBank& bank) { mDefaultBank = bank; }
    void OnFootstepBanksChanged(const Map<Symbol, FootstepBank>& banks);

    // The footstep of the material under the agent, played at the position.
    void PlayFootstep(const Vector3& footPosition);
    // The event of the bank (empty: the default bank) for the material,
    // falling back to the selected bank's and then to "Default"; an empty
    // event, or one whose data cannot be had as "Default", plays nothing.
    void PlayFootstepEvent(const Vector3& position, Symbol bankName, SoundFootsteps::EnumMaterial material);

private:
    void UpdateFoot(FootNodeState& foot);

    Ptr<Agent> mpAgent;
    float mMinHeight = 0.05f;
    float mMaxHeight = 0.075f;
    float mVolume = 1.0f;
    Symbol mSelectedBank;
    DCArray<Symbol> mFootNodeNames;
    FootstepBank mDefaultBank;
    Map<Symbol, FootstepBank> mBanks;
    std::vector<FootNodeState> mFeet;
};

} // namespace Footsteps2

// The engine knows the module by its own name.
ENGINE_TYPE_NAME(Footsteps2::Module, "class Footsteps2");
