/*
 * Turns the movement of an agent's foot bones into footstep sounds. The agent's property keys
 * reach the module through the callbacks bound in SetAgent, which fill the sound banks, the height
 * limits and one monitor per foot bone. Update then sends waiting preloads, asks the monitors for
 * touchdowns and plays at most one footstep for the material under the agent. The banks hold both
 * the sound lists and the round-robin counters, so handlers that replace lists also reapply the
 * preload setting.
 */
#include "GameEngine/soundmodules/FootStepsModule.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/soundmodules/FootstepGround.h"
#include "GameEngine/soundmodules/FootstepRules.h"

namespace FootSteps {

namespace {

using Material = SoundFootsteps::EnumMaterial;
using SoundList = DCArray<Handle<SoundData>>;
using MaterialLists = Map<Material, SoundList>;

// Below this weight the walk animator is still easing into its walk.
constexpr float kFullWalk = 0.9f;

bool IsDefault(const Material& material) { return material.mVal == Material::eDefault; }

// The bank's material lists, each material's next sound back at the first.
void SetMaterialFootsteps(FootstepBank& bank, const MaterialLists& lists) {
    bank.mMaterialFootsteps = lists;
    // Rebuilt together with the lists, because playNext needs an entry in both maps and falls back
    // when a material has no counter.
    bank.mNextSound.clear();
    for (const auto& [material, list] : lists)
        bank.mNextSound[material] = 0;
}

// Whether the agent's walk animator holds the feet this frame: it walks,
// but not yet at full weight (or has no walk to weigh).
bool IsWalkAnimatorEasing(const Agent& agent) {
    const auto* const animator = static_cast<const WalkAnimator*>(
        AgentModules::FindModuleObject(&agent, GetMetaClassDescription<WalkAnimator>()));
    if (!animator)
        return false;
    // An animator without a forward controller counts as easing, while an agent without any
    // animator does not. A contribution of 0.5 holds the feet; exactly 0.9 no longer does.
    const PlaybackController* const forward = animator->GetForwardController();
    return !forward || forward->GetEffectiveContribution() < kFullWalk;
}

} // namespace

// ---- Monitors ------------------------------------------------------------------------

void FootStepMonitor::SetNode(Ptr<Node> node, Agent& agent) {
    // The node is dereferenced on the next line, so it must not be null; OnFootNodesChanged skips
    // bones it can't find. The foot starts out marked as down, so set-up does not leave it waiting
    // to land.
    mpNode = std::move(node);
    mLastLocalPosition = FootstepGround::LocalPosition(*mpNode, agent);
    mbDown = true;
}

// Answers whether the foot touched down in this call. When there is no moving agent, or the walk
// is still easing in, it returns before touching mbDown or the last position, so the next judged
// frame continues from the state kept here.
bool FootStepMonitor::Update(bool bUseWalkAnimator) {
    Node* const node = mpNode.Get();
    Agent* const agent = FootstepGround::MovingAgentOf(node);
    if (!agent || (bUseWalkAnimator && IsWalkAnimatorEasing(*agent)))
        return false;
    mLastLocalPosition = FootstepGround::LocalPosition(*node, *agent);
    return FootstepGround::UpdateFootContact(mbDown, mLastLocalPosition.y, mMinHeight, mMaxHeight);
}

// ---- Module set-up -------------------------------------------------------------------

Module::~Module() {
    // The key callbacks were registered with this module's address, so they are withdrawn before
    // its members go away.
    FootstepRules::StopHearingAgentKeys(mpAgent.Get(), this);
    SoundSystem* const sound = SoundSystem::Get();
    // mbPreloaded records that a preload was ever asked for and is not cleared when preloading is
    // switched off, so those sounds are still unloaded here.
    if (!mbPreloaded || !sound)
        return;
    // An unload the queue has no room for is kept by the sound system.
    ForEachSound([sound](const Handle<SoundData>& handle) {
        if (handle.IsLoaded())
            static_cast<void>(sound->UnloadSoundData(handle));
    });
}

// Defaults for the same eleven keys that SetAgent binds. A key added here also needs a binding
// there, or its changes won't reach the module.
void Module::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(SoundKeys::kFootstepsFootNodes, DCArray<String>());
    set.SetKeyValue(SoundKeys::kFootstepsSoundFiles, SoundList());
    set.SetKeyValue(SoundKeys::kFootstepsMaterialSoundFiles, MaterialLists());
    set.SetKeyValue<float>(SoundKeys::kFootstepsVolumeAdjust, 0.9f);
    set.SetKeyValue<float>(SoundKeys::kFootstepsMinHeight, 0.05f);
    set.SetKeyValue<float>(SoundKeys::kFootstepsMaxHeight, 0.075f);
    set.SetKeyValue<bool>(SoundKeys::kFootstepsUseWalkAnimator, true);
    set.SetKeyValue<bool>(SoundKeys::kFootstepsPreload, false);
    set.SetKeyValue<Symbol>(SoundKeys::kFootstepsBus, Symbol());
    set.SetKeyValue<Symbol>(SoundKeys::kFootstepsSelectedBank, Symbol());
    set.SetKeyValue(SoundKeys::kFootstepsBanks, Map<Symbol, FootstepBank>());
}

