/*
 * Keeps one object's copy of a material's state: parameter values, texture slots, blend mode and
 * flags, and brings it to the GPU. Setters store a value and raise a bit in mFlags for work done
 * here, or a dirty bit on the owner for work done there. UpdateDirty then settles the flagged work
 * in a fixed order, since earlier steps raise flags for later ones. Blocks 0 and 1 are uploaded,
 * while block 2 only feeds the pre-shaders, whose results land in blocks 0 and 1. Teardown undoes
 * the registrations with property sets, textures and the render texture service.
 */
#include "GameEngine/render/objects/K3MaterialInstance.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/render/resources/BuiltInTextures.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/MaterialExpression.h"
#include "GameEngine/render/resources/UVTransform.h"

#include <algorithm>
#include <cstring>

namespace {

// SpecularPower values are stored scaled by log2(10).
constexpr float kSpecularPowerScale = 3.32192809488736234787f;
// A glow intensity must exceed this for the glow flag to be set, so zero and tiny values count as
// no glow.
constexpr float kGlowThreshold = 1e-6f;
// Texture slot s binds to sampler parameter 47 + s.
constexpr int32_t kFirstMaterialSamplerParameter = 47;
constexpr uint32_t kRimLightFeatureBit = 0x8;

constexpr uint32_t kDirty_MaterialChange =
    RenderObjectInterface::eDirty_MaterialSet | RenderObjectInterface::eDirty_ShaderFeatures;

// Compares n floats as floats: a NaN always differs from what it replaces,
// so a NaN written twice is written twice.
bool FloatsEqual(const float* a, const float* b, int32_t count) {
    // Zero and negative zero compare equal, so a change of sign on zero is not written.
    for (int32_t i = 0; i < count; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

MaterialRenderTextureService* RenderTextures() { return Service<MaterialRenderTextureService>::Get(); }

} // namespace

K3MaterialInstance::~K3MaterialInstance() { Teardown(); }

// Default and current material start out the same; OnMaterialOverride later moves only the current
// one and returns to the default when given an empty handle.
void K3MaterialInstance::Init(RenderObjectInterface* owner, const Handle<PropertySet>& agentProperties, Symbol name,
                              const Handle<PropertySet>& material) {
    mpOwner = owner;
    mhPropertySet = agentProperties;
    mName = name;
    mhDefaultMaterial = material;
    mhMaterial = material;
}

// Null until there is material data, and again after Teardown. The setters that need the compiled
// tables check for this and do nothing.
const K3MaterialCompiledData* K3MaterialInstance::GetEntry() const {
    return mpMaterialData ? mpMaterialData->GetCompiledData(mQualityIndex) : nullptr;
}

void K3MaterialInstance::SetOwnerDirty(uint32_t bits) {
    if (mpOwner)
        mpOwner->SetRenderDirty(bits);
}

void K3MaterialInstance::OnMaterialChanged(uint32_t renderDirty) { SetOwnerDirty(renderDirty); }

// Transforms, pre-shader results and parameters were written to the previous memory, so the
// rebuild flags are raised. The block's count is not set here, although WriteBlock checks against
// it.
void K3MaterialInstance::SetParameterBlock(int32_t block, float* data, uint32_t offset) {
    if (block < 0 || block >= kMaterialParameterBlockCount)
        return;
    mParameterBlocks[block].mpData = data;
    mParameterBlocks[block].mOffset = offset;
    mFlags |= eFlag_RebuildAll;
}

bool K3MaterialInstance::WriteBlock(int32_t block, int32_t offset, const float* values, int32_t count,
                                    bool bCompare) {
    // In a block of 8 floats, 4 values at offset 4 fit, while at offset 6 they would end at 10 and
    // are dropped. A negative offset means the value has no place in this block. The result is
    // true only when memory was written, which callers use to decide whether anything is due.
    const K3MaterialParameterBlock& target = mParameterBlocks[block];
    // Offsets come from content: a write that would leave the block is dropped.
    if (offset < 0 || !target.mpData || uint32_t(offset) + uint32_t(count) > target.mCount)
        return false;
    float* const destination = target.mpData + offset;
    if (bCompare && FloatsEqual(destination, values, count))
        return false;
    std::memcpy(destination, values, size_t(count) * sizeof(float));
    return true;
}

// ---- Parameters and transforms ----

void K3MaterialInstance::SetParameter(int32_t parameterIndex, const float* values, int32_t valueCount) {
    // Parameter indexes belong to the compiled entry, so without an entry, or with an index
    // outside its table, the value is dropped rather than kept for later.
    const K3MaterialCompiledData* const entry = GetEntry();
    if (!entry || parameterIndex < 0 || parameterIndex >= entry->mParameters.GetSize())
        return;
    const K3MaterialParameter& parameter = entry->mParameters[parameterIndex];
    const int32_t count = GetMaterialParameterTypeSize(parameter.mValueType);
    if (count <= 0)
        return;
    const float scale = parameter.mPropertyType == eMaterialProperty_SpecularPower ? kSpecularPowerScale : 1.0f;
    // Components the caller does not supply are written as 0, and surplus ones are ignored: one
    // value v given to a four-float parameter stores v, 0, 0, 0.
    float scaled[4] = {};
    for (int32_t i = 0; i < count && i < valueCount; ++i)
        scaled[i] = values[i] * scale;
    // The flag follows the requested value even when the writes below find nothing to change.
    if (parameter.mPropertyType == eMaterialProperty_GlowIntensity)
        SetFlag(eFlag_Glow, scaled[0] > kGlowThreshold);

    // The compound assignment does not short-circuit, so block 1 is written even when block 0
    // already reported a change.
    bool bUpload = WriteBlock(0, parameter.mScalarOffset[0], scaled, count, true);
    bUpload |= WriteBlock(1, parameter.mScalarOffset[1], scaled, count, true);
    if (bUpload)
        mFlags |= eFlag_UploadDirty;
    // Block 2 is never uploaded itself. A change there reruns the pre-shaders, and their output in
    // blocks 0 and 1 then has to be uploaded.
    if (WriteBlock(2, parameter.mPreShaderScalarOffset, scaled, count, true))
        mFlags |= eFlag_PreShaderDirty | eFlag_UploadDirty;
}

void K3MaterialInstance::SetTransformComponent(int32_t transformIndex, int32_t component, float value) {
    if (transformIndex < 0 || transformIndex >= int32_t(mTransforms.size()) || component < 0 ||
        component >= kMaterialTransformComponentCount)
        return;
    // Only the component is stored here; UpdateTransforms builds the matrix later, so several
    // components changed in one frame cost one rebuild.
    float& stored = mTransforms[transformIndex].mComponents[component];
    if (stored == value)
        return;
    stored = value;
    mFlags |= eFlag_TransformsDirty;
}

// ---- Textures ----

bool K3MaterialInstance::IsResolvedElsewhere(const K3Texture* texture, int32_t exceptSlot) const {
    // The excepted slot is the one being released or filled, so the answer does not depend on
    // whether its own pointer has been changed yet.
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s)
        if (s != exceptSlot && mTextures[s].mpResolved == texture)
            return true;
    return false;
}

// A texture carries one reset listener for this instance however many slots use it. If slots 1 and
// 4 share a texture, releasing 1 leaves the listener and releasing 4 removes it.
void K3MaterialInstance::ReleaseResolved(int32_t slot) {
    K3Texture* const texture = mTextures[slot].mpResolved;
    if (!texture)
        return;
    mTextures[slot].mpResolved = nullptr;
    if (!IsResolvedElsewhere(texture, slot))
        texture->GetResetListeners().RemoveAllForTarget(this);
}

void K3MaterialInstance::SetTexture(int32_t textureIndex, const Handle<K3Texture>& texture) {
    const K3MaterialCompiledData* const entry = GetEntry();
    if (!entry || textureIndex < 0 || textureIndex >= entry->mTextures.GetSize())
        return;
    const K3MaterialTexture& record = entry->mTextures[textureIndex];
    const int32_t slot = record.mTextureIndex;
    if (slot < 0 || slot >= kMaterialTextureSlotCount)
        return;
    // Assigning the same handle again leaves the derived values alone; past this point they are
    // cleared.
    if (mTextures[slot].mhAssigned == texture)
        return;

    K3Texture* const object = texture.IsEmpty() ? nullptr : texture.Get();
    // A toon texture brings its own gradient cutoff, which replaces the parameter's value when the
    // material has one.
    if (record.mPropertyType == eMaterialTextureProperty_Toon && object) {
        const int32_t cutoff = entry->mPropertyParameterIndex[eMaterialProperty_ToonGradientCutoff];
        if (cutoff >= 0)
            SetParameter(cutoff, &object->mToonGradientCutoff, 1);
    }

    // The texture's derived values are cleared until the draw fills them.
    const int32_t paramCount = entry->mTextureParams.GetSize();
    // Written as a subtraction so that first plus count cannot overflow; the first test keeps the
    // subtraction from wrapping. With 10 records, first 8 and count 3 fail because 3 exceeds the 2
    // that remain.
    if (record.mFirstParamIndex <= uint32_t(paramCount) &&
        record.mParamCount <= uint32_t(paramCount) - record.mFirstParamIndex) {
        static constexpr float kZeros[4] = {};
        for (uint32_t i = 0; i < record.mParamCount; ++i) {
            const K3MaterialTextureParam& param = entry->mTextureParams[int32_t(record.mFirstParamIndex + i)];
            const int32_t count = GetMaterialParameterTypeSize(param.mValueType);
            if (count <= 0)
                continue;
            WriteBlock(0, param.mScalarOffset[0], kZeros, count, false);
            WriteBlock(1, param.mScalarOffset[1], kZeros, count, false);
        }
        if (record.mParamCount > 0)
            mFlags |= eFlag_UploadDirty;
    }

    // The cached pointer must go, or ResolveTexture would keep answering the old texture. An
    // override on the slot still wins over the new assignment.
    ReleaseResolved(slot);
    mTextures[slot].mhAssigned = texture;
    mFlags |= eFlag_TexturesDirty;
}

K3Texture* K3MaterialInstance::ResolveTexture(int32_t slot, RenderFrameContext* context) {
    if (slot < 0 || slot >= kMaterialTextureSlotCount)
        return nullptr;
    K3MaterialTextureSlot& target = mTextures[slot];
    // A resolved slot answers from its cache without looking at the handles, so code that changes
    // what a slot should show has to release it first.
    if (target.mpResolved)
        return target.mpResolved;

    K3Texture* texture = nullptr;
    // A positive shade count replaces all three handles. Without a frame context nothing is
    // cached, so a later call can still find the toon texture.
    if (target.mToonShades > 0) {
        if (context)
            texture = GetToonTexture(*context, target.mToonShades);
    } else {
        // The order is the priority: override, then assigned, then the material's default. A
        // texture that is missing or not valid falls through to the next.
        for (const Handle<K3Texture>* handle : {&target.mhOverride, &target.mhAssigned, &target.mhDefault}) {
            if (handle->IsEmpty())
                continue;
            K3Texture* const candidate = handle->Get();
            if (candidate && candidate->IsValid()) {
                texture = candidate;
                break;
            }
        }
    }
    if (!texture)
        return nullptr;
    // Checked before the slot takes the pointer, and registered only for the first slot to use the
    // texture, which keeps to one listener per texture.
    if (!IsResolvedElsewhere(texture, slot))
        texture->GetResetListeners().Add(CreateMethodCallback(this, this, &K3MaterialInstance::OnTextureDropped));
    target.mpResolved = texture;
    return texture;
}

// Reached through the reset listener. Several slots may hold the texture, so all are cleared
// before the listener is removed; the handles stay, and the next resolve starts again from them.
void K3MaterialInstance::OnTextureDropped(K3Texture& texture) {
    bool bAny = false;
    for (K3MaterialTextureSlot& slot : mTextures) {
        if (slot.mpResolved == &texture) {
            slot.mpResolved = nullptr;
            bAny = true;
        }
    }
    if (bAny) {
        texture.GetResetListeners().RemoveAllForTarget(this);
        mFlags |= eFlag_TexturesDirty;
    }
}

// Shared by the overrides by name and by flag. Each matching slot is released first so that its
// next resolve sees the override, and the bindings are marked for rebuilding only if some slot
// matched.
template <class Matches>
void K3MaterialInstance::OverrideSlotsWhere(const Handle<K3Texture>& texture, Matches matches) {
    bool bAny = false;
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s) {
        if (!matches(mTextures[s]))
            continue;
        ReleaseResolved(s);
        mTextures[s].mhOverride = texture;
        bAny = true;
    }
    if (bAny)
        mFlags |= eFlag_TexturesDirty;
}

