// The mesh render object's lighting: one light-group instance per light
// group its materials use (chosen through "Render Lighting Groups"), each
// bounding the materials it lights and owning the light blocks its triangle
// sets bind; the shadow-caster and shadow-receiver links to named groups;
// and the light environment, sampled from the scene's baked probes at a
// node of the agent. The scene's groups are reached through the scene
// service and always looked up by name, never kept: a scene deletes its
// groups when it closes while its objects may live on.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/LightParameterBuffer.h"
#include "GameEngine/render/objects/LightProbeData.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include <new>
#include <utility>
#include <vector>

struct RenderObject_Mesh::LightEnvSample {
    LightProbeData::SampleState mState;
    // The sampled coefficients as the light block reads them.
    Color mSH[LightProbeData::kCoefficientCount];
};

void RenderObject_Mesh::LightEnvSampleDeleter::operator()(LightEnvSample* sample) const {
    if (!sample)
        return;
    sample->~LightEnvSample();
    EngineHeap::Free(sample);
}

namespace {

// The lights block's parameter in a triangle set's group.
constexpr int32_t kLightBlockParameter = 5;
// A mesh that deforms may leave its bind-pose sphere: its lights are
// gathered for a larger one.
constexpr float kDeformableRadiusScale = 1.1f;
// The light environment is sampled again once its node moved farther than this.
constexpr float kLightEnvResampleDistanceSquared = 0.001f;
constexpr uint32_t kLightBlockBytes = kLightBlockFloats * uint32_t(sizeof(float));

LightGroup* FindLightGroup(Scene* scene, Symbol name, bool bCreate) {
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    return service && scene ? service->GetLightGroup(scene, name, bCreate) : nullptr;
}

// The instance's group, looked up by name when it has none.
LightGroup* GroupOf(const LightGroupInstance& instance, Scene* scene) {
    LightGroup* const group = instance.GetGroup();
    return group ? group : FindLightGroup(scene, instance.GetGroupName(), false);
}

// The named group lists the mesh in `set`; the link names the group when it exists.
Symbol LinkShadowGroup(Scene* scene, Symbol name, LightGroup::MeshSet set, RenderObject_Mesh* mesh) {
    if (name.IsEmpty())
        return Symbol();
    LightGroup* const group = FindLightGroup(scene, name, false);
    if (!group)
        return Symbol();
    group->AddMesh(set, mesh);
    return name;
}

void UnlinkShadowGroup(Scene* scene, Symbol& link, LightGroup::MeshSet set, RenderObject_Mesh* mesh) {
    if (link.IsEmpty())
        return;
    if (LightGroup* const group = FindLightGroup(scene, link, false))
        group->RemoveMesh(set, mesh);
    link = Symbol();
}

// The material's box and sphere join the instance's bounds; a toon
// material orders the instance's key lights by toon priority.
void ExtendWithMaterial(LightGroupInstance& instance, const K3MaterialInstance& material) {
    const float* const info = material.mMeshMaterialInfo;
    instance.ExtendBox(Vector3(info[0], info[1], info[2]), Vector3(info[3], info[4], info[5]));
    Sphere sphere;
    sphere.mCenter = Vector3(info[6], info[7], info[8]);
    sphere.mRadius = info[9];
    instance.ExtendSphere(sphere);
    if (material.GetEntry() && material.mLightModel == eMaterialLightModel_Toon)
        instance.SetToonOrdering(true);
}

// Both of the lights block's colours may be converted the same way.
Color ToLinear(Color color, bool bLinear) {
    if (bLinear)
        color.GammaToLinear();
    return color;
}

} // namespace

// ---- Light groups ----------------------------------------------------------------------------

Symbol RenderObject_Mesh::ChooseDefaultLightGroup(const Map<Symbol, Symbol>& groups, bool bLegacyDefault) {
    const Symbol fallback("default");
    if (bLegacyDefault || groups.empty())
        return fallback;
    std::vector<std::pair<Symbol, int32_t>> counts;
    counts.reserve(groups.size());
    for (const auto& entry : groups) {
        auto found = counts.begin();
        while (found != counts.end() && found->first != entry.second)
            ++found;
        if (found == counts.end())
            counts.emplace_back(entry.second, 1);
        else
            ++found->second;
    }
    std::pair<Symbol, int32_t> best = counts.front();
    for (const auto& candidate : counts) {
        if (candidate.second > best.second || (candidate.second == best.second && candidate.first < best.first))
            best = candidate;
    }
    return best.first;
}