void Module::SetAgent(const Ptr<Agent>& agent) {
    static constexpr FootstepRules::KeyBinding<Module> kBindings[] = {
        {&SoundKeys::kFootstepsSoundFiles, &MakeKeyCallback<&Module::OnSoundFilesChanged>},
        {&SoundKeys::kFootstepsMaterialSoundFiles, &MakeKeyCallback<&Module::OnMaterialSoundFilesChanged>},
        {&SoundKeys::kFootstepsVolumeAdjust, &MakeKeyCallback<&Module::SetVolumeAdjust>},
        {&SoundKeys::kFootstepsMinHeight, &MakeKeyCallback<&Module::SetMinHeight>},
        {&SoundKeys::kFootstepsMaxHeight, &MakeKeyCallback<&Module::SetMaxHeight>},
        {&SoundKeys::kFootstepsUseWalkAnimator, &MakeKeyCallback<&Module::SetUseWalkAnimator>},
        {&SoundKeys::kFootstepsPreload, &MakeKeyCallback<&Module::SetPreload>},
        {&SoundKeys::kFootstepsFootNodes, &MakeKeyCallback<&Module::OnFootNodesChanged>},
        {&SoundKeys::kFootstepsBus, &MakeKeyCallback<&Module::SetBus>},
        {&SoundKeys::kFootstepsSelectedBank, &MakeKeyCallback<&Module::SetSelectedFootstepBank>},
        {&SoundKeys::kFootstepsBanks, &MakeKeyCallback<&Module::OnFootstepBanksChanged>},
    };
    // Set before the keys are heard, since OnFootNodesChanged builds no monitors without an agent.
    mpAgent = agent;
    FootstepRules::HearAgentKeys(agent.Get(), kBindings, this);
}

// ---- Keys ----------------------------------------------------------------------------

void Module::OnFootNodesChanged(const DCArray<String>& names) {
    mMonitors.clear();
    mFootNodeNames = names;
    if (!mpAgent)
        return;
    for (int32_t i = 0; i < mFootNodeNames.GetSize(); ++i) {
        // Unknown bones are skipped, so monitors can be fewer than names and their indices need
        // not match: three names with the second unknown give two monitors.
        Ptr<Node> bone = mpAgent->FindBoneNode(Symbol(mFootNodeNames[i].c_str()));
        if (!bone)
            continue;
        FootStepMonitor& monitor = mMonitors.emplace_back();
        monitor.SetNode(std::move(bone), *mpAgent);
        // New monitors take the current limits, and SetMinHeight and SetMaxHeight update existing
        // ones, so the keys may arrive in either order.
        monitor.mMinHeight = mMinHeight;
        monitor.mMaxHeight = mMaxHeight;
    }
}

void Module::OnSoundFilesChanged(const SoundList& sounds) {
    mOwnBank.mSounds = sounds;
    // Reapplies the current setting: with preloading on, the new sounds are queued; with it off,
    // nothing happens.
    SetPreload(mbPreload);
}

void Module::OnMaterialSoundFilesChanged(const MaterialLists& sounds) {
    SetMaterialFootsteps(mOwnBank, sounds);
    SetPreload(mbPreload);
}

void Module::SetMinHeight(float height) {
    mMinHeight = height;
    for (FootStepMonitor& monitor : mMonitors)
        monitor.mMinHeight = height;
}

void Module::SetMaxHeight(float height) {
    mMaxHeight = height;
    for (FootStepMonitor& monitor : mMonitors)
        monitor.mMaxHeight = height;
}

void Module::OnFootstepBanksChanged(const Map<Symbol, FootstepBank>& banks) {
    // Banks missing from the new map disappear. Only the sound lists are copied from the given
    // ones; the counters start again at the first sound.
    mBanks.clear();
    for (const auto& [name, given] : banks) {
        FootstepBank& bank = mBanks[name];
        bank.mSounds = given.mSounds;
        SetMaterialFootsteps(bank, given.mMaterialFootsteps);
        bank.mLastPick = 0;
    }
    SetPreload(mbPreload);
}

// Switching off only stores the flag: nothing is unloaded, and preloads already waiting are still
// sent. Switching on walks every bank again, so the waiting list is rebuilt from the current
// sounds and handles from replaced lists drop out.
void Module::SetPreload(bool bOn) {
    mbPreload = bOn;
    if (!bOn)
        return;
    mUnsentPreloads.clear();
    if (SoundSystem* const sound = SoundSystem::Get()) {
        ForEachSound([this, sound](const Handle<SoundData>& handle) {
            // Handles without a sound are passed over; those the queue refuses wait for
            // SendUnsentPreloads.
            if (handle.Get() && !sound->QueueSoundDataForPreload(handle))
                mUnsentPreloads.push_back(handle);
        });
    }
    mbPreloaded = true;
}

