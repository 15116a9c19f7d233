// Writes the starting corpus of the rich-text fuzzer: marked-up texts.
//   rich_text_fuzz_seeds <corpus dir>

#include "RichTextFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], RichTextFuzz::MakeSeeds(), ".txt") == 0 ? 0 : 1;
}
