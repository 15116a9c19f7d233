// Writes the starting corpus of the "dlg" fuzzer: resources the engine
// wrote, and the "dlg" files of a fixture folder when one is given (the ones
// the fixture script wrote from the stored layout).
//   dlg_fuzz_seeds <corpus dir> [<fixture dir>]

#include "DlgResourceFuzzInputs.h"
#include "FuzzSetup.h"
#include "SavedFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    GetMetaClassDescription<DialogResource>();
    std::vector<DlgResourceFuzz::Bytes> seeds = DlgResourceFuzz::MakeSeeds();
    const size_t made = seeds.size();
    if (argc >= 3) {
        for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(argv[2], "."))
            if (input.name.ends_with(".dlg") && !input.bytes.empty())
                seeds.push_back(input.bytes);
        if (seeds.size() == made)
            return 1;
    }
    return FuzzSeeds::Write(argv[1], seeds, ".dlg") == 0 ? 0 : 1;
}
