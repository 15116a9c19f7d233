// Wiring a material instance to its material: which keys it listens to, on
// which property set, and the function objects that carry the compiled
// parameters, textures and transform components into it.

#include "GameEngine/render/objects/K3MaterialInstance.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/MaterialFunctions.h"
#include "GameEngine/render/resources/K3MaterialTables.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/SuffixedSymbol.h"

namespace {

// Nested materials come from content and may name each other: walks stop
// this deep.
constexpr int32_t kMaxNestedDepth = 8;
// These two bits sit in word 0 of mFeatureMask; Setup sets them from flags 0x1 and 0x2 of the
// compiled entry.
constexpr int32_t kFeatureBitEntryFlag0 = 14;
constexpr int32_t kFeatureBitEntryFlag1 = 15;
// Slot n takes bit 47 + n, so the eight slots fill bits 47 to 54, which are bits 15 to 22 of word
// 1.
constexpr int32_t kFeatureBitFirstTexture = 47;

struct MaterialKeyName {
    const char* mpText;
    Symbol mKey;
};

// Splits the bit number into word and position: 47 gives word 1, bit 15. The mask has three words
// and nothing is checked here, so `bit` must lie in 0 to 95. It only ever sets bits, so a mask
// must be cleared elsewhere before it is rebuilt.
void SetFeatureBit(uint32_t (&mask)[3], int32_t bit) { mask[bit / 32] |= 1u << (bit % 32); }

// The material whose set holds a value of the entry: the material itself or
// one of its nested materials.
struct ResolvedMaterial {
    // The two members must describe the same material: mpData answers whether a key is renamed,
    // mpSet is where the key is listened to when it is not.
    PropertySet* mpSet;
    K3MaterialData* mpData;
};

} // namespace

// A callback whose pool had no block is not bound.
static void AddCallback(PropertySet& set, Symbol key, FunctionBase* callback) {
    if (callback)
        set.AddKeyCallback(key, callback);
}

// A key the material renames is listened to on the agent's set under its
// runtime name; other keys on the material's own set.
static void BindByRenameRule(PropertySet& agent, const ResolvedMaterial& material, Symbol key,
                             FunctionBase* callback) {
    // The rename is asked of the data of the material that holds the key, so a nested material's
    // own renames count, not those of the material that nests it.
    const Symbol runtimeName = material.mpData->GetRuntimeName(key, true);
    if (!runtimeName.IsEmpty())
        AddCallback(agent, runtimeName, callback);
    else
        AddCallback(*material.mpSet, key, callback);
}

// A negative offset means the value has no place in that block and passes. Otherwise the end may
// touch the block's size but not exceed it: in a block of 16 floats, 4 floats fit at offset 12
// (16) and not at 13 (17). `count` must not be negative, since it is added as unsigned.
bool K3MaterialInstance::FitsBlock(int32_t block, int32_t offset, int32_t count) const {
    return offset < 0 || uint32_t(offset) + uint32_t(count) <= mParameterBlocks[block].mCount;
}

