#pragma once

// The compiled material data a material property set carries under the key
// "__K3MaterialData__": the material's identity, the runtime names of its
// tunable keys, and two quality entries, each one compiled variant of the
// material's shaders: its parameters, textures, 2D transforms, nested
// materials, pre-shader values and passes, and where each value lives in
// the constant buffers.
//
// Stored as the listed members, then a uint32 entry count and, per entry,
// its uint32 index (0 or 1) and the entry's members. A write always stores
// version 1 and both entries; a read starts from empty entries, so an entry
// the stream does not name stays empty. After every read or write the
// property index tables of both entries are rebuilt from the records.
//
// Main thread only: read with its property set, used by the material
// instances set up on it.

#include "GameEngine/containers/BinaryBuffer.h"
#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3MaterialInstanceLink.h"
#include "GameEngine/render/resources/K3MaterialTables.h"

#include <cstdint>
#include <functional>

template <class K, class V, class Less>
class Map;
template <class T, class Less>
class Set;

// A key of the material renamed in the runtime property set.
struct K3MaterialRuntimeProperty {
    Symbol mName;
    Symbol mRuntimeName;
};

// A scalar or vector parameter. Offsets are in floats; -1 where the value
// is not in that buffer.
struct K3MaterialParameter {
    Symbol mName;
    int32_t mPropertyType = -1; // material-property row, or -1
    int32_t mValueType = -1;    // K3MaterialParameterType
    uint32_t mFlags = 0;
    int32_t mScalarOffset[eMaterialShaderStage_Count] = {-1, -1};
    int32_t mPreShaderScalarOffset = -1;
    int32_t mNestedMaterialIndex = -1; // -1: this material's own value
};

struct K3MaterialTexture {
    Symbol mName;
    Symbol mTextureName;
    Symbol mTextureNameWithoutExtension;
    int32_t mPropertyType = -1; // texture-property row, or -1
    BitSetBase<1> mTextureTypes;
    uint32_t mFirstParamIndex = 0; // first of its K3MaterialTextureParam records
    uint32_t mParamCount = 0;
    int32_t mTextureIndex = -1;
    int32_t mNestedMaterialIndex = -1;
};

// A packed 2D transform: two float4 rows per stage. mScalarOffset0/1 are the
// first and second row, the index the stage.
struct K3MaterialTransform2D {
    Symbol mParameterPrefix;
    int32_t mScalarOffset0[eMaterialShaderStage_Count] = {-1, -1};
    int32_t mScalarOffset1[eMaterialShaderStage_Count] = {-1, -1};
    int32_t mPreShaderScalarOffset0 = -1;
    int32_t mPreShaderScalarOffset1 = -1;
    int32_t mNestedMaterialIndex = -1;
};

struct K3MaterialNestedMaterial {
    Handle<PropertySet> mhMaterial;
};

// A value the pre-shader program computes on the CPU before upload.
struct K3MaterialPreShader {
    int32_t mValueType = -1;
    int32_t mPreShaderOffset = -1;
    int32_t mScalarParameterOffset[eMaterialShaderStage_Count] = {-1, -1};
};

// A parameter baked into the shader, kept by name.
struct K3MaterialStaticParameter {
    Symbol mName;
    int32_t mNestedMaterialIndex = -1;
};

// A value derived from a texture (its size and the like).
struct K3MaterialTextureParam {
    int32_t mParamType = -1;
    int32_t mValueType = -1;
    int32_t mScalarOffset[eMaterialShaderStage_Count] = {-1, -1};
};

// One compiled shader variant.
struct K3MaterialPassData {
    int32_t mPassType = 0;  // K3MaterialPassType
    int32_t mBlendMode = 0; // K3MaterialBlendModeType
    uint64_t mMaterialCrc = 0;
};

// One quality entry.
struct K3MaterialCompiledData {
    // Bits of mFlags the material instance copies into its render flags.
    enum : uint32_t {
        kFlag_Render4000 = 0x1,
        kFlag_Render8000 = 0x2,
    };

    // Back to a new entry (the index tables too).
    void Clear();
    // -1 in every slot, then each parameter and texture that names a row of
    // its property table takes that row's slot, a later one over an earlier
    // one. Rows outside the tables are ignored.
    void BuildPropertyIndexTables();

