#pragma once

// One font export setting: where, and under which name, a font made from
// its creation parameters is exported. Held in DCArray<FontConfig> and in
// Map<int, DCArray<FontConfig>>.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/resources/Font.h"

struct FontConfig {
    // Not described, so never stored; copies keep them.
    bool mbEnabled = true;
    Symbol mGroup;

    Symbol mExportLocation;
    Symbol mExportName;
    Font::FontCreateParam mCreateParams;
};

ENGINE_STRUCT_TYPE_NAME(FontConfig);

// No flags and no operations of its own: stored member-wise as
// mExportLocation, mExportName, mCreateParams. New and Construct ignore a
// failed block or a null address.
template <>
struct MetaClassBuilder<FontConfig> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<FontConfig>;
ENGINE_MAP_CLASSES(extern, int32_t, DCArray<FontConfig>, std::less<int32_t>)
extern template struct MapMeta<int32_t, DCArray<FontConfig>, std::less<int32_t>>;
