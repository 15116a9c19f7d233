#pragma once

// The mesh resource ("d3dmesh"): a name, a version, tool properties, the mesh
// data (levels of detail made of batches, the textures and materials they
// use, bone and local-transform palettes, bounds, texture-coordinate
// transforms, optional CPU skinning data and the vertex states) and any
// number of internal resources, objects of other types stored inside the
// file and registered in the cache under their own names.
//
// Every mesh holds, locked, its mesh property set: the defaults of the keys
// an agent switches the mesh with ("<base> - Visible", one
// "<material> - Material Override" per material). It is made when a read
// finishes and lives in the cache as "\"<name>\" Mesh Properties", one set
// per mesh name: a later mesh of that name shares it as it is.

#include "GameEngine/containers/BitSetBase.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Sphere.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/K3MeshTextureIndices.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>

class K3MeshCPUSkinningData;
class K3MeshVertexState;
class K3Texture;
class MetaStream;

// Counted; the last reference deletes the data (see K3MeshCPUSkinningData.h).
void PtrModifyRefCount(K3MeshCPUSkinningData* data, int32_t delta);

struct K3MeshBatch {
    // Derived bits, set when a level is read.
    enum : uint32_t {
        kDerived_Usage0 = 2,
        kDerived_Usage01 = 4,
        kDerived_Texture0 = 8,
        kDerived_Texture1 = 16,
    };

    // The derived bits from the texture indices and the usage bits 0 and 1.
    uint32_t ComputeDerivedFlags() const;

    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    Flags mBatchUsage;
    uint32_t mMinVertIndex = 0;
    uint32_t mMaxVertIndex = 0;
    uint32_t mStartIndex = 0;
    uint32_t mNumPrimitives = 0;
    K3MeshTextureIndices mTextureIndices;
    int32_t mMaterialIndex = -1;
    int32_t mBonePaletteIndex = -1;
    int32_t mLocalTransformIndex = -1;
    // Not stored.
    uint32_t mDerivedFlags = 0;
};

struct K3MeshLOD {
    // The listed members; a read then derives every batch's flags.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    DCArray<K3MeshBatch> mBatches;
    BitSetBase<1> mVertexStreams;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    // Which of the mesh data's vertex states the level draws with.
    uint32_t mVertexStateIndex = 0;
    float mPixelSize = 0.0f;
};

struct K3MeshTexture {
    // A K3TextureType; -1 for none.
    int32_t mTextureType = -1;
    Handle<K3Texture> mhTexture;
    Symbol mNameSymbol;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    float mMaxObjAreaPerUVArea = 0.0f;
    float mAverageObjAreaPerUVArea = 0.0f;
};

struct K3MeshMaterial {
    static K3MeshMaterial Make(const Handle<PropertySet>& material, Symbol baseName) {
        K3MeshMaterial entry;
        entry.mhMaterial = material;
        entry.mBaseMaterialName = baseName;
        return entry;
    }

    Handle<PropertySet> mhMaterial;
    // What the material's override key is named after.
    Symbol mBaseMaterialName;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    Flags mFlags;
};

struct K3MeshMaterialOverride {
    Handle<PropertySet> mhOverrideMaterial;
    uint32_t mMaterialIndex = 0;
};

struct K3MeshBonePaletteEntry {
    Symbol mBoneName;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    int32_t mNumVerts = 0;
};

struct K3MeshLocalTransformEntry {
    Transform mTransform;
    int32_t mCameraFacingType = 0;
};

struct K3MeshTexCoordTransform {
    bool IsIdentity() const {
        return mScale.x == 1.0f && mScale.y == 1.0f && mOffset.x == 0.0f && mOffset.y == 0.0f;
    }

    Vector2 mScale{1.0f, 1.0f};
    Vector2 mOffset{0.0f, 0.0f};
};

struct K3MaterialRequirements {
    BitSetBase<1> mPasses;
    BitSetBase<1> mChannels;
    BitSetBase<1> mInputs;
};

class K3MeshData {
public:
    static constexpr int32_t kTexCoordTransformCount = 4;

    // Bits of mFlags.
    enum : uint32_t {
        kFlag_Skinned = 0x1,
        kFlag_CPUSkinning = 0x10,
    };
    // Bits of mVertexStreams.
    enum : uint32_t {
        kStream_Normal = 1,
        kStream_Tangent = 2,
        kStream_SecondNormal = 5,
        kStream_Color0 = 20,
        kStream_Color1 = 21,
    };

    K3MeshData();
    ~K3MeshData();
    // Copies every member; the CPU skinning data and the vertex states are
    // shared.
    K3MeshData(const K3MeshData& other);
    K3MeshData& operator=(const K3MeshData& other);

    // Back to a default record.
    void Clear();

