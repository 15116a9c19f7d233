#include "GameEngine/chores/AnimationManager.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerWalk.h"
#include "GameEngine/chores/AnimatedPropertyValue.h"
#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/chores/AgentStyleService.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace {

LinkedList<AnimationManager, 0> gManagers;

// A mixer that gained a value writes its key in the next pass, equal or not.
constexpr uint32_t kFlagMixerChanged = 0x2000;
// Passes without progress after which StopAllControllers gives up.
constexpr int32_t kMaxStopStalls = 11;
// The stack buffers of the general property write: a key's value copy, and
// its computed value.
constexpr uint32_t kLocalBaseSize = 128;
constexpr uint32_t kComputedSize = 1024;

RenderObject_Mesh* FindMesh(const Agent* agent) { return FindAgentObject<RenderObject_Mesh>(agent); }

bool IsKindIn(uint32_t kind, uint32_t first, uint32_t last) { return kind >= first && kind <= last; }

bool IsMeshValue(const AnimationValueInterfaceBase& value) {
    using Value = AnimationValueInterfaceBase;
    const uint32_t kind = value.GetKind();
    return IsKindIn(kind, Value::eKindLegacyTextureFirst, Value::eKindLegacyTextureLast) ||
           IsKindIn(kind, Value::eKindRenderOtherFirst, Value::eKindRenderOtherLast);
}

Style* FindStyle(const Agent* agent) {
    AgentStyleService* const styles = Service<AgentStyleService>::Get();
    return styles && agent ? styles->FindStyle(*agent) : nullptr;
}

const Symbol& LocationInfoKey() {
    static const Symbol key("Scene: Location Info");
    return key;
}

// The entry of the key in the ordered values, or where it would stand.
AnimationManager::PropertyValues::iterator FindEntry(AnimationManager::PropertyValues& values, Symbol key) {
    return std::lower_bound(values.begin(), values.end(), key,
                            [](const AnimatedPropertyValue& entry, Symbol k) { return entry.mKey < k; });
}

} // namespace

AnimatedPropertyValue::AnimatedPropertyValue(Symbol key, AnimationMixerBase* mixer, FunctionBase* keyFunction)
    : mKey(key), mpMixer(mixer), mpKeyFunction(keyFunction) {
    mpMixer->SetName(key);
    if (const MetaClassDescription* const type = mixer->GetValueType()) {
        mpCreateComputedValue = type->GetOperation(eMetaOpCreateComputedValue);
        mpEquivalence = type->GetOperation(eMetaOpEquivalence);
    }
    if (!mpEquivalence)
        mpEquivalence = &MetaOpEquivalenceDefault;
}

AnimatedPropertyValue::~AnimatedPropertyValue() {
    delete mpKeyFunction;
    delete mpMixer;
}

AnimatedPropertyValue::AnimatedPropertyValue(AnimatedPropertyValue&& other) noexcept
    : mKey(other.mKey), mpApply(other.mpApply), mpMixer(std::exchange(other.mpMixer, nullptr)),
      mSourceKey(other.mSourceKey), mbStoreComparesAlike(other.mbStoreComparesAlike),
      mpKeyFunction(std::exchange(other.mpKeyFunction, nullptr)), mpCreateComputedValue(other.mpCreateComputedValue),
      mpEquivalence(other.mpEquivalence) {}

AnimatedPropertyValue& AnimatedPropertyValue::operator=(AnimatedPropertyValue&& other) noexcept {
    if (this != &other) {
        this->~AnimatedPropertyValue();
        new (this) AnimatedPropertyValue(std::move(other));
    }
    return *this;
}

void AnimatedPropertyValue::Release() {
    // The order the destructor deletes them in.
    if (mpKeyFunction)
        AnimationWalkScope::Delete(mpKeyFunction);
    if (mpMixer)
        AnimationWalkScope::Delete(mpMixer);
    mpKeyFunction = nullptr;
    mpMixer = nullptr;
}

PropertySet::KeyInfo* AnimatedPropertyValue::SourceKey::Search(PropertySet& source, Symbol key, PropertySet** owner) {
    PropertySet::KeyInfo* const found = source.GetKeyInfo(key, owner, PropertySet::eLookup_WithParents);
    const bool bOwn = found && *owner == &source;
    mpSet = bOwn ? &source : nullptr;
    mpKeyInfo = bOwn ? found : nullptr;
    mStamp = bOwn ? source.GetKeyStamp() : 0;
    return found;
}

AnimationManager::AnimationManager() { gManagers.PushBack(this); }

