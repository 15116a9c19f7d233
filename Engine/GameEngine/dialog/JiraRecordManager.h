#pragma once

// Issue-tracker records of an authored resource, keyed by name. Only the
// names are stored; the records' fields live in the editing tool.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"

#include <cstdint>

class JiraRecord {
public:
    static constexpr int kTextCount = 5;

    JiraRecord() = default;
    // Fills the first text and the fourth.
    JiraRecord(const String& first, const String& fourth);
    virtual ~JiraRecord() = default;

    String mTexts[kTextCount];
    uint32_t mNumber = 0;
    RefCount mRefCount;
};

inline void PtrModifyRefCount(JiraRecord* record, int32_t delta) {
    AdjustRefCountDestroyAtZero(record, record->mRefCount, delta);
}

class JiraRecordManager {
public:
    Map<String, Ptr<JiraRecord>> mRecords;
};

ENGINE_CLASS_TYPE_NAME(JiraRecordManager);

template <>
struct MetaClassBuilder<JiraRecordManager> {
    static void Build(MetaClassDescription& description);
};
