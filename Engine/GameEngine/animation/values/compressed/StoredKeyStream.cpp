/*
 * Takes a packed stream's length, then its bytes, which go straight into the animation's key data.
 * Both functions test for errors once, after their reads, so `length` is set even when the answer
 * is false.
 */
#include "GameEngine/animation/values/compressed/StoredKeyStream.h"

#include "GameEngine/animation/values/compressed/CompressedKeyStream.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"

bool ReadShortStreamLength(MetaStream& stream, uint32_t& length) {
    uint8_t shortLength = 0;
    stream.serialize_uint8(&shortLength);
    length = shortLength;
    // A byte of 200 is the length itself; a byte of 255 followed by 300 gives 300.
    if (shortLength == kStreamLengthEscape) {
        uint16_t longLength = 0;
        stream.serialize_uint16(&longLength);
        length = longLength;
    }
    return !stream.HasError();
}

const uint8_t* ReadStoredKeyStream(AnimationScratchBuffer& context, uint32_t length, const char* what) {
    MetaStream& stream = *context.mpStream;
    auto* const storage = static_cast<uint8_t*>(context.Allocate(int64_t(length)));
    if (!storage) {
        stream.RefuseRead(what, "a stream of %u bytes does not fit the key data", length);
        return nullptr;
    }
    if (length > 0)
        stream.serialize_bytes(storage, length);
    return stream.HasError() ? nullptr : storage;
}
