/*
 * Keeps a group's lights, meshes and listening instances in step, and picks the lights that matter
 * for one object. Adding or removing a light, or a light change of level 3 or more, marks the
 * cached summary stale, invalidates the scene's lighting and then tells the instances. The shadow
 * and local-light queries rebuild that summary on demand. CollectLightCandidates sorts usable
 * lights by kind into ordered lists and single slots, and can cut the result to the legacy limits.
 */
#include "GameEngine/render/objects/LightGroup.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

static_assert(sizeof(LightGroup) <= kLightGroupBlockSize, "the pool's blocks hold the object");

// The lookup runs on the first call only and its answer is kept, null included.
BlockPool* LightGroupPool() {
    static BlockPool* const pool = BlockPool::FindByName("LightGroup");
    return pool;
}

// Key lights first, then the larger value.
bool OrdersBefore(const LightCandidate& a, const LightCandidate& b) {
    if (a.mbKeyLight != b.mbKeyLight)
        return a.mbKeyLight;
    return a.mValue > b.mValue;
}

// True exactly when neither entry orders before the other, so it must test the same fields as
// OrdersBefore.
bool SameOrder(const LightCandidate& a, const LightCandidate& b) {
    return a.mbKeyLight == b.mbKeyLight && a.mValue == b.mValue;
}

float DistanceSquared(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The nearest light of a kind; the first found wins a tie.
void KeepNearest(LightInstance*& kept, float& keptDistance, LightInstance* light, float distanceSquared) {
    if (!kept || distanceSquared < keptDistance) {
        kept = light;
        keptDistance = distanceSquared;
    }
}

// Averages two squared fades, taken half a radius nearer and half a radius farther than the
// centre, and scales them by the light's strength. With distance 8, radius 2, light distances 2 to
// 12, the fades are 1 - 5/10 = 0.5 and 1 - 7/10 = 0.3, giving 0.5 * (0.25 + 0.09) = 0.17. Specular
// 1, wrap 0.5 and luminance 0.5 make the strength 1 + 1 = 2, so the result is 0.34.
float Importance(const LightInstance& light, float distance, float radius, float luminance) {
    const float minDistance = light.GetMinDistance();
    // The floor keeps the divisor above zero when the two distances are equal or reversed.
    const float range = std::max(light.GetMaxDistance() - minDistance, LightGroup::kMinImportanceRange);
    const float nearFade = std::max(0.0f, 1.0f - std::max(0.0f, distance - radius * 0.5f - minDistance) / range);
    const float farFade = std::max(0.0f, 1.0f - std::max(0.0f, distance + radius * 0.5f - minDistance) / range);
    const float wrap = light.GetWrapAround();
    // A negative wrap is not added but cuts luminance to a hundredth: 0.5 then weighs 0.005.
    const float weight = wrap < 0.0f ? luminance * 0.01f : wrap + luminance;
    return 0.5f * (nearFade * nearFade + farFade * farFade) * (0.5f * (light.GetSpecularIntensity() + 1.0f) + weight);
}

} // namespace

void LightCollection::Clear() {
    mCandidates.clear();
    mDirectional.clear();
    mSimple.clear();
    mpLocalAmbient = nullptr;
    mpLightmapSpecular = nullptr;
    mpShadowLight = nullptr;
}

void LightCollection::InsertOrdered(std::vector<LightCandidate>& list, const LightCandidate& entry) {
    // The search is binary, so the list must already be in OrdersBefore order; filling it only
    // through this function keeps it so.
    const auto at = std::upper_bound(list.begin(), list.end(), entry, OrdersBefore);
    list.insert(at, entry);
}

void* LightGroup::operator new(size_t size) noexcept {
    // Being noexcept, a null result makes the new expression yield null without running the
    // constructor. The delete below must name the same pool.
    return AllocPoolOrHeapBlock(LightGroupPool(), size, "LightGroup", eSceneAlloc);
}

void LightGroup::operator delete(void* block) noexcept { FreePoolOrHeapBlock(LightGroupPool(), block); }

LightGroup::~LightGroup() {
    // Each instance is unlinked before its callback, and the head is read afresh every round, so
    // the loop ends once the list is empty.
    while (LightGroupInstance* const instance = mInstances.GetHead()) {
        mInstances.Remove(instance);
        instance->OnGroupDestroyed();
    }
}

