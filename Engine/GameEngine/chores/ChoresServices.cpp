/*
 * Implements the service interfaces through which other layers reach agent poses, skeletons, chore
 * lengths and path blocking data, and installs or removes them. A pose is a small animation
 * applied to an agent's AnimationManager: the setters only change its values, and an update call
 * then makes the manager and mover act on them. Lookups go through the agent's skeleton, a chore
 * handle or the top scene, and report a missing link by null, zero or false. The service objects
 * are file-level globals without state of their own, registered by reference.
 */
#include "GameEngine/chores/ChoresServices.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/PathBlockingSceneService.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/CameraTrack.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/WeightedFloatValue.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/RenderSkeletons.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/chores/WalkAnimations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/OverlayChoreService.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentAnimationService.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"

#include <memory>

// A transform and a field of view applied to one agent under one controller.
class AgentPose {
public:
    // Builds the two values first, then makes sure the agent has a mover and a manager, and
    // applies the finished animation last.
    AgentPose(Agent& agent, const Ptr<PlaybackController>& controller) : mpController(controller) {
        // The animation takes the value over from the unique_ptr; the plain pointer kept here is
        // for later writes only and must not be deleted.
        mpTransform = static_cast<SingleValue<Transform>*>(
            mAnimation.AddAnimatedValue(std::make_unique<SingleValue<Transform>>(Symbol("absoluteNode"), Transform())));
        mpTransform->SetKind(AnimationValueInterfaceBase::eKindNodeTransform);
        // Both numbers start at zero; SetPoseFieldOfView writes the real value and weight later.
        mpFieldOfView = static_cast<WeightedFloatValue*>(mAnimation.AddAnimatedValue(
            std::make_unique<WeightedFloatValue>(Symbol("Field of View"), 0.0f, 0.0f)));
        mpFieldOfView->SetKind(AnimationValueInterfaceBase::eKindFieldOfView);
        // The result is not needed here. UpdatePose only looks a mover up and skips the step when
        // there is none, so it has to be created now.
        Mover::GetOrCreate(agent);
        mpManager = AnimationManager::GetOrCreate(agent);
        if (mpManager)
            mpManager->ApplyAnimation(mpController, &mAnimation, AnimationManager::kPartsAll);
    }
    // Takes the animation off the manager before the members are destroyed, because the manager
    // was given the address of mAnimation and would otherwise be left with a dangling pointer.
    ~AgentPose() {
        if (AnimationManager* const manager = mpManager.Get())
            manager->RemoveAnimation(&mAnimation);
    }
    // A copy would hold pointers to the values of the first pose, and its own animation would
    // never have been applied to the manager.
    AgentPose(const AgentPose&) = delete;
    AgentPose& operator=(const AgentPose&) = delete;

    SingleValue<Transform>& GetTransform() { return *mpTransform; }
    WeightedFloatValue& GetFieldOfView() { return *mpFieldOfView; }

private:
    Animation mAnimation;
    Ptr<PlaybackController> mpController;
    // Weak because the manager can go away before the pose does; the destructor then has nothing
    // to remove.
    WeakPtr<AnimationManager> mpManager;
    SingleValue<Transform>* mpTransform = nullptr;
    WeightedFloatValue* mpFieldOfView = nullptr;
};

namespace {

// The node of the agent's skeleton bone, or null.
Node* FindSkeletonNode(const Agent& agent, Symbol bone) {
    // Both steps can fail: the agent may have no skeleton instance, or the skeleton no entry for
    // this bone. The node is part of the entry, so the pointer is good only as long as the entry
    // is.
    SkeletonInstance* const skeleton = SkeletonInstance::Find(&agent);
    SklNodeData* const entry = skeleton ? skeleton->FindNodeEntry(bone) : nullptr;
    return entry ? &entry->mNode : nullptr;
}

// The agent's animation manager updates the parts asked for; when they
// include the mover, it takes a step of no time.
void UpdatePose(Agent& agent, int32_t parts) {
    // The manager goes first, so the mover's refresh comes after the animation values have been
    // updated. Find creates nothing: an agent without a manager or a mover just skips that step.
    if (AnimationManager* const manager = AnimationManager::Find(&agent))
        manager->Update(parts);
    // Parts is a bit mask; without the mover bit the mover is not even looked up.
    Mover* const mover = (parts & AnimationManager::kPartMover) ? Mover::Find(&agent) : nullptr;
    if (mover)
        mover->Refresh();
}

class ChoresAnimationService final : public AgentAnimationService {
public:
    // Returns null when the agent has no node or there is no controller. Otherwise the caller owns
    // the pose and must give it back through DestroyPose, which also takes its animation off the
    // agent.
    AgentPose* CreatePose(Agent& agent, const Ptr<PlaybackController>& controller) override {
        if (!agent.GetNode() || !controller)
            return nullptr;
        return new AgentPose(agent, controller);
    }

    void DestroyPose(AgentPose* pose) override { delete pose; }

    // Only stores the value; the agent's node is not touched here.
    void SetPoseTransform(AgentPose& pose, const Transform& world) override { pose.GetTransform().SetValue(world); }

    // The contribution becomes the weight of the value, so both must be set together for the field
    // of view to blend as asked.
    void SetPoseFieldOfView(AgentPose& pose, float fieldOfView, float contribution) override {
        pose.GetFieldOfView().SetValue(fieldOfView);
        pose.GetFieldOfView().SetWeight(contribution);
    }

