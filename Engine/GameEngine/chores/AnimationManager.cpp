#include "GameEngine/chores/AnimationManager.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"

#include <algorithm>
#include <climits>

namespace {

LinkedList<AnimationManager, 0> gManagers;

RenderObject_Mesh* FindMesh(const Agent* agent) { return FindAgentObject<RenderObject_Mesh>(agent); }

bool IsKindIn(uint32_t kind, uint32_t first, uint32_t last) { return kind >= first && kind <= last; }

// An animation value of no kind: it drives the property key of its name.
bool IsPropertyValue(const AnimationValueInterfaceBase& value) {
    return value.GetKind() == AnimationValueInterfaceBase::eKindNone &&
           !value.TestFlags(AnimationValueInterfaceBase::kFlagControlValue);
}

bool Contributes(const PlaybackController& controller) {
    return controller.IsEffectivelyActive() && controller.GetContribution() > 0.0f;
}

Transform BlendTransform(const Transform& from, const Transform& to, float weight) {
    if (weight >= 1.0f)
        return to;
    Transform out;
    Quaternion::Slerp(out.mRot, from.mRot, to.mRot, weight);
    out.mTrans = from.mTrans + (to.mTrans - from.mTrans) * weight;
    return out;
}

} // namespace

AnimationManager::AnimationManager() { gManagers.PushBack(this); }

AnimationManager::~AnimationManager() {
    for (const Entry& entry : mEntries) {
        ReleaseFromMesh(entry, true);
        RemoveSkeletonValues(entry, false);
    }
    gManagers.Remove(this);
}

AnimationManager* AnimationManager::Find(const Agent* agent) { return FindAgentObject<AnimationManager>(agent); }

AnimationManager* AnimationManager::GetOrCreate(Agent& agent) {
    return GetOrCreateAgentObject<AnimationManager>(agent);
}

void AnimationManager::UpdateAll() {
    for (AnimationManager* manager : gManagers)
        manager->Update(kUpdateAll);
}

void AnimationManager::SetAgent(Agent* agent) { mpAgent = agent; }

Agent* AnimationManager::GetAgent() const { return mpAgent.Get(); }

void AnimationManager::ApplyAnimation(const Ptr<PlaybackController>& controller, Animation* animation,
                                      uint32_t options) {
    if (!controller || !animation)
        return;
    // A hierarchy without a scene plays at the pace of the agent's.
    if (!controller->GetScene()) {
        if (const Agent* const agent = GetAgent(); agent && agent->GetScene())
            controller->SetScene(agent->GetScene());
    }
    for (const Entry& entry : mEntries) {
        if (entry.mpController == controller && entry.mpAnimation == animation)
            return;
    }
    // After every controller of the same or lower priority.
    const int32_t priority = controller->GetPriority();
    const auto place = std::find_if(mEntries.begin(), mEntries.end(), [priority](const Entry& entry) {
        return entry.mpController->GetPriority() > priority;
    });
    Entry& entry = *mEntries.insert(place, Entry{controller, animation, {}, {}, {}});

    AnimationInstancing record;
    record.mpTarget = this;
    record.mOptions = options;
    record.mpController = controller.Get();
    mpInstancing = &entry;
    PerformMetaOperation(animation->GetObjectPointer(), animation->GetMetaClassDescription(), nullptr,
                         eMetaOpChoreValue, nullptr, &record);
    mpInstancing = nullptr;
}

bool AnimationManager::IsSkeletonValue(const AnimationValueInterfaceBase& value) {
    using Value = AnimationValueInterfaceBase;
    const uint32_t kind = value.GetKind();
    return kind == Value::eKindSkeletonBone || kind == Value::eKindSkeletonPose || kind == Value::eKindRootClone ||
           value.GetValueType() == GetMetaClassDescription<SkeletonPose>();
}

