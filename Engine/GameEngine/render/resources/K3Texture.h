#pragma once

// The texture resource ("d3dtx"). Only its name and size are held so far:
// the pixel data, its formats and the device texture arrive with the
// texture loader.
// Handles to textures can be made, stored in keys and compared already.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class K3Texture {
public:
    static constexpr const char* kExtension = "d3dtx";

    String mName;
    // Size of mip 0; not stored yet.
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
};

ENGINE_CLASS_TYPE_NAME(K3Texture);

// Members in order: mName. The extension is "d3dtx".
template <>
struct MetaClassBuilder<K3Texture> {
    static void Build(MetaClassDescription& description);
};
