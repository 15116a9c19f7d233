/*
 * Mixes the values of a chore's resources into one animation for an agent and keeps the resources'
 * controllers in step with the chore. Start runs a resource object's chore operation, which hands
 * its values back through TakeValue or TakeOwnedValue; AddAnimatedValue then filters, masks and
 * perhaps wraps each before it joins a mixer in mAnimation. ApplyToAgent gives that animation to
 * the agent's manager, and needs SetController to have set a controller first. Stop callbacks undo
 * this: OnPlaybackStopped empties the mixers of the stopped controller and drops the links to it.
 * A static list shared by the instances records which animations are mixed under which
 * controllers.
 */
#include "GameEngine/chores/ChoreAgentInst.h"

#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreBlockingFactory.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/CameraLayer.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

const Symbol& AbsoluteNodeName() {
    static const Symbol name("absoluteNode");
    return name;
}

const Symbol& LocationInfoKey() {
    static const Symbol key("Scene: Location Info");
    return key;
}

// The target of an attachment that detaches.
bool IsNothing(const String& name) { return strcasecmp(name.c_str(), "nothing") == 0; }

// The resource's own "Chore Resource- Targeted Blocking Agent Names" (an
// inherited key is made the resource's own first), when it is an animated
// value of agent-name Symbols: the blocking value reads it so, and reads no
// other kind of value safely.
AnimationValueInterfaceBase* FindBlockingAgentNames(ChoreResource& resource) {
    const Symbol& kKey = SoundKeys::kChoreTargetedBlockingAgentNames;
    PropertySet::KeyInfo* const key = resource.mResourceProperties.MakeKeyLocal(kKey);
    MetaClassDescription* const type = key ? key->mValue.GetType() : nullptr;
    if (!type)
        return nullptr;
    // The key may hold a value of some other type, so the cast result is tested before its value
    // type is asked for.
    auto* const names = static_cast<AnimationValueInterfaceBase*>(
        type->CastToBase(key->mValue.GetValueAddress(), GetMetaClassDescription<AnimationValueInterfaceBase>()));
    MetaClassDescription* const valueType = names ? names->GetValueType() : nullptr;
    // Names stored as plain 64-bit integers pass as well as Symbols; with another value type the
    // caller gets null and the start record carries no names.
    const bool bNames = valueType == GetMetaClassDescription<Symbol>() || valueType == GetMetaClassDescription<uint64_t>();
    return bNames ? names : nullptr;
}

// The weight of a joint under the resource's groups: each included group's
// weight times the joint's membership of it.
float GroupWeight(const Map<String, float>& include, const Map<String, float>& membership) {
    // Weights add up over the groups: with A at 0.5 and B at 1.0 included, a joint with membership
    // 1.0 in A and 0.25 in B gets 0.5 + 0.25 = 0.75. Included groups the joint is not in add
    // nothing. The sum can pass 1, so callers clamp it.
    float weight = 0.0f;
    for (const auto& [group, includeWeight] : include) {
        const auto member = membership.find(group);
        if (member != membership.end())
            weight += includeWeight * member->second;
    }
    return weight;
}

float Clamp01(float weight) { return std::clamp(weight, 0.0f, 1.0f); }

// A path the resource walks follows the clock of the chore above the
// resource's controller, unless the resource blocks paths itself.
void BindPathBlocking(const AnimationInstancing& record, AnimationValueInterfaceBase& value) {
    static const Symbol kPathDistanceNode("pathDistanceNode");
    // The name, the kind and the exact class must all match, because the static_cast below relies
    // on the object being a CompressedPathBlockingValue.
    if (value.GetName() != kPathDistanceNode || value.GetKind() != AnimationValueInterfaceBase::eKindNodeTransform ||
        value.GetMetaClassDescription() != GetMetaClassDescription<CompressedPathBlockingValue>())
        return;
    if (record.mpResource && (record.mpResource->mFlags.mFlags & ChoreResource::eFlag_PathBlocking))
        return;
    static_cast<CompressedPathBlockingValue*>(value.GetObjectPointer())->SetPlaybackController(record.mpController);
}

// An animation whose values an agent instance mixes under a controller it
// hears, until the controller stops or the instance goes.
struct StartedAnimation {
    // The owner and the animation are plain pointers, used only for comparison. The owner's
    // destructor removes its entries, so none outlives its instance. The controller is held, and
    // so stays alive while it is listed.
    const ChoreAgentInst* mpOwner;
    const Animation* mpAnimation;
    Ptr<PlaybackController> mpController;
};