    // The parameter carrying a material property (K3MaterialPropertyType),
    // or null.
    const K3MaterialParameter* FindPropertyParameter(int32_t propertyType) const;
    const K3MaterialTexture* FindPropertyTexture(int32_t texturePropertyType) const;

    DCArray<K3MaterialParameter> mParameters;
    DCArray<K3MaterialTexture> mTextures;
    DCArray<K3MaterialTransform2D> mTransforms;
    DCArray<K3MaterialNestedMaterial> mNestedMaterials;
    DCArray<K3MaterialPreShader> mPreShaders;
    DCArray<K3MaterialStaticParameter> mStaticParameters;
    DCArray<K3MaterialTextureParam> mTextureParams;
    DCArray<K3MaterialPassData> mPasses;
    BitSetBase<1> mMaterialBlendModes;
    BitSetBase<1> mMaterialPasses;
    BitSetBase<1> mMaterialChannels;
    BitSetBase<1> mShaderInputs;
    BitSetBase<1> mOptionalPropertyTypes; // bit 0: "ToonShades"
    BinaryBuffer mPreShaderBuffer;
    Flags mFlags;
    uint32_t mParameterBufferScalarSize[eMaterialShaderStage_Count] = {0, 0};
    uint32_t mPreShaderParameterBufferScalarSize = 0;

    // The most floats a read entry's buffers hold: a stage's buffer is bound
    // to its shader constants (256 vertex and 224 pixel float4 registers),
    // and the pre-shader's inputs are at most what both stages take.
    static constexpr uint32_t kMaxStageScalars[eMaterialShaderStage_Count] = {256 * 4, 224 * 4};
    static constexpr uint32_t kMaxPreShaderScalars = kMaxStageScalars[0] + kMaxStageScalars[1];

    // Not stored: derived after every read or write.
    int32_t mPropertyParameterIndex[eMaterialProperty_Count] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t mTexturePropertyTextureIndex[eMaterialTextureProperty_Count] = {-1};
};

class K3MaterialData {
public:
    static constexpr const char* kPropertyKey = "__K3MaterialData__";
    // Written into every stored value.
    static constexpr int32_t kVersion = 1;
    static constexpr uint32_t kQualityEntryCount = 2;

    K3MaterialData() = default;
    // Copies the stored members and both entries; the copy belongs to no
    // set, has no runtime set, instances or listeners.
    K3MaterialData(const K3MaterialData& other);
    K3MaterialData& operator=(const K3MaterialData& other);
    // Clears, and lets go of the instances still set up on it.
    ~K3MaterialData();

    // The entry of a quality index; null for indices other than 0 and 1.
    K3MaterialCompiledData* GetCompiledData(int32_t quality);
    const K3MaterialCompiledData* GetCompiledData(int32_t quality) const;

    // Rebuilds the index tables of both entries.
    void BuildPropertyIndexTables();

    // The stored members, then the entries (see the file comment). An entry
    // index other than 0 or 1, more entries than there are, or an entry
    // whose buffers hold more floats than their limits, fails the read; the
    // refused entry is left empty, entries read before it keep their data.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    // Stored.
    Symbol mMaterialName;
    Symbol mRuntimePropertiesName;
    Symbol mLegacyRenderTextureProperty;
    Symbol mLegacyBlendModeRuntimeProperty;
    DCArray<K3MaterialRuntimeProperty> mRuntimeProperties; // sorted by mName
    Flags mFlags;
    int32_t mVersion = 0;

    K3MaterialCompiledData mCompiledData[kQualityEntryCount];

    // Run-time links, filled when the value is attached to its set; never
    // stored or copied.
    PropertySet* mpOwner = nullptr;
    HandleLock<PropertySet> mhRuntimeProperties;
    int32_t mRuntimeLightModel = eMaterialLightModel_Default;
    int32_t mRuntimeNormalSpace = eMaterialNormalSpace_Tangent;
    int32_t mRuntimeBlendMode = -1;
    // The instances set up on this material, newest first.
    K3MaterialInstanceList mInstances;
    // Objects that listen to this material (its nested users).
    CallbackList mListeners;

