/*
 * Holds one reference to an animation or a chore and answers every question by trying the
 * animation first, then the chore. Three tests decide which one answers: the name alone, the
 * object a handle yields, or ChooseHandle, which asks whether the animation is present or
 * locatable. The lock flag and the counts on the handles' records must change together, so
 * copying, assignment and destruction all go through ChangeLockCounts. The free functions adapt
 * the class to the meta system's operations, and Build installs them in the type's description.
 */
#include "GameEngine/chores/AnimOrChore.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <iterator>

AnimOrChore::AnimOrChore(const AnimOrChore& other)
    : mhAnim(other.mhAnim), mhChore(other.mhChore), mbLocked(other.mbLocked) {
    // The flag was copied with the handles, but the counts on the records were not. With one
    // handle set and the source locked, its record goes from 1 to 2, and each of the two
    // destructors later takes one back.
    if (mbLocked)
        ChangeLockCounts(1);
}

AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
    // Without this test, Clear would empty the very handles about to be copied.
    if (this == &other)
        return *this;
    // The old records must get their counts back while the old handles still lead to them.
    Clear();
    mhAnim = other.mhAnim;
    mhChore = other.mhChore;
    // Comes after both handles are in place, since Lock counts on whatever records they hold at
    // that moment.
    if (other.mbLocked)
        Lock();
    return *this;
}

AnimOrChore::~AnimOrChore() { Clear(); }

void AnimOrChore::ChangeLockCounts(int32_t delta) const {
    for (const HandleBase* handle : {static_cast<const HandleBase*>(&mhAnim), static_cast<const HandleBase*>(&mhChore)}) {
        // An unset handle has no record and is skipped, so the same call serves references with
        // one, both or neither handle set.
        if (HandleObjectInfo* const info = handle->GetHandleObjectInfo())
            info->ModifyLockCount(delta);
    }
}

void AnimOrChore::Clear() {
    // The counts are given back before the handles are emptied; afterwards there would be no way
    // to reach the records.
    if (mbLocked) {
        ChangeLockCounts(-1);
        mbLocked = false;
    }
    mhAnim.Clear();
    mhChore.Clear();
}

void AnimOrChore::Lock() {
    // Locks do not nest: two calls add one count, and a single Clear releases it.
    if (mbLocked)
        return;
    ChangeLockCounts(1);
    mbLocked = true;
}

// The lock flag is left as it is, hence the rule that the reference be unlocked: a later Clear
// would otherwise take a count from the new record that was never added to it. The argument must
// not be this object's own handle, which is emptied before the copy.
void AnimOrChore::SetAnim(const Handle<Animation>& animation) {
    mhAnim.Clear();
    mhChore.Clear();
    mhAnim = animation;
}

void AnimOrChore::SetChore(const Handle<Chore>& chore) {
    mhAnim.Clear();
    mhChore.Clear();
    mhChore = chore;
}

void AnimOrChore::SetFromAddress(const ResourceAddress& address, MetaClassDescription* type) {
    // Done before any check, so a failed lookup leaves the reference empty instead of keeping its
    // former resource.
    Clear();
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!type || !registry)
        return;
    HandleBase handle;
    registry->GetHandle(handle, address, type);
    if (handle.GetObjectName().IsEmpty())
        return;
    // The registry's handle is untyped, so the requested type alone decides which member receives
    // it.
    if (type == GetMetaClassDescription<Chore>())
        mhChore.Assign(handle);
    else if (type == GetMetaClassDescription<Animation>())
        mhAnim.Assign(handle);
}

void AnimOrChore::SetFromString(const String& name) {
    const String extension = name.GetExtension();
    MetaClassDescription* const type = FindMetaClassDescriptionByExtension(extension.c_str());
    // A null type needs no check here; SetFromAddress then empties the reference and returns.
    SetFromAddress(ResourceAddress::ConstructFromString(name), type);
}

ResourceAddress AnimOrChore::GetResourceAddress() const {
    // Goes by the name, not the object, so an animation that cannot be loaded still gives its own
    // address and hides the chore's.
    if (!mhAnim.GetObjectName().IsEmpty())
        return mhAnim.GetObjectResourceAddress();
    if (!mhChore.GetObjectName().IsEmpty())
        return mhChore.GetObjectResourceAddress();
    return ResourceAddress();
}

float AnimOrChore::GetLength() const {
    if (const Animation* const animation = static_cast<const Animation*>(mhAnim.GetHandleObjectPointer()))
        return animation->mLength;
    if (const Chore* const chore = static_cast<const Chore*>(mhChore.GetHandleObjectPointer()))
        return chore->mLength;
    return 0.0f;
}

void* AnimOrChore::GetObject() const {
    if (void* const animation = mhAnim.GetHandleObjectPointer())
        return animation;
    return mhChore.GetHandleObjectPointer();
}

HandleObjectInfo* AnimOrChore::GetHandleObjectInfo() const {
    if (mhAnim.GetHandleObjectPointer())
        return mhAnim.GetHandleObjectInfo();
    return mhChore.GetHandleObjectInfo();
}

MetaClassDescription* AnimOrChore::GetType() const {
    // Chore is also the answer for an empty reference, so the result does not prove that an object
    // exists.
    return mhAnim.GetHandleObjectPointer() ? GetMetaClassDescription<Animation>() : GetMetaClassDescription<Chore>();
}