void K3MaterialInstance::OverrideTexturesByName(const Handle<K3Texture>& texture, Symbol name) {
    // Matches on the material's default texture, not on what is assigned or overridden, so the
    // same name finds the slot again after an override.
    OverrideSlotsWhere(texture, [name](const K3MaterialTextureSlot& slot) {
        return !slot.mhDefault.IsEmpty() && slot.mhDefault.GetObjectName() == name;
    });
}

void K3MaterialInstance::OverrideTexturesByFlag(const Handle<K3Texture>& texture, int32_t bit) {
    // The range check keeps the shift in the lambda below 32. Bit 3 selects slots whose descriptor
    // flags contain 0x8.
    if (bit < 0 || bit >= 32)
        return;
    OverrideSlotsWhere(texture, [bit](const K3MaterialTextureSlot& slot) { return (slot.mDescriptorFlags >> bit & 1u) != 0; });
}

void K3MaterialInstance::ClearTextureOverrides() {
    bool bAny = false;
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s) {
        if (mTextures[s].mhOverride.IsEmpty())
            continue;
        // Released before the override is cleared, so the next resolve falls back to the assigned
        // or default texture.
        ReleaseResolved(s);
        mTextures[s].mhOverride.Clear();
        bAny = true;
    }
    if (bAny)
        mFlags |= eFlag_TexturesDirty;
}

