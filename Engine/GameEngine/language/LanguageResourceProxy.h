#pragma once

// The proxy through which legacy dialog records reach language resources:
// the resource's id and the text cached from it. There is no language
// database of the legacy dialogs yet, so a refresh finds nothing to re-read
// and the cache is what the record was given. Its modification record keeps
// two texts by resource id in Map<int, ModRes>.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class LanguageResourceProxy {
public:
    // -1: no language resource.
    int32_t mLangID = -1;

    // The cached text; bRefresh re-reads it from the current language
    // database first, when that holds the resource.
    const String& GetText(bool bRefresh);
    void SetCachedText(const String& text) { mText = text; }

    // Which text is which is the language code's business; both are copied
    // and destroyed together.
    struct ModRes {
        String mFirst;
        String mSecond;
    };

private:
    String mText;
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
