// The materials and textures of a mesh render object: one shared material
// instance per distinct material of its resources, one texture instance per
// distinct (usage, texture) pair, the material parameter layout in one
// storage, the material runtime sets as parents of the agent's scene set,
// texture overrides, and the texture mip requests by camera distance.
// Main thread only.

#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/objects/MeshBindingStorage.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <algorithm>
#include <cmath>

namespace {

// GPU blocks start on whole float4s.
constexpr uint32_t kGPUBlockRounding = 4;
// Floors that keep the distance and scale away from zero.
constexpr float kMinDistance = 0.000001f;
// At or below this density a texture gives no usable size estimate, so UpdateTextureMips asks for
// kAllMips instead of feeding a near-zero value to the logarithm.
constexpr float kMinTexelDensity = 0.000001f;
// Scene feature 0 follows this bit of the materials' quality flags.
constexpr uint32_t kSceneFeatureMaterialFlag = 1u << 16;
// The effect parameters that bind the GPU blocks 0 and 1: feature bits of
// the same numbers ask for them.
constexpr int32_t kBlockParameters[2] = {14, 15};
// The device buffer is written by uploads from the main thread.
constexpr int32_t kMaterialBufferUsage = 1;

// The parameters an instance binds: the bits of its feature mask, which
// number the effect parameters.
EffectParameterSet BindingParameters(const K3MaterialInstance& instance) {
    // Both the byte count and the carving in SetUpMaterialParameters come from this set, so the
    // mask must not change between the two passes or the tables would no longer fit their storage.
    EffectParameterSet set;
    for (int32_t id = 0; id < kEffectParameterCount; ++id) {
        // The mask is an array of 32-bit words: id 37 is bit 5 of word 1. The shift binds tighter
        // than the &, so the bit is moved down before it is tested.
        if (instance.mFeatureMask[id / 32] >> (id % 32) & 1u)
            set.Add(id);
    }
    return set;
}

// Integer division drops the remainder after the bump: 5 floats give (5 + 3) / 4 * 4 = 8, while 0
// stays 0 and 8 stays 8, so an empty block takes no room.
uint32_t RoundUpToFloat4(uint32_t floats) {
    return (floats + kGPUBlockRounding - 1) / kGPUBlockRounding * kGPUBlockRounding;
}

// Row-vector convention: the translation is row 3.
Vector3 TransformPoint(const Matrix4& matrix, const Vector3& point) {
    // The point is taken with w = 1 and the fourth column is ignored, so the matrix must be
    // affine. With an identity rotation and row 3 of (10, 0, 0), the point (1, 2, 3) becomes (11,
    // 2, 3).
    Vector3 out;
    out.x = point.x * matrix.At(0, 0) + point.y * matrix.At(1, 0) + point.z * matrix.At(2, 0) + matrix.At(3, 0);
    out.y = point.x * matrix.At(0, 1) + point.y * matrix.At(1, 1) + point.z * matrix.At(2, 1) + matrix.At(3, 1);
    out.z = point.x * matrix.At(0, 2) + point.y * matrix.At(1, 2) + point.z * matrix.At(2, 2) + matrix.At(3, 2);
    return out;
}

} // namespace

// ---- Material instances --------------------------------------------------------------------

void RenderObject_Mesh::BuildMaterialInstances(Set<void*>& owners) {
    // The release also empties the index lists of all mesh instances, so one skipped below is left
    // without materials rather than with indices into the old array.
    ReleaseMaterialInstances();
    size_t references = 0;
    for (const MeshInstance& instance : mMeshInstanceList) {
        if (const D3DMesh* const mesh = instance.mhD3DMesh.Get())
            references += size_t(mesh->mMeshData.mMaterials.GetSize());
    }
    // An upper bound: meshes that share a material count it more than once, and
    // FindOrAddMaterialInstance folds those references into one instance.
    mMaterialInstances.reserve(references);
    for (MeshInstance& instance : mMeshInstanceList) {
        const D3DMesh* const mesh = instance.mhD3DMesh.Get();
        if (!mesh || !instance.mbSetUp)
            continue;
        const DCArray<K3MeshMaterial>& materials = mesh->mMeshData.mMaterials;
        // Entry i of this list stands for material slot i of the mesh resource, which is how
        // MaterialQuery and the triangle sets' light binding get from a slot to its shared
        // instance. If the resize fails the mesh is passed over, and those readers check the range
        // of what they look up.
        instance.mMaterialIndices.Truncate(0);
        if (!instance.mMaterialIndices.DoSetNumElements(materials.GetSize()))
            continue;
        for (int32_t i = 0; i < materials.GetSize(); ++i)
            instance.mMaterialIndices[i] = FindOrAddMaterialInstance(mhAgentProperties, materials[i]);
    }
    // Runs once after all meshes are merged, because the offsets of the shared storage depend on
    // the full set of instances.
    SetUpMaterialParameters(mhSceneProperties.Get(), owners);
}

