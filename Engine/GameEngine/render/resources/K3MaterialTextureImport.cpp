/*
 * Describes K3MaterialTextureImport to the meta system from one table, whose rows pair each
 * member's name with its offset, flags and type description and go to ContainerMeta::AddMembers in
 * a single call.
 */
#include "GameEngine/render/resources/K3MaterialTextureImport.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <cstddef>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<K3MaterialTextureImport>::Build(MetaClassDescription& description) {
    using I = K3MaterialTextureImport;
    // Static, so the seven member descriptions outlast this call, unlike the layout table, which
    // is gone when Build returns.
    static MetaMemberDescription members[7];
    MetaClassDescription* const text = GetMetaClassDescription<String>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mImportType", META_MEMBER_OFFSET(I, mImportType), MemberFlag_EnumIntType, GetMetaClassDescription<int32_t>()},
        {"mTextureName", META_MEMBER_OFFSET(I, mTextureName), 0, text},
        {"mImportPath", META_MEMBER_OFFSET(I, mImportPath), 0, text},
        {"mSolidColor", META_MEMBER_OFFSET(I, mSolidColor), 0, GetMetaClassDescription<Color>()},
        {"mhTexture", META_MEMBER_OFFSET(I, mhTexture), 0, GetMetaClassDescription<Handle<K3Texture>>()},
        {"mFlags", META_MEMBER_OFFSET(I, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mScale", META_MEMBER_OFFSET(I, mScale), 0, GetMetaClassDescription<float>()},
    };
    // The array's size is written by hand: an eighth row in the table without raising the 7 stops
    // the build here instead of running past the array.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
