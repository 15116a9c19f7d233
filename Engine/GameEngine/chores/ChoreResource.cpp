#include "GameEngine/chores/ChoreResource.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/meta/MetaOperations.h"

#include <memory>

namespace {

// The named control value, added with its kind and a range of 0 to 1 when
// the control animation has no value of that name.
void EnsureControlValue(ChoreResource& resource, const char* name, uint32_t kind) {
    const Symbol key(name);
    if (resource.GetControlAnimation().FindAnimatedValue(key, nullptr))
        return;
    KeyframedValue<float>* const value = resource.AddControlValue(key, kind);
    if (!value)
        return;
    value->mMinVal = 0.0f;
    value->mMaxVal = 1.0f;
}

} // namespace

KeyframedValue<float>* ChoreResource::AddControlValue(Symbol name, uint32_t kind) {
    std::unique_ptr<KeyframedValue<float>> made(new KeyframedValue<float>());
    if (!made)
        return nullptr;
    made->SetName(name);
    made->AnimationValueInterfaceBase::SetKind(kind);
    made->SetFlagBits(AnimationValueInterfaceBase::kFlagControlValue);
    KeyframedValue<float>* const value = made.get();
    return mControlAnimation.AddAnimatedValue(std::move(made)) ? value : nullptr;
}

void ChoreResource::Bind(void* object, MetaClassDescription* type) {
    float length = 0.0f;
    PerformMetaOperation(object, type, nullptr, eMetaOpChoreFloatQuery, &DefaultResourceLength, &length);
    mResLength = length;
    PerformMetaOperation(object, type, nullptr, eMetaOpChorePlayback, &DefaultChoreResourceSetup, this);
}

int32_t DefaultChoreResourceSetup(void*, MetaClassDescription*, MetaMemberDescription*, void* choreResource) {
    auto* const resource = static_cast<ChoreResource*>(choreResource);
    if (!resource)
        return eMetaOp_Succeed;
    EnsureControlValue(*resource, "time", AnimationValueInterfaceBase::eKindControlTime);
    EnsureControlValue(*resource, "contribution", AnimationValueInterfaceBase::eKindControlContribution);
    return eMetaOp_Succeed;
}

int32_t DefaultResourceLength(void*, MetaClassDescription*, MetaMemberDescription*, void* length) {
    if (length)
        *static_cast<float*>(length) = 0.0f;
    return eMetaOp_Fail;
}
