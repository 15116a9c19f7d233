// Runs arbitrary text as a script of a whole engine, every registered script
// function reachable, under an instruction and a memory budget (see
// ScriptRunFuzzInputs.h). Inputs run with the scratch folder as the working
// folder: give libFuzzer an absolute -artifact_prefix (make fuzz-script_run
// does).

#include "FuzzSetup.h"
#include "ScriptRunFuzzInputs.h"

#include <sanitizer/lsan_interface.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!ScriptRunFuzz::StartEngine(FuzzSetup::MakeScratchFolder("script_run_fuzz")))
        abort();
    // The engine is still running at exit (shutting it down there would meet
    // thread-local values already destroyed), so the leak check at exit is
    // made here, first: LeakSanitizer's own would run after the engine's
    // static lists are destroyed and take what they hold for leaks.
    std::atexit([] { __lsan_do_leak_check(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ScriptRunFuzz::RunInput(data, size))
        abort();
    return 0;
}
