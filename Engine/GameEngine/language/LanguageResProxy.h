#pragma once

// A dialog node's reference to a line of the registered language databases
// (LanguageDB); id 0 names none. Only the id is stored; every read finds the
// line again (LanguageDB::FindLanguageRes), and texts are the line's best
// local for the mask of the database that holds it. Main thread.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/LocalizeInfo.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class LanguageRes;

class LanguageResProxy {
public:
    int32_t mLangID = 0;

    // The entry and its database's mask; null for id 0 or an id no enabled
    // database holds.
    LanguageRes* FindLanguageRes(bool followAlias, LocalizeInfo* outMask = nullptr) const;

    // The entry's text or prefix; the empty String without the entry.
    String GetText(bool followAlias = true) const;
    String GetPrefix(bool followAlias = true) const;
    // Both at once; false without the entry.
    bool GetPrefixAndText(String& outPrefix, String& outText, bool followAlias = true) const;
    // The entry's flag word (LanguageLineFlag bits); none without the entry.
    Flags GetFlags(bool followAlias = true) const;
    bool HasFlag(uint32_t flag) const { return (GetFlags().mFlags & flag) != 0; }
    Symbol GetResName(bool followAlias = true) const;
    bool Exists(bool followAlias = true) const { return FindLanguageRes(followAlias) != nullptr; }
    // The alias of the entry found without following it; false when 0.
    bool GetAliasID(uint32_t& outID) const;
};

ENGINE_CLASS_TYPE_NAME(LanguageResProxy);

// Member mID: the line's id, 0 for none; operations 15 (never fails) and 23
// (the line's text, aliases followed).
template <>
struct MetaClassBuilder<LanguageResProxy> {
    static void Build(MetaClassDescription& description);
};
