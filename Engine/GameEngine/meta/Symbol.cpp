/*
 * Turns text into a 64-bit key by running a case-insensitive CRC-64 from 0, and lengthens a key by
 * feeding its stored CRC back in as the seed. Printing gives only that number in decimal, written
 * into a ring from the thread's context or, without one, a thread-local ring, so formatting takes
 * no lock.
 */
#include "GameEngine/meta/Symbol.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadContext.h"

#include <cstdio>

namespace {

// The ring of a thread the engine gave no context.
struct CrcTextRing {
    char text[ThreadContext::kSymbolTextSize] = {};
    uint32_t offset = 0;
};

thread_local CrcTextRing tForeignRing;

char* NextCrcTextSlot(char* ring, uint32_t& offset) {
    // Wrapping before the cut keeps a slot whole: one that would cross the end starts at 0
    // instead.
    if (offset + Symbol::kCrcTextSlotSize > ThreadContext::kSymbolTextSize)
        offset = 0;
    char* const slot = ring + offset;
    offset += Symbol::kCrcTextSlotSize;
    return slot;
}

} // namespace

Symbol::Symbol(const char* name) : mCrc64(name ? Crc64StringNoCase(0, name) : 0) {}

Symbol::Symbol(const String& name) : mCrc64(Crc64StringNoCase(0, name.c_str())) {}

Symbol& Symbol::Concat(const char* text) {
    if (text)
        mCrc64 = Crc64StringNoCase(mCrc64, text);
    return *this;
}

Symbol Symbol::Concat(const Symbol& base, const char* text) {
    Symbol result(base);
    return result.Concat(text);
}

const char* Symbol::AsCrcText() const {
    char* slot;
    if (ThreadContext* const context = Thread::GetCurrentContext())
        slot = NextCrcTextSlot(context->symbolText, context->symbolTextOffset);
    else
        slot = NextCrcTextSlot(tForeignRing.text, tForeignRing.offset);
    std::snprintf(slot, kCrcTextSlotSize, "%llu", static_cast<unsigned long long>(mCrc64));
    return slot;
}
