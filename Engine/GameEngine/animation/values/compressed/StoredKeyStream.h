#pragma once

// Reading the packed streams of the compressed key records of an "anm"
// file: a stream's bytes are taken into the animation's key data block and
// read there in place; the values that read them never own them.

#include <cstdint>

class AnimationScratchBuffer;
class MetaStream;

// A stream's byte length as the records store it: one byte, where 255 is
// followed by a 16-bit length.
bool ReadShortStreamLength(MetaStream& stream, uint32_t& length);

// Takes `length` bytes of key data and reads the stream's bytes into them.
// Null, with the stream refused in the name of `what`, when the key data has
// no room (or the animation gives none) or the stream runs short.
const uint8_t* ReadStoredKeyStream(AnimationScratchBuffer& context, uint32_t length, const char* what);
