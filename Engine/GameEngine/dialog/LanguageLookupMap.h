#pragma once

// Which language resources belong to which dialog: each set names a dialog
// and the resource ids it owns, a range and further single ids. The map's
// list of sets and the lookups over it come with language lookup.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class Dlg;

class LanguageLookupMap {
public:
    static constexpr const char* kExtension = "llm";

    // A copy refers to the same dialog and holds its own ids.
    struct DlgIDSet {
        TRange<uint32_t> mIDRange;
        Set<uint32_t> mAdditionalIDs;
        Handle<Dlg> mhDlg;
    };

    DCArray<DlgIDSet> mIDSets;
};

ENGINE_STRUCT_TYPE_NAME(LanguageLookupMap::DlgIDSet);
ENGINE_CLASS_TYPE_NAME(LanguageLookupMap);
extern template class DCArray<LanguageLookupMap::DlgIDSet>;

// Members: mIDRange, mAdditionalIDs, mhDlg.
template <>
struct MetaClassBuilder<LanguageLookupMap::DlgIDSet> {
    static void Build(MetaClassDescription& description);
};
// Member: mIDSets; stored as "llm" resources.
template <>
struct MetaClassBuilder<LanguageLookupMap> {
    static void Build(MetaClassDescription& description);
};
