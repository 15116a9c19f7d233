// Writes the starting corpus of the issue-record fuzzer: secondary sections
// the manager wrote.
//   jira_records_fuzz_seeds <corpus dir>

#include "FuzzSetup.h"
#include "JiraRecordsFuzzInputs.h"
#include "SeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    FuzzSetup::StartHandles();
    return FuzzSeeds::Write(argv[1], JiraRecordsFuzz::MakeSeeds(), ".keys") == 0 ? 0 : 1;
}
