/*
 * Keeps one record, built on first use; the text pointer is stored without copying, so the text
 * must outlive it.
 */
#include "GameEngine/core/EngineErrorState.h"

namespace {

EngineErrorState& State() {
    static EngineErrorState state;
    return state;
}

} // namespace

void SetEngineErrorState(int32_t code, const char* text) {
    State().mCode = code;
    State().mpText = text;
}

const EngineErrorState& GetEngineErrorState() { return State(); }

void ClearEngineErrorState() { State() = EngineErrorState(); }
