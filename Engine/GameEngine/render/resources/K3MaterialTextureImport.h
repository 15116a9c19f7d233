#pragma once

// How a material's texture was brought in: its import kind, the texture's
// name and source path, a solid colour standing in for it, the texture
// itself, flags and a scale. A copy holds one more reference on the
// texture.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class K3Texture;

class K3MaterialTextureImport {
public:
    int32_t mImportType = 0;
    String mTextureName;
    String mImportPath;
    Color mSolidColor{0.0f, 0.0f, 0.0f, 1.0f};
    Handle<K3Texture> mhTexture;
    Flags mFlags;
    float mScale = 1.0f;
};

ENGINE_CLASS_TYPE_NAME(K3MaterialTextureImport);

// "mImportType" (an enumerated int32 without names), "mTextureName",
// "mImportPath", "mSolidColor", "mhTexture", "mFlags", "mScale".
template <>
struct MetaClassBuilder<K3MaterialTextureImport> {
    static void Build(MetaClassDescription& description);
};