bool AnimOrChore::Load() const {
    // Unlike GetObject, this does not go on to the chore when the chosen animation turns out to
    // give no object.
    const HandleBase* const chosen = ChooseHandle();
    return chosen && chosen->GetHandleObjectPointer() != nullptr;
}

Symbol AnimOrChore::GetName() const {
    return mhAnim.IsEmpty() ? mhChore.GetObjectName() : mhAnim.GetObjectName();
}

const HandleBase* AnimOrChore::ChooseHandle() const {
    if (HandleObjectInfo* const info = mhAnim.GetHandleObjectInfo()) {
        if (info->IsPresentOrLocatable())
            return &mhAnim;
    }
    // The chore is only tested for being set, not for being locatable, so a non-null result does
    // not promise an object.
    return mhChore.IsEmpty() ? nullptr : &mhChore;
}

bool AnimOrChore::PassFloat(float value) const {
    const HandleBase* const chosen = ChooseHandle();
    if (!chosen)
        return false;
    // ChooseHandle returns the address of one of the two members, so comparing addresses tells
    // which handle type the operation must be run for.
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

// Equal when the chosen handles name the same resource. A resource not yet
// found in any location has no address, so the names are compared too.
int32_t AnimOrChoreEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaEquivalenceRecord*>(userData);
    const auto& a = *static_cast<const AnimOrChore*>(object);
    const auto& b = *static_cast<const AnimOrChore*>(record->mpOther);
    record->mbEqual = a.GetName() == b.GetName() && a.GetResourceAddress() == b.GetResourceAddress();
    return eMetaOp_Succeed;
}

// The dependents of the animation when it names one, else of the chore.
int32_t AnimOrChoreLoadDependents(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto& value = *static_cast<const AnimOrChore*>(object);
    // Chosen by name instead of by ChooseHandle: a named animation that cannot be found is
    // reported as a failure, not passed over for the chore.
    const bool animation = !value.mhAnim.GetObjectName().IsEmpty();
    const HandleBase* const handle = animation ? static_cast<const HandleBase*>(&value.mhAnim) : &value.mhChore;
    // An empty reference has nothing to load, which counts as success.
    if (handle->GetObjectName().IsEmpty())
        return eMetaOp_Succeed;
    MetaClassDescription* const type = animation ? GetMetaClassDescription<Handle<Animation>>()
                                                 : GetMetaClassDescription<Handle<Chore>>();
    const int32_t result = PerformMetaOperation(const_cast<HandleBase*>(handle), type, nullptr,
                                                eMetaOpLoadDependentResources, &MetaOperation_ReturnFailure, userData);
    if (result == eMetaOp_Succeed)
        return result;
    // The name is fetched only after a failure, for the message.
    String name;
    PerformMetaOperation(const_cast<HandleBase*>(handle), type, nullptr, eMetaOpGetObjectName,
                         &MetaOperation_GetObjectNameDefault, &name);
    ConsolePrintf("\"%s\": Failed to load all dependant resources.\n", name.c_str());
    return eMetaOp_Fail;
}

int32_t FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* text) {
    static_cast<AnimOrChore*>(object)->SetFromString(*static_cast<const String*>(text));
    return eMetaOp_Succeed;
}

// From an animation or chore handle; anything else by the general rule.
int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* userData) {
    auto* const record = static_cast<MetaConvertFromRecord*>(userData);
    auto* const value = static_cast<AnimOrChore*>(object);
    if (record->mpFromObjDescription == GetMetaClassDescription<Handle<Animation>>()) {
        value->SetAnim(*static_cast<const Handle<Animation>*>(record->mpFromObject));
        return eMetaOp_Succeed;
    }
    if (record->mpFromObjDescription == GetMetaClassDescription<Handle<Chore>>()) {
        value->SetChore(*static_cast<const Handle<Chore>*>(record->mpFromObject));
        return eMetaOp_Succeed;
    }
    return MetaOperation_ConvertFrom(object, description, member, userData);
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<AnimOrChore>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    // Static, because the description outlives this call.
    static MetaOperationDescription floatPass{}, fromString{}, convert{}, equivalence{}, dependents{};
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mhAnim", META_MEMBER_OFFSET(AnimOrChore, mhAnim), 0, GetMetaClassDescription<Handle<Animation>>()},
        {"mhChore", META_MEMBER_OFFSET(AnimOrChore, mhChore), 0, GetMetaClassDescription<Handle<Chore>>()},
    };
    // A member added to the layout without room in the array stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, floatPass, eMetaOpFloatPass, &FloatPass);
    ContainerMeta::Install(description, fromString, eMetaOpFromString, &FromString);
    ContainerMeta::Install(description, convert, eMetaOpConvertFrom, &ConvertFrom);
    ContainerMeta::Install(description, equivalence, eMetaOpEquivalence, &AnimOrChoreEquivalence);
    ContainerMeta::Install(description, dependents, eMetaOpLoadDependentResources, &AnimOrChoreLoadDependents);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

void ComputedValueBlend<AnimOrChore>::BlendInto(const ComputedValue<AnimOrChore>& computed, AnimOrChore& out,
                                                float factor) {
    // References cannot be mixed, so the output switches whole or stays as it was. A contribution
    // of 0.8 with factor 0.5 gives 0.4 and changes nothing; 1.0 with 0.5 reaches 0.5 and takes the
    // value. The assignment also gives back any lock counts the output held.
    if (computed.mContribution * factor >= 0.5f)
        out = computed.mValue;
}
ENGINE_COMPUTED_VALUE_INSTANCE(AnimOrChore);
