#include "GameEngine/chores/AnimOrChore.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <iterator>

AnimOrChore::AnimOrChore(const AnimOrChore& other)
    : mhAnim(other.mhAnim), mhChore(other.mhChore), mbLocked(other.mbLocked) {
    if (mbLocked)
        ChangeLockCounts(1);
}

AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
    if (this == &other)
        return *this;
    Clear();
    mhAnim = other.mhAnim;
    mhChore = other.mhChore;
    if (other.mbLocked)
        Lock();
    return *this;
}

AnimOrChore::~AnimOrChore() { Clear(); }

void AnimOrChore::ChangeLockCounts(int32_t delta) const {
    for (const HandleBase* handle : {static_cast<const HandleBase*>(&mhAnim), static_cast<const HandleBase*>(&mhChore)}) {
        if (HandleObjectInfo* const info = handle->GetHandleObjectInfo())
            info->ModifyLockCount(delta);
    }
}

void AnimOrChore::Clear() {
    if (mbLocked) {
        ChangeLockCounts(-1);
        mbLocked = false;
    }
    mhAnim.Clear();
    mhChore.Clear();
}

void AnimOrChore::Lock() {
    if (mbLocked)
        return;
    ChangeLockCounts(1);
    mbLocked = true;
}

void* AnimOrChore::GetObject() const {
    if (void* const animation = mhAnim.GetHandleObjectPointer())
        return animation;
    return mhChore.GetHandleObjectPointer();
}

Symbol AnimOrChore::GetName() const {
    return mhAnim.IsEmpty() ? mhChore.GetObjectName() : mhAnim.GetObjectName();
}

const HandleBase* AnimOrChore::ChooseHandle() const {
    if (HandleObjectInfo* const info = mhAnim.GetHandleObjectInfo()) {
        const bool usable = info->GetObject() || info->HasFlags(eHandleFlag_Loaded) ||
                            (!info->HasFlags(eHandleFlag_LoadFailed) && info->Locate());
        if (usable)
            return &mhAnim;
    }
    return mhChore.IsEmpty() ? nullptr : &mhChore;
}

bool AnimOrChore::PassFloat(float value) const {
    const HandleBase* const chosen = ChooseHandle();
    if (!chosen)
        return false;
    MetaClassDescription* const type = chosen == &mhAnim ? GetMetaClassDescription<Handle<Animation>>()
                                                         : GetMetaClassDescription<Handle<Chore>>();
    return PerformMetaOperation(const_cast<HandleBase*>(chosen), type, nullptr, eMetaOpFloatPass,
                                &MetaOperationNotHandled, &value) == eMetaOp_Succeed;
}

namespace {

int32_t FloatPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* value) {
    return static_cast<const AnimOrChore*>(object)->PassFloat(*static_cast<const float*>(value)) ? eMetaOp_Succeed
                                                                                               : eMetaOp_Fail;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<AnimOrChore>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaOperationDescription floatPass{};
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mhAnim", META_MEMBER_OFFSET(AnimOrChore, mhAnim), 0, GetMetaClassDescription<Handle<Animation>>()},
        {"mhChore", META_MEMBER_OFFSET(AnimOrChore, mhChore), 0, GetMetaClassDescription<Handle<Chore>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, floatPass, eMetaOpFloatPass, &FloatPass);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

void ComputedValueBlend<AnimOrChore>::BlendInto(const ComputedValue<AnimOrChore>& computed, AnimOrChore& out,
                                                float factor) {
    if (computed.mContribution * factor >= 0.5f)
        out = computed.mValue;
}
ENGINE_COMPUTED_VALUE_INSTANCE(AnimOrChore);
