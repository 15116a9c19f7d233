/*
 * Supplies the LocationInfo hooks for keyframed curves and instantiates the keyframed value
 * templates. Blend and Curve convert each key to world space with WorldOf, interpolate rotation
 * and translation separately, and let StoreWorld turn the result back into a local transform. The
 * slope hooks work on the stored local transforms alone and never ask the scene.
 */
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"

#include "GameEngine/animation/values/KeyframedValueImpl.h"
#include "GameEngine/animation/values/LocationSceneService.h"
#include "GameEngine/animation/values/templates/KeyframedValueTypeHooks.h"
#include "GameEngine/core/Service.h"

// ---- LocationInfo -------------------------------------------------------------

Transform KeyframedHooks<LocationInfo>::WorldOf(const LocationInfo& location) {
    LocationSceneService* const scene = Service<LocationSceneService>::Get();
    Transform global;
    // With no scene or no attachment transform, the local transform is taken as the world one;
    // StoreWorld has the same fallback, so the two stay inverse.
    if (!scene || !scene->GetAttachmentGlobalTransform(location, global))
        return location.mInitialLocalTransform;
    return global * location.mInitialLocalTransform;
}

void KeyframedHooks<LocationInfo>::StoreWorld(LocationInfo& location, const Transform& world) {
    LocationSceneService* const scene = Service<LocationSceneService>::Get();
    Transform global;
    // The attachment is looked up from `location` itself, so callers must fill it from a key
    // before storing a pose.
    if (scene && scene->GetAttachmentGlobalTransform(location, global))
        location.mInitialLocalTransform = world.RelativeTo(global);
    else
        location.mInitialLocalTransform = world;
}

LocationInfo KeyframedHooks<LocationInfo>::Blend(const LocationInfo& a, const LocationInfo& b, float u) {
    // Everything but the transform comes from `a`, even at u = 1, where the result has b's world
    // pose expressed relative to a's attachment.
    LocationInfo out = a;
    const Transform from = WorldOf(a);
    const Transform to = WorldOf(b);
    StoreWorld(out, {Rot::Blend(from.mRot, to.mRot, u), Trans::Blend(from.mTrans, to.mTrans, u)});
    return out;
}

LocationInfo KeyframedHooks<LocationInfo>::Curve(const LocationInfo& p0, const LocationInfo& p1,
                                                 const LocationInfo& p2, const LocationInfo& p3, float u) {
    LocationInfo out = p1;
    // The four keys may be attached to different things, so their local transforms share no common
    // space until converted.
    const Transform w0 = WorldOf(p0), w1 = WorldOf(p1), w2 = WorldOf(p2), w3 = WorldOf(p3);
    StoreWorld(out, {Rot::Curve(w0.mRot, w1.mRot, w2.mRot, w3.mRot, u),
                     Trans::Curve(w0.mTrans, w1.mTrans, w2.mTrans, w3.mTrans, u)});
    return out;
}

LocationInfo KeyframedHooks<LocationInfo>::CurveSlope(const LocationInfo& p0, const LocationInfo& p1,
                                                      const LocationInfo& p2, const LocationInfo& p3, float u) {
    // The result is a slope held in a LocationInfo: only its transform is computed, and the
    // remaining members are p1's.
    LocationInfo out = p1;
    out.mInitialLocalTransform = KeyframedHooks<Transform>::CurveSlope(
        p0.mInitialLocalTransform, p1.mInitialLocalTransform, p2.mInitialLocalTransform, p3.mInitialLocalTransform, u);
    return out;
}

LocationInfo KeyframedHooks<LocationInfo>::LinearSlope(const LocationInfo& a, const LocationInfo& b, float recip) {
    LocationInfo out = a;
    out.mInitialLocalTransform =
        KeyframedHooks<Transform>::LinearSlope(a.mInitialLocalTransform, b.mInitialLocalTransform, recip);
    return out;
}

LocationInfo KeyframedHooks<LocationInfo>::ScaleSlope(const LocationInfo& slope, float recip) {
    LocationInfo out = slope;
    out.mInitialLocalTransform = KeyframedHooks<Transform>::ScaleSlope(slope.mInitialLocalTransform, recip);
    return out;
}

// ---- The instances ------------------------------------------------------------

#define ENGINE_KEYFRAMED_TEMPLATE_INSTANTIATE_ROW(Type) ENGINE_KEYFRAMED_VALUE_INSTANTIATE(Type);
// The templates are expanded here, so the hook specialisations of every row's type must be
// declared above this line.
ENGINE_KEYFRAMED_TEMPLATE_ROWS(ENGINE_KEYFRAMED_TEMPLATE_INSTANTIATE_ROW)
#undef ENGINE_KEYFRAMED_TEMPLATE_INSTANTIATE_ROW
