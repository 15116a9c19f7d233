#include "GameEngine/animation/values/AnimationMixerBase.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationGroups.h"
#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/animation/values/TransitionMap.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"

namespace {

BlockPool* EntryPool() {
    static BlockPool* const pool = BlockPool::FindByName("AnimationMixerValueInfo");
    return pool;
}

// Empty values and controllers below the threshold wait on the inactive list.
bool IsInactive(const AnimationMixerValueInfo& entry) {
    return entry.mpValue->TestFlags(AnimationValueInterfaceBase::kFlagInactive) ||
           entry.mpController->GetReportedContribution() < PlaybackController::kContributionThreshold;
}

bool IsBlocking(const AnimationMixerValueInfo& entry) {
    return entry.mpValue->IsAdditive() || entry.mpController->GetAdditiveMix() < 1.0f;
}

} // namespace

static_assert(sizeof(AnimationMixerValueInfo) <= kAnimationMixerValueInfoBlockSize);

void* AnimationMixerValueInfo::operator new(size_t size) noexcept {
    return EntryPool()->Alloc(uint32_t(size), "AnimationMixerValueInfo");
}

void AnimationMixerValueInfo::operator delete(void* block) noexcept {
    if (block)
        EntryPool()->Free(block);
}

void AnimationMixerValueInfo::OnReportedContributionCrossed(PlaybackController*) { mpMixer->MarkNeedsSort(); }

void AnimationMixerValueInfo::OnPriorityChanged(PlaybackController*) { mpMixer->MarkNeedsSort(); }

void AnimationMixerValueInfo::OnAdditiveMixChanged(PlaybackController*, float before, float after) {
    if ((before < 1.0f) != (after < 1.0f))
        mpMixer->MarkNeedsSort();
}

void AnimationMixerValueList::PushFront(AnimationMixerValueInfo* entry) { InsertAfter(nullptr, entry); }

void AnimationMixerValueList::PushBack(AnimationMixerValueInfo* entry) { InsertAfter(mpTail, entry); }

void AnimationMixerValueList::InsertAfter(AnimationMixerValueInfo* after, AnimationMixerValueInfo* entry) {
    AnimationMixerValueInfo*& link = after ? after->mpNext : mpHead;
    entry->mpNext = link;
    link = entry;
    if (!entry->mpNext)
        mpTail = entry;
    ++mCount;
}

AnimationMixerValueInfo* AnimationMixerValueList::TakeAll() {
    AnimationMixerValueInfo* const head = mpHead;
    *this = AnimationMixerValueList{};
    return head;
}

PlaybackController* GetRootControllerOf(PlaybackController* controller) {
    while (controller && controller->GetParent())
        controller = controller->GetParent();
    return controller;
}

AnimationMixerBase::AnimationMixerBase() = default;

AnimationMixerBase::AnimationMixerBase(const AnimationMixerBase& other)
    : AnimationValueInterfaceBase(other),
      mpParentMixer(other.mpParentMixer),
      mLowestBlockingPriority(other.mLowestBlockingPriority) {}

AnimationMixerBase::~AnimationMixerBase() {
    for (AnimationMixerValueList* list : {&mActive, &mInactive}) {
        AnimationMixerValueInfo* entry = list->TakeAll();
        while (entry) {
            AnimationMixerValueInfo* const next = entry->mpNext;
            ReleaseEntry(entry);
            entry = next;
        }
    }
}

void AnimationMixerBase::MarkNeedsSort() {
    for (AnimationMixerBase* mixer = this; mixer; mixer = mixer->mpParentMixer)
        mixer->SetFlagBits(kFlagMixerNeedsSort);
}

void AnimationMixerBase::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                  const HandleBase* transitions, const float* contribution) {
    if (!controller || !value || value == this)
        return;
    auto* const entry = new AnimationMixerValueInfo();
    if (!entry)
        return;
    entry->mpMixer = this;
    entry->mpController = Ptr<PlaybackController>(controller);
    entry->mpValue = value;
    if (transitions && !transitions->IsEmpty()) {
        entry->mhTransitionMap = *transitions;
        ApplyGroupPriorities(*transitions);
    }
    entry->mpContribution = contribution;
    mInactive.PushFront(entry);
    MarkNeedsSort();
    controller->AddMixListener(entry);
    if (AnimationMixerBase* const child = value->GetMixer())
        child->mpParentMixer = this;
}

void AnimationMixerBase::ApplyGroupPriorities(const HandleBase& transitions) {
    if (transitions.IsEmpty() || transitions.GetTypeDescription() != ::GetMetaClassDescription<TransitionMap>())
        return;
    auto* const map = static_cast<TransitionMap*>(transitions.GetHandleObjectPointer());
    if (!map || map->mTransitionRemappers.empty())
        return;
    // One look-up of the group set for all the map's groups.
    static const Symbol kGroupSetName(AnimationGroups::kGroupPropertiesName);
    const Handle<PropertySet> groups{kGroupSetName};
    PropertySet* const set = groups.Get();
    if (!set)
        return;
    for (auto& [name, info] : map->mTransitionRemappers) {
        const ResourceGroupInfo* const group = FindResourceGroupInfo(*set, Symbol(name.c_str()), true);
        info.mPriority = group ? group->mPriority : 0;
    }
}

