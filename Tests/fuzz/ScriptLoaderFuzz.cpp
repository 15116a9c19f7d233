// Feeds arbitrary bytes to the script loader as a script file of a folder
// location: tag, decipherment, chunk, Lua's text loader and the rich syntax
// error (see ScriptFuzzInputs.h). The file is in a scratch folder mounted
// under the master location.

#include "ScriptFuzzInputs.h"
#include "ScriptFuzzState.h"

#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"


namespace {
std::string gFolder;
lua_State* gState = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gState = FuzzSetup::StartScriptState();

    gFolder = FuzzSetup::MakeScratchFolder("script_fuzz");
    CreateMasterLocation();
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<ScriptFuzz>/"), String(gFolder.c_str()), false);
    if (!location || !GetMasterLocation()->AddChild(Symbol("scripts"), 10, location.Get()))
        abort();
    std::ofstream(gFolder + ScriptFuzz::kScriptName).put('\n');
    ResourceDirectory::RefreshAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ScriptFuzz::LoadScriptInput(gState, gFolder + ScriptFuzz::kScriptName, data, size))
        abort();
    return 0;
}
