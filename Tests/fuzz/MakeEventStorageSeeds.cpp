// Writes the starting corpus of the event-store fuzzer: pages and stores
// written from the stored layout.
//   event_storage_fuzz_seeds <corpus dir>

#include "EventStorageFuzzInputs.h"
#include "FuzzSetup.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], EventStorageFuzz::MakeSeeds(), ".estore") == 0 ? 0 : 1;
}
