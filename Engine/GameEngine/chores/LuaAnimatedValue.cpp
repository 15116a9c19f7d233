#include "GameEngine/chores/LuaAnimatedValue.h"

#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptValueTable.h"

#include <cstdint>

namespace {

// The contribution of a ComputedValue<T> record whose T is `size` bytes:
// after the value and the additive value.
float* ContributionOf(void* record, uint32_t size) {
    const uint32_t offset = (2 * size + uint32_t(alignof(float)) - 1) & ~uint32_t(alignof(float) - 1);
    return reinterpret_cast<float*>(static_cast<uint8_t*>(record) + offset);
}

} // namespace

LuaAnimatedValueBase::~LuaAnimatedValueBase() { ReleaseScriptValueTable(mReference); }

void LuaAnimatedValueBase::InitFromTable(const ScriptCall& call, int arg) {
    ScriptValueTable table;
    if (!ReadScriptValueTable(call, arg, table))
        return;
    ReleaseScriptValueTable(mReference);
    mReference = table.mReference;
    SetName(Symbol(table.mName));
    mpValueType = FindMetaClassDescription(Symbol(table.mDataType));
    SetKind(uint32_t(table.mType) & 0xffu);
    if (table.mBehaviour == 1)
        SetFlagBits(kFlagBehaviourOne);
    else if (table.mBehaviour == 2)
        SetFlagBits(kFlagBehaviourTwo);
}

void LuaAnimatedValueBase::ComputeScriptValue(void* out, PlaybackController* controller, float time) {
    if (!out)
        return;
    if (mpValueType && mpValueType == ::GetMetaClassDescription<float>())
        *static_cast<float*>(out) = 0.5f;
    // The script may clear the animation that owns this value: it goes
    // once the call is over.
    const AnimationWalkScope walk;
    CallScriptValueTable(mReference, controller, time, out, mpValueType);
}

void LuaAnimatedValueBase::ComputeValue(void* out, PlaybackController* controller, float time,
                                        const float* contribution) {
    // Read first: the value may be gone when the script returns.
    MetaClassDescription* const type = mpValueType;
    if (!out || !type)
        return;
    ComputeScriptValue(out, controller, time);
    const float weight = contribution ? *contribution : 1.0f;
    if (type == ::GetMetaClassDescription<Transform>()) {
        auto* const record = static_cast<ComputedValue<Transform>*>(out);
        record->mPosContribution = weight;
        record->mRotContribution = weight;
    } else {
        *ContributionOf(out, type->mClassSize) = weight;
    }
}