void LightGroup::AddInstance(LightGroupInstance* instance) {
    if (instance)
        mInstances.PushBack(instance);
}

void LightGroup::RemoveInstance(LightGroupInstance* instance) {
    if (instance)
        mInstances.Remove(instance);
}

void LightGroup::MarkChanged() {
    mSummary |= eSummary_Stale;
    if (RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get(); service && mpScene)
        service->InvalidateLighting(mpScene);
}

void LightGroup::NotifyInstances(int32_t level, LightInstance* light) {
    for (LightGroupInstance* const instance : mInstances)
        instance->OnLightChanged(level, light);
}

void LightGroup::AddLight(LightInstance* light) {
    if (!light || ContainsLight(light))
        return;
    mLights.push_back(light);
    // The summary goes stale before the instances hear of the change, so one that queries the
    // group in its callback gets the new answer.
    MarkChanged();
    NotifyInstances(3, light);
}

void LightGroup::RemoveLight(LightInstance* light) {
    const auto it = std::find(mLights.begin(), mLights.end(), light);
    if (it == mLights.end())
        return;
    mLights.erase(it);
    MarkChanged();
    NotifyInstances(3, light);
}

void LightGroup::ClearLights() {
    mLights.clear();
    MarkChanged();
    // Null stands for the light because no single one changed.
    NotifyInstances(3, nullptr);
}

bool LightGroup::ContainsLight(const LightInstance* light) const {
    return std::find(mLights.begin(), mLights.end(), light) != mLights.end();
}

void LightGroup::OnLightChanged(int32_t level, LightInstance* light) {
    if (level > 2)
        MarkChanged();
    NotifyInstances(level, light);
}

void LightGroup::AddMesh(MeshSet set, RenderObject_Mesh* mesh) {
    // The set ignores a mesh it already holds; a null mesh or an out-of-range set stores nothing.
    if (set >= 0 && set < kMeshSetCount && mesh)
        mMeshes[set].insert(mesh);
    MarkChanged();
}

void LightGroup::RemoveMesh(MeshSet set, RenderObject_Mesh* mesh) {
    if (set >= 0 && set < kMeshSetCount)
        mMeshes[set].erase(mesh);
    MarkChanged();
}

uint32_t LightGroup::UpdateSummary() {
    if (!(mSummary & eSummary_Stale))
        return mSummary;
    // Starting from zero also drops the stale bit, so an empty group caches 0 and is not walked
    // again until the next change.
    uint32_t summary = 0;
    for (const LightInstance* const light : mLights) {
        switch (light->GetLightType()) {
        case eLightType_Directional:
            summary |= eSummary_Directional;
            break;
        case eLightType_Point:
        case eLightType_PointSimple:
        case eLightType_LocalAmbientFalloff:
        case eLightType_LightmapSpecular:
            summary |= eSummary_Local;
            break;
        case eLightType_LocalAmbient:
            summary |= eSummary_LocalAmbient;
            break;
        case eLightType_DirectionalShadows:
        case eLightType_PointShadows:
        case eLightType_GoboShadows:
        case eLightType_GoboColor:
        case eLightType_DirectionalSceneShadows:
            summary |= eSummary_Shadow;
            // A shadow light that is off gives 0x10, one that is on 0x30. The answer is as fresh
            // as the last MarkChanged.
            if (light->IsTurnedOn())
                summary |= eSummary_ActiveShadow;
            break;
        }
    }
    mSummary = summary;
    return mSummary;
}

bool LightGroup::HasShadowLight() { return (UpdateSummary() & eSummary_Shadow) != 0; }

bool LightGroup::HasActiveShadowLight() { return (UpdateSummary() & eSummary_ActiveShadow) != 0; }

bool LightGroup::HasLocalLights() { return (UpdateSummary() & eSummary_Local) != 0; }

bool LightGroup::NeedsShadowSlot() {
    if (!HasActiveShadowLight())
        return false;
    if (!mMeshes[eMeshSet_ShadowReceivers].empty())
        return true;
    const std::set<RenderObject_Mesh*>& lit = mMeshes[eMeshSet_Lit];
    return std::any_of(lit.begin(), lit.end(), [](const RenderObject_Mesh* mesh) { return mesh->ReceivesShadows(); });
}

