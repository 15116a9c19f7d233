#pragma once

// The process-wide record of the last engine error: a code (0 none) and an
// optional static text. Whoever reports an error sets it; whoever asks reads
// the last one set. Main thread.

#include <cstdint>

struct EngineErrorState {
    int32_t mCode = 0;
    const char* mpText = nullptr;
};

// Error codes the engine sets.
enum : int32_t {
    eEngineError_None = 0,
    // A name that must be unique is already taken.
    eEngineError_NameTaken = 1,
};

void SetEngineErrorState(int32_t code, const char* text = nullptr);
const EngineErrorState& GetEngineErrorState();
void ClearEngineErrorState();
