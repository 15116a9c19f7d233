#pragma once

// The counts the acting readers take before a list of stored items.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdint>

// Writes the count, or reads it; a read count that is negative, or whose
// items (at least minBytes each) cannot fit what the stream still holds, is
// refused with a message naming `what` and the `items`.
inline int32_t SerializeStoredCount(MetaStream& stream, int32_t& count, uint64_t minBytes, const char* what,
                                    const char* items) {
    stream.serialize_int32(&count);
    if (stream.HasError())
        return eMetaOp_Fail;
    if (stream.IsReading() && (count < 0 || !stream.RecordsFit(uint64_t(count), minBytes)))
        return stream.RefuseRead(what, "%d %s do not fit the file", count, items);
    return eMetaOp_Succeed;
}
