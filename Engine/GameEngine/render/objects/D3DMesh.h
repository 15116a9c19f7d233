#pragma once

// The mesh resource ("d3dmesh"): its name and its material entries, each a
// property set holding the material's keys ("Material - Blend Mode"...).
// Meshes are made in code so far; reading a stored one fails, since its
// stream is not read yet.
//
// Every mesh holds, locked, its mesh property set: the defaults of the keys
// an agent switches the mesh with ("<base> - Visible", one
// "<material> - Material Override" per material). It is made when a read
// finishes and lives in the cache as "\"<name>\" Mesh Properties", one set
// per mesh name: a later mesh of that name shares it as it is.

#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>
#include <vector>

class D3DMesh {
public:
    static constexpr const char* kExtension = "d3dmesh";
    // The material key that names the blend mode; 1 is "Alpha".
    static constexpr const char* kMaterialBlendModeKey = "Material - Blend Mode";
    static constexpr int32_t kBlendModeAlpha = 1;

    struct MaterialEntry {
        Handle<PropertySet> mhMaterial;
        // What the material's override key is named after.
        Symbol mBaseMaterialName;
    };

    // Refuses to read or write a stored mesh.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // The default finish; on a read, then the mesh property set.
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);

    // "<key base> - Visible": switches the whole mesh on an agent.
    Symbol GetVisibilityKey() const;
    // The visibility key (true) and each material's override key (an empty
    // set handle).
    void AddPropertyKeys(PropertySet& set) const;
    // "\"<name>\" Mesh Properties".
    String GetMeshPropertiesName() const;
    // Finds the set of this mesh's name in the cache, or builds and registers
    // it, and holds it in mhMeshProperties.
    void CreateMeshProperties();

    // Whether a material's "Material - Blend Mode" (searched through its
    // parents) is "Alpha"; materials that do not load count as not.
    bool HasAlphaBlendedMaterial() const;

    String mName;
    // What the mesh's keys on an agent are named after ("<base> - Visible").
    Symbol mPropertyKeyBase;
    std::vector<MaterialEntry> mMaterials;
    // Empty until a read of the mesh finishes.
    HandleLock<PropertySet> mhMeshProperties;
};

ENGINE_CLASS_TYPE_NAME(D3DMesh);

template <>
struct MetaClassBuilder<D3DMesh> {
    static void Build(MetaClassDescription& description);
};
