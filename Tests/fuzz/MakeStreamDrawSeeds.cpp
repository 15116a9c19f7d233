// Writes the starting corpus of the stream-draw fuzzer: quads and lines
// placed through shader records.
//   stream_draw_fuzz_seeds <corpus dir>

#include "SeedFiles.h"
#include "StreamDrawFuzzInputs.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    return FuzzSeeds::Write(argv[1], StreamDrawFuzz::MakeSeeds(), ".draw") == 0 ? 0 : 1;
}