void K3MaterialInstance::ClearAssignedTextures() {
    for (K3MaterialTextureSlot& slot : mTextures)
        slot.mhAssigned.Clear();
}

// ---- Flags ----

void K3MaterialInstance::SetOwnerAlpha(bool bOn) {
    // The flag alone changes no mode; UpdateBlendMode combines it with the requested mode and the
    // modes the material supports.
    if (((mFlags & eFlag_OwnerAlpha) != 0) == bOn)
        return;
    SetFlag(eFlag_OwnerAlpha, bOn);
    mFlags |= eFlag_BlendModeDirty;
}

void K3MaterialInstance::RefreshLightModelFeatures() {
    // The default model (-1) and values outside the table switch nothing off.
    const bool bInTable = mLightModel >= eMaterialLightModel_Unlit && mLightModel <= eMaterialLightModel_Toon;
    const uint32_t off = bInTable ? GetMaterialLightModel(mLightModel).mLightingOffMask : 0;
    // The mask holds the features still allowed. With nothing switched off it is all ones, and
    // without rim light it becomes 0xFFFFFFF7.
    mLightModelFeatures = ~off;
    if (!(mFlags & eFlag_RimLight))
        mLightModelFeatures &= ~kRimLightFeatureBit;
}

// ---- Key callbacks ----

