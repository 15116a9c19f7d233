/*
 * Exercises property sets from file to file and reports the steps on the console. Run mounts a
 * temporary folder in the master location, reads the news document, then hands over to
 * RunWithFolder, which loads the settings, saves a state set that has them as its parent, and
 * takes that set through load, change, callback, save and reload. SaveNewSet writes a set that no
 * handle holds yet, while SaveAndUnload works through a handle. The state file is looked up by
 * bare name through the mounted folder, so the state is unloaded and the mount removed before the
 * folder is deleted.
 */
#include "GameEngine/app/DemoProperties.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "Platform/win32/System.h"
#include "Platform/win32/Win32Directory.h"

#include <string>

namespace {

const char* const kSettingsFile = "demo.prop";
const char* const kStateFile = "demo_state.prop";
const char* const kNewsFile = "demo_news.json";
// Above the game folder, so the state file is found there first.
constexpr int32_t kStateFolderPriority = 10;

const Symbol kTitleKey("Demo Title");
const Symbol kFramesKey("Frames Run");
const Symbol kLaunchesKey("Launch Count");

// A folder of its own under the system's temporary folder; removed with
// everything in it when the demo is done.
class StateFolder {
public:
    // The path stays empty unless this object made the folder itself. IsValid reports that, and
    // the destructor relies on it to delete nothing but its own folder. Process 4321 gets a folder
    // whose name ends in 4321.
    StateFolder() {
        std::string base;
        if (!Win32::GetTempPath(base))
            return;
        const std::string path = base + "quobrine-demo-" + std::to_string(Win32::GetCurrentProcessId());
        // A folder left by an earlier process of the same id is not ours.
        if (Win32::FileGetAttributes(path.c_str()) == Win32::INVALID_FILE_ATTRIBUTES &&
            Win32::DirectoryCreate(path.c_str()))
            mPath = path;
    }
    ~StateFolder() {
        if (!mPath.empty())
            Win32::DirectoryRemoveTree(mPath.c_str());
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    bool IsValid() const { return !mPath.empty(); }
    String GetPath() const { return String((mPath + "/").c_str()); }

private:
    std::string mPath;
};

// Writes a new set as the named resource of the location: the resource is
// made empty first, then the set's own save operation fills it.
bool SaveNewSet(PropertySet& set, ResourceConcreteLocation* location, const char* name) {
    Ptr<DataStream> created;
    location->CreateResource(created, String(name), kResourceOpenWrite);
    if (!created)
        return false;
    // The stream served only to make the resource, and is let go before the save writes under the
    // same name.
    created = nullptr;
    ResourceSaveRequest request;
    request.mName = Symbol(name);
    request.mpLocation = location;
    const bool saved = PerformMetaOperationDefault(&set, GetMetaClassDescription<PropertySet>(), nullptr,
                                                   eMetaOpSaveObject, &request) == eMetaOp_Succeed;
    // Waits even when the save did not succeed, because the caller deletes the set right after and
    // a pending write must not outlive it.
    set.WaitForPendingSave();
    return saved;
}

// Saves the loaded set through its handle, waits for the bytes to land, and
// drops the object so that the next read loads the file again.
bool SaveAndUnload(const Handle<PropertySet>& handle) {
    PropertySet* const set = handle.Get();
    if (!set || !handle.Save())
        return false;
    set->WaitForPendingSave();
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    // The bytes have been written by now, so the object no longer counts as changed when it is
    // unloaded. Set pointers taken before the unload must not be used after it.
    info->SetDirty(false);
    return info->Unload();
}

// Counts the deliveries of one key and remembers the last value.
class LaunchWatcher final : public FunctionBase {
public:
    // Both pointers refer to variables of the caller, which must stay alive as long as a delivery
    // can come.
    LaunchWatcher(int32_t* calls, int32_t* last) : mpCalls(calls), mpLast(last) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void* value, MetaClassDescription* type) override {
        // Each delivery is counted, but the value is read only when the type says int32, since the
        // pointer itself carries no type.
        ++*mpCalls;
        if (type == GetMetaClassDescription<int32_t>())
            *mpLast = *static_cast<const int32_t*>(value);
    }

private:
    int32_t* mpCalls;
    int32_t* mpLast;
};

// The news document, found by bare name, read into a set: members become
// keys, the array and the object embedded sets.
bool ReadNews() {
    Ptr<ResourceConcreteLocation> holder;
    FindResourceLocation(holder, Symbol(kNewsFile));
    Ptr<DataStream> stream;
    if (holder)
        holder->OpenResource(stream, Symbol(kNewsFile), kResourceOpenRead, 0);
    // Covers both cases: no location holds the name, or the one that does could not open it.
    if (!stream) {
        ConsolePrintf("Properties: \"%s\" not found through \"<>\"\n", kNewsFile);
        return false;
    }
    PropertySet news;
    if (!news.LoadFromJSON(stream)) {
        ConsolePrintf("Properties: \"%s\" was refused\n", kNewsFile);
        return false;
    }
    String headline;
    String firstScene;
    int32_t chapter = 0;
    PropertySet* const scenes = news.GetKeyPropertySet(Symbol("scenes"), false);
    news.GetKeyValue<String>(Symbol("headline"), headline);
    news.GetKeyValue<int32_t>(Symbol("chapter"), chapter);
    if (scenes)
        scenes->GetKeyValue<String>(Symbol("0"), firstScene);
    ConsolePrintf("Properties: \"%s\" read into a set: %d key(s), chapter %d, \"%s\", %d scene(s) from \"%s\"\n",
                  kNewsFile, news.GetNumKeys(false), chapter, headline.c_str(), scenes ? scenes->GetNumKeys(false) : 0,
                  firstScene.c_str());
    // The headline and the first scene are only printed; the result rests on the scenes being
    // there and the chapter being 2.
    return scenes && chapter == 2;
}

bool RunWithFolder(const Ptr<ResourceConcreteLocation>& folder, int32_t framesRun) {
    Handle<PropertySet> settings{Symbol(kSettingsFile)};
    PropertySet* const settingsSet = settings.Get();
    String title;
    if (!settingsSet || !settingsSet->GetKeyValue<String>(kTitleKey, title)) {
        ConsolePrintf("Properties: \"%s\" could not be loaded through \"<>\"\n", kSettingsFile);
        return false;
    }
    ConsolePrintf("Properties: \"%s\" loaded by bare name, %d key(s), title \"%s\"\n", kSettingsFile,
                  settingsSet->GetNumKeys(false), title.c_str());

    {
        PropertySet* const state = new PropertySet();
        if (!state)
            return false;
        // The state set stores only the two numbers itself, so the title read from it later has to
        // come through this parent.
        state->AddParent(settings, PropertySet::eAddParent_CheckDuplicateChild);
        state->SetKeyValue<int32_t>(kFramesKey, framesRun);
        state->SetKeyValue<int32_t>(kLaunchesKey, 1);
        const bool saved = SaveNewSet(*state, folder.Get(), kStateFile);
        // Gone before the handle below asks for the file, so the set that handle returns is a
        // separate object read from the saved bytes.
        delete state;
        if (!saved) {
            ConsolePrintf("Properties: \"%s\" could not be written\n", kStateFile);
            return false;
        }
    }

    Handle<PropertySet> stateHandle{Symbol(kStateFile)};
    PropertySet* state = stateHandle.Get();
    int32_t launches = 0;
    if (!state || !state->GetKeyValue<int32_t>(kLaunchesKey, launches) ||
        !state->GetKeyValue<String>(kTitleKey, title)) {
        ConsolePrintf("Properties: \"%s\" did not load with its parent\n", kStateFile);
        return false;
    }
    // A watcher on the key hears the change at the next flush, once.
    int32_t deliveries = 0;
    int32_t delivered = 0;
    state->AddKeyCallback(kLaunchesKey, new LaunchWatcher(&deliveries, &delivered));
    // Two writes before one flush must give a single delivery: with 1 loaded, both store 2, and
    // the test below wants one delivery carrying 2.
    state->SetKeyValue<int32_t>(kLaunchesKey, launches + 1);
    state->SetKeyValue<int32_t>(kLaunchesKey, launches + 1);
    PropertySet::ProcessPendingCallbacks();
    ConsolePrintf("Properties: \"%s\" key callback: %d delivery at the flush, value %d\n", kStateFile, deliveries,
                  delivered);
    if (deliveries != 1 || delivered != launches + 1)
        return false;
    if (!SaveAndUnload(stateHandle)) {
        ConsolePrintf("Properties: \"%s\" could not be saved again\n", kStateFile);
        return false;
    }
    // The earlier pointer ended with the unload, so the set is fetched again, which reads the file
    // anew.
    state = stateHandle.Get();
    int32_t frames = 0;
    // The expected 2 is the 1 stored at first plus the one change, so a file still holding the
    // first save fails here.
    const bool reloaded = state && state->GetKeyValue<int32_t>(kLaunchesKey, launches) &&
                          state->GetKeyValue<int32_t>(kFramesKey, frames) && launches == 2 &&
                          frames == framesRun;
    ConsolePrintf("Properties: \"%s\" saved, changed, saved and loaded again: launches %d, frames %d, "
                  "title \"%s\" from its parent (%s)\n",
                  kStateFile, launches, frames, title.c_str(), reloaded ? "as written" : "DIFFERENT");
    return reloaded;
}

} // namespace

bool DemoProperties::Run(int32_t framesRun) {
    // Declared first so that it is destroyed last: the folder on disk is deleted after the
    // location pointers below are released.
    StateFolder folderPath;
    Ptr<ResourceLogicalLocation> master = GetMasterLocation();
    Ptr<ResourceConcreteLocation> folder;
    if (folderPath.IsValid())
        ResourceConcreteLocation_Directory::Create(folder, Symbol("<DemoState>/"), folderPath.GetPath(), false);
    if (!master || !folder || !master->AddChild(Symbol("<DemoState>/"), kStateFolderPriority, folder)) {
        ConsolePrintf("Properties: no folder for the state file\n");
        return false;
    }
    // A news document that fails skips the state part, but the clean-up below runs either way.
    const bool ok = ReadNews() && RunWithFolder(folder, framesRun);
    // The loaded state set goes before its folder does.
    UnloadResourceHandle(Symbol(kStateFile));
    master->RemoveChild(Symbol("<DemoState>/"), Ptr<ResourceLogicalLocation>(folder.Get()));
    return ok;
}