bool AnimationManager::Uses(const AnimationValueInterfaceBase& value) {
    using Value = AnimationValueInterfaceBase;
    const uint32_t kind = value.GetKind();
    if (IsPropertyValue(value))
        return value.GetValueType() && value.GetValueType()->GetOperation(eMetaOpCreateComputedValue);
    return kind == Value::eKindNodeTransform || kind == Value::eKindFieldOfView ||
           IsKindIn(kind, Value::eKindLegacyTextureFirst, Value::eKindLegacyTextureLast) ||
           IsKindIn(kind, Value::eKindRenderOtherFirst, Value::eKindRenderOtherLast);
}

bool AnimationManager::TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    if (!mpInstancing || mpInstancing->mpController.Get() != &controller)
        return false;
    if (IsSkeletonValue(value))
        return AddSkeletonValue(value);
    if (!Uses(value))
        return false;
    mpInstancing->mValues.push_back(&value);
    AddToMixers(value, controller);
    // The agent's mesh takes the legacy texture values (and others offered to render objects).
    RenderObject_Mesh* const mesh = FindMesh(GetAgent());
    if (!mesh)
        return true;
    using Value = AnimationValueInterfaceBase;
    const uint32_t kind = value.GetKind();
    if (IsKindIn(kind, Value::eKindLegacyTextureFirst, Value::eKindLegacyTextureLast))
        mesh->AddLegacyTextureAnimatedValue(mpInstancing->mpController, &value);
    else if (IsKindIn(kind, Value::eKindRenderOtherFirst, Value::eKindRenderOtherLast))
        mesh->AddOtherAnimatedValue(mpInstancing->mpController, &value);
    return true;
}

bool AnimationManager::TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value,
                                      PlaybackController& controller) {
    if (!value || !TakeValue(*value, controller))
        return false;
    // The skeleton's mixer entries delete a value that carries the run-time flag.
    if (IsSkeletonValue(*value) && value->TestFlags(AnimationValueInterfaceBase::kFlagRuntime)) {
        value.release();
        return true;
    }
    mpInstancing->mOwned.push_back(std::move(value));
    return true;
}

bool AnimationManager::AddSkeletonValue(AnimationValueInterfaceBase& value) {
    SkeletonInstance* const instance = SkeletonInstance::Find(GetAgent());
    if (!instance || !instance->AddAnimatedValue(mpInstancing->mpController.Get(), &value))
        return false;
    mpInstancing->mPoseValues.push_back(&value);
    return true;
}

void AnimationManager::RemoveSkeletonValues(const Entry& entry, bool bControllerKilled) {
    SkeletonInstance* const instance = SkeletonInstance::Find(GetAgent());
    if (!instance)
        return;
    if (bControllerKilled) {
        instance->RemoveValues(entry.mpController.Get());
        return;
    }
    // The controller may play other animations whose values stay.
    for (AnimationValueInterfaceBase* const value : entry.mPoseValues)
        instance->RemoveValue(value);
}

String AnimationManager::MapAgentName(const String& name) const {
    return name;
}

std::unique_ptr<AnimationValueInterfaceBase> AnimationManager::NewSkeletonPoseCompound() {
    return std::unique_ptr<AnimationValueInterfaceBase>(SkeletonPoseCompoundValue::Create());
}

bool AnimationManager::AddToSkeletonPoseCompound(AnimationValueInterfaceBase& compound, AnimationValueInterfaceBase& bone,
                                                 float weight) {
    // A value named after an extra node (and no bone) poses that node.
    SkeletonInstance* const instance = mpInstancing ? SkeletonInstance::Find(GetAgent()) : nullptr;
    if (instance && !instance->FindNodeEntry(bone.GetName()) &&
        instance->FindOrAddExtraNode(bone.GetName(), false))
        return AddSkeletonValue(bone);
    return static_cast<SkeletonPoseCompoundValue&>(compound).AddValue(&bone, weight);
}

void AnimationManager::ReleaseFromMesh(const Entry& entry, bool bOwnedOnly) {
    RenderObject_Mesh* const mesh = FindMesh(GetAgent());
    if (!mesh)
        return;
    for (AnimationValueInterfaceBase* const value : entry.mValues) {
        const bool bOwned = std::any_of(entry.mOwned.begin(), entry.mOwned.end(),
                                        [value](const auto& owned) { return owned.get() == value; });
        if (bOwned || !bOwnedOnly)
            mesh->RemoveAnimatedValue(value);
    }
}

