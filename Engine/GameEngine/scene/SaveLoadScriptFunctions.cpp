// Script functions that save, load, start and reset games, read and clear
// runtime property sets, and bracket a script's own saving. A save takes the
// game's state before it returns, but the bundle's writing may go on after
// that on worker threads, and IsSaving tells when it is done. The functions
// that set up save indicators, banners and images take no action here and
// give fixed answers, so scripts that call them keep working.

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/SceneServices.h"

#include <vector>

namespace SaveLoadScriptDetail {

// Frames not drawn after a load is asked for.
constexpr int32_t kLoadSkippedFrames = 3;

Handle<ResourceBundle> GetBundleHandle(const ScriptCall& call) {
    if (call.IsNil(1))
        return Handle<ResourceBundle>();
    return call.GetHandleOf<ResourceBundle>(1);
}

// The save's bundle file name: the name's file part with the extension
// "bundle"; empty for a part no file can be named faithfully (NUL or another
// control character, a drive prefix, dots only).
String SaveFileName(const String& name) {
    String file = name.GetFileName();
    if (!IsSafeResourceFileName(file))
        return String();
    file.SetExtension("bundle");
    return file;
}

} // namespace SaveLoadScriptDetail

using namespace SaveLoadScriptDetail;

// SaveGame(name): the game's state taken at once for "<User>/<name>.bundle";
// the file name, or nil when the save failed or no file can carry the name.
// The file may still be being written when this returns: IsSaving() stays
// true until it is.
SCRIPT_FUNCTION(SaveGame) {
    const String file = SaveFileName(call.GetText(1));
    if (file.empty())
        return call.ReturnNil();
    if (!SaveLoadManager::SaveToLocation(String(SaveLoadManager::kUserLocationName), file))
        return call.ReturnNil();
    return call.ReturnText(file);
}

// SaveGameToBundle(bundle): the bundle filled without being written, so
// nothing is left for IsSaving() to wait on.
SCRIPT_FUNCTION(SaveGameToBundle) {
    const Handle<ResourceBundle> bundle = GetBundleHandle(call);
    return call.ReturnBool(!bundle.IsEmpty() && SaveLoadManager::SaveToBundle(bundle));
}

SCRIPT_FUNCTION(SaveGameIncremental) { return call.ReturnText(""); }

// LoadGame(bundle): the load is carried out by the next frame.
SCRIPT_FUNCTION(LoadGame) {
    const Handle<ResourceBundle> bundle = GetBundleHandle(call);
    SaveLoadManager* const manager = SaveLoadManager::Get();
    if (bundle.IsEmpty() || !manager)
        return call.Return();
    if (SceneFrameService* const frames = Service<SceneFrameService>::Get())
        frames->RaiseRenderSkipCount(kLoadSkippedFrames);
    manager->QueueLoad(bundle);
    return call.Return();
}

// NewGame(script): a new game that keeps the dynamic patch sets enabled now.
SCRIPT_FUNCTION(NewGame) {
    const String script = call.GetText(1);
    if (SaveLoadManager* const manager = SaveLoadManager::Get())
        manager->QueueNewGame(script, SaveLoadManager::GetEnabledDynamicPatchSetNames());
    return call.Return();
}

// ResetGame(script, names): a new game with exactly the listed dynamic
// patch sets enabled.
SCRIPT_FUNCTION(ResetGame) {
    const String script = call.GetText(1);
    std::vector<Symbol> names;
    if (call.IsTable(2))
        call.ForEachPair(2, [&](int, int value) { names.push_back(call.GetSymbol(value)); });
    if (SaveLoadManager* const manager = SaveLoadManager::Get())
        manager->QueueNewGame(script, names);
    return call.Return();
}

// SaveLoadGetRuntimeProperties(name): the runtime set of that name, made
// when missing.
SCRIPT_FUNCTION(SaveLoadGetRuntimeProperties) {
    const Handle<PropertySet> set = GetOrCreatePropertySet(call.GetSymbol(1));
    return set.EnsureLoaded() ? call.ReturnHandle(set) : call.ReturnNil();
}

