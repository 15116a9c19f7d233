#include "GameEngine/language/LanguageResourceProxy.h"

ENGINE_MAP_CLASSES(, int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>)
template struct MapMeta<int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>>;

// No legacy language database type exists yet (LanguageDatabase::GetCurrent
// answers none), so a refresh keeps the cached text.
const String& LanguageResourceProxy::GetText(bool) { return mText; }
