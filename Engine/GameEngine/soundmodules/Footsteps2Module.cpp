/*
 * Turns foot landings into positional sound events. SetAgent binds the keys, whose callbacks fill
 * the heights, banks and feet; each Update then passes every foot through UpdateFoot, and a
 * landing goes on to PlayFootstep for the floor material and to PlayFootstepEvent for the bank
 * search. The callbacks may replace feet and banks at any time between steps, so nothing outside
 * the module should hold on to them.
 */
#include "GameEngine/soundmodules/Footsteps2Module.h"

#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/soundmodules/FootstepGround.h"
#include "GameEngine/soundmodules/FootstepRules.h"

namespace Footsteps2 {

namespace {

using Material = SoundFootsteps::EnumMaterial;

bool IsDefault(const Material& material) { return material.mVal == Material::eDefault; }

} // namespace

// The callbacks carry this module's pointer, so they must leave the agent's set before the object
// goes.
Module::~Module() { FootstepRules::StopHearingAgentKeys(mpAgent.Get(), this); }

// The heights and volume repeat the member initialisers in the header; change both together, or a
// module will start with values other than its set's.
void Module::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue<float>(SoundKeys::kFootsteps2MinHeight, 0.05f);
    set.SetKeyValue<float>(SoundKeys::kFootsteps2MaxHeight, 0.075f);
    set.SetKeyValue<float>(SoundKeys::kFootsteps2Volume, 1.0f);
    set.SetKeyValue<Symbol>(SoundKeys::kFootsteps2SelectedBank, Symbol());
    set.SetKeyValue(SoundKeys::kFootsteps2FootNodes, DCArray<Symbol>());
    set.SetKeyValue(SoundKeys::kFootsteps2DefaultBank, FootstepBank());
    set.SetKeyValue(SoundKeys::kFootsteps2Banks, Map<Symbol, FootstepBank>());
}

void Module::SetAgent(const Ptr<Agent>& agent) {
    static constexpr FootstepRules::KeyBinding<Module> kBindings[] = {
        {&SoundKeys::kFootsteps2MinHeight, &MakeKeyCallback<&Module::SetMinHeight>},
        {&SoundKeys::kFootsteps2MaxHeight, &MakeKeyCallback<&Module::SetMaxHeight>},
        {&SoundKeys::kFootsteps2Volume, &MakeKeyCallback<&Module::SetVolume>},
        {&SoundKeys::kFootsteps2SelectedBank, &MakeKeyCallback<&Module::SetSelectedFootstepBank>},
        {&SoundKeys::kFootsteps2FootNodes, &MakeKeyCallback<&Module::OnFootNodesChanged>},
        {&SoundKeys::kFootsteps2DefaultBank, &MakeKeyCallback<&Module::OnDefaultFootstepBankChanged>},
        {&SoundKeys::kFootsteps2Banks, &MakeKeyCallback<&Module::OnFootstepBanksChanged>},
    };
    // Must come before the keys are heard: binding delivers the current values at once, and
    // OnFootNodesChanged finds no bones without an agent.
    mpAgent = agent;
    FootstepRules::HearAgentKeys(agent.Get(), kBindings, this);
}

// Names that find no bone are skipped, so an index into mFeet need not match one into
// mFootNodeNames. A name listed twice makes two feet, and each sounds.
void Module::OnFootNodesChanged(const DCArray<Symbol>& names) {
    mFootNodeNames = names;
    mFeet.clear();
    if (!mpAgent)
        return;
    for (int32_t i = 0; i < mFootNodeNames.GetSize(); ++i)
        if (Ptr<Node> bone = mpAgent->FindBoneNode(mFootNodeNames[i]))
            mFeet.push_back({std::move(bone), true});
}

void Module::OnFootstepBanksChanged(const Map<Symbol, FootstepBank>& banks) {
    mBanks.clear();
    for (const auto& [name, bank] : banks)
        mBanks[name] = bank;
}

void Module::Update() {
    // By index: a key change during a footstep may rebuild the feet.
    for (size_t i = 0; i < mFeet.size(); ++i)
        UpdateFoot(mFeet[i]);
}

// Returning early while time stands still leaves mbDown as it was, so a pause neither lifts nor
// lands a foot.
void Module::UpdateFoot(FootNodeState& foot) {
    Node* const node = foot.mpNode.Get();
    Agent* const agent = FootstepGround::MovingAgentOf(node);
    if (!agent)
        return;
    const float height = FootstepGround::LocalPosition(*node, *agent).y;
    if (!FootstepGround::UpdateFootContact(foot.mbDown, height, mMinHeight, mMaxHeight))
        return;
    node->UpdateGlobalTransform();
    // The foot must not be touched after this call, since a key change during the footstep may
    // have rebuilt mFeet and left the reference dangling.
    PlayFootstep(node->GetGlobalTransform().mTrans);
}

void Module::PlayFootstep(const Vector3& footPosition) {
    if (!mpAgent)
        return;
    PlayFootstepEvent(footPosition, mSelectedBank, FootstepGround::FindMaterialUnder(*mpAgent));
}

void Module::PlayFootstepEvent(const Vector3& position, Symbol bankName, SoundFootsteps::EnumMaterial material) {
    using FootstepRules::Pick;
    const auto playEvent = [this, &position](const FootstepBank& bank, const Material& material) {
        const SoundEventName<0>* event = &bank.mEventName;
        if (!IsDefault(material)) {
            const auto found = bank.mMaterialMap.find(material);
            if (found == bank.mMaterialMap.end())
                return Pick::eFallBack;
            event = &found->second;
        }
        // An empty event ends the search, which lets a bank silence one material without falling
        // back to "Default".
        if (event->IsEmpty())
            return Pick::eDone;
        const Handle<SoundEventData> data = GetSoundEventDataHandle(event->mEventGuid);
        if (!data.Get())
            return Pick::eFallBack;
        SoundPlayParameters parameters;
        parameters.mPosition = position;
        parameters.mbPositional = true;
        parameters.mVolume = mVolume;
        FootstepGround::PlayInAgentScene(mpAgent.Get(), SoundReference(data), parameters);
        return Pick::eDone;
    };
    // If the selected bank exists but lacks the material, its own "Default" event is tried next
    // and the search ends there; the module's default bank is not asked. That bank serves only an
    // empty or unknown bank name.
    FootstepRules::SeekFootstep(mBanks, mDefaultBank, mSelectedBank, bankName, material, playEvent);
}

} // namespace Footsteps2