AnimationManager::~AnimationManager() {
    gManagers.Remove(this);
    StopAllControllers();
    // Whatever RemoveAnimation left without a stop.
    for (const Ptr<PlaybackController>& controller : mpControllers)
        controller->RemoveStopCallback(this);
    for (const Entry& entry : mEntries) {
        ReleaseFromMesh(entry, true);
        RemoveSkeletonValues(entry, false);
    }
    mRuntimeValues.clear();
    mTransientValues.clear();
    mpFieldOfViewMixer.reset();
    mEntries.clear();
    mpControllers.clear();
}

AnimationManager* AnimationManager::Find(const Agent* agent) { return FindAgentObject<AnimationManager>(agent); }

AnimationManager* AnimationManager::GetOrCreate(Agent& agent) {
    return GetOrCreateAgentObject<AnimationManager>(agent);
}

void AnimationManager::UpdateAll(int32_t parts) {
    // A value computed for one manager may take away the agents of others
    // (closing their scene): that waits until every manager is updated.
    const AnimationWalkScope walk;
    for (AnimationManager* manager : gManagers)
        manager->Update(parts);
}

std::vector<Ptr<PlaybackController>> AnimationManager::FindControllersOf(const Animation* animation) {
    std::vector<Ptr<PlaybackController>> found;
    for (const AnimationManager* manager : gManagers) {
        for (const Entry& entry : manager->mEntries) {
            if (entry.mpAnimation == animation && std::find(found.begin(), found.end(), entry.mpController) == found.end())
                found.push_back(entry.mpController);
        }
    }
    return found;
}

void AnimationManager::SetAgent(Agent* agent) { mpAgent = agent; }

Agent* AnimationManager::GetAgent() const { return mpAgent.Get(); }

void AnimationManager::InsertController(const Ptr<PlaybackController>& controller) {
    const auto place = std::lower_bound(mpControllers.begin(), mpControllers.end(), controller.Get(),
                                        [](const Ptr<PlaybackController>& held, const PlaybackController* c) {
                                            return held.Get() < c;
                                        });
    if (place == mpControllers.end() || place->Get() != controller.Get())
        mpControllers.insert(place, controller);
}

void AnimationManager::EraseController(const PlaybackController* controller) {
    std::erase_if(mpControllers, [controller](const Ptr<PlaybackController>& held) { return held.Get() == controller; });
}

void AnimationManager::ApplyAnimation(const Ptr<PlaybackController>& controller, Animation* animation, int32_t parts) {
    if (!controller || !animation)
        return;
    Agent* const agent = GetAgent();
    // A hierarchy without a scene plays at the pace of the agent's.
    if (!controller->GetScene() && agent && agent->GetScene())
        controller->SetScene(agent->GetScene());
    for (const Entry& entry : mEntries) {
        if (entry.mpController == controller && entry.mpAnimation == animation)
            return;
    }
    if ((parts & kPartSkeleton) && !SkeletonInstance::Find(agent))
        parts &= ~kPartSkeleton;
    // Only root motion needs a mover; it is the one target the manager makes.
    Mover* const mover = (parts & kPartMover) && agent && animation->HasValueOfKind(AnimationValueInterfaceBase::eKindNodeTransform)
                             ? Mover::GetOrCreate(*agent)
                             : nullptr;
    if (mover) {
        mover->SetAgent(agent);
        mover->TrackController(controller.Get());
    } else {
        parts &= ~kPartMover;
    }
    if ((parts & kPartMesh) && !FindMesh(agent))
        parts &= ~kPartMesh;
    InsertController(controller);
    mEntries.push_back(Entry{controller, animation, {}, {}, {}});

    AnimationInstancing record;
    record.mpTarget = this;
    record.mOptions = (parts & kPartMover) ? 0 : AnimationInstancing::kOptionNoMovement;
    record.mpController = controller.Get();
    mpInstancing = &mEntries.back();
    mApplyParts = parts;
    // Instancing holds the animation's resource on the controller.
    PerformMetaOperation(animation->GetObjectPointer(), animation->GetMetaClassDescription(), nullptr,
                         eMetaOpChoreValue, nullptr, &record);
    mpInstancing = nullptr;
    mApplyParts = 0;
    controller->AddStopCallback(this);
}

bool AnimationManager::IsSkeletonValue(const AnimationValueInterfaceBase& value) {
    using Value = AnimationValueInterfaceBase;
    const uint32_t kind = value.GetKind();
    return kind == Value::eKindSkeletonBone || kind == Value::eKindSkeletonPose || kind == Value::eKindRootClone ||
           value.GetValueType() == GetMetaClassDescription<SkeletonPose>();
}

bool AnimationManager::TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    if (!mpInstancing || mpInstancing->mpController.Get() != &controller)
        return false;
    return Route(value, controller);
}

