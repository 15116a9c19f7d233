#pragma once

// The font resource. Only the creation parameters exist so far: they are
// what font export settings store.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Font {
public:
    // How a font is made from a face. Only some fields are described and
    // stored; the rest keep their defaults and travel with copies.
    struct FontCreateParam {
        String faceName;
        int32_t pointSize = 20;
        int32_t weight = 0;
        int32_t charSet = 0;
        int32_t pageWidth = 512;
        int32_t pageHeight = 512;
        bool bAntiAliased = true;
        const char* pCharacterRanges = kDefaultCharacterRanges;
        int32_t outlineThickness = 0;
        uint8_t outlineStyle = 0;
        int32_t paddingX = 4;
        int32_t paddingY = 4;
        bool bUnfiltered = false;
        bool bSuperSampling = true;
    };

    static constexpr const char* kDefaultCharacterRanges = "32-126,160-255";
};

ENGINE_STRUCT_TYPE_NAME(Font::FontCreateParam);

// Members in order: faceName, pointSize, weight, outlineThickness,
// bUnfiltered, bSuperSampling.
template <>
struct MetaClassBuilder<Font::FontCreateParam> {
    static void Build(MetaClassDescription& description);
};