// One list serves all instances, which lets FindControllersOf answer for an animation without
// knowing who started it. It has no lock, so it must stay on the main thread.
std::vector<StartedAnimation>& StartedAnimations() {
    static std::vector<StartedAnimation> started;
    return started;
}

} // namespace

// A mask mixer entries read: one weight, or one per bone, 32-byte aligned,
// rounded up to a multiple of 4 and zero-filled, so mixers can read four
// at a time.
struct ChoreAgentInst::ResourceGroupEntry {
    explicit ResourceGroupEntry(uint32_t count) {
        // For a single weight the pointer leads into the entry itself, so the entry must never
        // move in memory once a mixer has been given the pointer.
        if (count <= 1) {
            mpWeights = &mInlineWeight;
            return;
        }
        // Rounds up to a multiple of 4: 5 bones give (5 + 3) & ~3 = 8 floats, while 8 bones stay
        // at 8.
        const uint32_t rounded = (count + 3u) & ~3u;
        mpWeights = static_cast<float*>(EngineHeap::Alloc(rounded * uint32_t(sizeof(float)), 32));
        // When the allocation gives null, mpWeights stays null; FilterByResourceGroups tests for
        // that and refuses the value.
        if (mpWeights)
            std::memset(mpWeights, 0, rounded * sizeof(float));
    }
    ~ResourceGroupEntry() {
        if (mpWeights != &mInlineWeight && mpWeights)
            EngineHeap::Free(mpWeights);
    }
    // A copy would share the heap block and free it twice, or point at the inline weight of
    // another entry.
    ResourceGroupEntry(const ResourceGroupEntry&) = delete;
    ResourceGroupEntry& operator=(const ResourceGroupEntry&) = delete;

    float* mpWeights = nullptr;
    float mInlineWeight = 0.0f;
};

ChoreAgentInst::ChoreAgentInst(ChoreInst& owner, Agent* agent, int32_t choreAgentIndex)
    : mpChoreInst(&owner), mpAgent(agent), mChoreAgentIndex(choreAgentIndex) {}

// Removes each trace that leads back to this instance before its members go: the shared list's
// entries, the applied animation, and its callbacks on the chore's and the resources' controllers.
// RemoveFromAgent is called by itself because SetController returns early when the controller is
// already null.
ChoreAgentInst::~ChoreAgentInst() {
    std::erase_if(StartedAnimations(), [this](const StartedAnimation& started) { return started.mpOwner == this; });
    RemoveFromAgent();
    SetController(nullptr);
    PopCameraLayer();
    for (const Ptr<PlaybackController>& controller : mResourceControllers)
        controller->RemoveStopCallback(this);
}

// AddAnimatedValue calls this after the group filter, so a movie key that the resource's groups
// shut out does not change the player's controller.
void ChoreAgentInst::OnKeyDriven(Agent& agent, Symbol key, PlaybackController& controller) {
    static const Symbol kMovieName(MoviePlayer::kMovieNameKey);
    static const Symbol kMoviePlaying(MoviePlayer::kPlayingKey);
    if (key != kMovieName && key != kMoviePlaying)
        return;
    if (MoviePlayer* const player = FindAgentObject<MoviePlayer>(&agent))
        player->SetController(controller.GetRootController().Get());
}

Agent* ChoreAgentInst::GetAgent() const { return mpAgent.Get(); }

// Looked up by index at each call, not stored, so the result follows the chore's current agent
// list; callers must allow for null.
ChoreAgent* ChoreAgentInst::GetChoreAgent() const {
    const Chore* const chore = mpChoreInst ? mpChoreInst->GetChore() : nullptr;
    return chore ? chore->GetAgent(mChoreAgentIndex) : nullptr;
}

// The animation was applied under the old controller, so it comes off the agent before the switch
// and is not applied again here: a caller that wants it on the agent under the new controller must
// call ApplyToAgent. Passing the current controller changes nothing, not even the callbacks.
void ChoreAgentInst::SetController(PlaybackController* controller) {
    if (mpController.Get() == controller)
        return;
    RemoveFromAgent();
    if (mpController) {
        mpController->RemoveStopCallback(this);
        mpController->RemoveActiveCallback(this);
    }
    mpController = controller;
    if (mpController) {
        mpController->AddStopCallback(this);
        mpController->AddActiveCallback(this);
    }
    // Sets the linked resource controllers at once instead of at the next frame. With a null
    // controller this evaluates the control values at time 0, so the curves in the sync lists must
    // still exist at this point.
    Update();
}

