#include "GameEngine/acting/StyleGuideRef.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstddef>
#include <iterator>

void StyleGuideRef::ResolvePaletteClassIndex() {
    if (mPaletteClassIndex == -1)
        return;
    if (const StyleGuide* const guide = mhStyleGuide.Get()) {
        if (mPaletteClassIndex >= 0 && mPaletteClassIndex < guide->GetPaletteClassCount())
            mPaletteClassUID = guide->GetPaletteClassUID(mPaletteClassIndex);
    }
    mPaletteClassIndex = -1;
}

int32_t StyleGuideRef::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* userData) {
    const int32_t result = MetaOperation_Serialize(object, description, member, userData);
    auto* const ref = static_cast<StyleGuideRef*>(object);
    if (result == eMetaOp_Succeed && ref->mPaletteClassIndex != -1) {
        ref->ResolvePaletteClassIndex();
        static_cast<MetaStream*>(userData)->SetFlags(MetaStream::eStreamFlag_Converted);
    }
    return result;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<StyleGuideRef>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaOperationDescription serialize{};
    static MetaMemberDescription members[6];
    const ContainerMeta::MemberLayout layout[] = {
        {"mhStyleGuide", uint32_t(offsetof(StyleGuideRef, mhStyleGuide)), 0,
         GetMetaClassDescription<Handle<StyleGuide>>()},
        {"mPaletteClassUID", uint32_t(offsetof(StyleGuideRef, mPaletteClassUID)), 0,
         GetMetaClassDescription<int32_t>()},
        {"mPaletteClassGroupUID", uint32_t(offsetof(StyleGuideRef, mPaletteClassGroupUID)), 0,
         GetMetaClassDescription<int32_t>()},
        {"mOverridden", uint32_t(offsetof(StyleGuideRef, mOverridden)), MemberFlag_Tagged,
         GetMetaClassDescription<bool>()},
        {"mPaletteClassIndex", uint32_t(offsetof(StyleGuideRef, mPaletteClassIndex)), MemberFlag_Tagged,
         GetMetaClassDescription<int32_t>()},
        {"mPalettesUsed", uint32_t(offsetof(StyleGuideRef, mPalettesUsed)), MemberFlag_Tagged,
         GetMetaClassDescription<DArray<bool>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &StyleGuideRef::Serialize);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
