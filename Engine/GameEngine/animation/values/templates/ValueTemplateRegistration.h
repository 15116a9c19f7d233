#pragma once

// Start-up registration of the value templates' descriptions, in the
// catalogue's order (ValueTypeCatalogue.h). The rows over types of this
// folder and below are listed here; the rows over higher types are listed
// by the application, which hands them in, so one walk keeps the order.
// Getters build on first use anyway: registration only moves the building
// earlier. Handle<Chore> is never registered here.

#include <cstdint>
#include <span>

class MetaClassDescription;

using ValueTemplateGetter = MetaClassDescription* (*)();

// The getters of one catalogue row, called in this order. Null columns are
// skipped.
struct ValueTemplateRowGetters {
    int32_t mRow;
    ValueTemplateGetter mpKeyframedValue;
    ValueTemplateGetter mpCompressedKeys;
    ValueTemplateGetter mpSingleValue;
};

// One row of a getter table, for the catalogue macro; the three templates'
// headers must be seen where it is used.
#define ENGINE_VALUE_TEMPLATE_ROW_GETTERS(row, Type)                      \
    {row, &GetMetaClassDescription<KeyframedValue<Type>>,                 \
     &GetMetaClassDescription<CompressedKeys<Type>>,                      \
     &GetMetaClassDescription<SingleValue<Type>>},

// The rows of this folder, ascending.
std::span<const ValueTemplateRowGetters> GetValueTemplateRows();

// Rows 1 to 35: this folder's and `higherRows` (ascending) merged by row
// number, each row's getters in column order.
void RegisterValueTemplateDescriptions(std::span<const ValueTemplateRowGetters> higherRows);
