#pragma once

// The per-mesh state of one material: what the mesh's agent and the
// material's property sets say through key callbacks, the textures bound to
// the material's eight slots, the parameter blocks the draw uploads, the
// blend mode in effect, and dirty flags that say what Update must rebuild
// before the next draw. Set-up (K3MaterialInstanceSetup.cpp) binds the
// callbacks; every write compares before it stores and sets only the flag
// of what changed, so an unchanged instance costs a flag test per step.
//
// The owner render object creates one instance per material of its mesh,
// gives it the float storage of its parameter blocks and calls Update once
// per draw. Main thread only.

#include "GameEngine/core/Color.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/core/BlendMode.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"
#include "GameEngine/render/core/RenderTextureResolution.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/resources/K3MaterialData.h"

#include <cstdint>
#include <vector>

class K3EffectParameterBuffer;
class K3Texture;
class PropertySet;
class RenderFrameContext;
class RenderTexture;

constexpr int32_t kMaterialTextureSlotCount = 8;
constexpr int32_t kMaterialParameterBlockCount = 3;
constexpr int32_t kMaterialTransformComponentCount = 13;

struct K3MaterialTextureSlot {
    Handle<K3Texture> mhDefault;    // named by the material set at set-up
    Handle<K3Texture> mhAssigned;   // the material key's current value
    Handle<K3Texture> mhOverride;   // the mesh's texture overrides and light maps
    K3Texture* mpResolved = nullptr;
    uint32_t mDescriptorFlags = 0;
    int32_t mToonShades = 0;        // above 0: the generated toon ramp instead of any handle
};

// The 13 texture-transform components in the material tables' order.
struct K3MaterialTransformInstance {
    float mComponents[kMaterialTransformComponentCount] = {};
};

// Floats in the owner's storage: block 0 vertex stage, 1 pixel stage, 2 the
// pre-shader inputs (CPU only).
struct K3MaterialParameterBlock {
    float* mpData = nullptr;
    uint32_t mCount = 0;
    uint32_t mOffset = 0;
};

class K3MaterialInstance final : public K3MaterialInstanceLink {
public:
    enum Flag : uint32_t {
        eFlag_Visible = 0x1,
        eFlag_ShadowReceive = 0x2,
        eFlag_RimLight = 0x8,
        eFlag_ShadowCast = 0x10,
        eFlag_OwnerAlpha = 0x20,
        eFlag_Glow = 0x40,
        eFlag_DoubleSided = 0x80,
        eFlag_PreShaderDirty = 0x100,
        eFlag_UploadDirty = 0x200,
        eFlag_TexturesDirty = 0x400,
        eFlag_TransformsDirty = 0x800,
        eFlag_BlendModeDirty = 0x1000,
        eFlag_OutlineColorDirty = 0x2000,
        // What the owner sets when it reassigns the parameter blocks.
        eFlag_RebuildAll = 0x3F00,
        // Kept by the binding rebuild: mTextureBindings holds bindings to
        // stamp. An owner that gives the instance a new group sets its
        // texture-bindings dirty bit, which rebuilds them.
        eFlag_BindingsToStamp = 0x80000000,
    };

    struct SetupRequest {
        int32_t mQualityIndex = 0;
        bool mbOwnerAlpha = false;
    };

    // The owner's toon outline override, applied by Update when enabled.
    struct OutlineOverride {
        Color mColor;
        bool mbEnabled = false;
    };

    K3MaterialInstance() = default;
    // Tears down what is still set up.
    ~K3MaterialInstance();
    K3MaterialInstance(const K3MaterialInstance&) = delete;
    K3MaterialInstance& operator=(const K3MaterialInstance&) = delete;

    // Creation by the owner: mhDefaultMaterial and mhMaterial both become
    // `material`; set up separately.
    void Init(RenderObjectInterface* owner, const Handle<PropertySet>& agentProperties, Symbol name,
              const Handle<PropertySet>& material);

    // Wires the instance to mhMaterial for the quality: true when it was
    // (re)built; false when nothing changed (same material and quality:
    // only the owner-alpha bit follows the request) or when the agent set,
    // the material or its data is missing (the instance is then torn down).
    bool Setup(const SetupRequest& request);
    // Undoes Setup and frees the render texture; answers -1.
    int32_t Teardown();
    // Teardown when the owner drops the instance: the owner hears of it first.
    int32_t TeardownForOwner();

    // Writers used by the function objects and key callbacks. A parameter
    // takes its type's float count from `values`; missing ones are zero.
    void SetParameter(int32_t parameterIndex, const float* values, int32_t valueCount);
    void SetTexture(int32_t textureIndex, const Handle<K3Texture>& texture);
    void SetTransformComponent(int32_t transformIndex, int32_t component, float value);

    K3Texture* ResolveTexture(int32_t slot, RenderFrameContext* context);
    void OverrideTexturesByName(const Handle<K3Texture>& texture, Symbol name);
    void OverrideTexturesByFlag(const Handle<K3Texture>& texture, int32_t bit);
    void ClearTextureOverrides();
    void ClearAssignedTextures();
    void SetOwnerAlpha(bool bOn);
    void RefreshLightModelFeatures();
    // Calls every key callback of the instance with its key's current value
    // on the active material's set and its nested materials' sets.
    void ApplyCurrentValues();
    // Removes the instance's key callbacks from a material set and, through
    // its data, from its nested materials' sets.
    void RemoveCallbacks(PropertySet& set, K3MaterialData& data);

