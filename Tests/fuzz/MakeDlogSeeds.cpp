// Writes the starting corpus of the dialog fuzzer: dialogs the engine wrote,
// and the "dlog" files of a fixture folder when one is given (the ones the
// fixture script wrote from the stored layout).
//   dlog_fuzz_seeds <corpus dir> [<fixture dir>]

#include "DlogFuzzInputs.h"
#include "FuzzSetup.h"
#include "SavedFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    GetMetaClassDescription<DlgNodeText>();
    std::vector<DlogFuzz::Bytes> seeds = DlogFuzz::MakeSeeds();
    const size_t made = seeds.size();
    if (argc >= 3) {
        for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(argv[2], "."))
            if (input.name.ends_with(".dlog") && !input.bytes.empty())
                seeds.push_back(input.bytes);
        if (seeds.size() == made)
            return 1;
    }
    return FuzzSeeds::Write(argv[1], seeds, ".dlog") == 0 ? 0 : 1;
}