    // ---- Runtime properties (K3MaterialRuntimeProperties.cpp) ----
    enum CopyRuntimeFlag : uint32_t {
        eCopyRuntime_Overwrite = 0x1,      // replace the target key when present
        eCopyRuntime_SearchParents = 0x2,  // find the source key in the owner's parents too
    };

    // The material data a set holds itself, or null.
    static K3MaterialData* FindInSet(PropertySet& set);
    // Meta operation 79, run when the owning set has finished loading: the
    // set becomes the owner and the runtime property set is built.
    static int32_t MetaOperation_Attach(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData);
    // Reads the light model, normal space and blend mode from the owner;
    // for an owner with eFlag_MaterialRuntimeProperties also (re)builds the
    // runtime set: the renamed keys, inherited renames, parent runtime
    // sets, and the render-texture and legacy blend-mode keys.
    void BuildRuntimeProperties();
    // Copies the owner's key to the runtime set under another name; a
    // missing source key does nothing.
    void CopyRuntimeKey(PropertySet& runtime, Symbol sourceKey, Symbol targetKey, uint32_t flags);
    // The runtime name of a material key, through the parent materials when
    // asked; empty when no material in the chain renames it.
    Symbol GetRuntimeName(Symbol key, bool bSearchParents) const;
    // Every {name, runtime name} of this material, then of its parents when
    // recursive; a name already present keeps its value.
    void CollectRuntimeProperties(Map<Symbol, Symbol, std::less<Symbol>>& out, bool bRecursive,
                                  int32_t depth = 0) const;
    // This material's runtime set and those of the entry's nested materials.
    void CollectRuntimePropertySets(Set<Handle<PropertySet>, std::less<Handle<PropertySet>>>& out, int32_t entryIndex,
                                    int32_t depth = 0) const;
    // The entry's first texture of that texture name, else a parent
    // material's; null when none.
    const K3MaterialTexture* FindTextureByName(int32_t entryIndex, Symbol textureName, int32_t depth = 0) const;
    // For an index of -1 true with nothing changed; for a nested material of
    // the entry that is loaded and carries data, its set and data and true;
    // false otherwise, also for an index at or past the count.
    bool GetNestedMaterial(K3MaterialData*& data, PropertySet*& outSet, int32_t nestedIndex,
                           const K3MaterialCompiledData& entry) const;
    const K3MaterialPassData* FindPass(int32_t passType, int32_t entryIndex) const;
    // Passes owner dirty bits to every instance set up on the material.
    void NotifyInstances(uint32_t renderDirty);
    void CopyRuntimeSettings(const K3MaterialData& other);
    // Removes the callbacks bound for this data from the owner and nested
    // sets and from the nested materials' listeners, then empties both
    // quality entries.
    void Clear();

private:
    Symbol FindRuntimeName(Symbol key, bool bSearchParents, int32_t depth) const;
};

ENGINE_STRUCT_TYPE_NAME(K3MaterialRuntimeProperty);
ENGINE_STRUCT_TYPE_NAME(K3MaterialParameter);
ENGINE_STRUCT_TYPE_NAME(K3MaterialTexture);
ENGINE_STRUCT_TYPE_NAME(K3MaterialTransform2D);
ENGINE_STRUCT_TYPE_NAME(K3MaterialNestedMaterial);
ENGINE_STRUCT_TYPE_NAME(K3MaterialPreShader);
ENGINE_STRUCT_TYPE_NAME(K3MaterialStaticParameter);
ENGINE_STRUCT_TYPE_NAME(K3MaterialTextureParam);
ENGINE_STRUCT_TYPE_NAME(K3MaterialPassData);
ENGINE_STRUCT_TYPE_NAME(K3MaterialCompiledData);
ENGINE_CLASS_TYPE_NAME(K3MaterialData);

template <>
struct MetaClassBuilder<K3MaterialRuntimeProperty> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialParameter> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialTexture> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialTransform2D> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialNestedMaterial> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialPreShader> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialStaticParameter> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialTextureParam> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialPassData> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<K3MaterialCompiledData> {
    static void Build(MetaClassDescription& description);
};
// A value type: property sets hold it.
template <>
struct MetaClassBuilder<K3MaterialData> {
    static void Build(MetaClassDescription& description);
};