void AnimationMixerBase::ReleaseContributionValue(AnimationValueInterfaceBase* value,
                                                  const AnimationMixerBase* holder) {
    if (!value)
        return;
    if (AnimationMixerBase* const child = value->GetMixer(); child && (!holder || child->mpParentMixer == holder))
        child->mpParentMixer = nullptr;
    if (value->TestFlags(kFlagRuntime))
        AnimationWalkScope::Delete(value);
}

void AnimationMixerBase::ReleaseEntry(AnimationMixerValueInfo* entry) {
    entry->mpController->RemoveMixListener(entry);
    ReleaseContributionValue(entry->mpValue, this);
    entry->mbReleased = true;
    AnimationWalkScope::Delete(entry);
}

template <class Gone>
bool AnimationMixerBase::RemoveWhere(Gone gone, bool* bActiveGone) {
    bool bAny = false;
    for (AnimationMixerValueList* list : {&mActive, &mInactive}) {
        AnimationMixerValueInfo* entry = list->TakeAll();
        while (entry) {
            AnimationMixerValueInfo* const next = entry->mpNext;
            if (gone(*entry)) {
                bAny = true;
                if (list == &mActive)
                    *bActiveGone = true;
                ReleaseEntry(entry);
            } else {
                list->PushBack(entry);
            }
            entry = next;
        }
    }
    return bAny;
}

bool AnimationMixerBase::RemoveValues(PlaybackController* controller) {
    bool bActiveGone = false;
    const bool bAny = RemoveWhere(
        [controller](const AnimationMixerValueInfo& entry) { return entry.mpController.Get() == controller; },
        &bActiveGone);
    if (bActiveGone)
        MarkNeedsSort();
    return bAny;
}

void AnimationMixerBase::RemoveValue(const AnimationValueInterfaceBase* value) {
    bool bActiveGone = false;
    RemoveWhere([value](const AnimationMixerValueInfo& entry) { return entry.mpValue == value; }, &bActiveGone);
    if (bActiveGone)
        MarkNeedsSort();
}

void AnimationMixerBase::RemoveKilled() {
    bool bActiveGone = false;
    RemoveWhere([](const AnimationMixerValueInfo& entry) { return entry.mpController->IsKilled(); },
                &bActiveGone);
    if (bActiveGone)
        MarkNeedsSort();
}

void AnimationMixerBase::SortValuesIfMixer(AnimationValueInterfaceBase* value) {
    if (AnimationMixerBase* const mixer = value ? value->GetMixer() : nullptr)
        mixer->SortValues();
}

void AnimationMixerBase::SortValues() {
    ClearFlagBits(kFlagMixerNeedsSort);
    AnimationMixerValueInfo* const activeHead = mActive.TakeAll();
    AnimationMixerValueInfo* const inactiveHead = mInactive.TakeAll();
    mLowestBlockingPriority = kNoBlockingPriority;
    bool bAdditive = false;
    for (AnimationMixerValueInfo* entry : {activeHead, inactiveHead}) {
        while (entry) {
            AnimationMixerValueInfo* const next = entry->mpNext;
            if (entry->mpValue->TestFlags(kFlagMixerNeedsSort))
                SortValuesIfMixer(entry->mpValue);
            if (IsInactive(*entry)) {
                mInactive.PushFront(entry);
            } else {
                // After every entry of equal or higher priority.
                const int32_t priority = entry->mpController->GetPriority();
                AnimationMixerValueInfo* after = nullptr;
                for (AnimationMixerValueInfo* at = mActive.mpHead;
                     at && at->mpController->GetPriority() >= priority; at = at->mpNext)
                    after = at;
                mActive.InsertAfter(after, entry);
                if (IsBlocking(*entry)) {
                    bAdditive = true;
                    if (priority < mLowestBlockingPriority)
                        mLowestBlockingPriority = priority;
                }
            }
            entry = next;
        }
    }
    if (bAdditive)
        SetFlagBits(kFlagAdditive);
    else
        ClearFlagBits(kFlagAdditive);
    if (mActive.mCount == 0)
        SetFlagBits(kFlagInactive);
    else
        ClearFlagBits(kFlagInactive);
}

AnimationMixerValueInfo* AnimationMixerBase::FindContribution(PlaybackController* controller, bool bAdditive) {
    for (const AnimationMixerValueList* list : {&mActive, &mInactive}) {
        for (AnimationMixerValueInfo* entry = list->mpHead; entry; entry = entry->mpNext) {
            if (entry->mpController.Get() != controller)
                continue;
            if (entry->mpValue->TestFlags(kFlagMixerNeedsSort))
                SortValuesIfMixer(entry->mpValue);
            if (entry->mpValue->IsAdditive() == bAdditive)
                return entry;
        }
    }
    return nullptr;
}

AnimationMixerBase* FindOrAddMixer(Animation& animation, Symbol name, const AnimationValueInterfaceBase& value,
                                   bool& bMade) {
    using Value = AnimationValueInterfaceBase;
    bMade = false;
    MetaClassDescription* const type = value.GetValueType();
    if (!type)
        return nullptr;
    Value* const found = animation.FindAnimatedValue(name, type, 0, value.GetFlags() & Value::kFlagValueClassMask);
    if (found)
        return found->GetMixer();
    auto* const mixer = static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(type, nullptr));
    if (!mixer)
        return nullptr;
    mixer->SetKind(value.GetKind());
    mixer->SetFlagBits(value.GetFlags() & ~(Value::kFlagRuntime | Value::kFlagNotOwned));
    mixer->SetName(name);
    if (!animation.AddAnimatedValue(std::unique_ptr<Value>(mixer)))
        return nullptr;
    bMade = true;
    return mixer;
}