    void UpdateSkeletonPose(Agent& agent) override { UpdatePose(agent, AnimationManager::kPartSkeleton); }

    void UpdateWholePose(Agent& agent) override { UpdatePose(agent, AnimationManager::kPartsAll); }

    Node* FindBoneNode(const Agent& agent, Symbol bone) override { return FindSkeletonNode(agent, bone); }

    void AttachSkeleton(const Ptr<Agent>& agent, const Handle<PropertySet>& module) override {
        SkeletonInstance::AttachToAgent(agent, module);
    }
};

ChoresAnimationService gAnimationService;

class ChoreHandleTypes final : public ChoreHandleTypeService {
public:
    MetaClassDescription* GetChoreHandleType() override { return GetMetaClassDescription<Handle<Chore>>(); }
    MetaClassDescription* GetAnimOrChoreType() override { return GetMetaClassDescription<AnimOrChore>(); }
};

ChoreHandleTypes gChoreHandleTypes;

class OverlayChores final : public OverlayChoreService {
public:
    // A chore that can't be reached through the handle counts as having length zero.
    float GetChoreLength(const HandleBase& chore) override {
        const Chore* const loaded = Handle<Chore>(chore).Get();
        return loaded ? loaded->mLength : 0.0f;
    }
    // The control animation of the agent's resource of its own name.
    const Animation* FindAgentAnimation(const HandleBase& chore, Symbol agentName) override {
        const Chore* const loaded = Handle<Chore>(chore).Get();
        const Chore::ChoreAgent* const agent = loaded ? loaded->GetAgent(loaded->GetAgentIndex(agentName)) : nullptr;
        ChoreResource* const own = agent ? agent->GetAgentResource() : nullptr;
        return own ? &own->GetControlAnimation() : nullptr;
    }
};

OverlayChores gOverlayChores;

// Path blocking values find their agents in the top scene. A mover keeps no
// rotation of its own yet: it turns its agent's node, so the node's rotation
// is the mover's. Skeleton instances hold no extra nodes yet: a focus names
// a bone.
class PathBlockingScene final : public PathBlockingSceneService {
public:
    // Null when there is no top scene, when the scene doesn't know the name, or when its entry has
    // no agent at the moment.
    Agent* FindTopSceneAgent(Symbol name) override {
        const Ptr<Scene> scene = Scene::GetTopScene();
        Scene::AgentInfo* const info = scene ? scene->FindAgentInfo(name) : nullptr;
        return info ? info->mpAgent.Get() : nullptr;
    }
    Node* GetAgentNode(Agent* agent) override { return agent ? agent->GetNode() : nullptr; }
    // Unlike GetAgentNode, the two transform getters need a node that isn't null.
    Transform GetLocalTransform(Node* node) override { return node->GetLocalTransform(); }
    Transform GetGlobalTransform(Node* node) override { return node->GetGlobalTransform(); }
    // On false the rotation is left as it was. A null agent gives a null node, so the test stops
    // before the mover lookup.
    bool GetMoverRotation(Agent* agent, Quaternion& rotation) override {
        Node* const node = GetAgentNode(agent);
        if (!node || !Mover::Find(agent))
            return false;
        rotation = node->GetLocalTransform().mRot;
        return true;
    }
    // Tries an extra node of that name, then a bone, then falls back to the agent's own node. An
    // empty name or an agent without a skeleton goes straight to the fallback, so null comes back
    // only for a null agent or one without a node.
    Node* FindFocusNode(Agent* agent, Symbol boneName) override {
        SkeletonInstance* const skeleton = agent && !boneName.IsEmpty() ? SkeletonInstance::Find(agent) : nullptr;
        if (SkeletonExtraNode* const extra = skeleton ? skeleton->FindOrAddExtraNode(boneName, false) : nullptr)
            return &extra->mNode;
        SklNodeData* const bone = skeleton ? skeleton->FindNodeEntry(boneName) : nullptr;
        return bone ? &bone->mNode : GetAgentNode(agent);
    }
};

PathBlockingScene gPathBlockingScene;

} // namespace

// The chore handle types are not part of this list; they have their own install and remove calls
// because they are needed earlier.
void InstallChoresServices() {
    Service<AgentAnimationService>::Install(gAnimationService);
    Service<OverlayChoreService>::Install(gOverlayChores);
    Service<PathBlockingSceneService>::Install(gPathBlockingScene);
    InstallLocationSceneService();
    InstallCameraTrackService();
    InstallWalkAnimationService();
    InstallRenderSkeletonService();
    InstallSkeletonInstanceFactory();
    InstallSoundChoreService();
}

// Runs in exact reverse of InstallChoresServices; a service added there belongs at the mirrored
// place here.
void RemoveChoresServices() {
    RemoveSoundChoreService();
    RemoveSkeletonInstanceFactory();
    RemoveRenderSkeletonService();
    RemoveWalkAnimationService();
    RemoveCameraTrackService();
    RemoveLocationSceneService();
    Service<PathBlockingSceneService>::Remove(gPathBlockingScene);
    Service<OverlayChoreService>::Remove(gOverlayChores);
    Service<AgentAnimationService>::Remove(gAnimationService);
}

void InstallChoreHandleTypes() { Service<ChoreHandleTypeService>::Install(gChoreHandleTypes); }

void RemoveChoreHandleTypes() { Service<ChoreHandleTypeService>::Remove(gChoreHandleTypes); }