void Module::SendUnsentPreloads() {
    SoundSystem* const sound = SoundSystem::Get();
    if (mUnsentPreloads.empty() || !sound)
        return;
    // In order, up to the first that still does not go.
    size_t sent = 0;
    while (sent < mUnsentPreloads.size() && sound->QueueSoundDataForPreload(mUnsentPreloads[sent]))
        ++sent;
    // With five waiting and the third refused, sent is 2: the first two are erased and the refused
    // one leads the next attempt.
    mUnsentPreloads.erase(mUnsentPreloads.begin(), mUnsentPreloads.begin() + std::ptrdiff_t(sent));
}

// Visits the module's own bank first, then the named ones. A sound listed twice is visited twice,
// and empty handles are passed on as well, so each visitor does its own check.
void Module::ForEachSound(const std::function<void(const Handle<SoundData>&)>& visit) const {
    const auto visitBank = [&visit](const FootstepBank& bank) {
        for (int32_t i = 0; i < bank.mSounds.GetSize(); ++i)
            visit(bank.mSounds[i]);
        for (const auto& [material, list] : bank.mMaterialFootsteps)
            for (int32_t i = 0; i < list.GetSize(); ++i)
                visit(list[i]);
    };
    visitBank(mOwnBank);
    for (const auto& [name, bank] : mBanks)
        visitBank(bank);
}

// ---- Footsteps -----------------------------------------------------------------------

void Module::Update() {
    SendUnsentPreloads();
    bool bTouchedDown = false;
    // The monitor's Update stands left of the || so that every foot is updated even after another
    // has landed. Two feet landing in the same frame still make one sound.
    for (FootStepMonitor& monitor : mMonitors)
        bTouchedDown = monitor.Update(mbUseWalkAnimator) || bTouchedDown;
    if (bTouchedDown)
        PlayFootstep();
}

void Module::PlayFootstep() {
    if (mpAgent)
        PlayFootstepSound(mSelectedBank, FootstepGround::FindMaterialUnder(*mpAgent));
}

void Module::PlayFootstepSound(Symbol bankName, SoundFootsteps::EnumMaterial material) {
    using FootstepRules::Pick;
    // Tries one bank with one material and tells SeekFootstep how it went: eDone when a sound was
    // played or the default list is empty, eFallBack when this choice has nothing to play.
    const auto playNext = [this](FootstepBank& bank, const Material& material) {
        const SoundList* list = &bank.mSounds;
        int32_t* counter = &bank.mLastPick;
        if (IsDefault(material)) {
            if (list->GetSize() == 0)
                return Pick::eDone;
        } else {
            // The counter is reached through the bank itself, so advancing it below carries over
            // to the next footstep on this material.
            const auto sounds = bank.mMaterialFootsteps.find(material);
            const auto next = bank.mNextSound.find(material);
            if (sounds == bank.mMaterialFootsteps.end() || next == bank.mNextSound.end() ||
                sounds->second.GetSize() == 0)
                return Pick::eFallBack;
            list = &sounds->second;
            counter = &next->second;
        }
        // The first footstep that has a list to play from turns preloading on for all banks, even
        // when the key left it off.
        if (!mbPreload)
            SetPreload(true);
        // Round robin from where the last footstep stopped, passing over
        // sounds that do not load; at most every entry once more.
        Handle<SoundData> pick;
        for (int32_t tries = 0; !pick.Get() && tries <= list->GetSize(); ++tries) {
            // The counter can lie past the end, for instance when OnSoundFilesChanged brought a
            // shorter list: 4 against two sounds becomes 0. With three sounds, a counter of 3 also
            // wraps to 0, plays the first and is left at 1. The list is not empty here, so index 0
            // exists.
            if (*counter < 0 || *counter >= list->GetSize())
                *counter = 0;
            pick = (*list)[(*counter)++];
        }
        // Unlike an empty default list, a default list whose sounds all fail to load falls back.
        if (!pick.Get())
            return Pick::eFallBack;
        // Bus and volume are read at play time, so a changed key applies from the next footstep.
        SoundPlayParameters parameters;
        parameters.mBus = mBus;
        parameters.mVolume = mVolumeAdjust;
        FootstepGround::PlayInAgentScene(mpAgent.Get(), SoundReference(pick), parameters);
        return Pick::eDone;
    };
    FootstepRules::SeekFootstep(mBanks, mOwnBank, mSelectedBank, bankName, material, playNext);
}

} // namespace FootSteps