    // The listed members, the texture-coordinate transforms that are not
    // identity, the CPU skinning data under kFlag_CPUSkinning and the vertex
    // states. Skinning data that fails its load check is dropped with
    // kFlag_CPUSkinning, so the mesh draws without CPU skinning.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // The default finish.
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);

    // "<key base> - Visible": switches the whole mesh on an agent.
    Symbol GetVisibilityKey() const;
    // The visibility key (true) and each material's override key (an empty
    // set handle).
    void AddPropertyKeys(PropertySet& set) const;
    // Whether an override of that material names the handle's set.
    bool HasMaterialOverride(int32_t materialIndex, const Handle<PropertySet>& material) const;
    // Bytes of the vertex states' device buffers.
    uint64_t GetByteSize() const;
    // The level of detail for a size on screen: the first level whose next
    // level's pixel size the size exceeds, else the last (0 without levels;
    // a size that is not a number also selects the last).
    int32_t SelectLOD(float screenSize) const;

    DCArray<K3MeshLOD> mLODs;
    DCArray<Ptr<K3MeshVertexState>> mVertexStates;
    DCArray<K3MeshTexture> mTextures;
    DCArray<K3MeshMaterial> mMaterials;
    DCArray<K3MeshMaterialOverride> mMaterialOverrides;
    DCArray<DCArray<K3MeshBonePaletteEntry>> mBonePalettes;
    DCArray<DCArray<K3MeshLocalTransformEntry>> mLocalTransformPalettes;
    // Present while the stream carries flag kFlag_CPUSkinning and the data
    // passed the load checks.
    Ptr<K3MeshCPUSkinningData> mpCPUSkinningData;
    K3MaterialRequirements mMaterialRequirements;
    BitSetBase<1> mVertexStreams;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    K3MeshTexCoordTransform mTexCoordTransforms[kTexCoordTransformCount];
    int32_t mEndianType = 0;
    // What the mesh's keys on an agent are named after ("<base> - Visible").
    Symbol mPropertyKeyBase;
    uint32_t mVertexCount = 0;
    Flags mFlags;
};

class D3DMesh {
public:
    static constexpr const char* kExtension = "d3dmesh";
    // Versions read; writing gives the last.
    static constexpr int32_t kFirstVersion = 19;
    static constexpr int32_t kVersion = 25;
    // From this version on the stream lists the internal resources.
    static constexpr int32_t kInternalResourcesVersion = 22;
    // The material key that names the blend mode; 1 is "Alpha".
    static constexpr const char* kMaterialBlendModeKey = "Material - Blend Mode";
    static constexpr int32_t kBlendModeAlpha = 1;

    D3DMesh() = default;
    ~D3DMesh();
    // The name, version, tool properties and mesh data (sharing its vertex
    // states and skinning data), and a lock of its own on the mesh property
    // set. The internal resources and the change callbacks stay with the
    // source, which deletes them: the copy starts without any.
    D3DMesh(const D3DMesh& other);
    D3DMesh& operator=(const D3DMesh&) = delete;

    // Calls the change callbacks with the mesh, resets the mesh data,
    // deletes the internal resources and drops the callbacks.
    void Clear();

    // Registers an object read from the mesh in the cache under `name`, or
    // under the name continued with "1" as often as a loaded object or a
    // resource of the game's locations holds it, so that it never hides a
    // file; the mesh owns the object from then on. False (the object
    // deleted) when the cache does not take it.
    bool AddInternalResource(Symbol name, void* object, MetaClassDescription* description);

    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // The internal resources' and the mesh data's finish; on a read, then
    // the mesh property set.
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);

    // The mesh data's visibility key and property keys.
    Symbol GetVisibilityKey() const { return mMeshData.GetVisibilityKey(); }
    void AddPropertyKeys(PropertySet& set) const { mMeshData.AddPropertyKeys(set); }
    // "\"<name>\" Mesh Properties".
    String GetMeshPropertiesName() const;
    // Finds the set of this mesh's name in the cache, or builds and registers
    // it, and holds it in mhMeshProperties.
    void CreateMeshProperties();

    // Whether a material's "Material - Blend Mode" (searched through its
    // parents) is "Alpha"; materials that do not load count as not.
    bool HasAlphaBlendedMaterial() const;

    String mName;
    int32_t mVersion = 0;
    // Empty until a read of the mesh finishes.
    HandleLock<PropertySet> mhMeshProperties;
    // Called with the mesh when its data is cleared.
    CallbackList mChangeCallbacks;
    ToolProps mToolProps;
    K3MeshData mMeshData;
    DCArray<HandleBase> mInternalResources;

private:
    // Each object is deleted while its record, no longer loaded, still
    // holds it; the record then forgets it.
    void DeleteInternalResources();
};

ENGINE_CLASS_TYPE_NAME(K3MeshBatch);
ENGINE_CLASS_TYPE_NAME(K3MeshLOD);
ENGINE_CLASS_TYPE_NAME(K3MeshTexture);
ENGINE_CLASS_TYPE_NAME(K3MeshMaterial);
ENGINE_CLASS_TYPE_NAME(K3MeshMaterialOverride);
ENGINE_CLASS_TYPE_NAME(K3MeshBonePaletteEntry);
ENGINE_CLASS_TYPE_NAME(K3MeshLocalTransformEntry);
ENGINE_CLASS_TYPE_NAME(K3MeshTexCoordTransform);
ENGINE_CLASS_TYPE_NAME(K3MaterialRequirements);
ENGINE_CLASS_TYPE_NAME(K3MeshData);
ENGINE_CLASS_TYPE_NAME(D3DMesh);

template <>
struct MetaClassBuilder<K3MeshBatch> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MeshLOD> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MeshTexture> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MeshMaterial> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MeshMaterialOverride> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MeshBonePaletteEntry> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MeshLocalTransformEntry> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MeshTexCoordTransform> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MaterialRequirements> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<K3MeshData> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<D3DMesh> {
    static void Build(MetaClassDescription& description);
};