void AnimationManager::RemoveAnimation(const Animation* animation) {
    std::erase_if(mEntries, [this, animation](const Entry& entry) {
        if (entry.mpAnimation != animation)
            return false;
        ReleaseFromMesh(entry, false);
        RemoveFromMixers(entry);
        RemoveSkeletonValues(entry, false);
        return true;
    });
}

uint32_t AnimationManager::GetControllerCount() const {
    uint32_t count = 0;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (i == 0 || mEntries[i].mpController != mEntries[i - 1].mpController)
            ++count;
    }
    return count;
}

PlaybackController* AnimationManager::GetController(uint32_t index) const {
    // Entries of one controller stand together unless a controller of equal
    // priority came between; each counts once, where it first stands.
    uint32_t seen = 0;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        PlaybackController* const controller = mEntries[i].mpController.Get();
        bool bFirst = true;
        for (size_t j = 0; j < i && bFirst; ++j)
            bFirst = mEntries[j].mpController.Get() != controller;
        if (bFirst && seen++ == index)
            return controller;
    }
    return nullptr;
}

int32_t AnimationManager::GetHighestPriority() const {
    int32_t highest = INT32_MIN;
    for (const Entry& entry : mEntries)
        highest = std::max(highest, entry.mpController->GetPriority());
    return highest;
}

void AnimationManager::DropKilled() {
    std::erase_if(mEntries, [this](const Entry& entry) {
        if (!entry.mpController->IsKilled())
            return false;
        // The values made for it die with the entry; the animation's own stay with the mesh.
        ReleaseFromMesh(entry, true);
        RemoveFromMixers(*entry.mpController);
        RemoveSkeletonValues(entry, true);
        return true;
    });
}

void AnimationManager::Update(uint32_t flags) {
    DropKilled();
    Agent* const agent = mpAgent.Get();
    if (!agent)
        return;
    if ((flags & kUpdateSkeletonPose) && !agent->IsHidden()) {
        if (SkeletonInstance* const instance = SkeletonInstance::Find(agent))
            instance->EnsureUpdated();
    }
    if (flags & kUpdateAgentNode)
        MixNodeTransform(*agent);
    if (flags & kUpdateCamera)
        MixFieldOfView(*agent);
    if (flags & kUpdateProperties)
        MixPropertyKeys(*agent);
    if (RenderObject_Mesh* const mesh = FindMesh(agent)) {
        mesh->PrepareAnimatedValues(this);
        mesh->ApplyLegacyTextureAnimation();
    }
}

void AnimationManager::AddToMixers(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    using Value = AnimationValueInterfaceBase;
    // A mixer entry deletes a run-time value; the entry's own list keeps those.
    if (value.TestFlags(Value::kFlagRuntime))
        return;
    if (value.GetKind() == Value::eKindNodeTransform && value.GetValueType() == GetMetaClassDescription<Transform>()) {
        if (!mpNodeMixer)
            mpNodeMixer.reset(new AnimationMixer<Transform>());
        if (mpNodeMixer)
            mpNodeMixer->AddValue(&controller, &value, nullptr, nullptr);
    } else if (value.GetKind() == Value::eKindFieldOfView && value.GetValueType() == GetMetaClassDescription<float>()) {
        if (!mpFieldOfViewMixer)
            mpFieldOfViewMixer.reset(new AnimationMixer<float>());
        if (mpFieldOfViewMixer)
            mpFieldOfViewMixer->AddValue(&controller, &value, nullptr, nullptr);
    }
}

void AnimationManager::RemoveFromMixers(const Entry& entry) {
    for (AnimationValueInterfaceBase* const value : entry.mValues) {
        if (mpNodeMixer)
            mpNodeMixer->RemoveValue(value);
        if (mpFieldOfViewMixer)
            mpFieldOfViewMixer->RemoveValue(value);
    }
}

