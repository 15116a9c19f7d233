#pragma once
// TEMPORARY STUB
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include <cstdint>
class DlgLine { public: LanguageResProxy mLangResProxy; };
class DlgLineCollection {
public:
    DlgLine* FindLine(int32_t) const { return nullptr; }
    int32_t GetNumLines() const { return 0; }
    void Clear() {}
    template <class F> void ForEachLine(F) const {}
};
ENGINE_CLASS_TYPE_NAME(DlgLineCollection);
template <> struct MetaClassBuilder<DlgLineCollection> { static void Build(MetaClassDescription&) {} };
