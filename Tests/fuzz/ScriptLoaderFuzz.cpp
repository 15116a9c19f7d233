// Feeds arbitrary bytes to the script loader as a script file of a folder
// location: tag, decipherment, chunk, Lua's text loader and the rich syntax
// error (see ScriptFuzzInputs.h). The folder is a fresh one in /dev/shm where
// there is one, mounted under the master location.

#include "ScriptFuzzInputs.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/script/ScriptServices.h"

#include <cstdlib>
#include <filesystem>

namespace {
std::string gFolder;
lua_State* gState = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::Initialize();
    Blowfish::InitSharedKey();
    HandleObjectInfoRegistry::Initialize();
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
    RegisterGeneralScriptFunctions();
    InstallScriptServices();
    if (!ScriptManager::Initialize(false, false))
        abort();
    gState = ScriptManager::GetLuaState();

    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "script_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        abort();
    gFolder = pattern + "/";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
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
