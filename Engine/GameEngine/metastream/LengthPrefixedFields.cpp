/*
 * Moves length-prefixed text and small groups of 32-bit words through a cursor, passing on the
 * first failed or short transfer as false.
 */
#include "GameEngine/metastream/LengthPrefixedFields.h"

#include "GameEngine/core/String.h"
#include "GameEngine/resources/DataStream.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "lengths and words are written as they are in memory");

namespace {

bool ReadLength(DataStreamCursor& cursor, uint32_t& length) {
    return cursor.ReadExact(&length, 4) && length <= kMaxLengthPrefixedText;
}

// Word by word, so a failure can leave the first words of the record written.
bool WriteWords(DataStreamCursor& cursor, const void* record, int count) {
    const auto* words = static_cast<const uint8_t*>(record);
    for (int i = 0; i < count; ++i) {
        if (!cursor.WriteExact(words + 4 * i, 4))
            return false;
    }
    return true;
}

} // namespace

bool ReadLengthPrefixedText(DataStreamCursor& cursor, char* buffer, uint32_t* capacity) {
    if (!buffer || !capacity || *capacity == 0)
        return false;
    uint32_t length = 0;
    if (!ReadLength(cursor, length))
        return false;
    const uint32_t room = *capacity - 1;
    // With a capacity of 8 and a stored length of 10, 7 bytes are read, the zero byte goes into
    // buffer[7], *capacity becomes 8 and the answer is false, since 7 is not 10.
    const uint32_t wanted = length < room ? length : room;
    uint32_t count = 0;
    const bool read = wanted == 0 || cursor.Read(buffer, wanted, &count);
    // A failed read counts as no bytes, so the terminator below stays inside the buffer and
    // *capacity becomes 1.
    if (!read || count > wanted)
        count = 0;
    buffer[count] = '\0';
    *capacity = count + 1;
    return read && count == wanted && wanted == length;
}

bool ReadLengthPrefixedString(DataStreamCursor& cursor, String& out) {
    uint32_t length = 0;
    if (!ReadLength(cursor, length))
        return false;
    // Filled apart from `out`, which is replaced once the whole text has arrived.
    String text(length, '\0');
    if (!cursor.ReadExact(text.data(), length))
        return false;
    out = std::move(text);
    return true;
}

bool WriteLengthPrefixedString(DataStreamCursor& cursor, const String& text) {
    if (text.size() > UINT32_MAX)
        return false;
    const uint32_t length = uint32_t(text.size());
    return cursor.WriteExact(&length, 4) && cursor.WriteExact(text.data(), length);
}

bool WriteWords2(DataStreamCursor& cursor, const void* record) { return WriteWords(cursor, record, 2); }
bool WriteWords3(DataStreamCursor& cursor, const void* record) { return WriteWords(cursor, record, 3); }
bool WriteWords4(DataStreamCursor& cursor, const void* record) { return WriteWords(cursor, record, 4); }
