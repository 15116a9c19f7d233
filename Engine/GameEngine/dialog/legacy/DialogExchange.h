#pragma once

// One step of a legacy dialog item: for now only its ordered elements, each
// a spoken line (type 1, a line id) or an authoring note (type 2, a note id).
// The exchange's texts, scripts, chore and notes come with the legacy dialog
// resources.

#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class DialogExchange {
public:
    enum ElemType : int32_t { eElemType_Line = 1, eElemType_Note = 2 };

    struct ExchangeElem {
        int32_t mID = 0;
        int32_t mType = 0;
    };

    DArray<ExchangeElem> mElems;
};

// Exchanges belong to their resource: references do not count.
inline void PtrModifyRefCount(DialogExchange* exchange, int32_t delta) { IgnoreRefCountChange(exchange, delta); }

ENGINE_CLASS_TYPE_NAME(DialogExchange);
ENGINE_TYPE_NAME(DialogExchange::ExchangeElem, "struct DialogExchange::ExchangeElem");

// Members: mID, mType (a named-value integer).
template <>
struct MetaClassBuilder<DialogExchange::ExchangeElem> {
    static void Build(MetaClassDescription& description);
};

// Members: mElems.
template <>
struct MetaClassBuilder<DialogExchange> {
    static void Build(MetaClassDescription& description);
};

extern template class DArray<DialogExchange::ExchangeElem>;
extern template struct DArrayMeta<DialogExchange::ExchangeElem>;