void ChoreAgentInst::Init() {
    Agent* const agent = GetAgent();
    Scene* const scene = agent ? agent->GetScene() : nullptr;
    // The last test keeps a repeated call from pushing a second layer while the first is still up.
    if (!scene || scene->GetSceneAgent().Get() != agent || mpCameraLayerScene.Get())
        return;
    // The scene is remembered only when the push succeeded, so PopCameraLayer takes away only a
    // layer that this instance added. The pop must name the same layer and number as the push.
    if (scene->PushCameraLayer(String(CameraLayer::kChoreLayerName), 1))
        mpCameraLayerScene = scene;
}

void ChoreAgentInst::PopCameraLayer() {
    if (Scene* const scene = mpCameraLayerScene.Get())
        scene->PopCameraLayer(String(CameraLayer::kChoreLayerName), 1);
    mpCameraLayerScene = nullptr;
}

// Links are appended without a check for earlier ones, so call this once for each resource and
// controller. UpdateControlValues later walks the three lists.
bool ChoreAgentInst::AddControlValues(ChoreResource& resource, PlaybackController& resourceController) {
    const Symbol& kTime = SoundKeys::kChoreTime;
    const Symbol& kContribution = SoundKeys::kChoreContribution;
    const Symbol& kAdditive = SoundKeys::kChoreAdditive;
    const struct {
        const Symbol& name;
        std::vector<SyncValue>& list;
    } links[] = {
        {kTime, mTimeSyncValues},
        {kContribution, mContributionSyncValues},
        {kAdditive, mAdditiveSyncValues},
    };
    bool bTimed = false;
    for (const auto& link : links) {
        AnimationValueInterfaceBase* const value =
            resource.GetControlAnimation().FindAnimatedValue(link.name, GetMetaClassDescription<float>(), 0, 0);
        // A curve without keys has nothing to say: a resource bound without
        // them (the default set-up adds them empty) plays in step with the
        // chore at its own contribution, instead of held at the start
        // with none.
        if (!value || value->IsEmpty())
            continue;
        // The link holds the controller but not the curve, which belongs to the resource's control
        // animation and must outlive the link.
        link.list.push_back({Ptr<PlaybackController>(&resourceController), value});
        // Comparing list addresses tells the time link from the other two, so the result is true
        // only when a time curve with keys was linked.
        bTimed |= &link.list == &mTimeSyncValues;
    }
    return bTimed;
}

void ChoreAgentInst::UpdateControlValues(float time) {
    const auto at = [time](AnimationValueInterfaceBase& value) { return ComputeValueAt<float>(value, time, 1.0f).mValue; };
    // The curve gives a fraction of the resource's length: a value of 0.5 puts a resource of 4
    // seconds at 2 seconds, whatever the chore's own time is.
    for (const SyncValue& sync : mTimeSyncValues)
        sync.mpController->SetTimePercent(at(*sync.mpValue));
    for (const SyncValue& sync : mContributionSyncValues)
        sync.mpController->SetContribution(at(*sync.mpValue));
    // The curve runs opposite to the controller's mix: a value of 0.25 sets a mix of 0.75, and NaN
    // counts as 0 and sets 1.
    for (const SyncValue& sync : mAdditiveSyncValues)
        // A key of no number adds nothing.
        sync.mpController->SetAdditiveMix(1.0f - NaNToZero(at(*sync.mpValue)));
}

void ChoreAgentInst::Update() { UpdateControlValues(mpController ? mpController->GetTime() : 0.0f); }

// This lasts only until the next UpdateControlValues, which writes the keyed values again.
void ChoreAgentInst::SetAllContributions(float contribution) {
    for (const SyncValue& sync : mContributionSyncValues)
        sync.mpController->SetContribution(contribution);
}

// Only controllers with at least one keyed control curve are in these lists. A resource controller
// without any gives false even when values are mixed under it.
bool ChoreAgentInst::OwnsController(const PlaybackController* controller) const {
    const auto owns = [controller](const std::vector<SyncValue>& list) {
        return std::any_of(list.begin(), list.end(),
                           [controller](const SyncValue& sync) { return sync.mpController.Get() == controller; });
    };
    return owns(mTimeSyncValues) || owns(mContributionSyncValues) || owns(mAdditiveSyncValues);
}