void AnimationManager::RemoveFromMixers(PlaybackController& controller) {
    if (mpNodeMixer)
        mpNodeMixer->RemoveValues(&controller);
    if (mpFieldOfViewMixer)
        mpFieldOfViewMixer->RemoveValues(&controller);
}

// The mix moves the node from where it stands by the translation and
// rotation contributions. Additive parts are left out: the node keeps no
// base pose for them to compose on.
void AnimationManager::MixNodeTransform(Agent& agent) {
    Node* const node = agent.GetNode();
    if (!node || !mpNodeMixer)
        return;
    ComputedValue<Transform> mixed;
    const float full = 1.0f;
    mpNodeMixer->ComputeValue(&mixed, nullptr, 0.0f, &full);
    if (!(mixed.mPosContribution > 0.0f) && !(mixed.mRotContribution > 0.0f))
        return;
    Transform world = node->GetGlobalTransform();
    world.mTrans = BlendTransform(world, mixed.mValue, mixed.mPosContribution).mTrans;
    world.mRot = BlendTransform(world, mixed.mValue, mixed.mRotContribution).mRot;
    node->SetWorldTransform(world);
}

void AnimationManager::MixPropertyKeys(Agent& agent) {
    PropertySet* const props = agent.GetRuntimeProperties();
    if (!props)
        return;
    std::vector<Symbol> done;
    for (size_t e = 0; e < mEntries.size(); ++e) {
        for (const AnimationValueInterfaceBase* first : mEntries[e].mValues) {
            if (!IsPropertyValue(*first))
                continue;
            const Symbol name = first->GetName();
            MetaClassDescription* const type = first->GetValueType();
            if (std::find(done.begin(), done.end(), name) != done.end())
                continue;
            done.push_back(name);
            if (props->GetKeyType(name) != type || !type->mpObjectOperations)
                continue;
            const MetaObjectOperations& ops = *type->mpObjectOperations;
            const void* const current = props->GetKeyValueAddress(name, true);
            void* const mixed = current && ops.mpNew && ops.mpDelete && ops.mpDestroy && ops.mpCopyConstruct
                                    ? ops.mpNew()
                                    : nullptr;
            if (!mixed)
                continue;
            ops.mpDestroy(mixed);
            ops.mpCopyConstruct(mixed, current);
            // Every value of the name and type, lowest priority first.
            bool bDriven = false;
            for (size_t later = e; later < mEntries.size(); ++later) {
                PlaybackController& controller = *mEntries[later].mpController;
                if (!Contributes(controller))
                    continue;
                for (AnimationValueInterfaceBase* const value : mEntries[later].mValues) {
                    if (!IsPropertyValue(*value) || value->GetName() != name || value->GetValueType() != type)
                        continue;
                    // Every type's computed value fits the buffer; the pool serves any other.
                    alignas(16) unsigned char buffer[1024];
                    ComputedValueBase* const computed = CreateComputedValue(type, current, buffer, sizeof buffer);
                    if (!computed)
                        continue;
                    const float contribution = controller.GetContribution();
                    value->ComputeValue(computed->GetComputedValue(), &controller, controller.GetTime(),
                                        &contribution);
                    if (computed->GetContribution() > 0.0f) {
                        computed->BlendInto(mixed, 1.0f);
                        bDriven = true;
                    }
                    if (static_cast<void*>(computed) == buffer)
                        computed->~ComputedValueBase();
                    else
                        delete computed;
                }
            }
            if (bDriven)
                props->SetKeyValue(name, mixed, type, true);
            ops.mpDelete(mixed);
        }
    }
}

void AnimationManager::MixFieldOfView(Agent& agent) {
    Camera* const camera = Camera::FindForAgent(&agent);
    if (!camera || !mpFieldOfViewMixer)
        return;
    // Any contribution sets the mixed value, as a computed value counts.
    ComputedValue<float> mixed;
    const float full = 1.0f;
    mpFieldOfViewMixer->ComputeValue(&mixed, nullptr, 0.0f, &full);
    if (mixed.mContribution > 0.0f)
        camera->SetFieldOfView(mixed.mValue + mixed.mAdditiveValue);
}
