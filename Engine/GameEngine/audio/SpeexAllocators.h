#pragma once

// Where the Speex library's memory comes from. The library is linked from a
// copy of Debian's static archive whose calloc, realloc and free calls are
// renamed to the hooks below (see this folder's CMakeLists.txt). Until
// InstallSpeexAllocators runs they pass through to the C runtime; from then
// on the library allocates zero-filled, 32-byte aligned blocks from the
// engine heap, cannot grow a block, and frees back to the engine heap.
//
// The switch is one way. Each block remembers where it came from, so a
// block made before the switch still goes back to the runtime.

#include <cstddef>

void InstallSpeexAllocators();
bool SpeexAllocatorsInstalled();

extern "C" {
void* SpeexHookCalloc(size_t count, size_t size);
void* SpeexHookRealloc(void* block, size_t size);
void SpeexHookFree(void* block);
}