void ChoreAgentInst::OnPlaybackActiveChanged(PlaybackController* controller) {
    Agent* const agent = GetAgent();
    // Attach and Detach use the agent without testing it, so this test must come before them.
    if (controller != mpController.Get() || !agent)
        return;
    // The chore moves the agent's node: the walk animator must not take the
    // jump for a walk.
    if (controller->IsEffectivelyActive() && mAnimation.FindAnimatedValue(AbsoluteNodeName(), nullptr)) {
        if (WalkAnimator* const walker = WalkAnimator::Find(agent))
            walker->ResetPosition();
    }
    const ChoreAgent* const choreAgent = GetChoreAgent();
    if (!choreAgent || !choreAgent->mAttachment.mbDoAttach)
        return;
    if (controller->IsEffectivelyActive())
        Attach();
    else if (!choreAgent->mAttachment.mbLeaveAttachedWhenComplete)
        Detach();
}

// Where the agent hangs while the chore plays: under the attachment's agent
// and node, at its place or kept where it is in the world; "nothing"
// detaches it where it stands.
void ChoreAgentInst::Attach() {
    // Relies on OnPlaybackActiveChanged having found both the agent and the chore agent; neither
    // is tested again here.
    Agent* const agent = GetAgent();
    PropertySet* const props = agent->GetRuntimeProperties();
    const ChoreAgent::Attachment& attachment = mpChoreInst->GetChore()->GetAgent(mChoreAgentIndex)->mAttachment;
    LocationInfo location;
    // The location that is read is not used. The call only shows whether the agent has a location
    // key, and without one it is left alone.
    if (!props || !GetKeyLocationInfo(*props, LocationInfoKey(), location, true))
        return;
    if (IsNothing(attachment.mAttachTo)) {
        // With no parent agent or node, the world transform becomes the location, so the agent
        // does not jump when it comes loose.
        location = LocationInfo(String(), Symbol(), agent->GetWorldTransform());
        props->SetKeyValue(LocationInfoKey(), location);
        return;
    }
    // The chore may be played with other agents in its roles, so the authored name is mapped
    // through the chore instance before the search. If no such agent is found, the location stays
    // as it was.
    const String targetName = mpChoreInst->RemapAgentName(attachment.mAttachTo, true);
    const Ptr<Agent> target = Agent::FindAgent(Symbol(targetName));
    if (!target)
        return;
    const Symbol node(attachment.mAttachToNode);
    LocationInfo attached(target->GetName(), node, Transform(attachment.mAttachQuat, attachment.mAttachPos));
    if (attachment.mbAttachPreserveWorldPos) {
        // An identity offset makes this location's world transform that of the node itself. The
        // agent's world transform relative to it is the offset that keeps the agent in place: with
        // an unrotated node at x = 10 and the agent at x = 12, the local x becomes 2.
        const LocationInfo frame(target->GetName(), node, Transform());
        attached.SetInitialLocalTransform(agent->GetWorldTransform().RelativeTo(GetLocationWorldTransform(frame)));
    }
    props->SetKeyValue(LocationInfoKey(), attached);
}

// Writes the current world transform without a parent, so the agent stays where the attachment had
// carried it, not where it stood before the chore.
void ChoreAgentInst::Detach() {
    Agent* const agent = GetAgent();
    PropertySet* const props = agent->GetRuntimeProperties();
    LocationInfo location;
    if (!props || !GetKeyLocationInfo(*props, LocationInfoKey(), location, true))
        return;
    props->SetKeyValue(LocationInfoKey(), LocationInfo(String(), Symbol(), agent->GetWorldTransform()));
}

// Keeps one stop registration for each controller. The chore's own is registered in SetController,
// and one already listed is skipped, so the single RemoveStopCallback in OnPlaybackStopped matches
// it.
void ChoreAgentInst::Listen(PlaybackController& controller) {
    if (&controller == mpController.Get())
        return;
    const bool bHeard = std::any_of(mResourceControllers.begin(), mResourceControllers.end(),
                                    [&controller](const auto& heard) { return heard.Get() == &controller; });
    if (bHeard)
        return;
    controller.AddStopCallback(this);
    mResourceControllers.emplace_back(&controller);
}

std::vector<Ptr<PlaybackController>> ChoreAgentInst::FindControllersOf(const Animation* animation) {
    std::vector<Ptr<PlaybackController>> found;
    for (const StartedAnimation& started : StartedAnimations()) {
        // Several instances may have started the same animation under one controller, hence the
        // search for an earlier match.
        if (started.mpAnimation == animation && std::find(found.begin(), found.end(), started.mpController) == found.end())
            found.push_back(started.mpController);
    }
    return found;
}