void K3MaterialInstance::OnMaterialOverride(const Handle<PropertySet>& material) {
    // An empty handle asks for the default material and needs no consent. Any other must be
    // accepted by the owner's MaterialQuery, and a refusal leaves the current material in place.
    Handle<PropertySet> requested = mhDefaultMaterial;
    if (!material.IsEmpty()) {
        if (!mpOwner || !mpOwner->MaterialQuery(this, material))
            return;
        requested = material;
    }
    // Only a real change reaches the owner, which is told that both the material set and the
    // shader features are due.
    if (requested == mhMaterial)
        return;
    mhMaterial = requested;
    SetOwnerDirty(kDirty_MaterialChange);
}

// The render texture is created on first need and kept until Teardown. A new one changes what the
// owner has to bind, hence the dirty bit; null means there is no service, no owner or no texture
// was made.
RenderTexture* K3MaterialInstance::EnsureRenderTexture() {
    if (mpRenderTexture)
        return mpRenderTexture;
    MaterialRenderTextureService* const service = RenderTextures();
    if (!service || !mpOwner)
        return nullptr;
    mpRenderTexture = service->CreateRenderTexture(mpOwner->GetScene());
    if (mpRenderTexture)
        SetOwnerDirty(RenderObjectInterface::eDirty_TextureBindings);
    return mpRenderTexture;
}