void RenderObject_Mesh::ReleaseLightGroups() {
    Scene* const scene = GetScene();
    UnlinkShadowGroup(scene, mShadowReceiveLink, LightGroup::eMeshSet_ShadowReceivers, this);
    UnlinkShadowGroup(scene, mShadowCastLink, LightGroup::eMeshSet_ShadowCasters, this);
    for (LightGroupInstance& instance : mLightGroupInstances) {
        if (LightGroup* const group = GroupOf(instance, scene))
            group->RemoveMesh(LightGroup::eMeshSet_Lit, this);
        instance.DetachFromGroup();
    }
    // Nothing may keep pointing at the buffers of the instances that go.
    for (MeshInstance& meshInstance : mMeshInstanceList) {
        for (MeshLODInstance& level : meshInstance.mLODs) {
            for (TriangleSetInstance& set : level.mTriangleSets) {
                if (set.mLightGroupIndex >= 0)
                    set.mParameterGroup.SetBuffer(kLightBlockParameter, nullptr, 0);
                set.mLightGroupIndex = -1;
            }
        }
    }
    for (const std::unique_ptr<K3MaterialInstance>& material : mMaterialInstances)
        material->mLightGroupIndex = -1;
    mLightGroupInstances.Truncate(0);
}

void RenderObject_Mesh::RebuildLightGroups() {
    ReleaseLightGroups();
    Scene* const scene = GetScene();
    mShadowReceiveLink = LinkShadowGroup(scene, mShadowReceiveGroup, LightGroup::eMeshSet_ShadowReceivers, this);
    mShadowCastLink = LinkShadowGroup(scene, mShadowCastGroup, LightGroup::eMeshSet_ShadowCasters, this);

    // At most one instance per group the keys name, and the default one.
    const int32_t missing = int32_t(mLightGroups.size()) + 1 - mLightGroupInstances.GetCapacity();
    if (missing > 0)
        mLightGroupInstances.Resize(missing);
    const bool bLegacyDefault = RenderDevice::GetRenderPrefs().mbLegacyUseDefaultLightingGroup;
    const Symbol defaultName = ChooseDefaultLightGroup(mLightGroups, bLegacyDefault);
    for (const std::unique_ptr<K3MaterialInstance>& material : mMaterialInstances) {
        Symbol name = defaultName;
        if (const auto found = mLightGroups.find(material->mLightGroupKey); found != mLightGroups.end())
            name = found->second;
        else if (!bLegacyDefault)
            mLightGroups[material->mLightGroupKey] = defaultName;
        material->mLightGroupName = name;

        int32_t index = 0;
        while (index < GetLightGroupInstanceCount() && mLightGroupInstances[index].GetGroupName() != name)
            ++index;
        if (index == GetLightGroupInstanceCount()) {
            LightGroupInstance* const instance = mLightGroupInstances.AddElement();
            if (!instance)
                continue;
            instance->SetGroupName(name);
            if (LightGroup* const group = FindLightGroup(scene, name, true)) {
                instance->AttachToGroup(group);
                group->AddMesh(LightGroup::eMeshSet_Lit, this);
            }
        }
        material->mLightGroupIndex = index;
        ExtendWithMaterial(mLightGroupInstances[index], *material);
    }
    BindTriangleSetLights();
    // Without a material there is nothing for the draw to bound or gather.
    if (mLightGroupInstances.GetSize() > 0)
        SetRenderDirty(eDirty_LightGroups);
}

