// Feeds arbitrary "note" files to the note readers (see NoteFuzzInputs.h).

#include "FuzzSetup.h"
#include "NoteFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    GetMetaClassDescription<NoteCollection>();
    GetMetaClassDescription<Note>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!NoteFuzz::ReadNoteInput(data, size))
        abort();
    return 0;
}