void K3MaterialInstance::OnRenderScene(const Symbol& scene) {
    // An empty name creates no render texture, but it is still passed to an existing one so that
    // an earlier scene is replaced. The camera, resolution and clear colour callbacks treat their
    // default values the same way.
    RenderTexture* const texture = scene.IsEmpty() ? mpRenderTexture : EnsureRenderTexture();
    if (texture)
        RenderTextures()->SetSceneName(texture, scene);
}

void K3MaterialInstance::OnRenderCamera(const Symbol& camera) {
    RenderTexture* const texture = camera.IsEmpty() ? mpRenderTexture : EnsureRenderTexture();
    if (texture)
        RenderTextures()->SetCameraName(texture, camera);
}

void K3MaterialInstance::OnRenderResolution(const EnumRenderTextureResolution& resolution) {
    RenderTexture* const texture =
        resolution.mVal == eRenderTextureResolution_Default ? mpRenderTexture : EnsureRenderTexture();
    if (texture)
        RenderTextures()->SetResolution(texture, resolution.mVal);
}

void K3MaterialInstance::OnRenderClearColor(const Color& color) {
    // Opaque black counts as the default clear colour and is not by itself a reason to create a
    // render texture.
    RenderTexture* const texture = color == Color(0.0f, 0.0f, 0.0f, 1.0f) ? mpRenderTexture : EnsureRenderTexture();
    if (texture)
        RenderTextures()->SetClearColor(texture, color);
}

void K3MaterialInstance::OnLightGroupKey(const Symbol& key) {
    if (key == mLightGroupKey)
        return;
    mLightGroupKey = key;
    SetOwnerDirty(RenderObjectInterface::eDirty_LightGroups);
}

void K3MaterialInstance::OnAlphaRef(float alphaRef) {
    if (alphaRef == mAlphaRef)
        return;
    mAlphaRef = alphaRef;
    // The reference value concerns both the material constants and the render state, so both are
    // marked.
    SetOwnerDirty(RenderObjectInterface::eDirty_MaterialConstants | RenderObjectInterface::eDirty_RenderState);
}

void K3MaterialInstance::OnDoubleSided(bool bOn) {
    if (((mFlags & eFlag_DoubleSided) != 0) == bOn)
        return;
    SetFlag(eFlag_DoubleSided, bOn);
    SetOwnerDirty(RenderObjectInterface::eDirty_RenderState);
}

void K3MaterialInstance::OnLightRimEnable(bool bOn) {
    if (((mFlags & eFlag_RimLight) != 0) == bOn)
        return;
    SetFlag(eFlag_RimLight, bOn);
    // The rim light bit is part of the light model mask, so the mask is recomputed from the new
    // flag.
    RefreshLightModelFeatures();
}

void K3MaterialInstance::OnShadowCastEnable(bool bOn) { SetFlag(eFlag_ShadowCast, bOn); }
void K3MaterialInstance::OnShadowReceiveEnable(bool bOn) { SetFlag(eFlag_ShadowReceive, bOn); }
// UpdateDirty stamps the texture bindings as used only while this flag is set.
void K3MaterialInstance::OnVisible(bool bOn) { SetFlag(eFlag_Visible, bOn); }

void K3MaterialInstance::OnOutlineColor(const Color& color) {
    if (color == mOutlineColor)
        return;
    mOutlineColor = color;
    mFlags |= eFlag_OutlineColorDirty;
}

// Follows the material's toon property to its texture record and then to the slot; a material
// without one ignores the call.
void K3MaterialInstance::OnToonShades(int32_t shades) {
    const K3MaterialCompiledData* const entry = GetEntry();
    if (!entry)
        return;
    const int32_t texture = entry->mTexturePropertyTextureIndex[eMaterialTextureProperty_Toon];
    if (texture < 0 || texture >= entry->mTextures.GetSize())
        return;
    const int32_t slot = entry->mTextures[texture].mTextureIndex;
    if (slot < 0 || slot >= kMaterialTextureSlotCount)
        return;
    // ResolveTexture would otherwise go on answering the cached texture and never look at the new
    // shade count.
    ReleaseResolved(slot);
    mTextures[slot].mToonShades = shades;
    const int32_t cutoff = entry->mPropertyParameterIndex[eMaterialProperty_ToonGradientCutoff];
    // Four shades give 1/4 + 1/256 = 0.25390625. Zero or fewer leave the cutoff as it is, which
    // also avoids dividing by zero, and the slot resolves from its handles again.
    if (cutoff >= 0 && shades > 0) {
        const float value = 1.0f / float(shades) + 1.0f / 256.0f;
        SetParameter(cutoff, &value, 1);
    }
    mFlags |= eFlag_TexturesDirty;
}

