// Feeds arbitrary marked-up texts to the rich-text parser (see
// RichTextFuzzInputs.h).

#include "FuzzSetup.h"
#include "RichTextFuzzInputs.h"

#include "GameEngine/core/Console.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ConsoleBase::Initialize();
    FuzzSetup::StartHandles();
    static const RichTextFuzz::Session session;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!RichTextFuzz::ReadRichTextInput(data, size))
        abort();
    return 0;
}