// Serves both kinds of controller. Either way the records and mixer entries under it go first;
// then the chore's controller ends the instance's tie to the agent, while a resource's controller
// is only dropped from the list.
void ChoreAgentInst::OnPlaybackStopped(PlaybackController* controller) {
    std::erase_if(StartedAnimations(), [this, controller](const StartedAnimation& started) {
        return started.mpOwner == this && started.mpController.Get() == controller;
    });
    for (uint32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        if (AnimationMixerBase* const mixer = mAnimation.GetValue(i)->GetMixer())
            mixer->RemoveValues(controller);
    }
    if (controller == mpController.Get()) {
        // This also takes the animation off the agent and removes the callbacks. It runs while the
        // sync lists are still filled, so the linked controllers get one last update, at time 0.
        SetController(nullptr);
        PopCameraLayer();
        // The agent's modules may hold the stopped controller: holding the
        // agent in turn would keep both alive.
        mpAgent = nullptr;
        // Lets go of the resource controllers and of the curve pointers. Controllers in
        // mResourceControllers are still heard until they stop or the instance is destroyed.
        mTimeSyncValues.clear();
        mContributionSyncValues.clear();
        mAdditiveSyncValues.clear();
        return;
    }
    // The callback must come off before the erase, since the list may hold the last reference to
    // the controller.
    controller->RemoveStopCallback(this);
    std::erase_if(mResourceControllers, [controller](const auto& heard) { return heard.Get() == controller; });
}

// Returns true only when a mixer took the value, and ownership hangs on that: TakeOwnedValue gives
// up its pointer only on true. The steps run from cheap refusals through the group filter to
// wrapping and mixing, so a refused value leaves no mixer entry.
bool ChoreAgentInst::AddAnimatedValue(const AnimationInstancing& record, AnimationValueInterfaceBase& value) {
    using Value = AnimationValueInterfaceBase;
    const Symbol& kTime = SoundKeys::kChoreTime;
    const Symbol& kContribution = SoundKeys::kChoreContribution;
    const Symbol& kAdditive = SoundKeys::kChoreAdditive;
    constexpr uint32_t kKindNeverTaken = 7;
    static const Symbol kRelativeNode("relativeNode");
    PlaybackController* const controller = record.mpController;
    // A resource played relatively mixes its absolute node motion as relative.
    const bool bRelative = record.mpResource && (record.mpResource->mFlags.mFlags & ChoreResource::eFlag_RelativeNode);
    // Only the mixer's name changes. MakeBlocked and BindPathBlocking read the value's own name,
    // so a relative absolute node can still be blocked.
    const Symbol name = bRelative && value.GetName() == AbsoluteNodeName() ? kRelativeNode : value.GetName();
    MetaClassDescription* const type = value.GetValueType();
    if (!controller || !type || name == kTime || name == kContribution || name == kAdditive ||
        value.GetKind() == kKindNeverTaken)
        return false;
    // A null mask means full weight. A record without a resource skips the filter and keeps it
    // null.
    const float* mask = nullptr;
    if (record.mpResource && !FilterByResourceGroups(*record.mpResource, value, mask))
        return false;
    if (Agent* const agent = GetAgent())
        OnKeyDriven(*agent, name, *controller);
    std::unique_ptr<Value> blocked = MakeBlocked(record, value);
    if (!blocked)
        BindPathBlocking(record, value);
    Value& mixed = blocked ? *blocked : value;

    // One mixer per name and value type (and value class).
    bool bNewMixer = false;
    AnimationMixerBase* const mixer = FindOrAddMixer(mAnimation, name, value, bNewMixer);
    if (!mixer)
        return false;
    // AddValue's outcome is read from the count. If it did not grow, the wrapper is destroyed on
    // return and the value stays with its maker.
    const uint32_t before = mixer->GetValueCount();
    mixer->AddValue(controller, &mixed, nullptr, mask);
    const bool bTaken = mixer->GetValueCount() != before;
    if (bTaken) {
        // The mixer entry owns the blocking value now.
        blocked.release();
        Listen(*controller);
    }
    // The manager instanced the animation before this mixer was in it.
    if (bNewMixer && mpAppliedTo.Get()) {
        // Applying again makes the manager instance the animation with the new mixer in it. Before
        // the first ApplyToAgent, mpAppliedTo is null and nothing needs redoing.
        RemoveFromAgent();
        ApplyToAgent();
    }
    return bTaken;
}

