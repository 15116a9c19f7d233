#pragma once

// The settings of a movie capture of the game's frames: the frame rate and
// the compressor. Nothing records movies yet; the record and its
// compressor enumeration are described so that settings naming them read.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

struct MovieCaptureInfo {
    class EnumCompressorType : public EnumBase {
    public:
        enum : int32_t { eUncompressed = 1, eCVID = 2, eIV32 = 3, eMSVC = 4, eIV50 = 5 };
        int32_t mVal = eUncompressed;
    };

    int32_t mFPS = 30;
    EnumCompressorType mCType;
};

ENGINE_TYPE_NAME(MovieCaptureInfo::EnumCompressorType, "class MovieCaptureInfo::EnumCompressorType");
ENGINE_STRUCT_TYPE_NAME(MovieCaptureInfo);

// "Uncompressed" 1, "CVID" 2, "IV32" 3, "MSVC" 4, "IV50" 5.
template <>
struct MetaClassBuilder<MovieCaptureInfo::EnumCompressorType> {
    static void Build(MetaClassDescription& description);
};
// "mFPS", "mCType"; operation 4 succeeds and does nothing.
template <>
struct MetaClassBuilder<MovieCaptureInfo> {
    static void Build(MetaClassDescription& description);
};