// Returns the index of the instance for the reference's material, creating it on first use. The
// material handle alone decides a match, found by linear search. An index is handed out rather
// than a pointer because the mesh instances store it and other code range-checks it.
int32_t RenderObject_Mesh::FindOrAddMaterialInstance(const Handle<PropertySet>& agentProperties,
                                                     const K3MeshMaterial& reference) {
    for (size_t i = 0; i < mMaterialInstances.size(); ++i) {
        if (mMaterialInstances[i]->mhDefaultMaterial.Equals(reference.mhMaterial))
            return int32_t(i);
    }
    auto instance = std::make_unique<K3MaterialInstance>();
    instance->Init(this, agentProperties, reference.mBaseMaterialName, reference.mhMaterial);
    const BoundingBox& box = reference.mBoundingBox;
    const Sphere& sphere = reference.mBoundingSphere;
    // The order is a contract with the lighting code, which reads floats 0 to 5 as the box's
    // minimum and maximum, 6 to 8 as the sphere's centre and 9 as its radius.
    const float info[] = {box.mMin.x,       box.mMin.y,       box.mMin.z,       box.mMax.x,     box.mMax.y,
                          box.mMax.z,       sphere.mCenter.x, sphere.mCenter.y, sphere.mCenter.z, sphere.mRadius};
    static_assert(std::size(info) == sizeof(K3MaterialInstance::mMeshMaterialInfo) / sizeof(float));
    std::copy(std::begin(info), std::end(info), instance->mMeshMaterialInfo);
    // A material that does not load still keeps its instance: it has no data.
    instance->Setup({mRenderQuality == 0 ? 0 : 1, IsAlphaOverrideActive()});
    mMaterialInstances.push_back(std::move(instance));
    // Instances are only appended here, so indices already given to earlier meshes stay valid
    // until ReleaseMaterialInstances clears the list.
    return int32_t(mMaterialInstances.size() - 1);
}

