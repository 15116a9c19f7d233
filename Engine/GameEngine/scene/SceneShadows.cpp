/*
 * Copies what the shadow maps need out of the live scene into plain records for one frame. Lights
 * are gathered first, because the masks on the receiver and caster boxes use a light's index in
 * that array as its bit number. The agents are then walked once, and each mesh that passes the
 * tests gives a world box to the receiver list, the caster list or both. The finished arrays go
 * into the caller's scratch heap, so the input must not be used after that heap is reset.
 */
#include "GameEngine/scene/SceneShadows.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>
#include <new>
#include <vector>

void GatherShadowCamera(Camera& camera, RenderCameraState& out) {
    out.Reset();
    out.SetFromCamera(camera);
}

// The settings are copied, but the light, its name text and its spot texture are held as bare
// pointers, so the record must not outlive them.
ShadowLight GatherShadowLight(LightInstance& light, const Scene& scene) {
    ShadowLight out;
    out.mpLight = &light;
    out.mName = light.GetName();
    out.mpName = light.GetNameText().c_str();
    out.mType = light.GetLightType();
    out.mbTurnedOn = light.IsTurnedOn();
    const Transform& transform = light.GetGlobalTransform();
    out.mPosition = transform.mTrans;
    out.mRotation = transform.mRot;
    out.mDirection = light.GetDirection();
    out.mShadowMaxDistance = light.GetShadowMaxDistance();
    out.mShadowCascades = light.GetShadowCascades();
    out.mShadowBias = light.GetShadowBias();
    out.mSpotAngle = light.GetSpotAngle();
    const Handle<K3Texture>& spot = light.GetSpotTexture();
    // A texture that is not loaded yet gives null; nothing here waits for it.
    out.mpSpotTexture = spot.IsLoaded() ? spot.Get() : nullptr;
    out.mSpotAlphaMode = light.GetSpotAlphaMode();
    out.mRenderLayer = light.GetRenderLayer();
    const Color& color = light.GetColor();
    out.mColor[0] = color.r;
    out.mColor[1] = color.g;
    out.mColor[2] = color.b;
    out.mColor[3] = color.a;
    out.mIntensity = light.GetIntensity();
    if (out.mType == eLightType_GoboShadows || out.mType == eLightType_GoboColor)
        light.GetSpotTextureTransform().Compose(out.mSpotTextureMatrix, out.mSpotTextureOffset);
    // Bit i stands for the scene's i-th light group: a light in groups 0 and 3 gets the mask 9.
    // Groups from index 64 on get no bit, as shifting a 64-bit value by 64 or more is undefined.
    int32_t index = 0;
    for (const LightGroup* group : scene.GetLightGroups()) {
        const std::vector<LightInstance*>& lights = group->GetLights();
        if (index < 64 && std::find(lights.begin(), lights.end(), &light) != lights.end())
            out.mGroupMask |= uint64_t(1) << index;
        ++index;
    }
    return out;
}

namespace {

// Null for a count of zero and also when the heap gives no memory, so callers must test the
// pointer. No destructor is run for the elements.
template <typename T>
T* ScratchArray(LinearHeap& scratch, size_t count) {
    if (count == 0)
        return nullptr;
    void* const memory = scratch.Alloc(uint32_t(sizeof(T) * count), alignof(T));
    return memory ? new (memory) T[count] : nullptr;
}

ShadowBox WorldBox(const BoundingBox& box, const Transform& placement) {
    Matrix4 toWorld;
    toWorld.ComposeRotationTranslation(placement.mRot, placement.mTrans);
    Vector3 corners[8];
    box.GetCorners(corners);
    Vector3 low = toWorld.TransformPoint(corners[0]);
    Vector3 high = low;
    for (const Vector3& corner : corners) {
        const Vector3 p = toWorld.TransformPoint(corner);
        low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    return ShadowBox::FromMinMax(low, high);
}

// Bit i set when the mesh takes part for light i; lights after the 64th
// keep their bits set.
template <typename Query>
uint64_t LightMask(const ShadowLight* lights, int32_t count, const Query& query) {
    // Bits are only ever cleared: with three lights and the second refused, bit 1 is 0 and all the
    // others stay 1, including those beyond the count.
    uint64_t mask = ~uint64_t(0);
    for (int32_t i = 0; i < std::min(count, 64); ++i)
        if (!query(lights[i].mpLight))
            mask &= ~(uint64_t(1) << i);
    return mask;
}

} // namespace

void GatherShadowScene(Scene& scene, LinearHeap& scratch, ShadowSceneInput& input) {
    const auto& lights = scene.GetLights();
    // If this allocation fails the light count stays 0, and every box below then keeps a full
    // mask.
    ShadowLight* const lightArray = ScratchArray<ShadowLight>(scratch, lights.GetCount());
    int32_t lightCount = 0;
    for (LightInstance* light : lights) {
        if (lightArray)
            lightArray[lightCount++] = GatherShadowLight(*light, scene);
    }
    input.mpLights = lightArray;
    input.mLightCount = lightCount;
    input.mLightGroupCount = int32_t(scene.GetLightGroups().GetCount());
    input.mStencilGroupBits = scene.GetStencilGroupBits();

    // Mesh render objects with a box that take part in shadows, each for
    // the lights its shadow groups (or else its light groups) name.
    std::vector<ShadowBox> receivers;
    // The number of boxes is known only after the walk, so they collect in vectors first and are
    // then copied into scratch arrays of the exact size.
    std::vector<ShadowBox> casters;
    for (const Scene::AgentInfo* info : scene.GetAgentList()) {
        Agent* const agent = info->mpAgent.Get();
        Node* const node = agent ? agent->GetNode() : nullptr;
        RenderObject_Mesh* const mesh = node ? node->GetObjData<RenderObject_Mesh>() : nullptr;
        if (!mesh || !mesh->HasBoundingBox() || !(mesh->GetRenderFlags() & RenderObject_Mesh::kRenderFlag_Shadows))
            continue;
        // One box serves both lists. push_back stores a copy, so writing the caster mask later
        // does not alter the receiver entry.
        ShadowBox box = WorldBox(mesh->GetBoundingBox(), agent->GetWorldTransform());
        if (mesh->ReceivesShadows()) {
            box.mLightMask = LightMask(lightArray, lightCount, [mesh](const LightInstance* light) {
                return mesh->ReceivesShadowFrom(light);
            });
            receivers.push_back(box);
        }
        if (mesh->CastsShadows()) {
            box.mLightMask = LightMask(lightArray, lightCount, [mesh](const LightInstance* light) {
                return mesh->CastsShadowFrom(light);
            });
            casters.push_back(box);
        }
    }
    ShadowBox* const receiverArray = ScratchArray<ShadowBox>(scratch, receivers.size());
    ShadowBox* const casterArray = ScratchArray<ShadowBox>(scratch, casters.size());
    if (receiverArray)
        std::copy(receivers.begin(), receivers.end(), receiverArray);
    if (casterArray)
        std::copy(casters.begin(), casters.end(), casterArray);
    input.mpReceivers = receiverArray;
    // The count follows the array: if the allocation failed it is 0, so a null array never comes
    // with a positive count.
    input.mReceiverCount = receiverArray ? int32_t(receivers.size()) : 0;
    input.mpCasters = casterArray;
    input.mCasterCount = casterArray ? int32_t(casters.size()) : 0;
}
