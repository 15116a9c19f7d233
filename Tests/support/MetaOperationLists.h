#pragma once

// Every operation record of the descriptions, in list order, each list
// closed by a null: two snapshots compare equal exactly when no description
// gained, lost or reordered an operation.

#include "GameEngine/meta/MetaClassDescription.h"

#include <vector>

inline std::vector<const MetaOperationDescription*> OperationLists(const std::vector<MetaClassDescription*>& types) {
    std::vector<const MetaOperationDescription*> records;
    for (const MetaClassDescription* type : types) {
        for (const MetaOperationDescription* op = type->mMetaOperationsList; op; op = op->mpNext)
            records.push_back(op);
        records.push_back(nullptr);
    }
    return records;
}
