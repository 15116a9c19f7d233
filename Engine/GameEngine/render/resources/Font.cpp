#include "GameEngine/render/resources/Font.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>

void MetaClassBuilder<Font::FontCreateParam>::Build(MetaClassDescription& description) {
    using P = Font::FontCreateParam;
    static MetaMemberDescription members[6];
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const boolean = GetMetaClassDescription<bool>();
    const struct {
        const char* name;
        size_t offset;
        MetaClassDescription* type;
    } fields[6] = {
        {"faceName", offsetof(P, faceName), GetMetaClassDescription<String>()},
        {"pointSize", offsetof(P, pointSize), int32},
        {"weight", offsetof(P, weight), int32},
        {"outlineThickness", offsetof(P, outlineThickness), int32},
        {"bUnfiltered", offsetof(P, bUnfiltered), boolean},
        {"bSuperSampling", offsetof(P, bSuperSampling), boolean},
    };
    for (size_t i = 0; i < 6; ++i) {
        ContainerMeta::SetMember(members[i], fields[i].name, uint32_t(fields[i].offset), 0, fields[i].type);
        description.AddMember(&members[i]);
    }
}
