/*
 * Builds an overlay's drawable objects from its data, animates them from a chore and draws them
 * while the overlay is on screen. Create makes the objects, Prepare locks the chore and binds
 * animation values to them, UpdateAndDraw runs once a frame, and Release drops the bindings again.
 * Two things keep an overlay on screen, the remaining time and the showing flag; the elapsed time
 * drives both the chore and the sprite frames. The service at the end forwards the overlay
 * manager's calls to the instances.
 */
#include "GameEngine/render/objects/OverlayInstance.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/OverlayInstanceService.h"
#include "GameEngine/render/objects/OverlayChoreService.h"
#include "GameEngine/render/objects/RenderObjectKeys.h"

#include <algorithm>
#include <cmath>

namespace {

// The animated properties are the overlay keys, in the keys' order.
static_assert(RenderKeys::eOverlayKeyCount == uint32_t(K3OverlayObject::kAnimatedPropertyCount));

// The type a value must have to be bound to a property. Animate computes each property as a fixed
// type, so the cases here and the reads there have to agree; scales, rotation and alpha fall to
// the float default.
MetaClassDescription* PropertyValueType(int32_t index) {
    switch (index) {
    case RenderKeys::eOverlayPosition:
        return GetMetaClassDescription<Vector3>();
    case RenderKeys::eOverlayColor:
        return GetMetaClassDescription<Color>();
    case RenderKeys::eOverlayVisible:
        return GetMetaClassDescription<bool>();
    default:
        return GetMetaClassDescription<float>();
    }
}

constexpr float kDegreesToRadians = 0.017453292f;

// A cleared result: zero value and additive part, no contribution.
template <class T>
ComputedValue<T> Compute(AnimationValueInterfaceBase& value, float time) {
    return ComputeValueAt<T>(value, time, 1.0f);
}

// Moves the field towards the value by the contribution, then adds the additive part: field 2,
// value 4, contribution 0.5 and additive 1 give 2 + 1 + 1 = 4. The result is stored in the field,
// so the next frame starts from it. An unbound property leaves the field alone.
void ApplyFloat(AnimationValueInterfaceBase* value, float time, float& field) {
    if (!value)
        return;
    const ComputedValue<float> result = Compute<float>(*value, time);
    field = field + (result.mValue - field) * result.mContribution + result.mAdditiveValue;
}

float Blend(float field, float value, float contribution) {
    return field + (value - field) * contribution;
}

} // namespace

// Being noexcept, a null from the heap makes the new expression yield null without running the
// constructor.
void* OverlayInstance::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size), 16);
}

void OverlayInstance::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

OverlayInstance::OverlayInstance(const Handle<K3OverlayData>& overlay, const K3OverlayData& data)
    : mName(overlay.GetObjectName()),
      mhOverlay(overlay),
      mhLockedOverlay(overlay),
      mhBackgroundTexture(data.mParams.mhBackgroundTexture),
      mhChore(data.mParams.mhChore),
      mMinDisplayTime(data.mParams.mMinDisplayTime),
      mFadeTime(data.mParams.mFadeTime) {
    // A background texture that does not load gives no background.
    if (!mhBackgroundTexture.IsEmpty() && mhBackgroundTexture.Get()) {
        // UpdateAndDraw walks the list in insertion order, so the background goes in first and the
        // sprites and texts paint over it.
        mObjects.PushBack(new K3OverlayObject_Background(mhBackgroundTexture));
        mbHasBackground = true;
    }
    for (const K3OverlayObjectData_Sprite& sprite : data.mSpriteObjects) {
        // Create gives null for a sprite whose sheet does not load, and the overlay simply goes
        // without it.
        if (K3OverlayObject* const object = K3OverlayObject_Sprite::Create(sprite))
            mObjects.PushBack(object);
    }
    for (const K3OverlayObjectData_Text& text : data.mTextObjects) {
        if (K3OverlayObject* const object = K3OverlayObject_Text::Create(text))
            mObjects.PushBack(object);
    }
}

