#pragma once

// Issue-tracker records of a dialog resource, keyed by issue key. The runtime
// keeps only the keys: records it makes are empty, and a save writes back the
// keys alone, in the stream's secondary section.
//
// The binary stream's secondary section is its debug section, which a stream
// opened for reading by Open drops: a dialog loaded from its own file cannot
// read its keys. The manager then keeps the keys it held and marks them
// unread, and a save of unread keys fails instead of storing a list that
// silently lost the file's keys. Streams that keep the section (nested
// binary streams, the JSON stream) read the keys and clear the mark.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/resources/ResourceAddress.h"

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

ENGINE_CLASS_TYPE_NAME(JiraRecord);

class JiraRecordManager {
public:
    // Not serialised; nothing in the runtime sets it.
    ResourceAddress mAddress;
    Map<String, Ptr<JiraRecord>> mRecords;
    // The last read could not reach the secondary section: mRecords are not
    // the stored keys. Whoever sets the full key list clears it.
    bool mbKeysUnread = false;
};

ENGINE_CLASS_TYPE_NAME(JiraRecordManager);

template <>
struct MetaClassBuilder<JiraRecordManager> {
    static void Build(MetaClassDescription& description);
};