bool AnimationManager::Route(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    using Value = AnimationValueInterfaceBase;
    if (mApplyParts & kPartSkeleton) {
        // Bone, pose and root values join the agent's skeleton.
        if (IsSkeletonValue(value))
            return AddSkeletonValue(value);
    }
    Agent* const agent = GetAgent();
    bool bTaken = false;
    const uint32_t kind = value.GetKind();
    if (kind == Value::eKindNodeTransform && (mApplyParts & kPartMover)) {
        if (Mover* const mover = Mover::Find(agent))
            bTaken = mover->AddValue(&controller, &value);
    } else if (IsMeshValue(value) && (mApplyParts & kPartMesh)) {
        RenderObject_Mesh* const mesh = FindMesh(agent);
        if (IsKindIn(kind, Value::eKindLegacyTextureFirst, Value::eKindLegacyTextureLast))
            bTaken = mesh->AddLegacyTextureAnimatedValue(mpInstancing->mpController, &value);
        else
            bTaken = mesh->AddOtherAnimatedValue(mpInstancing->mpController, &value);
    }
    if (value.TestFlags(kFlagStyleKey)) {
        if (Style* const style = FindStyle(agent)) {
            Service<AgentStyleService>::Get()->OnStyleKeyAnimated(*style, controller, value);
            bTaken = true;
        }
    }
    if (kind == kKindProperty && (mApplyParts & kPartProperties))
        bTaken = AddPropertyValue(value, controller) || AddFieldOfViewValue(value, controller) || bTaken;
    if (bTaken)
        mpInstancing->mValues.push_back(&value);
    return bTaken;
}

bool AnimationManager::AddPropertyValue(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    Agent* const agent = GetAgent();
    PropertySet* const runtime = agent ? agent->GetRuntimeProperties() : nullptr;
    MetaClassDescription* const type = value.GetValueType();
    if (!runtime || !type)
        return false;
    const Symbol key = value.GetName();
    if (!runtime->ExistKey(key, true))
        return false;
    const bool bTransient = value.TestFlags(kFlagTransient);
    PropertySet& target = bTransient ? agent->GetTransientProperties() : *runtime;
    PropertyValues& values = bTransient ? mTransientValues : mRuntimeValues;
    target.MakeKeyLocal(key);
    if (bTransient && key == LocationInfoKey()) {
        // Where the agent stands survives the transient location.
        LocationInfo location;
        runtime->GetKeyValue(key, location);
        if (const Node* const node = agent->GetNode())
            location.SetInitialLocalTransform(node->GetLocalTransform());
        runtime->SetKeyValue(key, location);
    }
    auto place = FindEntry(values, key);
    if (place == values.end() || place->mKey != key) {
        auto* const mixer = static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(type, nullptr));
        if (!mixer)
            return false;
        place = values.emplace(place, key, mixer, target.CreateKeyFunction(key));
        ChooseApply(*place);
    }
    AnimationMixerBase& mixer = *place->mpMixer;
    if (mixer.GetValueType() != type)
        return false;
    mixer.AddValue(&controller, &value, nullptr, nullptr);
    mixer.SetFlagBits(kFlagMixerChanged);
    return true;
}

bool AnimationManager::AddFieldOfViewValue(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    static const Symbol kFieldOfView("Field of View");
    if (value.GetName() != kFieldOfView || value.GetValueType() != GetMetaClassDescription<float>() ||
        !Camera::FindForAgent(GetAgent()))
        return false;
    if (!mpFieldOfViewMixer)
        mpFieldOfViewMixer.reset(new AnimationMixer<float>());
    if (!mpFieldOfViewMixer)
        return false;
    mpFieldOfViewMixer->AddValue(&controller, &value, nullptr, nullptr);
    return true;
}

// Any contribution sets the mixed value, as a computed value counts.
void AnimationManager::MixFieldOfView(Agent& agent) {
    Camera* const camera = mpFieldOfViewMixer ? Camera::FindForAgent(&agent) : nullptr;
    if (!camera)
        return;
    ComputedValue<float> mixed;
    const float full = 1.0f;
    mpFieldOfViewMixer->ComputeValue(&mixed, nullptr, 0.0f, &full);
    if (mixed.mContribution > 0.0f)
        camera->SetFieldOfView(mixed.mValue + mixed.mAdditiveValue);
}