OverlayInstance::~OverlayInstance() {
    while (K3OverlayObject* const object = mObjects.GetHead()) {
        // Taken off the list before it is deleted, so the list never holds a freed object.
        mObjects.Remove(object);
        delete object;
    }
}

OverlayInstance* OverlayInstance::Create(const Handle<K3OverlayData>& overlay) {
    if (overlay.IsEmpty())
        return nullptr;
    const K3OverlayData* const data = overlay.Get();
    return data ? new OverlayInstance(overlay, *data) : nullptr;
}

// Positions, colours and other animated fields are not carried over: they start from the data
// again. Because the elapsed time is carried, the chore and the sprite frames go on from the same
// moment. Null when the resource no longer loads.
OverlayInstance* OverlayInstance::Clone() const {
    OverlayInstance* const fresh = Create(mhOverlay);
    if (fresh) {
        fresh->mRemainingTime = mRemainingTime;
        fresh->mElapsedTime = mElapsedTime;
        fresh->mbShowing = mbShowing;
    }
    return fresh;
}

AnimationValueInterfaceBase* OverlayInstance::FindOverlayAnimatedValue(const Animation& animation,
                                                                            int32_t index) {
    // Checked first because the index goes straight into the key table.
    if (index < 0 || index >= K3OverlayObject::kAnimatedPropertyCount)
        return nullptr;
    const Symbol name = RenderKeys::OverlayKeys()[uint32_t(index)];
    MetaClassDescription* const type = PropertyValueType(index);
    for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
        AnimationValueInterfaceBase* const value = animation.GetValue(i);
        // All three must match. A value with the right name but another type is passed over, since
        // Animate would compute it as the property's own type. The first match wins.
        if (value->GetName() == name && value->GetValueType() == type &&
            value->GetKind() == kOverlayValueKind)
            return value;
    }
    return nullptr;
}

// Does nothing when already prepared, so a new binding needs a Release in between. Objects are
// prepared even when the chore is missing or fails to load; they are then drawn without animation.
void OverlayInstance::Prepare() {
    if (mbPrepared)
        return;
    OverlayChoreService* const chores = Service<OverlayChoreService>::Get();
    bool bChore = false;
    if (!mhChore.IsEmpty()) {
        mhPreparedChore = mhChore;
        bChore = mhPreparedChore.IsLoaded() || mhPreparedChore.EnsureLoaded();
    }
    // The floor keeps a loaded chore's length above 0: UpdateAndDraw takes 0 to mean no chore, and
    // std::fmod by 0 is not a number.
    if (bChore && chores)
        mChoreLength = std::max(chores->GetChoreLength(mhChore), 0.000001f);
    for (K3OverlayObject* const object : mObjects) {
        const Animation* const animation =
            bChore && chores ? chores->FindAgentAnimation(mhChore, object->mName) : nullptr;
        if (animation) {
            // Properties the animation lacks get null, which Animate skips.
            for (int32_t index = 0; index < K3OverlayObject::kAnimatedPropertyCount; ++index)
                object->mAnimatedValues[index] = FindOverlayAnimatedValue(*animation, index);
        }
        object->Prepare();
    }
    mbPrepared = true;
}

void OverlayInstance::Release() {
    if (!mbPrepared)
        return;
    mhPreparedChore.Clear();
    // The values belong to the chore's animations.
    for (K3OverlayObject* const object : mObjects) {
        // With the chore no longer locked these pointers could dangle, and Animate uses whichever
        // is not null.
        std::fill(std::begin(object->mAnimatedValues), std::end(object->mAnimatedValues), nullptr);
        object->Release();
    }
    mbPrepared = false;
}