SCRIPT_FUNCTION(SaveLoadClearRuntimeProperties) {
    SaveLoadManager::ClearRuntimeProperties(false);
    return call.Return();
}

// SaveLoadPreSave() and SaveLoadPostSave(): a bracket around a script's own
// saving; the indicator shows once for all the saves inside it.
SCRIPT_FUNCTION(SaveLoadPreSave) {
    SaveLoadManager::BeginSaveBracket();
    return call.Return();
}

SCRIPT_FUNCTION(SaveLoadPostSave) {
    SaveLoadManager::EndSaveBracket();
    return call.Return();
}

// SetSaveFinishedCallback(text): the text run when the outermost save
// bracket closes; an empty text switches it off.
SCRIPT_FUNCTION(SetSaveFinishedCallback) {
    SaveLoadManager::SetSaveFinishedCallback(call.GetText(1));
    return call.Return();
}

// IsSaving(): whether any bundle's write is still in flight, also one that
// SaveGame started and returned from.
SCRIPT_FUNCTION(IsSaving) { return call.ReturnBool(ResourceBundle::IsAnyWritePending()); }

SCRIPT_FUNCTION(SetupSaveIndicatorFlipBook) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(SetupSaveIndicatorSpinner) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(SetSaveIndicatorColors) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(SetupSaveIndicatorDisplay) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(SaveLoadCreateBanner) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(SaveLoadHasAvailableSpace) { return call.ReturnBool(true); }
SCRIPT_FUNCTION(SaveLoadGetSystemWriteOpUnderwayMessage) { return call.ReturnText(""); }
SCRIPT_FUNCTION(CacheSaveGameImage) { return call.Return(); }
SCRIPT_FUNCTION(GetSaveGameImage) { return call.ReturnNil(); }
SCRIPT_FUNCTION(SaveLoadSetSaveDisplayName) { return call.Return(); }
SCRIPT_FUNCTION(SaveLoadRemoveUserFiles) { return call.Return(); }
SCRIPT_FUNCTION(DbgListSaveData) { return call.Return(); }

SCRIPT_COLLECTION(SaveLoad,
    SCRIPT_ENTRY(SaveGame),
    SCRIPT_ENTRY(SaveGameToBundle),
    SCRIPT_ENTRY(SaveGameIncremental),
    SCRIPT_ENTRY(LoadGame),
    SCRIPT_ENTRY(NewGame),
    SCRIPT_ENTRY(ResetGame),
    SCRIPT_ENTRY(SaveLoadGetRuntimeProperties),
    SCRIPT_ENTRY(SaveLoadClearRuntimeProperties),
    SCRIPT_ENTRY(SaveLoadPreSave),
    SCRIPT_ENTRY(SaveLoadPostSave),
    SCRIPT_ENTRY(SetSaveFinishedCallback),
    SCRIPT_ENTRY(IsSaving),
    SCRIPT_ENTRY(SetupSaveIndicatorFlipBook),
    SCRIPT_ENTRY(SetupSaveIndicatorSpinner),
    SCRIPT_ENTRY(SetSaveIndicatorColors),
    SCRIPT_ENTRY(SetupSaveIndicatorDisplay),
    SCRIPT_ENTRY(SaveLoadCreateBanner),
    SCRIPT_ENTRY(SaveLoadHasAvailableSpace),
    SCRIPT_ENTRY(SaveLoadGetSystemWriteOpUnderwayMessage),
    SCRIPT_ENTRY(CacheSaveGameImage),
    SCRIPT_ENTRY(GetSaveGameImage),
    SCRIPT_ENTRY(SaveLoadSetSaveDisplayName),
    SCRIPT_ENTRY(SaveLoadRemoveUserFiles),
    SCRIPT_ENTRY(DbgListSaveData))
