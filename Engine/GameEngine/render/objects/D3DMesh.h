#pragma once

// The mesh resource ("d3dmesh"): its name and its material entries, each a
// property set holding the material's keys ("Material - Blend Mode"...).
// Meshes are made in code so far; reading a stored one fails, since its
// stream is not read yet.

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
    };

    // Refuses to read or write a stored mesh.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    // Whether a material's "Material - Blend Mode" (searched through its
    // parents) is "Alpha"; materials that do not load count as not.
    bool HasAlphaBlendedMaterial() const;

    String mName;
    // What the mesh's keys on an agent are named after ("<base> - Visible").
    Symbol mPropertyKeyBase;
    std::vector<MaterialEntry> mMaterials;
};

ENGINE_CLASS_TYPE_NAME(D3DMesh);

template <>
struct MetaClassBuilder<D3DMesh> {
    static void Build(MetaClassDescription& description);
};
