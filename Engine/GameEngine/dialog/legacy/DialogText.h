#pragma once

// A named display text that a legacy dialog resource lists at top level,
// at its least: its name and the language text it shows.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/language/LanguageResourceProxy.h"
#include "GameEngine/meta/TypeName.h"

class DialogText {
public:
    String mName;
    LanguageResourceProxy mLangResProxy;

    LanguageResourceProxy& GetLangResProxy() { return mLangResProxy; }
};

// Texts belong to their resource: references do not count.
inline void PtrModifyRefCount(DialogText* text, int32_t delta) { IgnoreRefCountChange(text, delta); }

ENGINE_CLASS_TYPE_NAME(DialogText);
