/*
 * Builds two demo chores in memory and writes each into the given folder, returning false when a
 * checked step fails. The loading chore has two agents whose own resources carry keyed overlay
 * floats; the evening chore has an embedded master cut and one agent that uses it. The resource
 * pointers passed between the helpers belong to the chore on the caller's stack. Agents refer to
 * resources by index, so the order of adding them matters.
 */
#include "DemoChoreContent.h"

#include "DemoContentFiles.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaOperations.h"

#include <memory>

namespace DemoChore {

namespace {

// The agent of that name with a resource of its own name placed over the
// whole chore; the resource, or null.
ChoreResource* AddAgentWithOwnResource(Chore& chore, const char* name) {
    Chore::ChoreAgent* const agent = chore.GetAgent(chore.AddAgent(String(name)));
    const int32_t index = chore.AddResource(Symbol(name), nullptr, Chore::eAdd_AgentResource);
    ChoreResource* const resource = chore.GetResource(index);
    if (!agent || !resource)
        return nullptr;
    agent->AddResource(index);
    resource->mResLength = chore.mLength;
    if (ChoreResource::Block* const block = resource->mBlocks.AddElement())
        block->mEndTime = chore.mLength;
    return resource;
}

// A float the overlay reads: `ends` at the start and the end of the chore,
// `middle` half way.
bool AddOverlayFloat(ChoreResource& resource, const char* name, float ends, float middle, float length) {
    auto value = std::make_unique<KeyframedValue<float>>(Symbol(name));
    // With a length of 4 the keys fall at 0, 2 and 4 and take ends, middle, ends. The middle is
    // picked by comparing with the same product that made the key's time, so a length of 0 would
    // give all three keys the middle value.
    for (const float time : {0.0f, length * 0.5f, length})
        value->AddSample(time, time == length * 0.5f ? middle : ends, eTangentKnot);
    value->SetKind(kOverlayValueKind);
    value->SetFlagBits(AnimationValueInterfaceBase::kFlagControlValue);
    return resource.GetControlAnimation().AddAnimatedValue(std::move(value)) != nullptr;
}

// The cut, stored inside its resource: the chore owns it through a locked
// record of the resource's name, as a read chore does.
ChoreResource* AddEmbeddedMasterCut(Chore& chore, Chore* cut) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    MetaClassDescription* const choreType = GetMetaClassDescription<Chore>();
    if (!registry || !cut)
        return nullptr;
    // Appended directly instead of through AddResource, so the stored count has to be brought into
    // step here and the chore and name set by hand below.
    chore.mPtrResources.push_back(std::make_unique<ChoreResource>());
    chore.mNumResources = chore.GetNumResources();
    ChoreResource& resource = *chore.mPtrResources.back();
    resource.SetChore(&chore);
    resource.mResName = Symbol(kEveningCutName);
    resource.mResLength = cut->mLength;
    resource.mFlags.mFlags = ChoreResource::eFlag_Cut | ChoreResource::eFlag_MasterCut;
    if (ChoreResource::Block* const block = resource.mBlocks.AddElement())
        block->mEndTime = cut->mLength;
    cut->mpBaseChore = &chore;
    HandleBase handle;
    registry->AddCachedObject(handle, resource.mResName, cut, choreType, false);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // The record must hold this very cut, or the resource would refer to some other object; if
    // not, the cut is deleted through its meta type, the counterpart of New.
    if (!info || info->GetObject() != cut) {
        choreType->Delete(cut);
        return nullptr;
    }
    info->ModifyLockCount(1);
    resource.mhObject = std::move(handle);
    resource.mbEmbedded = true;
    return &resource;
}

} // namespace

bool WriteLoadingChore(const std::string& folder) {
    Chore chore;
    chore.mName = String("demo_loading");
    chore.mLength = kLoadingChoreLength;
    ChoreResource* const gull = AddAgentWithOwnResource(chore, kGullAgent);
    ChoreResource* const caption = AddAgentWithOwnResource(chore, kCaptionAgent);
    // A null resource ends the chain before it is dereferenced, and the file is written only after
    // both values were added.
    return gull && caption && AddOverlayFloat(*gull, "Overlay - Rotation", 0.0f, kGullLean, chore.mLength) &&
           AddOverlayFloat(*caption, "Overlay - Alpha", 1.0f, kCaptionDim, chore.mLength) &&
           WriteObject(folder, kLoadingChoreName, chore);
}

bool WriteEveningChore(const std::string& folder) {
    Chore chore;
    chore.mName = String("demo_evening");
    chore.mLength = kEveningLength;
    auto* const cut = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
    if (cut) {
        cut->mName = String("demo_evening_cut");
        cut->mFlags.mFlags = Chore::eFlag_IsCut;
        cut->mLength = kEveningLength;
    }
    // Goes first so that the cut's resource gets index 0, the one given to the agent below. A null
    // cut also comes back as null here.
    ChoreResource* const master = AddEmbeddedMasterCut(chore, cut);
    ChoreResource* const own = AddAgentWithOwnResource(chore, kEveningAgent);
    if (!master || !own)
        return false;
    chore.GetAgent(chore.GetAgentIndex(Symbol(kEveningAgent)))->AddResource(0);
    return WriteObject(folder, kEveningChoreName, chore);
}

} // namespace DemoChore