bool K3MaterialInstance::Setup(const SetupRequest& request) {
    // Compares the material asked for with the one wired, so assigning mhMaterial alone changes
    // nothing until Setup runs again.
    if (!mhActiveMaterial.IsEmpty() && mhActiveMaterial == mhMaterial && mQualityIndex == request.mQualityIndex) {
        SetOwnerAlpha(request.mbOwnerAlpha);
        return false;
    }
    PropertySet* const agent = mhPropertySet.IsEmpty() ? nullptr : mhPropertySet.Get();
    if (!agent)
        return false;
    // Must come before anything is wired: the code below only adds (callbacks, feature bits,
    // transform elements) and takes a light map slot only while mLightmapSlot is -1, so it counts
    // on starting from a clean state.
    Teardown();

    PropertySet* const material = mhMaterial.IsEmpty() ? nullptr : mhMaterial.Get();
    if (!material)
        return false;
    K3MaterialData* const data = K3MaterialData::FindInSet(*material);
    const K3MaterialCompiledData* const compiled = data ? data->GetCompiledData(request.mQualityIndex) : nullptr;
    if (!compiled)
        return false;
    const K3MaterialCompiledData& entry = *compiled;

    // Joined only after every check above has passed, so a failed set-up leaves no link in the
    // data's list.
    data->mInstances.PushFront(this);
    // Kept for later walks too: RemoveCallbacks must visit the nested materials of the same
    // quality the callbacks were bound with.
    mQualityIndex = request.mQualityIndex;
    mhActiveMaterial = mhMaterial;
    mpMaterialData = data;
    mLightModel = data->mRuntimeLightModel;
    mBlendModeRequest = data->mRuntimeBlendMode;
    mSupportedBlendModes = entry.mMaterialBlendModes.mWords[0];
    mMaterialPasses = entry.mMaterialPasses.mWords[0];
    SetFlag(eFlag_OwnerAlpha, request.mbOwnerAlpha);

    // The sizes must be known before the loops below, because FitsBlock measures every offset
    // against them. Only the counts are set here; the storage comes from the owner.
    mParameterBlocks[0].mCount = entry.mParameterBufferScalarSize[0];
    mParameterBlocks[1].mCount = entry.mParameterBufferScalarSize[1];
    mParameterBlocks[2].mCount = entry.mPreShaderParameterBufferScalarSize;
    if (entry.mFlags.mFlags & 0x1)
        SetFeatureBit(mFeatureMask, kFeatureBitEntryFlag0);
    if (entry.mFlags.mFlags & 0x2)
        SetFeatureBit(mFeatureMask, kFeatureBitEntryFlag1);

    // The instance's own keys, on the agent's set.
    AddCallback(*agent, MakeSuffixedSymbol(mName, "Material Override"),
                          CreateMethodCallback(this, this, &K3MaterialInstance::OnMaterialOverride));
    // A legacy property name, when the data has one, replaces the material name as the prefix of
    // all four render keys below.
    const Symbol renderBase =
        data->mLegacyRenderTextureProperty.IsEmpty() ? data->mMaterialName : data->mLegacyRenderTextureProperty;
    AddCallback(*agent, MakeSuffixedSymbol(renderBase, "Render Scene"),
                          CreateMethodCallback(this, this, &K3MaterialInstance::OnRenderScene));
    AddCallback(*agent, MakeSuffixedSymbol(renderBase, "Render Camera"),
                          CreateMethodCallback(this, this, &K3MaterialInstance::OnRenderCamera));
    AddCallback(*agent, MakeSuffixedSymbol(renderBase, "Render Resolution"),
                          CreateMethodCallback(this, this, &K3MaterialInstance::OnRenderResolution));
    AddCallback(*agent, MakeSuffixedSymbol(renderBase, "Render Clear Color"),
                          CreateMethodCallback(this, this, &K3MaterialInstance::OnRenderClearColor));

    // The material's keys, in their binding order.
    const ResolvedMaterial own{material, data};
    auto bind = [&](const char* key, FunctionBase* callback) {
        BindByRenameRule(*agent, own, Symbol(key), callback);
    };
    bind("Material - Light Group Key", CreateMethodCallback(this, this, &K3MaterialInstance::OnLightGroupKey));
    bind("Material - Alpha Ref", CreateMethodCallback(this, this, &K3MaterialInstance::OnAlphaRef));
    bind("Material - Double Sided", CreateMethodCallback(this, this, &K3MaterialInstance::OnDoubleSided));
    bind("Material - Light Rim Enable", CreateMethodCallback(this, this, &K3MaterialInstance::OnLightRimEnable));
    bind("Material - Shadow Cast Enable",
         CreateMethodCallback(this, this, &K3MaterialInstance::OnShadowCastEnable));
    bind("Material - Shadow Receive Enable",
         CreateMethodCallback(this, this, &K3MaterialInstance::OnShadowReceiveEnable));
    bind("Material - Visible", CreateMethodCallback(this, this, &K3MaterialInstance::OnVisible));
    // A negative index means the compiled entry has no outline colour parameter, so the key is not
    // listened to.
    if (entry.mPropertyParameterIndex[eMaterialProperty_OutlineColor] >= 0)
        bind("Material - Outline Color", CreateMethodCallback(this, this, &K3MaterialInstance::OnOutlineColor));
    if (entry.mOptionalPropertyTypes.Test(eMaterialIntProperty_ToonShades))
        bind("Material - Toon Shades", CreateMethodCallback(this, this, &K3MaterialInstance::OnToonShades));
    // The legacy property already is a name on the agent's set, so it skips the rename rule.
    if (!data->mLegacyBlendModeRuntimeProperty.IsEmpty())
        AddCallback(*agent, data->mLegacyBlendModeRuntimeProperty,
                              CreateMethodCallback(this, this, &K3MaterialInstance::OnBlendMode));
    else
        bind("Material - Blend Mode", CreateMethodCallback(this, this, &K3MaterialInstance::OnBlendMode));

    // `out` starts as the material itself and is handed to GetNestedMaterial with the index. On
    // false the caller leaves the record unbound.
    auto resolve = [&](int32_t nestedIndex, ResolvedMaterial& out) {
        out = own;
        return data->GetNestedMaterial(out.mpData, out.mpSet, nestedIndex, entry);
    };

    // Parameters: only used ones whose offsets fit their blocks.
    for (int32_t i = 0; i < entry.mParameters.GetSize(); ++i) {
        const K3MaterialParameter& parameter = entry.mParameters[i];
        const bool bUsed = parameter.mScalarOffset[0] >= 0 || parameter.mScalarOffset[1] >= 0 ||
                           parameter.mPreShaderScalarOffset >= 0;
        if (!bUsed || parameter.mName.IsEmpty())
            continue;
        const int32_t count = GetMaterialParameterTypeSize(parameter.mValueType);
        // One misfit drops the whole parameter: 4 floats at offset 18 of a 20-float block 0 end at
        // 22, so it is skipped even if its place in block 1 fits.
        if (count <= 0 || !FitsBlock(0, parameter.mScalarOffset[0], count) ||
            !FitsBlock(1, parameter.mScalarOffset[1], count) ||
            !FitsBlock(2, parameter.mPreShaderScalarOffset, count))
            continue;
        ResolvedMaterial resolved;
        if (!resolve(parameter.mNestedMaterialIndex, resolved))
            continue;
        MetaClassDescription* const type = resolved.mpSet->GetKeyType(parameter.mName);
        // The function object carries i, the index into entry.mParameters, so skipped records do
        // not shift the ones after them.
        BindByRenameRule(*agent, resolved, parameter.mName, new MaterialParameterFunction(type, this, i));
    }

    // Textures: slots within the eight, derived-value ranges within the entry.
    for (int32_t j = 0; j < entry.mTextures.GetSize(); ++j) {
        const K3MaterialTexture& texture = entry.mTextures[j];
        const int32_t slot = texture.mTextureIndex;
        const uint32_t paramCount = uint32_t(entry.mTextureParams.GetSize());
        // The first index is tested before the subtraction, which therefore cannot wrap below
        // zero. With 10 params, a range starting at 8 may hold 2; one of 3 is skipped.
        if (slot < 0 || slot >= kMaterialTextureSlotCount || texture.mFirstParamIndex > paramCount ||
            texture.mParamCount > paramCount - texture.mFirstParamIndex)
            continue;
        mTextures[slot].mDescriptorFlags = texture.mTextureTypes.mWords[0];
        // The first record with bit 0x1 decides the light map slot; later ones leave it alone.
        if ((texture.mTextureTypes.mWords[0] & 0x1) && mLightmapSlot == -1)
            mLightmapSlot = slot;
        // Set before the name and nested material are checked, so a slot nobody can bind a key for
        // still counts in the feature mask.
        SetFeatureBit(mFeatureMask, kFeatureBitFirstTexture + slot);
        ResolvedMaterial resolved;
        if (texture.mName.IsEmpty() || !resolve(texture.mNestedMaterialIndex, resolved))
            continue;
        if (const Handle<K3Texture>* const value =
                resolved.mpSet->FindKeyValueAs<Handle<K3Texture>>(texture.mName, 1))
            mTextures[slot].mhDefault = *value;
        // Passes the record index j, not the slot; the two can differ.
        BindByRenameRule(*agent, resolved, texture.mName, new MaterialTextureFunction(this, j));
    }

    // Transforms: one instance element per record; components bound only
    // when all their offsets fit.
    for (int32_t t = 0; t < entry.mTransforms.GetSize(); ++t) {
        const K3MaterialTransform2D& transform = entry.mTransforms[t];
        // Added before any check so that mTransforms[t] always matches entry.mTransforms[t]: if
        // record 1 does not fit, record 2 still lands in element 2.
        mTransforms.push_back(K3MaterialTransformInstance());
        // Each block takes 4 floats at the first offset and 2 at the second. One misfit leaves all
        // 13 components unbound.
        const bool bFits = FitsBlock(0, transform.mScalarOffset0[0], 4) &&
                           FitsBlock(0, transform.mScalarOffset1[0], 2) &&
                           FitsBlock(1, transform.mScalarOffset0[1], 4) &&
                           FitsBlock(1, transform.mScalarOffset1[1], 2) &&
                           FitsBlock(2, transform.mPreShaderScalarOffset0, 4) &&
                           FitsBlock(2, transform.mPreShaderScalarOffset1, 2);
        ResolvedMaterial resolved;
        if (!bFits || !resolve(transform.mNestedMaterialIndex, resolved))
            continue;
        for (int32_t k = 0; k < kMaterialTransformComponentCount; ++k)
            BindByRenameRule(*agent, resolved, MakeTransform2DParamKey(transform.mParameterPrefix, k),
                             new MaterialTransform2DFunction(this, t, k));
    }

    RefreshLightModelFeatures();
    return true;
}