// Acts only on an overlay that is off screen, so repeated calls do not extend one already up. With
// a minimum of 2 seconds, Bump(0.5) on a hidden overlay gives 2; with 1 second still remaining it
// stays at 1.
void OverlayInstance::ApplyMinimumDisplayTime() {
    if (mMinDisplayTime > 0.0f && !(mRemainingTime > 0.0f) && !mbShowing)
        mRemainingTime = std::max(mRemainingTime, mMinDisplayTime);
}

void OverlayInstance::Bump(float seconds) {
    ApplyMinimumDisplayTime();
    mRemainingTime = std::max(mRemainingTime, seconds);
}

void OverlayInstance::SetShowing(bool bShowing) {
    // Must run before the flag changes: the minimum is applied only while mbShowing is still
    // false.
    if (bShowing)
        ApplyMinimumDisplayTime();
    mbShowing = bShowing;
}

// Both are cleared because either one alone keeps the overlay active. The elapsed time stays, so a
// later showing continues from it.
void OverlayInstance::HideNow() {
    mbShowing = false;
    mRemainingTime = 0.0f;
}

void OverlayInstance::Animate(K3OverlayObject& object, float choreTime) const {
    AnimationValueInterfaceBase* const* const values = object.mAnimatedValues;
    if (AnimationValueInterfaceBase* const visible = values[RenderKeys::eOverlayVisible]) {
        const ComputedValue<bool> result = Compute<bool>(*visible, choreTime);
        // A bool cannot be blended, so the value is taken whole from half contribution upwards and
        // otherwise ignored.
        if (result.mContribution >= 0.5f)
            object.mbVisible = result.mValue;
    }
    // A hidden object keeps its other fields as they were. Its visibility is still computed each
    // frame, which lets the animation bring it back.
    if (!object.mbVisible)
        return;
    if (AnimationValueInterfaceBase* const position = values[RenderKeys::eOverlayPosition]) {
        const ComputedValue<Vector3> result = Compute<Vector3>(*position, choreTime);
        const float contribution = result.mContribution;
        object.mPosition.x = Blend(object.mPosition.x, result.mValue.x, contribution) + result.mAdditiveValue.x;
        object.mPosition.y = Blend(object.mPosition.y, result.mValue.y, contribution) + result.mAdditiveValue.y;
        object.mPosition.z = Blend(object.mPosition.z, result.mValue.z, contribution) + result.mAdditiveValue.z;
    }
    ApplyFloat(values[RenderKeys::eOverlayScaleX], choreTime, object.mScaleX);
    ApplyFloat(values[RenderKeys::eOverlayScaleY], choreTime, object.mScaleY);
    ApplyFloat(values[RenderKeys::eOverlayScale], choreTime, object.mScale);
    ApplyFloat(values[RenderKeys::eOverlayRotation], choreTime, object.mRotation);
    if (AnimationValueInterfaceBase* const colour = values[RenderKeys::eOverlayColor]) {
        // Computed here rather than through Compute because the additive part starts with alpha 1
        // instead of cleared. That part is not added to the field below.
        ComputedValue<Color> result;
        result.mAdditiveValue = Color(0.0f, 0.0f, 0.0f, 1.0f);
        const float full = 1.0f;
        colour->ComputeValue(&result, nullptr, choreTime, &full);
        const float contribution = result.mContribution;
        Color& field = object.mColor;
        field = Color(Blend(field.r, result.mValue.r, contribution), Blend(field.g, result.mValue.g, contribution),
                      Blend(field.b, result.mValue.b, contribution), Blend(field.a, result.mValue.a, contribution));
    }
    // Separate from the alpha inside the colour; the two are multiplied when the object is drawn.
    ApplyFloat(values[RenderKeys::eOverlayAlpha], choreTime, object.mAlpha);
}