void K3MaterialInstance::OnBlendMode(const BlendMode& mode) {
    if (mode.mVal == mBlendModeRequest)
        return;
    mBlendModeRequest = mode.mVal;
    mFlags |= eFlag_BlendModeDirty;
}

// ---- Update ----

void K3MaterialInstance::UpdateBlendMode() {
    // The request itself is never overwritten, so the mode can be worked out anew when the owner
    // alpha flag or the material data changes.
    int32_t mode = mBlendModeRequest;
    if (mode == eBlendMode_Default && mpMaterialData)
        mode = mpMaterialData->mRuntimeBlendMode;
    // Owner alpha switches to the alpha form of the mode only if the material supports it:
    // material mode 5 needs bit 5, 0x20, in the mask. Otherwise the mode stays as it was.
    if (mFlags & eFlag_OwnerAlpha) {
        const int32_t alpha = GetAlphaBlendMode(mode);
        const int32_t materialMode = GetMaterialBlendModeForBlendMode(alpha);
        if (materialMode >= 0 && materialMode < 32 && (mSupportedBlendModes >> materialMode & 1u))
            mode = alpha;
    }
    if (mode != mBlendMode) {
        // Two blend modes may map to one material blend mode. The shader features then stay the
        // same and only the render state is due.
        const bool bSameVariant =
            GetMaterialBlendModeForBlendMode(mode) == GetMaterialBlendModeForBlendMode(mBlendMode);
        mBlendMode = mode;
        SetOwnerDirty(bSameVariant ? RenderObjectInterface::eDirty_RenderState
                                   : RenderObjectInterface::eDirty_RenderState |
                                         RenderObjectInterface::eDirty_ShaderFeatures);
    }
    mFlags &= ~eFlag_BlendModeDirty;
}

void K3MaterialInstance::UpdateTransforms() {
    const K3MaterialCompiledData* const entry = GetEntry();
    // The stored transforms and the compiled records are separate lists, so only indexes present
    // in both are visited.
    const int32_t count = entry ? std::min(entry->mTransforms.GetSize(), int32_t(mTransforms.size())) : 0;
    for (int32_t t = 0; t < count; ++t) {
        const K3MaterialTransform2D& record = entry->mTransforms[t];
        UVTransform transform;
        BuildMaterialTransform2D(transform, mTransforms[t].mComponents);
        const float matrix[4] = {transform.m00, transform.m01, transform.m10, transform.m11};
        const float translation[2] = {transform.tx, transform.ty};
        // One row per block, each with the offset of the matrix and then that of the translation.
        const int32_t rows[3][2] = {{record.mScalarOffset0[0], record.mScalarOffset1[0]},
                                    {record.mScalarOffset0[1], record.mScalarOffset1[1]},
                                    {record.mPreShaderScalarOffset0, record.mPreShaderScalarOffset1}};
        for (int32_t block = 0; block < kMaterialParameterBlockCount; ++block) {
            // A transform with no place in this block must not raise its flags, or the pre-shaders
            // and the upload would run for nothing.
            if (rows[block][0] < 0 && rows[block][1] < 0)
                continue;
            WriteBlock(block, rows[block][0], matrix, 4, false);
            WriteBlock(block, rows[block][1], translation, 2, false);
            // A transform in block 2 is a pre-shader input, which is why this function has to run
            // before UpdatePreShaders.
            mFlags |= block == 2 ? eFlag_PreShaderDirty | eFlag_UploadDirty : eFlag_UploadDirty;
        }
    }
    mFlags &= ~eFlag_TransformsDirty;
}

