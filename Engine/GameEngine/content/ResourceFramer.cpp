/*
 * Gathers directories and, at an assembly, turns them into mounted locations and a sorted list of
 * description scripts to run. AddDirectory and AddDataDirectory only fill two waiting sets, which
 * AssembleResources empties. Both kinds of folder draw their mount names from one counter that is
 * never reset, so a framer does not use a number twice. The scripts run in the present Lua state,
 * or in one opened for the assembly and closed after it.
 */
#include "GameEngine/content/ResourceFramer.h"

#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/content/ResourceRoots.h"
#include "GameEngine/core/TextHelpers.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptManager.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

ResourceFramer* gpFramer = nullptr;

// Wider than what is run: a folder whose only match is "_res.txt" still gets a mount point, but no
// script of it is listed.
const char* const kDescriptionMask = "_res*";
const char* const kDescriptionExtension = "lua";

struct DescriptionFile {
    String mFileName;
    String mPath;
};

// The extension test is exact: "_res.LUA" is listed but not run.
bool HasScriptExtension(const String& fileName) {
    // The last dot counts, so "_res.a.lua" passes and a name without a dot does not.
    const String::size_type dot = fileName.rfind('.');
    return dot != String::npos && fileName.compare(dot + 1, String::npos, kDescriptionExtension) == 0;
}

// Description scripts are code: they run only from the game's own folders,
// never from the user's, temporary or downloaded ones or from elsewhere.
bool IsGameContentFolder(const ResourceDirectory& directory) {
    return ResolveHostFolder(directory.GetPath()).mKind == eHostFolder_GameContent;
}

// "<GameDataMountPoint" N ">/": the location over the N-th folder with descriptions.
Symbol MountPointName(int32_t mountPoint) {
    const std::string name = "<GameDataMountPoint" + std::to_string(mountPoint) + ">/";
    return Symbol(name.c_str());
}

// Sets the globals a description file reads, then runs the file; false when
// it could not be loaded or failed.
bool RunDescriptionFile(const DescriptionFile& file) {
    // "C:\Game\_resA.lua" gives the directory "c:/game/", with its closing slash kept. A path
    // without a slash gives an empty directory.
    const String::size_type slash = file.mPath.find_last_of("/\\");
    String directory = slash == String::npos ? String() : file.mPath.substr(0, slash + 1);
    directory.ToForwardSlashes();
    directory.ToLower();
    // rawset writes to _G directly, past any metatable set on it. Both values pass through
    // QuoteForLua because they become part of script text.
    String globals("rawset(_G, \"_currentDirectory\", ");
    globals += QuoteForLua(directory);
    globals += ") \nrawset(_G, \"_currentFile\", ";
    globals += QuoteForLua(file.mFileName);
    globals += ") \nrawset(_G, \"_registerCollections\", true ) \n";
    ScriptManager::ExecuteText(globals);
    return ScriptManager::RunScriptFile(file.mPath);
}

} // namespace

void ResourceFramer::Initialize() {
    // A second call keeps the present framer and the directories waiting in it.
    if (!gpFramer)
        gpFramer = new ResourceFramer();
}

void ResourceFramer::Shutdown() {
    delete gpFramer;
    gpFramer = nullptr;
}

ResourceFramer* ResourceFramer::Get() { return gpFramer; }

void ResourceFramer::AddDirectory(const Ptr<ResourceDirectory>& directory) {
    if (directory)
        mDirectories.insert(directory);
}

void ResourceFramer::AddConfiguration(const ResourceLocationConfiguration& configuration) {
    mConfigurations.PushBack(configuration);
}

void ResourceFramer::AddDataDirectory(const Ptr<ResourceDirectory>& directory) {
    if (directory)
        mDataDirectories.insert(directory);
}

void ResourceFramer::MountDataDirectory(const Ptr<ResourceDirectory>& directory) {
    const Ptr<ResourceLogicalLocation> master = GetMasterLocation();
    // The master location is tested first, so a folder is not marked as mounted while there is
    // nothing to mount it under.
    if (!master || !mMountedData.insert(directory).second)
        return;
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::CreateForDirectory(location, MountPointName(mMountCounter++), directory);
    if (!location)
        return;
    // Marked as data before it is linked, so the master never holds it unmarked.
    location->SetDataOnly(true);
    master->AddChild(location->GetName(), kMountedDataPriority, location.Get());
}

bool ResourceFramer::AssembleResources() {
    std::vector<DescriptionFile> files;
    const String mask(kDescriptionMask);
    // The set is ordered by object address, so mount numbers do not follow the folders' paths.
    for (const Ptr<ResourceDirectory>& directory : mDirectories) {
        if (!IsGameContentFolder(*directory))
            continue;
        ResourceNameSet names;
        directory->ListFiles(names, &mask);
        if (names.empty())
            continue;
        // Taken only once a description file was found, so folders without one use up no number.
        const int32_t mountPoint = mMountCounter++;
        Ptr<ResourceConcreteLocation> location;
        ResourceConcreteLocation_Directory::CreateForDirectory(location, MountPointName(mountPoint), directory);
        for (const String& name : names) {
            if (HasScriptExtension(name))
                files.push_back({name, directory->GetPath() + name});
        }
    }
    // Emptied so that the next assembly scans only directories added after this one.
    mDirectories.clear();
    for (const Ptr<ResourceDirectory>& directory : mDataDirectories)
        MountDataDirectory(directory);
    mDataDirectories.clear();

    // Remembered now, because after Initialize a state exists in either case. A state that was
    // already there must not be shut down below.
    const bool bOwnState = ScriptManager::GetLuaState() == nullptr;
    if (bOwnState)
        ScriptManager::Initialize(false, false);
    ScriptManager::ExecuteText(String(GetRegistryScript()));

    // Equal names from several folders run in the order the folders were visited.
    std::stable_sort(files.begin(), files.end(), [](const DescriptionFile& a, const DescriptionFile& b) {
        // Sorted by file name alone, without the folder, so "_resA.lua" of one folder runs before
        // "_resB.lua" of another.
        return a.mFileName.compare(b.mFileName) < 0;
    });
    // A failed file is counted and the rest still run.
    for (const DescriptionFile& file : files) {
        if (!RunDescriptionFile(file))
            ++mFailedDescriptions;
    }

    // Taken after the description files and before the script's own AssembleResources, so a set
    // which that function adds is not in this list. The Ptr elements keep the sets alive while it
    // runs.
    std::vector<Ptr<ResourcePatchSet>> pending;
    ResourcePatchSet::GetPending(pending);
    if (ScriptManager::HasGlobalFunction(String("AssembleResources")))
        ScriptManager::CallGlobal(String("AssembleResources"));
    for (const Ptr<ResourcePatchSet>& set : pending)
        set->Enable(true, true);

    if (bOwnState)
        ScriptManager::Shutdown();
    return true;
}