void LightGroup::CollectLightCandidates(const Vector3& point, float radius, const LightInstance* primary,
                                        bool bLegacyLimits, LightCollection& out) const {
    out.Clear();
    float localAmbientDistance = FLT_MAX;
    float lightmapSpecularDistance = FLT_MAX;
    for (LightInstance* const light : mLights) {
        const Color& color = light->GetEffectiveColor();
        // Only a colour with all four components zero is skipped here; (0, 0, 0, 1) goes on.
        if (!light->IsTurnedOn() || (color.r == 0.0f && color.g == 0.0f && color.b == 0.0f && color.a == 0.0f))
            continue;
        const Color& full = light->GetColor();
        // Uses the light's own colour, not the effective one tested above. Colour (1, 0.5, 0) with
        // intensity 2 and dimmer 0.5 gives (0.3 + 0.295) * 1 = 0.595.
        const float luminance =
            (0.3f * full.r + 0.59f * full.g + 0.11f * full.b) * light->GetIntensity() * light->GetDimmer();
        const bool bKey = light->IsKeyLight();
        const LightType type = light->GetLightType();
        switch (type) {
        case eLightType_Directional:
            LightCollection::InsertOrdered(out.mDirectional, {light, luminance, bKey});
            break;
        case eLightType_Point:
        case eLightType_PointSimple:
        case eLightType_LocalAmbientFalloff: {
            const float distance = std::sqrt(DistanceSquared(light->GetWorldPosition(), point));
            // The object counts as a sphere: with radius 3 and a maximum distance of 10, a light
            // 12 away stays (9) and one 14 away is dropped (11).
            if (distance - radius > light->GetMaxDistance())
                break;
            if (type != eLightType_Point) {
                LightCollection::InsertOrdered(out.mSimple, {light, luminance, bKey});
                break;
            }
            float importance = Importance(*light, distance, radius, luminance);
            // The boost favours the light already in slot 0, so small changes in importance do not
            // swap it out. A key light still sorts ahead of a primary that is not one.
            if (light == primary)
                importance *= kPrimaryImportanceScale;
            LightCollection::InsertOrdered(out.mCandidates, {light, importance, bKey});
            break;
        }
        case eLightType_LocalAmbient:
            // Squared distances are enough to compare, and no reach test applies: the nearest
            // light wins however far away it is.
            KeepNearest(out.mpLocalAmbient, localAmbientDistance, light,
                        DistanceSquared(light->GetWorldPosition(), point));
            break;
        case eLightType_LightmapSpecular:
            KeepNearest(out.mpLightmapSpecular, lightmapSpecularDistance, light,
                        DistanceSquared(light->GetWorldPosition(), point));
            break;
        case eLightType_DirectionalShadows:
        case eLightType_PointShadows:
        case eLightType_DirectionalSceneShadows:
            out.mpShadowLight = light;
            break;
        // The gobo kinds end here uncollected, though UpdateSummary counts them as shadow lights.
        default:
            break;
        }
    }
    if (!bLegacyLimits)
        return;
    // Each cut takes every entry that ties the last.
    std::vector<LightCandidate>& candidates = out.mCandidates;
    // Values 9, 7, 5, 5 without key lights make four entries, so both fives go and two remain.
    // Four equal entries would leave none.
    while (candidates.size() > kLegacyCandidateLimit) {
        const LightCandidate last = candidates.back();
        while (!candidates.empty() && SameOrder(candidates.back(), last))
            candidates.pop_back();
    }
    // The front entry survives: the brightest key light, or the brightest light when there is no
    // key light.
    if (out.mDirectional.size() > 1)
        out.mDirectional.resize(1);
    out.mSimple.clear();
}

bool LightGroup::CastsShadows() const {
    return std::any_of(mLights.begin(), mLights.end(), [](const LightInstance* light) { return light->CastsShadows(); });
}

std::vector<LightInstance*> LightGroup::GetShadowCasters() const {
    std::vector<LightInstance*> casters;
    for (LightInstance* const light : mLights)
        if (light->CastsShadows())
            casters.push_back(light);
    return casters;
}

// Reading clears the bits, so the caller must act on all of them; a second call gives 0 unless
// SetRenderDirty ran in between.
uint32_t LightGroup::TakeRenderDirty() {
    const uint32_t bits = mRenderDirtyFlags;
    mRenderDirtyFlags = 0;
    return bits;
}
