// What a scene keeps for the renderer: its render objects in visiting order
// with the insertion mark, its lights and named light groups, the shadow
// layers built from the groups with their mask bits, and the dirty bits
// broadcast to the render objects since the last drawn frame.

#include "GameEngine/scene/Scene.h"

#include "GameEngine/render/core/DeferredLights.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/SceneOpenState.h"

#include <type_traits>
#include <vector>

namespace {

// Layers of a single mask bit each; the rest share a field of the bits above.
constexpr int32_t kShadowMaskBits = 6;

// The number of layers k that own a single bit, so that k bits plus a field
// of the 6 - k bits above them (values 1 to 2^(6-k) - 1) cover n layers.
int32_t ShadowLayerBitCount(int32_t layerCount) {
    // Returning here keeps the loop below from taking bits under zero: with no single bits left,
    // the six-bit field alone covers 63 layers.
    if (layerCount >= 63)
        return 0;
    if (layerCount <= kShadowMaskBits)
        return kShadowMaskBits;
    // Each round gives one single bit to the field, so k bits cover k + 2^(6-k) - 1 layers. For 7
    // layers, 5 bits cover 5 + 1 = 6, too few, then 4 bits cover 4 + 3 = 7, so 4 is returned. For
    // 10 layers the result is 3.
    int32_t bits = kShadowMaskBits;
    int32_t fieldValues = 1;
    do {
        --bits;
        fieldValues *= 2;
    } while (fieldValues + bits - 1 < layerCount);
    return bits;
}

uint32_t ShadowMask(int32_t layerIndex, int32_t bitCount) {
    // A group outside every shadow layer has index -1 and gets an empty mask.
    if (layerIndex < 0)
        return 0;
    if (layerIndex < bitCount)
        return 1u << layerIndex;
    // The field counts from 1, so no layer ends up with mask 0. With bitCount 4, layer 3 gets 8,
    // layer 4 gets 16, layer 5 gets 32 and layer 6 gets 48. That last one shares bits with the two
    // before it, so the field has to be compared as a whole.
    return uint32_t(layerIndex - bitCount + 1) << bitCount;
}

} // namespace

// ---- Render objects -----------------------------------------------------------------------

void Scene::AddRenderObject(RenderObjectInterface* object, int32_t placement) {
    if (!object)
        return;
    if (placement == RenderObjectInterface::ePlacement_Front) {
        mRenderObjects.PushFront(object);
    } else if (placement == RenderObjectInterface::ePlacement_BeforeMark && mpRenderObjectMark) {
        // Each such object goes directly ahead of the mark, so several of them keep the order in
        // which they were added.
        mRenderObjects.InsertBefore(mpRenderObjectMark, object);
    } else {
        mRenderObjects.PushBack(object);
        // The first ordinary object appended becomes the mark. A before-mark object that arrives
        // while there is no mark goes to the back without taking the role, so it still ends up
        // ahead of the mark chosen later.
        if (!mpRenderObjectMark && placement != RenderObjectInterface::ePlacement_BeforeMark)
            mpRenderObjectMark = object;
    }
    mbLightingDirty = true;
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) {
    if (!object)
        return;
    // The mark moves on while the object is still linked, because its successor is read from the
    // list; afterwards the mark would point at an object that has left.
    if (object == mpRenderObjectMark)
        mpRenderObjectMark = LinkedList<RenderObjectInterface, 0>::Next(object);
    // The mesh set is left alone here; a mesh leaves it through RegisterRenderMesh with bAdd
    // false.
    mRenderObjects.Remove(object);
    mAutoFocusObjects.erase(object);
}

void Scene::RegisterRenderMesh(RenderObject_Mesh* mesh, bool bAdd) {
    if (!mesh)
        return;
    if (bAdd)
        mRenderMeshes.insert(mesh);
    else
        mRenderMeshes.erase(mesh);
}

