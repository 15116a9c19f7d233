#pragma once

// Values of the font-making tool that fonts' property sets keep: the set of
// languages a font's glyphs were made for.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

namespace FontTool {

class EnumLanguageSet : public EnumBase {
public:
    enum : int32_t { eEFIGS = 1, eRussian = 2, eChinese = 3 };
    int32_t mVal = eEFIGS;
};

} // namespace FontTool

ENGINE_TYPE_NAME(FontTool::EnumLanguageSet, "class FontTool::EnumLanguageSet");

// "EFIGS" 1, "Russian" 2, "Chinese" 3.
template <>
struct MetaClassBuilder<FontTool::EnumLanguageSet> {
    static void Build(MetaClassDescription& description);
};