// Every program runs on one state over block 2; a refused run leaves its
// zeroed result, which is written like any other.
void K3MaterialInstance::UpdatePreShaders(float time) {
    const K3MaterialCompiledData* const entry = GetEntry();
    if (entry && entry->mPreShaders.GetSize() > 0) {
        MaterialExpressionState state;
        state.mpInputs = mParameterBlocks[2].mpData;
        // Without memory for block 2 the programs see an input count of 0 rather than a count with
        // a null pointer.
        state.mInputCount = state.mpInputs ? mParameterBlocks[2].mCount : 0;
        const uint8_t* const program = static_cast<const uint8_t*>(entry->mPreShaderBuffer.GetData());
        const size_t size = size_t(std::max(entry->mPreShaderBuffer.GetSize(), 0));
        for (int32_t i = 0; i < entry->mPreShaders.GetSize(); ++i) {
            const K3MaterialPreShader& preShader = entry->mPreShaders[i];
            const int32_t count = GetMaterialParameterTypeSize(preShader.mValueType);
            Vector4 result(0.0f, 0.0f, 0.0f, 0.0f);
            // Runs before the size is tested, so a program whose type has no size is still
            // evaluated on the shared state, though its result is not stored.
            EvaluateMaterialPreShader(result, state, time, program, size, preShader.mPreShaderOffset);
            if (count <= 0)
                continue;
            const float values[4] = {result.x, result.y, result.z, result.w};
            WriteBlock(0, preShader.mScalarParameterOffset[0], values, count, false);
            WriteBlock(1, preShader.mScalarParameterOffset[1], values, count, false);
        }
    }
    // The results went into blocks 0 and 1 without a comparison, so an upload is always requested.
    mFlags = (mFlags & ~eFlag_PreShaderDirty) | eFlag_UploadDirty;
}

void K3MaterialInstance::UpdateTextureBindings(RenderFrameContext* context) {
    // Starts with empty sources; a slot that resolves to nothing leaves its entry that way.
    K3EffectObjectSource sources[kEffectSamplerCount];
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s) {
        K3Texture* const texture = ResolveTexture(s, context);
        if (!texture)
            continue;
        // Sampler parameters are numbered after the buffers, while this array holds samplers only,
        // so the buffer count is subtracted from the parameter number.
        K3EffectObjectSource& source = sources[kFirstMaterialSamplerParameter + s - kEffectBufferCount];
        source.mKind = eEffectBinding_Object;
        source.mpTexture = texture;
    }
    mTextureBindings.BindObjects(sources);
    // An empty group has nothing to mark as used, so stamping is turned off with it.
    SetFlag(eFlag_BindingsToStamp, mTextureBindings.mBindingCount != 0);
    mFlags &= ~eFlag_TexturesDirty;
}

void K3MaterialInstance::UploadBlocks(RenderFrameContext* context, K3EffectParameterBuffer* buffer) {
    // Without a frame nothing can be staged: the blocks stay due.
    if (!context || !buffer)
        return;
    // Stops before block 2, which is read on the CPU by the pre-shaders only.
    for (int32_t block = 0; block < 2; ++block) {
        const K3MaterialParameterBlock& source = mParameterBlocks[block];
        if (source.mCount == 0 || !source.mpData)
            continue;
        // Counts and offsets are in floats and the upload wants bytes: an offset of 16 becomes 64.
        const uint32_t bytes = source.mCount * uint32_t(sizeof(float));
        void* const staging =
            context->QueueGFXResourceUpload(buffer, source.mOffset * uint32_t(sizeof(float)), bytes,
                                            eGFXKind_EffectParameter);
        if (staging)
            std::memcpy(staging, source.mpData, bytes);
    }
    mFlags &= ~eFlag_UploadDirty;
}

void K3MaterialInstance::StampTextureBindings(RenderFrameContext* context) const {
    // Stamped on each update while visible, not just when the bindings are rebuilt, so the last
    // used frame stays current for unchanged materials.
    if (context)
        mTextureBindings.SetLastUsedFrame(uint32_t(context->GetFrameNumber()));
}