void Scene::GetDepthRange(Camera* camera, float* nearOut, float* farOut) const {
    // Without a camera the outputs are not written, so the caller's own values stand.
    if (!camera)
        return;
    // The range starts inside out, near at the far clip and far at -1, so the first visible mesh
    // narrows both ends. If no mesh passes the frustum test, the caller receives exactly these
    // values.
    float nearDepth = camera->GetFarClip();
    float farDepth = -1.0f;
    const Frustum& frustum = camera->GetFrustum();
    const Matrix4& view = camera->GetViewMatrix();
    for (RenderObject_Mesh* const mesh : mRenderMeshes) {
        const Sphere sphere = mesh->GetWorldBoundingSphere();
        if (!frustum.TestSphere(sphere))
            continue;
        // The view looks down its negative z axis.
        const float depth = -view.TransformPoint(sphere.mCenter).z;
        // A sphere at depth 10 with radius 2 spans 8 to 12. Nothing is clamped to the near clip,
        // so a sphere around the camera can give a negative near depth.
        if (depth - sphere.mRadius <= nearDepth)
            nearDepth = depth - sphere.mRadius;
        if (depth + sphere.mRadius > farDepth)
            farDepth = depth + sphere.mRadius;
    }
    if (nearOut)
        *nearOut = nearDepth;
    if (farOut)
        *farOut = farDepth;
}

void Scene::SetAutoFocusObject(RenderObjectInterface* object, bool bOn) {
    if (!object)
        return;
    if (bOn)
        mAutoFocusObjects.insert(object);
    else
        mAutoFocusObjects.erase(object);
}

void Scene::SetRenderDirty(uint32_t bits) {
    // Skips the walk only when all the bits were already sent since the mask was last cleared;
    // with 0x20 sent, a call with 0x21 sends both bits again.
    if ((mRenderDirtyMask & bits) == bits)
        return;
    for (RenderObjectInterface* const object : mRenderObjects)
        object->SetRenderDirty(bits);
    mRenderDirtyMask |= bits;
}

void Scene::SetAllScenesRenderDirty(uint32_t bits) {
    for (Scene* const scene : SceneOpenState::OpenList())
        scene->SetRenderDirty(bits);
}

void Scene::SetAllScenesLightsDirty(uint32_t bits) {
    for (Scene* const scene : SceneOpenState::OpenList()) {
        for (LightInstance* const light : scene->mLights)
            light->SetRenderDirty(bits);
        // Their colours may read the changed setting; their groups gather again.
        scene->NotifyAllLights(3);
    }
}

void Scene::NotifyAllLights(int32_t level) {
    for (LightInstance* const light : mLights)
        light->NotifyChanged(level);
}

bool Scene::HasFeature(int32_t index) const {
    return index >= 0 && index < RenderObjectInterface::kSceneFeatureCount && mFeatureCounts[index] > 0;
}

void Scene::AdjustFeatureCount(int32_t index, bool bOn) {
    static_assert(std::extent_v<decltype(mFeatureCounts)> == RenderObjectInterface::kSceneFeatureCount);
    // A count rather than a flag, so the feature stays on until its last user is gone. Each call
    // with true needs one matching call with false.
    if (index >= 0 && index < RenderObjectInterface::kSceneFeatureCount)
        mFeatureCounts[index] += bOn ? 1 : -1;
}

void Scene::SetColorOverride(bool bOn) {
    if (bOn == mbColorOverride)
        return;
    mbColorOverride = bOn;
    // Sent only on a real change. The tint and opacity setters below just store their value and
    // broadcast nothing.
    SetRenderDirty(0x20);
}

void Scene::SetColorOverrideTint(const Color& tint) {
    if (tint.r != mColorOverrideTint.r || tint.g != mColorOverrideTint.g || tint.b != mColorOverrideTint.b ||
        tint.a != mColorOverrideTint.a)
        mColorOverrideTint = tint;
}

void Scene::SetColorOverrideOpacity(float opacity) {
    if (opacity != mColorOverrideOpacity)
        mColorOverrideOpacity = opacity;
}

void Scene::EndRenderFrame() {
    if (Camera* const camera = mpCurrentCamera.Get())
        camera->StorePreviousTransform();
    // From here on SetRenderDirty reaches the objects again, even for bits sent during the frame
    // that just ended.
    mRenderDirtyMask = 0;
}

// ---- Lights and light groups ----------------------------------------------------------------

void Scene::AddLight(LightInstance* light) {
    if (!light)
        return;
    mbLightingDirty = true;
    mLights.PushBack(light);
}

