#pragma once

// Owns one editable LanguageResource, made with that type's defaults and
// destroyed with the holder.

#include "GameEngine/language/LanguageRes.h"

class LanguageResourceHolder {
public:
    LanguageResource mResource;
};