void K3MaterialInstance::UpdateDirty(RenderFrameContext* context, K3EffectParameterBuffer* buffer,
                                     const OutlineOverride& outline, float time) {
    // The order of the steps matters. Outline colours and transforms may write block 2 and so call
    // for the pre-shaders; these write blocks 0 and 1 and call for the upload, which therefore
    // comes after them. Moving a step up would leave its input a frame behind. The entry is looked
    // up only when an outline colour has to be written.
    const K3MaterialCompiledData* const entry =
        outline.mbEnabled || (mFlags & eFlag_OutlineColorDirty) ? GetEntry() : nullptr;
    if (entry) {
        const int32_t outlineParameter = entry->mPropertyParameterIndex[eMaterialProperty_OutlineColor];
        if (outlineParameter >= 0) {
            // The caller's outline colour takes precedence over the instance's own.
            if (outline.mbEnabled) {
                SetParameter(outlineParameter, &outline.mColor.r, 4);
            } else if (mFlags & eFlag_OutlineColorDirty) {
                SetParameter(outlineParameter, &mOutlineColor.r, 4);
            }
        }
    }
    mFlags &= ~eFlag_OutlineColorDirty;
    if (mFlags & eFlag_BlendModeDirty)
        UpdateBlendMode();
    if (mFlags & eFlag_TransformsDirty)
        UpdateTransforms();
    if (mFlags & eFlag_PreShaderDirty)
        UpdatePreShaders(time);
    // An owner that wants the bindings gets them rebuilt even when no texture of this instance has
    // changed.
    if (OwnerWantsTextureBindings() || (mFlags & eFlag_TexturesDirty))
        UpdateTextureBindings(context);
    if (mFlags & eFlag_UploadDirty)
        UploadBlocks(context, buffer);
    // Both bits must be set; testing the mask for nonzero would also pass with just one of them.
    if ((mFlags & (eFlag_Visible | eFlag_BindingsToStamp)) == (eFlag_Visible | eFlag_BindingsToStamp))
        StampTextureBindings(context);
}

// ---- Teardown ----

void K3MaterialInstance::ResetSetupState() {
    mMaterialPasses = 0;
    std::memset(mFeatureMask, 0, sizeof(mFeatureMask));
    mLightModel = -1;
    mTransforms.clear();
    mLightmapSlot = -1;
    // With no data pointer and no count, later writes to the blocks are dropped by WriteBlock
    // until blocks are set up again.
    for (K3MaterialParameterBlock& block : mParameterBlocks)
        block = K3MaterialParameterBlock();
}

// Can run more than once, as when the destructor follows TeardownForOwner: handles and pointers
// are cleared as they are released, so a second pass finds nothing to undo. The answer is always
// -1.
int32_t K3MaterialInstance::Teardown() {
    if (!mhActiveMaterial.IsEmpty()) {
        PropertySet* const material = mhActiveMaterial.Get();
        PropertySet* const agent = mhPropertySet.IsEmpty() ? nullptr : mhPropertySet.Get();
        // With the material data at hand its callbacks are removed through RemoveCallbacks;
        // without it, everything registered for this instance on the property set goes.
        if (material && mpMaterialData)
            RemoveCallbacks(*material, *mpMaterialData);
        else if (material)
            material->RemoveCallbacksOf(this, Symbol());
        // The material data lists its instances by pointer, so this one has to leave the list
        // before it is destroyed.
        if (mpMaterialData)
            mpMaterialData->mInstances.Remove(this);
        if (agent)
            agent->RemoveCallbacksOf(this, Symbol());
        mpMaterialData = nullptr;
        mhActiveMaterial.Clear();
    }
    mQualityIndex = -1;
    for (int32_t s = 0; s < kMaterialTextureSlotCount; ++s) {
        // Comes before the handles are cleared, because releasing calls into the texture to remove
        // the listener.
        ReleaseResolved(s);
        K3MaterialTextureSlot& slot = mTextures[s];
        slot.mhDefault.Clear();
        slot.mhAssigned.Clear();
        slot.mhOverride.Clear();
        slot.mDescriptorFlags = 0;
        slot.mToonShades = 0;
    }
    // The group still names the released textures: nothing is stamped until
    // the bindings are rebuilt.
    mFlags &= ~eFlag_BindingsToStamp;
    mGlobalParameterBlock[0] = -1;
    mGlobalParameterBlock[1] = -1;
    if (mpRenderTexture) {
        if (MaterialRenderTextureService* const service = RenderTextures())
            service->DestroyRenderTexture(mpRenderTexture);
        mpRenderTexture = nullptr;
    }
    ResetSetupState();
    return -1;
}

int32_t K3MaterialInstance::TeardownForOwner() {
    // The owner is notified first, while the instance still has its material and textures;
    // Teardown then clears them.
    if (mpOwner) {
        mpOwner->SetRenderDirty(kDirty_MaterialChange);
        mpOwner->OnMaterialInstanceTeardown(this);
    }
    return Teardown();
}