void OverlayInstance::UpdateAndDraw(RenderPass& pass, const OverlayFrameParams& frame) {
    // Not "above 0" also catches a time that is not a number.
    mRemainingTime -= frame.mFrameTime;
    if (!(mRemainingTime >= 0.0f))
        mRemainingTime = 0.0f;
    // Tested after the countdown: with 0.01 seconds left and a frame of 0.016 the time is clamped
    // to 0, and a hidden overlay is not drawn in that frame. The elapsed time also stands still
    // while off screen.
    if (!(mRemainingTime > 0.0f) && !mbShowing)
        return;
    // A frame time that is not a number would stop the clock for good.
    if (frame.mFrameTime > 0.0f)
        mElapsedTime += frame.mFrameTime;
    for (K3OverlayObject* const object : mObjects) {
        // Without a chore no value is bound and the chore time is not used.
        const float choreTime = mChoreLength > 0.0f ? std::fmod(mElapsedTime, mChoreLength) : 0.0f;
        // The chore repeats for as long as the overlay is up: with a length of 2 seconds and 5
        // seconds elapsed, the chore time is 1.
        Animate(*object, choreTime);
        if (!object->mbVisible)
            continue;
        const float factor =
            object->mKind == K3OverlayObject::eKind_Background ? frame.mBackgroundFactor : frame.mElementFactor;
        OverlayDrawParams params;
        // Objects get the elapsed time, not the wrapped chore time, so sprite frames do not
        // restart with the chore.
        params.mTime = mElapsedTime;
        params.mPosition = Vector2(object->mPosition.x, object->mPosition.y);
        params.mScale = Vector2(object->mScaleX * object->mScale, object->mScale * object->mScaleY);
        params.mColor = object->mColor;
        // The factor is applied to the copy in params, so a fade does not build up in the object:
        // colour alpha 0.5, alpha 0.5 and factor 0.5 give 0.125 each frame.
        params.mColor.a = object->mColor.a * object->mAlpha * factor;
        params.mRotation = object->mRotation * kDegreesToRadians;
        params.mWindowWidth = frame.mWindowWidth;
        params.mWindowHeight = frame.mWindowHeight;
        // Written as "above", so an opacity that is not a number is not drawn either.
        if (params.mColor.a > kMinimumOpacity)
            object->Draw(pass, params);
    }
}

namespace {

// Holds no state of its own, so one global object can serve all overlays; the display clock and
// bindings live in each instance.
class OverlayInstances final : public OverlayInstanceService {
public:
    OverlayInstance* Create(const HandleBase& overlay) override {
        return OverlayInstance::Create(Handle<K3OverlayData>(overlay));
    }
    // The old instance is left untouched, and destroying it remains up to the caller.
    OverlayInstance* Recreate(const OverlayInstance& old) override { return old.Clone(); }
    void Destroy(OverlayInstance* instance) override { delete instance; }
    void Prepare(OverlayInstance& instance) override { instance.Prepare(); }
    // Drops the bindings but not the clock, so the instance can be prepared again and play on.
    void Unload(OverlayInstance& instance) override { instance.Release(); }
    void Bump(OverlayInstance& instance, float seconds) override { instance.Bump(seconds); }
    void SetVisible(OverlayInstance& instance, bool bVisible) override { instance.SetShowing(bVisible); }
    bool IsVisible(const OverlayInstance& instance) const override { return instance.IsShowing(); }
    bool IsActive(const OverlayInstance& instance) const override { return instance.IsActive(); }
    void Reset(OverlayInstance& instance) override { instance.HideNow(); }
    bool UsesScreenFade(const OverlayInstance& instance) const override { return instance.HasBackground(); }
    float GetFadeTime(const OverlayInstance& instance) const override { return instance.GetFadeTime(); }
    void Draw(OverlayInstance& instance, RenderPass& pass, K3RenderTargetUsage&,
              const OverlayFrameParams& params) override {
        instance.UpdateAndDraw(pass, params);
    }
};

OverlayInstances gOverlayInstances;

} // namespace

void InstallOverlayInstances() {
    Service<OverlayInstanceService>::Install(gOverlayInstances);
}

void RemoveOverlayInstances() {
    Service<OverlayInstanceService>::Remove(gOverlayInstances);
}
