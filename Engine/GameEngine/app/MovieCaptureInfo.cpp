#include "GameEngine/app/MovieCaptureInfo.h"

void MetaClassBuilder<MovieCaptureInfo::EnumCompressorType>::Build(MetaClassDescription& description) {
    using C = MovieCaptureInfo::EnumCompressorType;
    static constexpr MetaNamedValue kNames[] = {
        {"Uncompressed", C::eUncompressed}, {"CVID", C::eCVID}, {"IV32", C::eIV32},
        {"MSVC", C::eMSVC},                 {"IV50", C::eIV50},
    };
    BuildEnumWrapperOf<C>(description, kNames);
}