// Lays out and attaches the storage of all material instances in two passes: the first sizes and
// places the blocks, the second hands out pointers once the vectors have their final size. It then
// brings the scene set's parents in line with what the materials want. It runs again whenever a
// setup changes, since block sizes and binding masks may differ, and adds each instance to owners
// so the caller can run the property callbacks aimed at them.
void RenderObject_Mesh::SetUpMaterialParameters(PropertySet* sceneProperties, Set<void*>& owners) {
    // Layout: the GPU blocks back to back on whole float4s, then the CPU blocks.
    uint32_t gpuFloats = 0;
    uint32_t cpuFloats = 0;
    // Take A with block counts 5, 4 and 3, and B with 2, 0 and 6. A's GPU blocks start at 0 and 8,
    // B's at 12 and 16, for 16 GPU floats. The CPU blocks are counted separately and not rounded:
    // A's starts at 0, B's at 3, for 9 floats.
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances) {
        for (int32_t block = 0; block < 2; ++block) {
            instance->mParameterBlocks[block].mOffset = gpuFloats;
            gpuFloats += RoundUpToFloat4(instance->mParameterBlocks[block].mCount);
        }
        instance->mParameterBlocks[2].mOffset = cpuFloats;
        cpuFloats += instance->mParameterBlocks[2].mCount;
    }
    // This may move the storage, so block pointers given out by an earlier layout are stale from
    // here until SetParameterBlock renews them below.
    mMaterialParameterStorage.assign(size_t(gpuFloats) + cpuFloats, 0.0f);
    mpMaterialParameters = nullptr;
    // Without GPU floats there is no device buffer, and the binding loop below then leaves both
    // block parameters unset.
    if (gpuFloats > 0) {
        mpMaterialParameters = new K3EffectParameterBuffer();
        if (mpMaterialParameters)
            mpMaterialParameters->SetSize(gpuFloats, kMaterialBufferUsage);
    }
    uint32_t bindingBytes = 0;
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances)
        bindingBytes += MeshBindingStorage::TableBytes(BindingParameters(*instance));
    // The vector's block comes from operator new, aligned for the pointers the tables hold.
    mMaterialBindingStorage.assign(bindingBytes, 0);
    // The carver hands out consecutive pieces of the byte vector, so the vector must not be
    // resized while the instances' tables live in it.
    MeshBindingStorage::Carver carver(mMaterialBindingStorage.data(), bindingBytes);

    PropertySetHandles wanted;
    uint32_t materialFlags = 0;
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances) {
        for (int32_t block = 0; block < kMaterialParameterBlockCount; ++block) {
            const uint32_t offset = instance->mParameterBlocks[block].mOffset;
            // CPU offsets count from the end of the GPU part: with 16 GPU floats, a CPU offset of
            // 3 starts at float 19. GPU offsets are used as they are, so a block has the same
            // position in this copy and in the device buffer.
            const size_t start = block < 2 ? offset : size_t(gpuFloats) + offset;
            instance->SetParameterBlock(block, mMaterialParameterStorage.data() + start, offset);
        }
        const EffectParameterSet bindings = BindingParameters(*instance);
        instance->mTextureBindings.CreateFromSet(carver, bindings);
        // The tables were just created anew, so any record of textures already assigned would
        // refer to the old ones.
        instance->ClearAssignedTextures();
        // A block is bound only when the instance's feature mask asks for its parameter; the
        // binding carries the block's float offset because all instances share one device buffer.
        for (int32_t block = 0; block < 2; ++block) {
            if (mpMaterialParameters && bindings.Contains(kBlockParameters[block]))
                instance->mTextureBindings.SetBuffer(kBlockParameters[block], mpMaterialParameters.Get(),
                                                     instance->mParameterBlocks[block].mOffset);
        }
        owners.insert(instance.get());
        // An instance whose material has no data keeps its place and its blocks but contributes no
        // runtime sets and no flags.
        if (const K3MaterialCompiledData* const entry = instance->GetEntry()) {
            instance->mpMaterialData->CollectRuntimePropertySets(wanted, instance->mQualityIndex);
            materialFlags |= entry->mFlags.mFlags;
        }
        // Comes after the blocks and tables are attached, since the storage behind them starts out
        // zeroed.
        instance->ApplyCurrentValues();
    }

    // The scene set's parents follow the wanted runtime sets.
    for (auto it = mMaterialPropertySets.begin(); it != mMaterialPropertySets.end();) {
        // Only the difference is applied: with A and B held and B and C wanted, A is removed, B is
        // left alone and C is added by the next loop. erase returns the following element, so the
        // iterator advances only on the kept branch.
        if (wanted.find(*it) != wanted.end()) {
            ++it;
            continue;
        }
        if (sceneProperties)
            sceneProperties->RemoveParent(*it, 0, false);
        it = mMaterialPropertySets.erase(it);
    }
    for (const Handle<PropertySet>& set : wanted) {
        if (mMaterialPropertySets.find(set) != mMaterialPropertySets.end())
            continue;
        if (sceneProperties)
            sceneProperties->AddParent(set);
        // Recorded even without a scene set, so the list tracks what the materials want and a
        // later pass does not add the same parent twice.
        mMaterialPropertySets.insert(set);
    }
    // One material with the flag is enough to turn the feature on; it goes off when none of the
    // loaded ones has it.
    SetSceneFeature(0, (materialFlags & kSceneFeatureMaterialFlag) != 0);
    // New binding tables are filled at the instances' next update.
    if (!mMaterialInstances.empty())
        SetRenderDirty(eDirty_TextureBindings);
}

