/*
 * Builds the value templates' descriptions in catalogue order by merging this folder's row table
 * with one the caller supplies. Each row taken from the merge goes to RegisterRow, which calls its
 * non-null getters.
 */
#include "GameEngine/animation/values/templates/ValueTemplateRegistration.h"

#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/templates/CompressedKeys.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/animation/values/templates/ValueTypeCatalogue.h"
#include "GameEngine/meta/MetaMathTypes.h"

namespace {

constexpr ValueTemplateRowGetters kRows[] = {
    ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_VALUE_TEMPLATE_ROW_GETTERS, ENGINE_VALUE_TYPE_SKIP)
};

void RegisterRow(const ValueTemplateRowGetters& row) {
    for (const ValueTemplateGetter get : {row.mpKeyframedValue, row.mpCompressedKeys, row.mpSingleValue}) {
        if (get)
            get();
    }
}

} // namespace

std::span<const ValueTemplateRowGetters> GetValueTemplateRows() { return kRows; }

void RegisterValueTemplateDescriptions(std::span<const ValueTemplateRowGetters> higherRows) {
    const std::span<const ValueTemplateRowGetters> own = GetValueTemplateRows();
    size_t i = 0, j = 0;
    while (i < own.size() || j < higherRows.size()) {
        // Both lists must ascend, since only their front rows are compared. With higher rows 1 and
        // 6, the walk runs 1, 2, 3, 4, 5, 6, 10. On equal numbers the higher row goes first.
        const bool takeOwn = j >= higherRows.size() || (i < own.size() && own[i].mRow < higherRows[j].mRow);
        RegisterRow(takeOwn ? own[i++] : higherRows[j++]);
    }
}
