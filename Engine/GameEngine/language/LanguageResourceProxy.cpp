#include "GameEngine/language/LanguageResourceProxy.h"

ENGINE_MAP_CLASSES(, int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>)
template struct MapMeta<int32_t, LanguageResourceProxy::ModRes, std::less<int32_t>>;
