/*
 * Describes the movie capture settings and their compressor enumeration to the meta system, so
 * that both can be read by name. Filling the struct's layout asks for the enumeration's
 * description, so building the struct brings in both.
 */
#include "GameEngine/app/MovieCaptureInfo.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <iterator>

void MetaClassBuilder<MovieCaptureInfo::EnumCompressorType>::Build(MetaClassDescription& description) {
    using C = MovieCaptureInfo::EnumCompressorType;
    static constexpr MetaNamedValue kNames[] = {
        {"Uncompressed", C::eUncompressed}, {"CVID", C::eCVID}, {"IV32", C::eIV32},
        {"MSVC", C::eMSVC},                 {"IV50", C::eIV50},
    };
    BuildEnumWrapperOf<C>(description, kNames);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<MovieCaptureInfo>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    // Static storage keeps this array and the operation record at fixed addresses after Build
    // returns, whereas layout is a local that is gone by then.
    static MetaMemberDescription members[2];
    static MetaOperationDescription four{};
    const ContainerMeta::MemberLayout layout[] = {
        {"mFPS", META_MEMBER_OFFSET(MovieCaptureInfo, mFPS), 0, GetMetaClassDescription<int32_t>()},
        {"mCType", META_MEMBER_OFFSET(MovieCaptureInfo, mCType), 0,
         GetMetaClassDescription<MovieCaptureInfo::EnumCompressorType>()},
    };
    // Both arrays must grow together: a third row in layout alone stops the compile here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, four, eMetaOpFour, &MetaOpReturnSuccess);
}
#pragma GCC diagnostic pop