void Scene::RemoveLight(LightInstance* light) {
    if (!light)
        return;
    mbLightingDirty = true;
    mLights.Remove(light);
    // The lookup does not create, so removing a light cannot bring a group into being.
    for (const Symbol name : light->GetGroupNames())
        if (LightGroup* const group = GetLightGroup(name, false))
            group->RemoveLight(light);
    // The dirty flag alone would leave the light's pointer in the layers until the next rebuild,
    // by which time the light may be gone.
    for (ShadowLayer& layer : mShadowLayers)
        layer.RemoveLight(light);
}

LightGroup* Scene::GetLightGroup(Symbol name, bool bCreate) {
    for (LightGroup* const group : mLightGroups)
        if (group->GetName() == name)
            return group;
    return bCreate ? CreateLightGroup(name) : nullptr;
}

LightGroup* Scene::CreateLightGroup(Symbol name) {
    LightGroup* const group = new LightGroup(this);
    if (!group)
        return nullptr;
    group->SetName(name);
    // The count is taken before the append, so it is the new group's position in the list,
    // starting at 0. SetStencilGroupBits numbers the groups the same way.
    group->SetStencilValue(GetLightGroupStencilValue(int32_t(mLightGroups.GetCount()), mStencilGroupBits));
    mLightGroups.PushBack(group);
    return group;
}

void Scene::SetStencilGroupBits(int32_t bits) {
    // Clamped to 0 to 6, so 9 becomes 6 and -2 becomes 0. Existing groups are then renumbered,
    // since their values depend on the bit count.
    mStencilGroupBits = bits < 0 ? 0 : bits > 6 ? 6 : bits;
    int32_t index = 0;
    for (LightGroup* const group : mLightGroups)
        group->SetStencilValue(GetLightGroupStencilValue(index++, mStencilGroupBits));
}

void Scene::DeleteLightGroups() {
    while (LightGroup* const group = mLightGroups.GetHead()) {
        // The scene owns the groups it made in CreateLightGroup; each is unlinked before it is
        // deleted so that GetHead moves on to a live one.
        mLightGroups.Remove(group);
        delete group;
    }
    mbLightingDirty = true;
}

// ---- Shadow layers ------------------------------------------------------------------------

bool Scene::UpdateShadowLayers() {
    // Changes only set the flag, so many of them between two frames cost a single rebuild.
    if (mbLightingDirty)
        RebuildShadowLayers();
    return !mShadowLayers.empty();
}

void Scene::RebuildShadowLayers() {
    mShadowLayers.clear();
    // Two passes are needed because a mask depends on the final number of layers. There is one
    // entry per group, -1 included, so positions match the list in the second pass. Groups A, B,
    // C, where B casts nothing and C matches A's layer, give 0, -1, 0 and, with 6 single bits,
    // masks 1, 0, 1.
    std::vector<int32_t> indices;
    indices.reserve(mLightGroups.GetCount());
    for (LightGroup* const group : mLightGroups) {
        int32_t index = -1;
        if (group->CastsShadows()) {
            // The first matching layer wins; the index test in the condition ends the search.
            for (size_t i = 0; i < mShadowLayers.size() && index < 0; ++i)
                if (mShadowLayers[i].Matches(*group))
                    index = int32_t(i);
            if (index < 0) {
                index = int32_t(mShadowLayers.size());
                mShadowLayers.emplace_back();
            }
            mShadowLayers[size_t(index)].AddLightGroup(*group);
        }
        indices.push_back(index);
    }
    const int32_t bitCount = ShadowLayerBitCount(int32_t(mShadowLayers.size()));
    size_t position = 0;
    for (LightGroup* const group : mLightGroups) {
        const int32_t index = indices[position++];
        group->SetShadowLayer(index, ShadowMask(index, bitCount));
    }
    mShadowLayerBitCount = bitCount;
    mbLightingDirty = false;
}

// ---- Teardown -----------------------------------------------------------------------------

// The scene goes before what it lists: each object and light stays, on no list.
void Scene::ReleaseRenderLists() {
    while (RenderObjectInterface* const object = mRenderObjects.GetHead()) {
        mRenderObjects.Remove(object);
        object->ForgetScene();
    }
    mpRenderObjectMark = nullptr;
    mRenderMeshes.clear();
    mAutoFocusObjects.clear();
    while (LightInstance* const light = mLights.GetHead()) {
        mLights.Remove(light);
        light->ForgetScene();
    }
    // This also sets the dirty flag, so a later UpdateShadowLayers rebuilds from the lists as they
    // are then.
    DeleteLightGroups();
    mShadowLayers.clear();
}
