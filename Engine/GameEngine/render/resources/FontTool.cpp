/*
 * Ties the stored names of the language sets to their enumeration values for the meta system.
 */
#include "GameEngine/render/resources/FontTool.h"

void MetaClassBuilder<FontTool::EnumLanguageSet>::Build(MetaClassDescription& description) {
    using L = FontTool::EnumLanguageSet;
    static constexpr MetaNamedValue kNames[] = {
        {"EFIGS", L::eEFIGS},
        {"Russian", L::eRussian},
        {"Chinese", L::eChinese},
    };
    BuildEnumWrapperOf<L>(description, kNames);
}