// ---- Walking the active material and its nested materials ----

namespace {

// Visits a set before its nested ones, and the first set even when it has no entry for the
// quality. Visited sets are not remembered, so one reached by two paths is visited twice and
// `visit` must bear that. The root is depth 0 and depth 8 is still visited: two materials that
// name only each other give nine visits.
template <class Visit>
void ForEachMaterialSet(PropertySet& set, K3MaterialData& data, int32_t quality, int32_t depth, Visit&& visit) {
    visit(set);
    const K3MaterialCompiledData* const entry = data.GetCompiledData(quality);
    if (depth >= kMaxNestedDepth || !entry)
        return;
    for (int32_t n = 0; n < entry->mNestedMaterials.GetSize(); ++n) {
        const Handle<PropertySet>& handle = entry->mNestedMaterials[n].mhMaterial;
        // A handle that is empty or not loaded is passed over, along with everything nested below
        // it.
        PropertySet* const nested = handle.IsEmpty() || !handle.IsLoaded() ? nullptr : handle.Get();
        K3MaterialData* const nestedData = nested ? K3MaterialData::FindInSet(*nested) : nullptr;
        if (nestedData)
            ForEachMaterialSet(*nested, *nestedData, quality, depth + 1, visit);
    }
}

} // namespace

// Call it while mQualityIndex still holds the quality used at set-up. The agent's set is not part
// of the walk, so callbacks bound there under runtime names are not removed here.
void K3MaterialInstance::RemoveCallbacks(PropertySet& set, K3MaterialData& data) {
    ForEachMaterialSet(set, data, mQualityIndex, 0, [this](PropertySet& each) { each.RemoveCallbacksOf(this, Symbol()); });
}

