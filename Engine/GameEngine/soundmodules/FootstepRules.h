#pragma once

// What the two footstep modules do alike over their own types: how they
// hear their agent's keys, and how a footstep's bank and material are
// sought. Included by the modules' sources only. Main thread only.

#include "GameEngine/audio/SoundFootsteps.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertyKeyBinding.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"

#include <cstddef>

namespace FootstepRules {

// Rows of the sound keys' Symbols; MakeKeyCallback makes a setter of the
// module.
template <class Module>
using KeyBinding = KeyCallbackBinding<Module, const Symbol*>;

// Hears every key on the agent's set, in binding order, then delivers each
// current value once; nothing for an agent without a set.
template <class Module, size_t N>
void HearAgentKeys(Agent* agent, const KeyBinding<Module> (&bindings)[N], Module* module) {
    if (PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr)
        BindKeyCallbacks(*properties, bindings, module);
}

// Removes every callback of the module from the agent's set.
inline void StopHearingAgentKeys(Agent* agent, void* module) {
    if (PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr)
        properties->RemoveCallbacksOf(module, Symbol());
}

// How a module's try in one bank went.
enum class Pick {
    eDone,      // played, or there is nothing to play: the search ends
    eFallBack,  // the material has nothing here that plays
};

// Seeks a footstep from the named bank (no name: the default bank; a name
// no bank has: the default bank too) for the material, through
// pick(bank, material). A material that falls back is tried again as the
// selected bank's "Default"; "Default" itself does not fall back. Each step
// narrows the request, so the search ends.
template <class Bank, class PickInBank>
void SeekFootstep(Map<Symbol, Bank>& banks, Bank& defaultBank, Symbol selectedBank, Symbol bankName,
                  SoundFootsteps::EnumMaterial material, PickInBank pick) {
    for (;;) {
        Bank* bank = &defaultBank;
        if (!bankName.IsEmpty()) {
            const auto found = banks.find(bankName);
            if (found == banks.end()) {
                bankName = Symbol();
                continue;
            }
            bank = &found->second;
        }
        if (pick(*bank, material) == Pick::eDone || material.mVal == SoundFootsteps::EnumMaterial::eDefault)
            return;
        bankName = selectedBank;
        material = SoundFootsteps::EnumMaterial();
    }
}

} // namespace FootstepRules