// Decides in three ways: one weight for a bone or root value, one weight per bone for a whole
// pose, and a yes or no for the rest. An agent without a skeleton has its bone and pose values
// judged by the last rule too.
bool ChoreAgentInst::FilterByResourceGroups(const ChoreResource& resource, const AnimationValueInterfaceBase& value,
                                            const float*& mask) {
    using Value = AnimationValueInterfaceBase;
    mask = nullptr;
    const Map<String, float>& include = resource.mResourceGroupInclude;
    // A resource that names no groups is not limited, so each value passes at full weight.
    if (include.empty())
        return true;
    const SkeletonInstance* const skeletonInstance = GetAgent() ? SkeletonInstance::Find(GetAgent()) : nullptr;
    const Handle<Skeleton> hSkeleton = skeletonInstance ? skeletonInstance->GetSkeleton() : Handle<Skeleton>();
    const Skeleton* const skeleton = hSkeleton.Get();
    const uint32_t kind = value.GetKind();
    if (skeleton && (kind == Value::eKindSkeletonBone || kind == Value::eKindRootClone)) {
        // A joint of the skeleton mixes by its membership; an extra node
        // belongs to no group; any other node is not the agent's.
        const int32_t joint = skeleton->IndexOf(value.GetName());
        if (joint < 0)
            return false;
        const float weight = joint < skeleton->mEntries.GetSize()
                                 ? GroupWeight(include, skeleton->mEntries[joint].mResourceGroupMembership)
                                 : 0.0f;
        if (weight <= 0.0f)
            return false;
        // Only a partial weight needs a mask: 0.4 gets an entry, while 1.0 or a sum of 1.5 passes
        // with a null mask.
        if (weight < 1.0f) {
            auto entry = std::make_unique<ResourceGroupEntry>(1);
            *entry->mpWeights = Clamp01(weight);
            mask = entry->mpWeights;
            // Moving the unique_ptr does not move the entry, so the mask pointer, which here leads
            // into the entry, stays valid even when the vector grows.
            mResourceGroupEntries.push_back(std::move(entry));
        }
        return true;
    }
    if (skeleton && kind == Value::eKindSkeletonPose) {
        const uint32_t count = uint32_t(skeleton->GetBoneCount());
        auto entry = std::make_unique<ResourceGroupEntry>(count);
        if (!entry->mpWeights)
            return false;
        // Unclamped first (the weights start at 0).
        float* const weights = entry->mpWeights;
        const Skeleton::ResourceGroupTable& table = skeleton->GetResourceGroupTable();
        if (!table.empty()) {
            // The skeleton lists each group's entries: each listed entry
            // takes the include weight times its listed weight.
            for (const auto& [group, includeWeight] : include) {
                const auto listed = table.find(Symbol(group));
                if (listed == table.end())
                    continue;
                for (const Skeleton::GroupMember& member : listed->second) {
                    // Indices outside the bone count are skipped, because the buffer is sized from
                    // that count and not from the group table.
                    if (member.mEntryIndex >= 0 && uint32_t(member.mEntryIndex) < count)
                        weights[member.mEntryIndex] += includeWeight * member.mWeight;
                }
            }
        } else {
            // Without a table the weights come from each joint's own membership. Bones beyond the
            // skeleton's entries keep the weight 0.
            for (uint32_t joint = 0; joint < count && int32_t(joint) < skeleton->mEntries.GetSize(); ++joint)
                weights[joint] = GroupWeight(include, skeleton->mEntries[int32_t(joint)].mResourceGroupMembership);
        }
        // Both flags are taken before clamping. Weights of 1.5, 0.25 and 0 set both and become 1,
        // 0.25 and 0. If none is above 0 the pose is refused; if all reach 1 no mask is needed and
        // the entry is freed on return.
        bool bAny = false, bPartial = false;
        for (uint32_t joint = 0; joint < count; ++joint) {
            bAny |= weights[joint] > 0.0f;
            bPartial |= weights[joint] < 1.0f;
            weights[joint] = Clamp01(weights[joint]);
        }
        if (!bAny)
            return false;
        if (bPartial) {
            mask = entry->mpWeights;
            mResourceGroupEntries.push_back(std::move(entry));
        }
        return true;
    }
    // Values that are not tied to the skeleton have no membership to weigh, so they pass whole or
    // not at all. A missing preference counts as off and leaves the choice to the chore agent's
    // flag.
    static const Symbol kIncludesNonSkeleton("Chore Agent Group Filter Includes Nonskeleton");
    PropertySet* const preferences = GetPreferences();
    const bool* const bIncludes = preferences ? preferences->FindBoolValue(kIncludesNonSkeleton, true) : nullptr;
    const ChoreAgent* const choreAgent = GetChoreAgent();
    return (bIncludes && *bIncludes) ||
           (choreAgent && (choreAgent->mFlags.mFlags & ChoreAgent::eFlag_TakeOutsideGroups));
}