// Each triangle set takes the light-group instance of its batch's material
// and binds its lights block: buffer 0 for a batch without a first texture,
// buffer 1 with one.
void RenderObject_Mesh::BindTriangleSetLights() {
    for (MeshInstance& meshInstance : mMeshInstanceList) {
        const D3DMesh* const mesh = meshInstance.mbSetUp ? meshInstance.mhD3DMesh.Get() : nullptr;
        for (int32_t k = 0; k < meshInstance.mLODs.GetSize(); ++k) {
            const K3MeshLOD* const level = mesh && k < mesh->mMeshData.mLODs.GetSize() ? &mesh->mMeshData.mLODs[k]
                                                                                       : nullptr;
            DCArray<TriangleSetInstance>& sets = meshInstance.mLODs[k].mTriangleSets;
            for (int32_t b = 0; b < sets.GetSize(); ++b) {
                TriangleSetInstance& set = sets[b];
                set.mLightGroupIndex = -1;
                if (!level || b >= level->mBatches.GetSize())
                    continue;
                const K3MeshBatch& batch = level->mBatches[b];
                const int32_t slot = batch.mMaterialIndex;
                const int32_t materialIndex =
                    slot >= 0 && slot < meshInstance.mMaterialIndices.GetSize() ? meshInstance.mMaterialIndices[slot]
                                                                               : -1;
                if (materialIndex < 0 || materialIndex >= GetMaterialInstanceCount())
                    continue;
                const int32_t groupIndex = GetMaterialInstance(materialIndex).mLightGroupIndex;
                LightGroupInstance* const instance = GetLightGroupInstance(groupIndex);
                if (!instance)
                    continue;
                set.mLightGroupIndex = groupIndex;
                const int32_t buffer = batch.mTextureIndices.mIndex[0] < 0 ? 0 : 1;
                set.mParameterGroup.SetBuffer(kLightBlockParameter, instance->EnsureParameterBuffer(buffer), 0);
            }
        }
    }
}

void RenderObject_Mesh::RecomputeLightGroupBounds() {
    for (LightGroupInstance& instance : mLightGroupInstances) {
        instance.ClearBounds();
        instance.OnLightChanged(0, nullptr);
    }
    for (const std::unique_ptr<K3MaterialInstance>& material : mMaterialInstances) {
        if (LightGroupInstance* const instance = GetLightGroupInstance(material->mLightGroupIndex))
            ExtendWithMaterial(*instance, *material);
    }
    // Raised again for the draw: its triangle sets take it with the other bits.
    SetRenderDirty(eDirty_LightGroups);
}

// ---- Gathering and the light blocks ---------------------------------------------------------

bool RenderObject_Mesh::GatherLights(RenderFrameContext& frame, bool bLightEnvActive, bool bRefill) {
    Scene* const scene = GetScene();
    const float radiusScale = mbHasDeformable ? kDeformableRadiusScale : 1.0f;
    bool bAnyGathered = false;
    for (LightGroupInstance& instance : mLightGroupInstances) {
        const bool bGather = instance.NeedsGather();
        if (bGather) {
            if (!instance.GetGroup()) {
                if (LightGroup* const group = FindLightGroup(scene, instance.GetGroupName(), false)) {
                    instance.AttachToGroup(group);
                    group->AddMesh(LightGroup::eMeshSet_Lit, this);
                }
            }
            instance.Gather(mTransform, radiusScale);
            instance.MarkGathered();
            bAnyGathered = true;
        }
        if (bGather || bRefill)
            FillLightGroupParameters(frame, bLightEnvActive, instance);
    }
    return bAnyGathered;
}

void RenderObject_Mesh::FillLightGroupParameters(RenderFrameContext& frame, bool bLightEnvActive,
                                                 LightGroupInstance& instance) {
    SceneLightEnvironment environment;
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (service && GetScene())
        service->GetLightEnvironment(GetScene(), environment);
    const bool bLinear = RenderDevice::GetRenderPrefs().mbGammaCorrect;

    K3LightInputs inputs;
    inputs.mWorld = mWorldMatrix;
    inputs.mEmissionColor = Color(mConstantEmission.r, mConstantEmission.g, mConstantEmission.b, mColorCorrection);
    if (environment.mbReflection) {
        inputs.mReflectionTint = ToLinear(environment.mReflectionTint, bLinear);
        inputs.mReflectionIntensity = environment.mReflectionIntensity * mLightEnvReflectionIntensity;
        inputs.mReflectionTextureWidth = environment.mReflectionTextureWidth;
        inputs.mReflectionScale = 6.0f;
    } else {
        inputs.mReflectionTint = Color(0.0f, 0.0f, 0.0f, 0.0f);
        inputs.mReflectionScale = 0.0f;
    }

    // Lightmapped batches: their baked light stands in for the environment.
    if (K3EffectParameterBuffer* const buffer = instance.GetParameterBuffer(1)) {
        K3LightInputs baked = inputs;
        baked.mbBaked = true;
        if (void* const block = frame.QueueGFXResourceUpload(buffer, 0, kLightBlockBytes, eGFXKind_EffectParameter))
            FillLightParameterBuffer(static_cast<float*>(block), instance.GetFeatureWord(0), instance, baked);
    }
    if (K3EffectParameterBuffer* const buffer = instance.GetParameterBuffer(0)) {
        Color emission = inputs.mEmissionColor;
        emission.r += environment.mAmbientColor.r;
        emission.g += environment.mAmbientColor.g;
        emission.b += environment.mAmbientColor.b;
        inputs.mEmissionColor = ToLinear(emission, bLinear);
        inputs.mLightEnvColor = ToLinear(environment.mLightEnvColor, bLinear);
        inputs.mLightEnvIntensity = environment.mLightEnvIntensity * mLightEnvIntensity;
        inputs.mLightEnvSaturation = environment.mLightEnvSaturation;
        if (bLightEnvActive && mpLightProbeSample)
            inputs.mpLightProbeSH = mpLightProbeSample->mSH;
        if (void* const block = frame.QueueGFXResourceUpload(buffer, 0, kLightBlockBytes, eGFXKind_EffectParameter))
            FillLightParameterBuffer(static_cast<float*>(block), instance.GetFeatureWord(1), instance, inputs);
    }
}

