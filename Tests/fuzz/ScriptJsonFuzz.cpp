// Feeds arbitrary bytes to the script JSON reader, and the value it builds to
// the writer and back (see ScriptJsonFuzzInput.h).

#include "ScriptFuzzState.h"
#include "ScriptJsonFuzzInput.h"

namespace {
lua_State* gState = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gState = FuzzSetup::StartScriptState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ScriptJsonFuzz::CheckInput(gState, data, size))
        abort();
    lua_gc(gState, LUA_GCSTEP, 0);
    return 0;
}