// Attaching to "nothing" only detaches the agent, so it does not count here and blocking stays
// possible.
bool ChoreAgentInst::AttachesElsewhere(const ChoreAgent* choreAgent) {
    return choreAgent && choreAgent->mAttachment.mbDoAttach && !IsNothing(choreAgent->mAttachment.mAttachTo);
}

// Returns null whenever the value should be mixed unwrapped. The returned wrapper refers to the
// value without owning it, so the value must outlive the wrapper.
std::unique_ptr<AnimationValueInterfaceBase> ChoreAgentInst::MakeBlocked(const AnimationInstancing& record,
                                                                         AnimationValueInterfaceBase& value) const {
    ChoreBlockingFactory* const factory = Service<ChoreBlockingFactory>::Get();
    if (!factory || !mbBlockingEnabled || !record.mpBlockingTransform || !record.mpController ||
        value.GetName() != AbsoluteNodeName() || value.GetValueType() != GetMetaClassDescription<Transform>() ||
        value.TestFlags(AnimationValueInterfaceBase::kFlagRuntime))
        return nullptr;
    static const Symbol kOnAttachments("Legacy- Enable Targeted Blocking on Attachments");
    PropertySet* const preferences = GetPreferences();
    const bool* const bOnAttachments = preferences ? preferences->FindBoolValue(kOnAttachments, true) : nullptr;
    // The preference matters only when it is present and false; when it is missing, attached
    // agents are blocked like the others.
    if (bOnAttachments && !*bOnAttachments &&
        (AttachesElsewhere(GetChoreAgent()) ||
         (record.mpSourceAgentInst && AttachesElsewhere(record.mpSourceAgentInst->GetChoreAgent()))))
        return nullptr;
    const Agent* const agent = GetAgent();
    return factory->CreateBlockingValue(agent ? agent->GetName() : String(), value, *record.mpBlockingTransform,
                                        record.mpBlockingAgentNames, *record.mpController);
}

void ChoreAgentInst::SetTime(float time, int32_t) {
    if (mpController)
        mpController->SetTime(time);
}

// Runs the object's chore operation, during which TakeValue is called back and finds the record in
// mpStarting.
void ChoreAgentInst::Start(void* object, MetaClassDescription* type, const AnimationInstancing& record) {
    // Keeps the controller alive through the operation, since the record holds only a plain
    // pointer and the controller is needed again afterwards.
    const Ptr<PlaybackController> hold(record.mpController);
    // Starts can nest, so the outer record is put back afterwards; resetting to null would make
    // the outer start's remaining values lose their resource.
    const AnimationInstancing* const outer = mpStarting;
    mpStarting = &record;
    PerformMetaOperation(object, type, nullptr, eMetaOpChoreValue, &MetaOpSucceedNoOp,
                         const_cast<AnimationInstancing*>(&record));
    mpStarting = outer;
    // An animation's values mixed under a controller heard here stay in the
    // mixers until it stops; clearing the animation stops it first.
    const bool bHeard = std::any_of(mResourceControllers.begin(), mResourceControllers.end(),
                                    [&hold](const auto& heard) { return heard == hold; });
    if (type == GetMetaClassDescription<Animation>() && (bHeard || hold == mpController))
        StartedAnimations().push_back({this, static_cast<const Animation*>(object), hold});
}

void ChoreAgentInst::StartResource(ChoreResource& resource, void* object, MetaClassDescription* type,
                                   PlaybackController* resourceController) {
    if (!object || !type || !resourceController)
        return;
    Start(object, type, MakeStartRecord(resource, resourceController));
}

