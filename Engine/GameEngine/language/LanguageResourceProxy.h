#pragma once

// The proxy through which legacy dialog records reach language resources.
// Only its modification record exists so far: two texts kept by resource id
// in Map<int, ModRes>. The proxy itself (its id and cached entry) comes with
// the legacy dialog resources.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class LanguageResourceProxy {
public:
    // Which text is which is the language code's business; both are copied
    // and destroyed together.
    struct ModRes {
        String mFirst;
        String mSecond;
    };
};

ENGINE_CLASS_TYPE_NAME(LanguageResourceProxy);
ENGINE_TYPE_NAME(LanguageResourceProxy::ModRes, "struct LanguageResourceProxy::ModRes");

// No members and no meta operations: the record is never stored.
template <>
struct MetaClassBuilder<LanguageResourceProxy::ModRes> {
    static void Build(MetaClassDescription&) {}
};

ENGINE_MAP_CLASSES(extern, int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>)
extern template struct MapMeta<int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>>;