bool AnimationManager::TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value,
                                      PlaybackController& controller) {
    if (!value || !TakeValue(*value, controller))
        return false;
    // A mixer's entry deletes a value that carries the run-time flag.
    if (value->TestFlags(AnimationValueInterfaceBase::kFlagRuntime)) {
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
    if (instance && !instance->FindNodeEntry(bone.GetName()) && instance->FindOrAddExtraNode(bone.GetName(), false))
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
    Mover* const mover = Mover::Find(GetAgent());
    std::vector<Ptr<PlaybackController>> emptied;
    std::erase_if(mEntries, [&](const Entry& entry) {
        if (entry.mpAnimation != animation)
            return false;
        ReleaseFromMesh(entry, false);
        for (const AnimationValueInterfaceBase* const value : entry.mValues) {
            RemovePropertyValue(*value);
            if (mpFieldOfViewMixer)
                mpFieldOfViewMixer->RemoveValue(value);
            if (mover)
                mover->RemoveValue(value);
        }
        RemoveSkeletonValues(entry, false);
        emptied.push_back(entry.mpController);
        return true;
    });
    DropEmptyEntries(mRuntimeValues, false);
    DropEmptyEntries(mTransientValues, true);
    for (const Ptr<PlaybackController>& controller : emptied) {
        const bool bStillApplied = std::any_of(mEntries.begin(), mEntries.end(),
                                               [&](const Entry& entry) { return entry.mpController == controller; });
        if (bStillApplied)
            continue;
        controller->RemoveStopCallback(this);
        EraseController(controller.Get());
        if (mover)
            mover->RemoveController(controller.Get());
    }
}

PlaybackController* AnimationManager::GetController(uint32_t index) const {
    return index < mpControllers.size() ? mpControllers[index].Get() : nullptr;
}

Ptr<PlaybackController> AnimationManager::FindController(Symbol name) const {
    for (const Ptr<PlaybackController>& controller : mpControllers) {
        if (controller->GetName() == name)
            return controller;
    }
    return Ptr<PlaybackController>();
}

int32_t AnimationManager::GetHighestPriority() const {
    int32_t highest = INT32_MIN;
    for (const Ptr<PlaybackController>& controller : mpControllers)
        highest = std::max(highest, controller->GetPriority());
    return highest;
}

void AnimationManager::StopAllControllers() {
    int32_t stalls = 0;
    while (!mpControllers.empty()) {
        const size_t before = mpControllers.size();
        const Ptr<PlaybackController> controller = mpControllers.front();
        controller->Stop();
        controller->Kill();
        controller->RemoveStopCallback(this);
        if (mpControllers.size() >= before && ++stalls >= kMaxStopStalls) {
            ConsolePrintf("AnimationManager: %d controllers do not stop\n", int(mpControllers.size()));
            break;
        }
    }
}

void AnimationManager::OnControllerStopped(PlaybackController* controller) {
    if (!controller)
        return;
    // The set's reference may be the last one.
    const Ptr<PlaybackController> keep(controller);
    EraseController(controller);
    Agent* const agent = GetAgent();
    for (const Entry& entry : mEntries) {
        // The controller's bone, pose and root values leave the skeleton.
        if (entry.mpController.Get() == controller)
            RemoveSkeletonValues(entry, true);
    }
    for (const Entry& entry : mEntries) {
        if (entry.mpController.Get() == controller)
            ReleaseFromMesh(entry, false);
    }
    if (Style* const style = FindStyle(agent))
        Service<AgentStyleService>::Get()->OnStyleKeyControllerStopped(*style, *controller);
    RemovePropertyValues(*controller);
    if (mpFieldOfViewMixer)
        mpFieldOfViewMixer->RemoveValues(controller);
    std::erase_if(mEntries, [controller](const Entry& entry) { return entry.mpController.Get() == controller; });
    controller->RemoveStopCallback(this);
}

void AnimationManager::RemovePropertyValues(PlaybackController& controller) {
    for (PropertyValues* const values : {&mRuntimeValues, &mTransientValues}) {
        for (AnimatedPropertyValue& entry : *values)
            entry.mpMixer->RemoveValues(&controller);
    }
    DropEmptyEntries(mRuntimeValues, false);
    DropEmptyEntries(mTransientValues, true);
}

void AnimationManager::RemovePropertyValue(const AnimationValueInterfaceBase& value) {
    for (PropertyValues* const values : {&mRuntimeValues, &mTransientValues}) {
        const auto found = FindEntry(*values, value.GetName());
        if (found != values->end() && found->mKey == value.GetName())
            found->mpMixer->RemoveValue(&value);
    }
}

void AnimationManager::DropEmptyEntries(PropertyValues& values, bool bTransient) {
    Agent* const agent = GetAgent();
    bool bDropped = false;
    for (size_t at = 0; at < values.size(); ++at) {
        if (!values[at].mpMixer || values[at].mpMixer->GetValueCount() != 0)
            continue;
        // The runtime value shows through again.
        if (bTransient && agent)
            agent->GetTransientProperties().RemoveKey(values[at].mKey);
        // The pass that writes the keys may stand on its mixer.
        values[at].Release();
        bDropped = true;
    }
    if (bDropped)
        std::erase_if(values, [](const AnimatedPropertyValue& entry) { return entry.mpMixer == nullptr; });
}

void AnimationManager::Update(int32_t parts) {
    Agent* const agent = mpAgent.Get();
    if (!agent)
        return;
    if ((parts & kPartSkeleton) && !agent->IsHidden()) {
        if (SkeletonInstance* const instance = SkeletonInstance::Find(agent))
            instance->EnsureUpdated();
    }
    if (parts & kPartMesh) {
        if (RenderObject_Mesh* const mesh = FindMesh(agent)) {
            mesh->PrepareAnimatedValues(this);
            mesh->ApplyLegacyTextureAnimation();
        }
    }
    if (parts & kPartProperties) {
        if (PropertySet* const runtime = agent->GetRuntimeProperties()) {
            ApplyPropertyValues(*runtime, *runtime, mRuntimeValues);
            ApplyPropertyValues(agent->GetTransientProperties(), *runtime, mTransientValues);
        }
        MixFieldOfView(*agent);
    }
}

// The entry's key, mixer, key function and kept record, copied out before
// its mixer computes.
struct AnimationManager::PropertyWrite {
    explicit PropertyWrite(const AnimatedPropertyValue& entry)
        : mKey(entry.mKey), mpMixer(entry.mpMixer), mpKeyFunction(entry.mpKeyFunction),
          mpEquivalence(entry.mpEquivalence), mbStoreComparesAlike(entry.mbStoreComparesAlike),
          mSourceKey(entry.mSourceKey) {}
    PropertyWrite(Symbol key, AnimationMixerBase* mixer, FunctionBase* keyFunction, MetaOperation equivalence,
                  bool bStoreComparesAlike, const AnimatedPropertyValue::SourceKey& sourceKey)
        : mKey(key), mpMixer(mixer), mpKeyFunction(keyFunction), mpEquivalence(equivalence),
          mbStoreComparesAlike(bStoreComparesAlike), mSourceKey(sourceKey) {}

    // The record as the entry's SourceKey finds it.
    [[gnu::always_inline]] PropertySet::KeyInfo* FindSourceKey(PropertySet& source, PropertySet** owner) {
        if (!mSourceKey.Holds(source))
            mbSearched = true;
        return mSourceKey.Find(source, mKey, owner);
    }
    // A record found again by a search goes back to the entry of the key,
    // wherever it stands now.
    void KeepSourceKey(PropertyValues& values, size_t at) const {
        if (mbSearched && at < values.size() && values[at].mKey == mKey)
            values[at].mSourceKey = mSourceKey;
    }

    Symbol mKey;
    AnimationMixerBase* mpMixer;
    FunctionBase* mpKeyFunction;
    MetaOperation mpEquivalence;
    bool mbStoreComparesAlike;
    bool mbSearched = false;
    AnimatedPropertyValue::SourceKey mSourceKey;
};

// The usual write inline: the key found where it was and written through
// its store, which makes the one equivalence check.
[[gnu::always_inline]] inline void AnimationManager::WriteMixedValue(PropertySet& target, PropertySet& source,
                                                                     PropertyWrite& write, void* result,
                                                                     MetaClassDescription* type) {
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* const sourceKey = write.FindSourceKey(source, &owner);
    if (!sourceKey || sourceKey->mValue.GetType() != type)
        return;
    // A key the target holds itself is written where it was found, as the
    // key function would find it.
    const bool bInPlace = &target == &source && owner == &target;
    // The key's store skips a value equal by the same operation: the one
    // check, when nothing else hangs on it (the log, the switch that
    // notifies unchanged writes).
    if (!write.mpMixer->TestFlags(kFlagMixerChanged) && bInPlace && write.mbStoreComparesAlike && !mbLogsEvents &&
        !PropertySet::GetUnchangedWritesNotify()) {
        sourceKey->SetOwnValue(owner, result, type);
        return;
    }
    WriteChangedValue(target, source, write, *sourceKey, owner, result, type);
}

namespace {

// Whether an entry stands at `at`, found by address rather than by count.
[[gnu::always_inline]] inline bool HasEntry(const AnimationManager::PropertyValues& values, size_t at) {
    return values.data() + at < std::to_address(values.end());
}

// The pass waits on each entry's chain in turn (mixer, its head entry, that
// entry's value, the key's record): the chains of the entries ahead are
// loaded meanwhile, each a step further along per entry.
[[gnu::always_inline]] inline void PrefetchAhead(const AnimatedPropertyValue* here, const AnimatedPropertyValue* end) {
    // Entries ahead of `here` whose mixer and key record, mixer's head
    // entry, and head entry's value are loaded.
    constexpr size_t kMixerAhead = 3, kHeadAhead = 2, kValueAhead = 1;
    auto mixerAndKey = [](const AnimatedPropertyValue& ahead) {
        __builtin_prefetch(ahead.mpMixer);
        __builtin_prefetch(reinterpret_cast<const char*>(ahead.mpMixer) + 64);
        if (ahead.mSourceKey.mpKeyInfo)
            __builtin_prefetch(&ahead.mSourceKey.mpKeyInfo->mValue);
    };
    auto head = [](const AnimatedPropertyValue& ahead) {
        if (const AnimationMixerValueInfo* const first = ahead.mpMixer->GetActiveList().mpHead)
            __builtin_prefetch(first);
    };
    auto value = [](const AnimatedPropertyValue& ahead) {
        if (const AnimationMixerValueInfo* const first = ahead.mpMixer->GetActiveList().mpHead)
            __builtin_prefetch(first->mpValue);
    };
    if (here + kMixerAhead < end) [[likely]] {
        mixerAndKey(here[kMixerAhead]);
        head(here[kHeadAhead]);
        value(here[kValueAhead]);
        return;
    }
    if (here + kHeadAhead < end)
        head(here[kHeadAhead]);
    if (here + kValueAhead < end)
        value(here[kValueAhead]);
}

// Where the pass goes on after the entry of `key` that stood at `at`.
// Keys are unique and ordered: an entry of the key still in its place is
// where the search would find it.
[[gnu::always_inline]] inline size_t NextEntry(AnimationManager::PropertyValues& values, size_t at, Symbol key) {
    if (HasEntry(values, at) && values[at].mKey == key)
        return at + 1;
    const auto found = FindEntry(values, key);
    at = size_t(found - values.begin());
    return found != values.end() && found->mKey == key ? at + 1 : at;
}

} // namespace

void AnimationManager::ApplyPropertyValues(PropertySet& target, PropertySet& source, PropertyValues& values) {
    // A script the pass calls (a computed value, a key callback) may add
    // entries or drop them: the pass goes on by key, and what is dropped
    // goes once it is over.
    const AnimationWalkScope walk;
    for (size_t at = 0; at < values.size();)
        at = values[at].mpApply(*this, target, source, values, at);
}

size_t AnimationManager::ApplyPropertyValue(AnimationManager& manager, PropertySet& target, PropertySet& source,
                                            PropertyValues& values, size_t at) {
    PrefetchAhead(values.data() + at, std::to_address(values.end()));
    AnimatedPropertyValue& entry = values[at];
    AnimationMixerBase& mixer = *entry.mpMixer;
    MetaClassDescription* const type = mixer.GetValueType();
    if (!type)
        return AnimatedPropertyValue::kEndOfPass;
    // A key of another type is never read as the mixer's.
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* const sourceKey = entry.FindSourceKey(source, &owner);
    const void* const current = sourceKey ? sourceKey->mValue.GetValueAddress() : nullptr;
    if (!current || sourceKey->mValue.GetType() != type || !type->mpObjectOperations)
        return at + 1;
    const MetaObjectOperations& ops = *type->mpObjectOperations;
    if (!ops.mpCopyConstruct || !ops.mpDestroy)
        return at + 1;
    // The base copy and the computed value stay on the stack for the small
    // types; larger ones take the thread's scratch heap.
    alignas(16) unsigned char localBase[kLocalBaseSize];
    alignas(16) unsigned char computedBuffer[kComputedSize];
    TempBuffer scratch;
    void* const result = type->mClassSize <= kLocalBaseSize ? localBase : scratch.Allocate(int32_t(type->mClassSize), 16);
    if (!result)
        return at + 1;
    ops.mpCopyConstruct(result, current);
    MetaCreateComputedValueRecord creation{nullptr, current, computedBuffer, kComputedSize};
    if (entry.mpCreateComputedValue)
        entry.mpCreateComputedValue(nullptr, type, nullptr, &creation);
    PropertyWrite write(entry);
    ComputedValueBase* const computed = creation.mpResult;
    if (computed) {
        const float full = 1.0f;
        mixer.ComputeValue(computed->GetComputedValue(), nullptr, 0.0f, &full);
        // The key takes the blend whole when it counts fully; only a
        // partial weight (a Transform's larger part) moves it part way.
        const float weight = computed->GetContribution();
        if (weight >= 1.0f) {
            ops.mpDestroy(result);
            ops.mpCopyConstruct(result, computed->GetValue());
        } else if (weight > 0.0f) {
            computed->BlendInto(result, weight);
        }
        if (static_cast<void*>(computed) == computedBuffer)
            computed->~ComputedValueBase();
        else
            delete computed;
    }
    manager.WriteMixedValue(target, source, write, result, type);
    write.KeepSourceKey(values, at);
    ops.mpDestroy(result);
    return NextEntry(values, at, write.mKey);
}

// The general write's steps with T known: the key's value copied, the
// record made fresh with it as operation 48 makes it, the mixer's own walk
// called directly, the weight and blend of T's computed value. The key's
// record found before the mixer computes is written when the set's key
// stamp still holds it; else the write finds the key again. `entry` stands
// at `at`; the index where the pass goes on.
template <class T>
[[gnu::always_inline]] inline size_t AnimationManager::ApplyTypedPropertyValue(PropertySet& target, PropertySet& source,
                                                                              PropertyValues& values,
                                                                              AnimatedPropertyValue& entry, size_t at,
                                                                              MetaClassDescription* type) {
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* const sourceKey = entry.FindSourceKey(source, &owner);
    const void* const current = sourceKey ? sourceKey->mValue.GetValueAddress() : nullptr;
    if (!current || sourceKey->mValue.GetType() != type)
        return at + 1;
    T result = *static_cast<const T*>(current);
    ComputedValue<T> computed;
    TakeComputedInitialValue<T>(computed, *static_cast<const T*>(current));
    // What the write needs of the entry, kept while the mixer computes. A
    // typed write's store compares as its equivalence does (ChooseApply).
    // The entry's kept record is now the set's own (stamp not 0) or none.
    const Symbol key = entry.mKey;
    AnimationMixerBase* const mixer = entry.mpMixer;
    FunctionBase* const keyFunction = entry.mpKeyFunction;
    const MetaOperation equivalence = entry.mpEquivalence;
    const uint32_t stamp = entry.mSourceKey.mStamp;
    const float full = 1.0f;
    // AnimationMixer<T>::ComputeValue's walk, inline.
    ComputeMixerWalk<T>(*mixer, computed, &full);
    const float weight = GetComputedValueContribution<T>(computed);
    if (weight >= 1.0f)
        result = computed.mValue;
    else if (weight > 0.0f)
        ComputedValueBlend<T>::BlendInto(computed, result, weight);
    // The record as the entry kept it.
    const AnimatedPropertyValue::SourceKey kept{stamp ? &source : nullptr, stamp ? sourceKey : nullptr, stamp};
    if (stamp != 0 && stamp == source.GetKeyStamp()) {
        // WriteMixedValue's steps with the record in hand.
        if (sourceKey->mValue.GetType() != type)
            return NextEntry(values, at, key);
        if (!mixer->TestFlags(kFlagMixerChanged) && &target == &source && !mbLogsEvents &&
            !PropertySet::GetUnchangedWritesNotify()) {
            // The key is the set's own and of T: a plain T is stored as bytes.
            if constexpr (std::is_arithmetic_v<T>) {
                if (type->IsPlainBytes()) {
                    sourceKey->SetOwnPlainValue(&source, &result, type);
                    return NextEntry(values, at, key);
                }
            }
            sourceKey->SetOwnValue(&source, &result, type);
            return NextEntry(values, at, key);
        }
        PropertyWrite write(key, mixer, keyFunction, equivalence, true, kept);
        WriteChangedValue(target, source, write, *sourceKey, &source, &result, type);
        return NextEntry(values, at, key);
    }
    PropertyWrite write(key, mixer, keyFunction, equivalence, true, kept);
    WriteMixedValue(target, source, write, &result, type);
    write.KeepSourceKey(values, at);
    return NextEntry(values, at, key);
}

// The entries from `at` that share T's write, in one loop; the mixer's walk
// is inlined into it.
template <class T>
[[gnu::flatten]] size_t AnimationManager::ApplyTypedPropertyValues(AnimationManager& manager, PropertySet& target,
                                                                  PropertySet& source, PropertyValues& values,
                                                                  size_t at) {
    constexpr AnimatedPropertyValue::Apply kSelf = &ApplyTypedPropertyValues<T>;
    MetaClassDescription* const type = GetMetaClassDescription<T>();
    AnimatedPropertyValue* entry = values.data() + at;
    for (;;) {
        PrefetchAhead(entry, std::to_address(values.end()));
        at = manager.ApplyTypedPropertyValue<T>(target, source, values, *entry, at, type);
        entry = values.data() + at;
        if (entry >= std::to_address(values.end()) || entry->mpApply != kSelf)
            return at;
    }
}

namespace {

// The typed write when the entry's mixer, creation and equivalence are
// T's own, else null. The mixer is asked first: T's description is only
// looked at once it exists, so that choosing makes no description (their
// order of making shows in the version tables of saved files).
template <class T, class Typed>
AnimatedPropertyValue::Apply TypedApply(const AnimatedPropertyValue& entry, MetaClassDescription* type, Typed typed) {
    if (!dynamic_cast<AnimationMixer<T>*>(entry.mpMixer) || type != GetMetaClassDescription<T>() ||
        entry.mpCreateComputedValue != &MetaOperation_CreateComputedValue<T> ||
        entry.mpEquivalence != type->GetOperation(eMetaOpEquivalence))
        return nullptr;
    const MetaObjectOperations* const ops = type->mpObjectOperations;
    return ops && ops->mpCopyConstruct && ops->mpDestroy ? typed : nullptr;
}

} // namespace

void AnimationManager::ChooseApply(AnimatedPropertyValue& entry) {
    entry.mpApply = &ApplyPropertyValue;
    entry.mbStoreComparesAlike = false;
    MetaClassDescription* const type = entry.mpMixer->GetValueType();
    if (!type || !type->GetOperation(eMetaOpEquivalence))
        return;
#define ENGINE_TYPED_PROPERTY_APPLY(Type)                                                                         \
    if (AnimatedPropertyValue::Apply typed = TypedApply<Type>(entry, type, &ApplyTypedPropertyValues<Type>)) {     \
        entry.mpApply = typed;                                                                                    \
        entry.mbStoreComparesAlike = true;                                                                        \
        return;                                                                                                   \
    }
    ENGINE_TYPED_PROPERTY_APPLY(float)
    ENGINE_TYPED_PROPERTY_APPLY(int32_t)
    ENGINE_TYPED_PROPERTY_APPLY(bool)
    ENGINE_TYPED_PROPERTY_APPLY(Vector3)
    ENGINE_TYPED_PROPERTY_APPLY(Quaternion)
    ENGINE_TYPED_PROPERTY_APPLY(Color)
    ENGINE_TYPED_PROPERTY_APPLY(Polar)
    ENGINE_TYPED_PROPERTY_APPLY(Transform)
    ENGINE_TYPED_PROPERTY_APPLY(Symbol)
    ENGINE_TYPED_PROPERTY_APPLY(String)
#undef ENGINE_TYPED_PROPERTY_APPLY
}

void AnimationManager::WriteChangedValue(PropertySet& target, PropertySet& source, PropertyWrite& write,
                                         PropertySet::KeyInfo& sourceKey, PropertySet* owner, void* result,
                                         MetaClassDescription* type) {
    AnimationMixerBase& mixer = *write.mpMixer;
    bool bWrite = mixer.TestFlags(kFlagMixerChanged);
    const bool bInPlace = &target == &source && owner == &target;
    if (!bWrite) {
        PropertySet::KeyInfo* const targetKey =
            &target == &source ? &sourceKey : target.GetKeyInfo(write.mKey, nullptr, PropertySet::eLookup_WithParents);
        const void* const written = targetKey ? targetKey->mValue.GetValueAddress() : nullptr;
        MetaEquivalenceRecord equal{false, written};
        if (written && targetKey->mValue.GetType() == type)
            write.mpEquivalence(result, type, nullptr, &equal);
        bWrite = !equal.mbEqual;
    }
    if (!bWrite)
        return;
    if (mbLogsEvents)
        EventLogger::BeginEvent("AnimationManager", 197);
    if (bInPlace)
        sourceKey.SetOwnValue(owner, result, type);
    else
        write.mpKeyFunction->Call(result, type);
    mixer.ClearFlagBits(kFlagMixerChanged);
    if (mbLogsEvents)
        LogPropertyWrite(mixer);
}

void AnimationManager::LogPropertyWrite(const AnimationMixerBase& mixer) const {
    static const Symbol kAgentKey("Agent");
    static const Symbol kControllerKey("Controller");
    if (const Agent* const agent = GetAgent())
        EventLogger::AddStringValue(kAgentKey, agent->GetNameSymbol(), 0, 0);
    // The controllers that make up the blend, until their weights fill it.
    float remaining = 1.0f;
    for (const AnimationMixerValueInfo* info = mixer.GetActiveList().mpHead; info && remaining > 0.0001f;
         info = info->mpNext) {
        EventLogger::AddStringValue(kControllerKey, info->mpController->GetName(), 0, 0);
        const float weight = GetWeightContribution(*info->mpController) * info->GetScale();
        if (weight > 0.0f)
            remaining -= weight;
    }
    EventLogger::EndEvent();
}