void K3MaterialInstance::OnMaterialDataGone(K3MaterialData& data) {
    if (&data != mpMaterialData)
        return;
    // The data's own set may be going with it; its callbacks go with it, or
    // with the teardown.
    PropertySet* const material = mhActiveMaterial.IsEmpty() ? nullptr : mhActiveMaterial.Get();
    // Without an active material the walk starts from the data's own set; with neither, no
    // callbacks are removed.
    if (PropertySet* const root = material ? material : data.mpOwner) {
        ForEachMaterialSet(*root, data, mQualityIndex, 0, [&](PropertySet& each) {
            if (&each != material && &each != data.mpOwner)
                each.RemoveCallbacksOf(this, Symbol());
        });
    }
    // From here on ApplyCurrentValues returns at once, as it needs the data to walk.
    mpMaterialData = nullptr;
    SetOwnerDirty(RenderObjectInterface::eDirty_MaterialSet | RenderObjectInterface::eDirty_ShaderFeatures);
}

// A material's callbacks run before those of the materials nested in it. Keys listened to on the
// agent's set are not replayed by this walk.
void K3MaterialInstance::ApplyCurrentValues() {
    PropertySet* const material = mhActiveMaterial.IsEmpty() ? nullptr : mhActiveMaterial.Get();
    if (!material || !mpMaterialData)
        return;
    ForEachMaterialSet(*material, *mpMaterialData, mQualityIndex, 0,
                       [this](PropertySet& each) { each.CallAllCallbacks(this); });
}