    // Once per draw: brings blocks, transforms, pre-shader values, texture
    // bindings and the blend mode up to date and stages the uploads of
    // blocks 0 and 1 into `buffer`. A clean instance costs a few flag tests.
    void Update(RenderFrameContext* context, K3EffectParameterBuffer* buffer, const OutlineOverride& outline,
                float time) {
        // One test for everything that asks for work, without branches.
        const uint32_t flags = mFlags;
        const uint32_t ownerDirty = mpOwner ? mpOwner->GetRenderDirty() : 0;
        if ((flags & eFlag_RebuildAll) | (ownerDirty & RenderObjectInterface::eDirty_TextureBindings) |
            uint32_t(outline.mbEnabled))
            UpdateDirty(context, buffer, outline, time);
        else if ((flags & (eFlag_Visible | eFlag_BindingsToStamp)) == (eFlag_Visible | eFlag_BindingsToStamp))
            StampTextureBindings(context);
    }

    // The owner reassigns its storage; everything is rebuilt.
    void SetParameterBlock(int32_t block, float* data, uint32_t offset);
    void MarkRebuildAll() { mFlags |= eFlag_RebuildAll; }
    void MarkPreShadersDirty() { mFlags |= eFlag_PreShaderDirty; }

    // Called with dirty bits by the material data when the material changes.
    void OnMaterialChanged(uint32_t renderDirty) override;
    // The data is going: callbacks bound through it on nested materials go
    // too, the instance forgets it and its owner sets it up again.
    void OnMaterialDataGone(K3MaterialData& data) override;

    // ---- State, read by the owner and tests ----
    // What every Update reads comes first, in one cache line.
    uint32_t mFlags = 0;
    RenderObjectInterface* mpOwner = nullptr;
    K3EffectParameterGroup mTextureBindings;
    Handle<PropertySet> mhPropertySet;
    Handle<PropertySet> mhDefaultMaterial;
    Handle<PropertySet> mhMaterial;
    HandleLock<PropertySet> mhActiveMaterial;
    K3MaterialData* mpMaterialData = nullptr;
    RenderTexture* mpRenderTexture = nullptr;
    Symbol mName;
    uint32_t mMaterialPasses = 0;
    int32_t mQualityIndex = -1;
    int32_t mLightModel = -1;
    Symbol mLightGroupKey;
    int32_t mBlendModeRequest = eBlendMode_Default;
    int32_t mBlendMode = eBlendMode_Default;
    Color mOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mAlphaRef = -1.0f;
    uint32_t mFeatureMask[3] = {};
    int16_t mGlobalParameterBlock[2] = {-1, -1};
    uint32_t mLightModelFeatures = ~0u;
    uint32_t mSupportedBlendModes = 0;
    Symbol mLightGroupName;
    K3MaterialTextureSlot mTextures[kMaterialTextureSlotCount];
    std::vector<K3MaterialTransformInstance> mTransforms;
    K3MaterialParameterBlock mParameterBlocks[kMaterialParameterBlockCount];
    int32_t mLightGroupIndex = -1;
    int32_t mLightmapSlot = -1;
    float mMeshMaterialInfo[10] = {};   // bounding box (6 floats), then sphere (4)

    // The quality entry in use; null when not set up.
    const K3MaterialCompiledData* GetEntry() const;

    // ---- Key callbacks (bound by Setup) ----
    void OnMaterialOverride(const Handle<PropertySet>& material);
    void OnRenderScene(const Symbol& scene);
    void OnRenderCamera(const Symbol& camera);
    void OnRenderResolution(const EnumRenderTextureResolution& resolution);
    void OnRenderClearColor(const Color& color);
    void OnLightGroupKey(const Symbol& key);
    void OnAlphaRef(float alphaRef);
    void OnDoubleSided(bool bOn);
    void OnLightRimEnable(bool bOn);
    void OnShadowCastEnable(bool bOn);
    void OnShadowReceiveEnable(bool bOn);
    void OnVisible(bool bOn);
    void OnOutlineColor(const Color& color);
    void OnToonShades(int32_t shades);
    void OnBlendMode(const BlendMode& mode);
    // A texture this instance resolved is going away.
    void OnTextureDropped(K3Texture& texture);

private:
    bool OwnerWantsTextureBindings() const {
        return mpOwner && (mpOwner->GetRenderDirty() & RenderObjectInterface::eDirty_TextureBindings);
    }
    void UpdateDirty(RenderFrameContext* context, K3EffectParameterBuffer* buffer, const OutlineOverride& outline,
                     float time);
    void StampTextureBindings(RenderFrameContext* context) const;
    void SetOwnerDirty(uint32_t bits);
    void SetFlag(uint32_t flag, bool bOn) { mFlags = bOn ? mFlags | flag : mFlags & ~flag; }
    // Writes n floats at a block offset when any differs; true when written.
    // False when a write of n floats at a non-negative offset would leave the block.
    bool FitsBlock(int32_t block, int32_t offset, int32_t count) const;
    bool WriteBlock(int32_t block, int32_t offset, const float* values, int32_t count, bool bCompare);
    void ReleaseResolved(int32_t slot);
    // Overrides every slot the predicate picks.
    template <class Matches>
    void OverrideSlotsWhere(const Handle<K3Texture>& texture, Matches matches);
    bool IsResolvedElsewhere(const K3Texture* texture, int32_t exceptSlot) const;
    RenderTexture* EnsureRenderTexture();
    void UpdateBlendMode();
    void UpdateTransforms();
    void UpdatePreShaders(float time);
    void UpdateTextureBindings(RenderFrameContext* context);
    void UploadBlocks(RenderFrameContext* context, K3EffectParameterBuffer* buffer);
    void ResetSetupState();
};