// The record holds plain pointers into the resource's values, so the resource must outlive their
// use.
AnimationInstancing ChoreAgentInst::MakeStartRecord(ChoreResource& resource, PlaybackController* resourceController) {
    const Symbol& kTime = SoundKeys::kChoreTime;
    AnimationInstancing record;
    record.mpTarget = this;
    record.mpResource = &resource;
    record.mpController = resourceController;
    record.mpTimeValue = resource.FindAnimatedValue(kTime, GetMetaClassDescription<float>());
    record.mpBlockingTransform = resource.FindAnimatedValue(AbsoluteNodeName(), GetMetaClassDescription<Transform>());
    record.mpBlockingAgentNames = FindBlockingAgentNames(resource);
    return record;
}

void ChoreAgentInst::AddResourceLoad(ResourceLoadEntry entry) { mResourceLoadEntries.push_back(std::move(entry)); }

void ChoreAgentInst::ProcessResourceLoads(float time) {
    // Starting an object may add entries: walk by index, up to the count
    // known at the start.
    const size_t count = mResourceLoadEntries.size();
    for (size_t i = 0; i < count; ++i) {
        if (!mResourceLoadEntries[i].mpResource || mResourceLoadEntries[i].mStartTime > time)
            continue;
        // Taken: the entry is left empty, the controller held only here.
        const ResourceLoadEntry taken = std::exchange(mResourceLoadEntries[i], ResourceLoadEntry());
        ChoreResource& resource = *taken.mpResource;
        void* const object = resource.mhObject.IsEmpty() ? nullptr : resource.mhObject.GetHandleObjectPointer();
        // The entry is already used up here, so a resource whose handle gives no object is not
        // tried again on a later call.
        if (!object || !taken.mpController)
            continue;
        AnimationInstancing record;
        record.mpTarget = this;
        record.mpResource = &resource;
        record.mpController = taken.mpController.Get();
        record.mpTimeValue = taken.mpTimeValue;
        record.mpBlockingTransform = taken.mpAbsoluteNodeValue;
        record.mpBlockingAgentNames = taken.mpBlockingAgentNames;
        Start(object, resource.mhObject.GetTypeDescription(), record);
    }
    // Removal waits until the loop is over so that the indices stay valid. Resources added during
    // the loop are kept, even if their start time has passed.
    std::erase_if(mResourceLoadEntries, [](const ResourceLoadEntry& entry) { return !entry.mpResource; });
}

void ChoreAgentInst::ApplyToAgent() {
    Agent* const agent = GetAgent();
    AnimationManager* const manager = agent && mpController ? AnimationManager::GetOrCreate(*agent) : nullptr;
    if (!manager)
        return;
    mpAppliedTo = manager;
    manager->ApplyAnimation(mpController, &mAnimation, AnimationManager::kPartsAll);
}

// Can be called repeatedly: once the link is null, or the manager has gone, there is nothing to
// take off.
void ChoreAgentInst::RemoveFromAgent() {
    if (AnimationManager* const manager = mpAppliedTo.Get())
        manager->RemoveAnimation(&mAnimation);
    mpAppliedTo = nullptr;
}

bool ChoreAgentInst::TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    // The full record applies only to values under the controller being started. Others get a bare
    // record, without a resource or blocking transform, so they are neither filtered by groups nor
    // wrapped for blocking.
    if (mpStarting && mpStarting->mpController == &controller)
        return AddAnimatedValue(*mpStarting, value);
    AnimationInstancing record;
    record.mpTarget = this;
    record.mpController = &controller;
    return AddAnimatedValue(record, value);
}

bool ChoreAgentInst::TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value,
                                    PlaybackController& controller) {
    if (!value)
        return false;
    // The mixer's entry deletes a value that carries the run-time flag.
    value->SetFlagBits(AnimationValueInterfaceBase::kFlagRuntime);
    // On refusal the caller's pointer still owns the value, though the flag stays set.
    if (!TakeValue(*value, controller))
        return false;
    value.release();
    return true;
}

String ChoreAgentInst::MapAgentName(const String& name) const { return mpChoreInst->RemapAgentName(name, true); }

std::unique_ptr<AnimationValueInterfaceBase> ChoreAgentInst::NewSkeletonPoseCompound() {
    return std::unique_ptr<AnimationValueInterfaceBase>(SkeletonPoseCompoundValue::Create());
}

bool ChoreAgentInst::AddToSkeletonPoseCompound(AnimationValueInterfaceBase& compound,
                                               AnimationValueInterfaceBase& bone, float weight) {
    // The cast is unchecked, so the compound must be one made by NewSkeletonPoseCompound.
    return static_cast<SkeletonPoseCompoundValue&>(compound).AddValue(&bone, weight);
}
