#pragma once

// A described record that counts how often it is made, to show a reader
// refusing its type before making one.

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

namespace DialogTest {

struct CountedRecord {
    static inline int32_t sMade = 0;
    CountedRecord() { ++sMade; }
    int32_t mValue = 0;
};

} // namespace DialogTest

ENGINE_STRUCT_TYPE_NAME(DialogTest::CountedRecord);

namespace DialogTest {
inline constexpr const char* kCountedRecordName = "DialogTest::CountedRecord";
} // namespace DialogTest