// ---- Light environment ----------------------------------------------------------------------

// The node is looked up on every sample rather than kept: a bone node dies
// with its skeleton.
void RenderObject_Mesh::UpdateLightEnvironment(Scene& scene) {
    Node* const agentNode = GetNode();
    Node* node = agentNode && !mLightEnvNodeName.IsEmpty() ? agentNode->FindInSubtree(mLightEnvNodeName) : nullptr;
    if (!node)
        node = agentNode;
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    if (!service || !node)
        return;
    SceneLightEnvironment environment;
    service->GetLightEnvironment(&scene, environment);
    if (!environment.mpProbeData)
        return;
    if (!mpLightProbeSample) {
        void* const memory = EngineHeap::Alloc(uint32_t(sizeof(LightEnvSample)), 16);
        if (!memory)
            return;
        mpLightProbeSample.reset(new (memory) LightEnvSample());
    }
    const Vector3 position = node->GetGlobalTransform().mTrans;
    if (!(GetRenderDirty() & eDirty_LightEnvironment) &&
        (position - mLightEnvSamplePosition).LengthSquared() < kLightEnvResampleDistanceSquared)
        return;
    LightEnvSample& sample = *mpLightProbeSample;
    environment.mpProbeData->Sample(position, sample.mState);
    for (int32_t k = 0; k < LightProbeData::kCoefficientCount; ++k) {
        const Vector4& c = sample.mState.mCoefficients[k];
        sample.mSH[k] = Color(c.x, c.y, c.z, c.w);
    }
    SetRenderDirty(eDirty_Lighting);
    mLightEnvSamplePosition = position;
}

const Color* RenderObject_Mesh::GetLightEnvSample() const {
    return mpLightProbeSample ? mpLightProbeSample->mSH : nullptr;
}

// ---- Queries --------------------------------------------------------------------------------

bool RenderObject_Mesh::IsLitBy(const LightInstance* light) {
    Scene* const scene = GetScene();
    for (LightGroupInstance& instance : mLightGroupInstances) {
        const LightGroup* const group = GroupOf(instance, scene);
        if (group && group->ContainsLight(light))
            return true;
    }
    return false;
}

bool RenderObject_Mesh::CastsShadowFrom(const LightInstance* light) {
    EnsureMeshInstances();
    if (!mShadowCastLink.IsEmpty()) {
        const LightGroup* const group = FindLightGroup(GetScene(), mShadowCastLink, false);
        return group && group->ContainsLight(light);
    }
    return mShadowCastGroup.IsEmpty() ? IsLitBy(light) : false;
}

bool RenderObject_Mesh::ReceivesShadowFrom(const LightInstance* light) {
    EnsureMeshInstances();
    if (!mShadowReceiveLink.IsEmpty()) {
        const LightGroup* const group = FindLightGroup(GetScene(), mShadowReceiveLink, false);
        return group && group->ContainsLight(light);
    }
    return mShadowReceiveGroup.IsEmpty() ? IsLitBy(light) : false;
}

int32_t RenderObject_Mesh::GetShadowStencilValue() const {
    if (mShadowReceiveGroup.IsEmpty())
        return -1;
    const LightGroup* const group =
        mShadowReceiveLink.IsEmpty() ? nullptr : FindLightGroup(GetScene(), mShadowReceiveLink, false);
    return group ? group->GetStencilValue() : 0;
}
