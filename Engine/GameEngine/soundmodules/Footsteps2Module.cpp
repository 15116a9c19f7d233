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

namespace Footsteps2 {

namespace {

using Material = SoundFootsteps::EnumMaterial;

bool IsDefault(const Material& material) { return material.mVal == Material::eDefault; }

} // namespace

Module::~Module() {
    if (PropertySet* const properties = mpAgent ? mpAgent->GetAgentProperties() : nullptr)
        properties->RemoveCallbacksOf(this, Symbol());
}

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
    mpAgent = agent;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    const auto listen = [properties](Symbol key, FunctionBase* callback) {
        properties->AddKeyCallback(key, callback);
    };
    listen(SoundKeys::kFootsteps2MinHeight, CreateMethodCallback(this, this, &Module::SetMinHeight));
    listen(SoundKeys::kFootsteps2MaxHeight, CreateMethodCallback(this, this, &Module::SetMaxHeight));
    listen(SoundKeys::kFootsteps2Volume, CreateMethodCallback(this, this, &Module::SetVolume));
    listen(SoundKeys::kFootsteps2SelectedBank, CreateMethodCallback(this, this, &Module::SetSelectedFootstepBank));
    listen(SoundKeys::kFootsteps2FootNodes, CreateMethodCallback(this, this, &Module::OnFootNodesChanged));
    listen(SoundKeys::kFootsteps2DefaultBank, CreateMethodCallback(this, this, &Module::OnDefaultFootstepBankChanged));
    listen(SoundKeys::kFootsteps2Banks, CreateMethodCallback(this, this, &Module::OnFootstepBanksChanged));
    properties->CallAllCallbacks(this);
}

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

void Module::UpdateFoot(FootNodeState& foot) {
    Node* const node = foot.mpNode.Get();
    Agent* const agent = node ? node->GetAgent() : nullptr;
    if (!agent || !FootstepGround::IsTimeMoving(*node))
        return;
    const float height = FootstepGround::LocalPosition(*node, *agent).y;
    if (foot.mbDown) {
        if (height > mMaxHeight)
            foot.mbDown = false;
        return;
    }
    if (!(mMinHeight > height))
        return;
    foot.mbDown = true;
    node->UpdateGlobalTransform();
    PlayFootstep(node->GetGlobalTransform().mTrans);
}

void Module::PlayFootstep(const Vector3& footPosition) {
    if (!mpAgent)
        return;
    PlayFootstepEvent(footPosition, mSelectedBank, FootstepGround::FindMaterialUnder(*mpAgent));
}

void Module::PlayFootstepEvent(const Vector3& position, Symbol bankName, SoundFootsteps::EnumMaterial material) {
    // Each fallback narrows the request (to the default bank, or to
    // "Default"), so the search ends.
    for (;;) {
        const FootstepBank* bank = &mDefaultBank;
        if (!bankName.IsEmpty()) {
            const auto found = mBanks.find(bankName);
            if (found == mBanks.end()) {
                bankName = Symbol();
                continue;
            }
            bank = &found->second;
        }
        const SoundEventName<0>* event = &bank->mEventName;
        if (!IsDefault(material)) {
            const auto found = bank->mMaterialMap.find(material);
            if (found == bank->mMaterialMap.end()) {
                bankName = mSelectedBank;
                material = Material();
                continue;
            }
            event = &found->second;
        }
        if (event->IsEmpty())
            return;
        const Handle<SoundEventData> data = GetSoundEventDataHandle(event->mEventGuid);
        if (!data.Get()) {
            if (IsDefault(material))
                return;
            bankName = mSelectedBank;
            material = Material();
            continue;
        }
        SoundPlayParameters parameters;
        parameters.mPosition = position;
        parameters.mbPositional = true;
        parameters.mVolume = mVolume;
        FootstepGround::PlayInAgentScene(mpAgent.Get(), SoundReference(data), parameters);
        return;
    }
}

} // namespace Footsteps2