// Sets the instances up again for the current quality and alpha state, and redoes the shared
// layout only if something changed. Order matters at the end: the layout comes first, then the
// property callbacks for the instances it collected, then the texture overrides on the fresh
// bindings.
void RenderObject_Mesh::RefreshMaterialInstances() {
    PropertySet* const scene = mhSceneProperties.Get();
    bool bChanged = false;
    // With overrides dirty, all runtime sets are detached and forgotten, so the layout pass finds
    // none held and adds the wanted ones again. That also forces the pass when no instance reports
    // a change.
    if ((GetRenderDirty() & eDirty_TextureOverrides) && !mMaterialPropertySets.empty()) {
        for (const Handle<PropertySet>& set : mMaterialPropertySets) {
            if (scene)
                scene->RemoveParent(set, 0, false);
        }
        mMaterialPropertySets.clear();
        bChanged = true;
    }
    // Any quality other than 0 maps to index 1. FindOrAddMaterialInstance builds its request the
    // same way, so both must change together.
    const K3MaterialInstance::SetupRequest request{mRenderQuality == 0 ? 0 : 1, IsAlphaOverrideActive()};
    // The compound |= does not short-circuit: Setup runs on each instance even after an earlier
    // one reported a change.
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances)
        bChanged |= instance->Setup(request);
    if (!bChanged)
        return;
    Set<void*> owners;
    SetUpMaterialParameters(scene, owners);
    if (PropertySet* const agent = mhAgentProperties.Get())
        agent->CallCallbacksOfTargets(owners);
    // Instances set up again lost their overrides.
    ApplyTextureOverrides();
}

// Undoes BuildMaterialInstances. Instances are torn down while the storage they point into still
// exists, and the scene set's parents are removed before the list naming them is cleared. The
// index lists go too, as they would otherwise refer to instances that are gone.
void RenderObject_Mesh::ReleaseMaterialInstances() {
    PropertySet* const scene = mhSceneProperties.Get();
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances)
        instance->Teardown();
    for (const Handle<PropertySet>& set : mMaterialPropertySets) {
        if (scene)
            scene->RemoveParent(set, 0, false);
    }
    mMaterialInstances.clear();
    mMaterialPropertySets.clear();
    mMaterialParameterStorage.clear();
    mMaterialBindingStorage.clear();
    mpMaterialParameters = nullptr;
    for (MeshInstance& instance : mMeshInstanceList)
        instance.mMaterialIndices.Truncate(0);
}

// True only if at least one mesh slot uses the instance and each slot that does has an override
// for this material in its mesh resource. A single slot without one settles the answer as false,
// and an instance no slot uses gives false as well.
bool RenderObject_Mesh::MaterialQuery(K3MaterialInstance* instance, const Handle<PropertySet>& material) {
    bool bAny = false;
    for (const MeshInstance& meshInstance : mMeshInstanceList) {
        const D3DMesh* const mesh = meshInstance.mhD3DMesh.Get();
        if (!mesh)
            continue;
        for (int32_t i = 0; i < meshInstance.mMaterialIndices.GetSize(); ++i) {
            const int32_t index = meshInstance.mMaterialIndices[i];
            // The signed index is checked for being negative before the cast, which would
            // otherwise turn -1 into a huge size.
            if (index < 0 || size_t(index) >= mMaterialInstances.size() || mMaterialInstances[size_t(index)].get() != instance)
                continue;
            if (!mesh->mMeshData.HasMaterialOverride(i, material))
                return false;
            bAny = true;
        }
    }
    return bAny;
}

// ---- Texture overrides ---------------------------------------------------------------------

void RenderObject_Mesh::SetTextureOverrides(const Map<String, String>& overrides) {
    // Kept even when nothing is prepared to draw yet, in which case ApplyTextureOverrides returns
    // early.
    mTextureOverrides = overrides;
    ApplyTextureOverrides();
}

void RenderObject_Mesh::ApplyTextureOverrides() {
    // The rebuild applies them once there are material instances.
    if (!mbPreparedToDraw)
        return;
    // Starting from a clean slate is what makes a name dropped from the map lose its override. The
    // map is replayed first and the script requests after it, in the order they were kept.
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances)
        instance->ClearTextureOverrides();
    for (const auto& [name, address] : mTextureOverrides) {
        const Handle<K3Texture> texture(ResourceAddress::ConstructFromString(address));
        for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances)
            instance->OverrideTexturesByName(texture, Symbol(name.c_str()));
    }
    for (const ScriptTextureOverride& request : mScriptTextureOverrides)
        ApplyScriptTextureOverride(request);
}

void RenderObject_Mesh::ApplyScriptTextureOverride(const ScriptTextureOverride& request) {
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances) {
        // A negative bit marks a request by name; zero and above select by usage flag.
        if (request.mUsageBit < 0)
            instance->OverrideTexturesByName(request.mhTexture, request.mName);
        else
            instance->OverrideTexturesByFlag(request.mhTexture, request.mUsageBit);
    }
}

// A request for the same slots replaces the earlier one.
void RenderObject_Mesh::AddScriptTextureOverride(const ScriptTextureOverride& request) {
    // Comes first so that the request, applied directly at the end, meets instances that already
    // exist.
    EnsureMeshInstances();
    const auto same = [&request](const ScriptTextureOverride& kept) {
        // Comparing both fields keeps the two kinds apart: requests by name carry bit -1 and
        // requests by flag an empty name, so a name never replaces a flag. The texture is left
        // out, as it is the part being replaced.
        return kept.mUsageBit == request.mUsageBit && kept.mName == request.mName;
    };
    mScriptTextureOverrides.erase(
        std::remove_if(mScriptTextureOverrides.begin(), mScriptTextureOverrides.end(), same),
        mScriptTextureOverrides.end());
    // A replaced request moves to the end, so a later replay follows the order of the latest
    // calls.
    mScriptTextureOverrides.push_back(request);
    ApplyScriptTextureOverride(request);
}

void RenderObject_Mesh::OverrideTextureByName(const Handle<K3Texture>& texture, Symbol name) {
    AddScriptTextureOverride({texture, name, -1});
}

void RenderObject_Mesh::OverrideTextureByFlag(const Handle<K3Texture>& texture, int32_t bit) {
    // A negative bit is dropped, because ApplyScriptTextureOverride would read it as a request by
    // name.
    if (bit >= 0)
        AddScriptTextureOverride({texture, Symbol(), bit});
}

void RenderObject_Mesh::ClearAllTextureOverrides() {
    mScriptTextureOverrides.clear();
    for (const std::unique_ptr<K3MaterialInstance>& instance : mMaterialInstances)
        instance->ClearTextureOverrides();
}

// ---- Texture instances ---------------------------------------------------------------------

void RenderObject_Mesh::BuildTextureInstances() {
    ReleaseTextureInstances();
    for (MeshInstance& instance : mMeshInstanceList) {
        const D3DMesh* const mesh = instance.mhD3DMesh.Get();
        if (!mesh || !instance.mbSetUp)
            continue;
        const DCArray<K3MeshTexture>& textures = mesh->mMeshData.mTextures;
        instance.mTextureIndices.Truncate(0);
        if (!instance.mTextureIndices.DoSetNumElements(textures.GetSize()))
            continue;
        for (int32_t j = 0; j < textures.GetSize(); ++j)
            instance.mTextureIndices[j] = FindOrAddTextureInstance(textures[j]);
    }
    // New textures are bound and asked for at once, whatever the distance.
    if (mTextureInstances.GetSize() > 0)
        SetRenderDirty(eDirty_TextureBindings);
}

// One texture used for two purposes gets two instances, since the usage key must match as well as
// the handle. Merging grows the bounds to cover all users and keeps the highest density, so
// densities 2 and 5 give 5 and the most demanding surface sets the mip request. Returns -1 if the
// array cannot grow.
int32_t RenderObject_Mesh::FindOrAddTextureInstance(const K3MeshTexture& reference) {
    for (int32_t i = 0; i < mTextureInstances.GetSize(); ++i) {
        TextureInstance& known = mTextureInstances[i];
        if (known.mUsageKey != reference.mTextureType || !known.mhTexture.Equals(reference.mhTexture))
            continue;
        known.mBoundingBox.Extend(reference.mBoundingBox.mMin);
        known.mBoundingBox.Extend(reference.mBoundingBox.mMax);
        known.mBoundingSphere.Merge(reference.mBoundingSphere);
        known.mMaxTexelDensity = std::max(known.mMaxTexelDensity, reference.mMaxObjAreaPerUVArea);
        return i;
    }
    TextureInstance* const added = mTextureInstances.AddElement();
    if (!added)
        return -1;
    added->mpOwner = this;
    added->mhTexture = reference.mhTexture;
    added->mBoundingBox = reference.mBoundingBox;
    added->mBoundingSphere = reference.mBoundingSphere;
    added->mMaxTexelDensity = reference.mMaxObjAreaPerUVArea;
    added->mUsageKey = reference.mTextureType;
    return mTextureInstances.GetSize() - 1;
}

void RenderObject_Mesh::ReleaseTextureInstances() {
    mTextureInstances.Truncate(0);
    for (MeshInstance& instance : mMeshInstanceList)
        instance.mTextureIndices.Truncate(0);
}

// ---- Mip requests --------------------------------------------------------------------------

void RenderObject_Mesh::UpdateTextureMips(RenderFrameContext& frame, bool bVisible, const TextureMipCamera& camera) {
    // A texture reverted or unloaded and loaded again is another object:
    // the draws bind the one the handle holds now.
    bool bReplaced = false;
    // Done before the distance test, so a texture replaced while the camera stands still is
    // noticed too.
    for (TextureInstance& texture : mTextureInstances) {
        K3Texture* const loaded = texture.mhTexture.Get();
        bReplaced |= loaded != texture.mpTexture;
        texture.mpTexture = loaded;
    }
    if (bReplaced) {
        SetRenderDirty(eDirty_TextureBindings);
        PropagateDirtyBits();
    }
    const float global = mObjectScale;
    // The largest axis is used so that a non-uniform scale never underestimates the size, and the
    // absolute value lets mirrored axes count. The floor keeps a zero scale from producing a zero
    // area.
    const float scale = std::max({std::fabs(mAxisScale.x * global), std::fabs(mAxisScale.y * global),
                                  std::fabs(mAxisScale.z * global), kMinDistance});
    const Vector3 centre = TransformPoint(mWorldMatrix, mLocalBoundingSphere.mCenter);
    const Vector3 offset(camera.mPosition.x - centre.x, camera.mPosition.y - centre.y, camera.mPosition.z - centre.z);
    const float centreDistance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // Measured to the sphere's surface, not its centre; a camera inside the sphere gets the floor,
    // which keeps the division below finite.
    const float distance = std::max(centreDistance - mLocalBoundingSphere.mRadius * scale, kMinDistance);

    // Positive when the camera has moved away. The stored distance changes only when requests are
    // made, so slow drift adds up against the last request instead of being lost a little each
    // frame. Approaching and receding have separate limits.
    const float moved = distance - mTextureDistance;
    if (!(GetRenderDirty() & eDirty_TextureBindings) && moved > -kTextureDistanceSlack &&
        moved < kTextureDistanceHold)
        return;
    mTextureDistance = distance;

    // Pixels per unit at that distance; a degenerate view asks for everything.
    const float halfTan = std::tan(camera.mHorizontalFieldOfView * 0.5f);
    const float pixels = halfTan > 0.0f ? camera.mViewportWidth / (halfTan * distance) : 0.0f;
    const int32_t kind = bVisible ? RenderFrameContext::eTexture_Mips : RenderFrameContext::eTexture_MipsSoft;
    for (TextureInstance& texture : mTextureInstances) {
        K3Texture* const loaded = texture.mpTexture;
        if (!loaded)
            continue;
        float mips = kAllMips;
        // Density is an area ratio, so scale and pixels enter squared. A width of 640 at distance
        // 10 with halfTan 1 gives 64 pixels; with scale and density 1 the area is 4096, and 0.5 *
        // 12 + 1 asks for 7 mips. Twice the distance gives 1024 and 6 mips: halving the logarithm
        // turns area into length, one level per doubling.
        const float area = scale * scale * texture.mMaxTexelDensity * pixels * pixels;
        if (texture.mMaxTexelDensity > kMinTexelDensity && area > 0.0f && std::isfinite(area))
            mips = std::max(0.5f * std::log2(area) + 1.0f, 0.0f);
        // Hidden meshes still make their request, only under the soft kind.
        frame.QueueUpload(loaded, kind, mips);
    }
}

// Marks the textures as used whatever the camera distance; with bRequireAll it also queues each
// loaded one in full, bypassing the mip estimate of UpdateTextureMips.
void RenderObject_Mesh::TouchTextures(RenderFrameContext& frame, bool bRequireAll) {
    for (TextureInstance& texture : mTextureInstances) {
        // Used this frame: the resource cache keeps it.
        if (HandleObjectInfo* const info = texture.mhTexture.GetHandleObjectInfo())
            info->StampFrameUsed();
        if (!bRequireAll)
            continue;
        K3Texture* const loaded = texture.mhTexture.Get();
        texture.mpTexture = loaded;
        if (loaded)
            frame.QueueUpload(loaded, RenderFrameContext::eTexture_All, 0.0f);
    }
}
