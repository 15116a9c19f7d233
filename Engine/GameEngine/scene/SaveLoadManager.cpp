/*
 * Starts new games, loads saved ones and writes saves. Requests are only queued; Update later
 * checks one while the running game still stands, tears that game down, switches the dynamic patch
 * sets and names the next script. A load also refills the runtime property sets and keeps the
 * agent placements until ApplyPendingAgentInfo finds their agents. Saving gathers patch sets,
 * script name, agents and runtime sets into a record inside a bundle. Nested save brackets make
 * overlay, platform notice and callback follow the outermost save alone.
 */
#include "GameEngine/scene/SaveLoadManager.h"

#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/SceneServices.h"

#include <cmath>
#include <map>
#include <set>

namespace SaveLoadDetail {

SaveLoadManager* gpManager = nullptr;
// Depth of open save brackets. SaveToLocation opens one and SaveToBundle another inside it, so the
// count goes 0, 1, 2, 1, 0, and only the first and last steps have outside effects.
int32_t gSaveNesting = 0;
// Set as soon as a load is queued, before the bundle is checked, and dropped when a new game is
// queued. CaptureRuntimeSets uses it to decide which sets have to be written again.
HandleLock<ResourceBundle> gLoadedBundle;
HandleLock<ResourceBundle> gLastSavedBundle;
String gSaveFinishedCallback;

// A placement closer than these to the scene's stands where the scene put it.
constexpr float kRotationTolerance = 0.001f;
constexpr float kPositionToleranceSquared = 1e-12f;

bool SamePlacement(const Transform& a, const Transform& b) {
    if (std::fabs(a.mRot.x - b.mRot.x) > kRotationTolerance || std::fabs(a.mRot.y - b.mRot.y) > kRotationTolerance ||
        std::fabs(a.mRot.z - b.mRot.z) > kRotationTolerance || std::fabs(a.mRot.w - b.mRot.w) > kRotationTolerance)
        return false;
    // The squared distance is compared, which saves a square root: the limit 1e-12 stands for a
    // distance of 1e-6. An offset of 0.001 along one axis gives 1e-6 here, well above the limit,
    // so the agent counts as moved.
    const Vector3 d = a.mTrans - b.mTrans;
    return d.x * d.x + d.y * d.y + d.z * d.z < kPositionToleranceSquared;
}

ResourceBundle* BundleOf(const HandleBase& handle) {
    // The type is checked before loading, so a handle of another type is turned away without being
    // loaded, and the cast below is valid.
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<ResourceBundle>() ||
        !handle.EnsureLoaded())
        return nullptr;
    return static_cast<ResourceBundle*>(handle.GetHandleObjectPointer());
}

using PatchSetSet = std::set<Ptr<ResourcePatchSet>>;

bool IsDynamicEnabled(ResourcePatchSet& set) {
    return (set.GetFlags() & ResourcePatchSet::eFlag_Dynamic) && set.IsEnabled();
}

PatchSetSet DynamicEnabledPatchSets() {
    std::map<Symbol, Ptr<ResourcePatchSet>> all;
    ResourcePatchSet::GetAll(all);
    PatchSetSet out;
    for (const auto& [name, set] : all)
        if (set && IsDynamicEnabled(*set))
            out.insert(set);
    return out;
}

// Every set to disable goes before every set to enable; scenes and dialogs
// are read again through the changed sets.
void ApplyPatchSetChanges(const PatchSetSet& toDisable, const PatchSetSet& toEnable) {
    // With nothing to change, the loaded scenes and dialogs are kept instead of being unloaded for
    // no gain.
    if (toDisable.empty() && toEnable.empty())
        return;
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get()) {
        cache->UnloadAllOfType(GetMetaClassDescription<Scene>());
        // The dialog type is reached by name instead of as a C++ type, and the step is skipped
        // when no such description exists.
        if (MetaClassDescription* const dialogs = FindMetaClassDescription(Symbol("class Dlg")))
            cache->UnloadAllOfType(dialogs);
    }
    for (const Ptr<ResourcePatchSet>& set : toDisable)
        set->Disable(true, nullptr);
    for (const Ptr<ResourcePatchSet>& set : toEnable)
        set->Enable(true, true);
}

// Exactly the named dynamic patch sets end up enabled; a name without a
// patch set is skipped.
template <class Names>
void SwitchToDynamicPatchSets(const Names& names) {
    PatchSetSet toDisable = DynamicEnabledPatchSets();
    // The copy is needed because toDisable shrinks in the loop. With A and B enabled and the names
    // B, C, B, the first B leaves only A to disable and C is put down for enabling; the second B
    // is still found in enabledNow, so it is not enabled again.
    const PatchSetSet enabledNow = toDisable;
    PatchSetSet toEnable;
    for (const Symbol name : names) {
        const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(name);
        if (!set)
            continue;
        toDisable.erase(set);
        if (!enabledNow.count(set))
            toEnable.insert(set);
    }
    ApplyPatchSetChanges(toDisable, toEnable);
}

// Ends the running game, with no way back, so callers finish their checks first. Dialogs stop and
// script garbage is collected while the scenes are still open; the runtime sets are emptied only
// after scenes and scripts have been shut down.
void TearDownGame() {
    if (SceneDialogService* const dialogs = Service<SceneDialogService>::Get())
        dialogs->StopAllDialogs();
    LanguageDB::ForgetLanguageFileNames();
    if (SoundSystem* const sound = SoundSystem::Get())
        sound->ResetBusParameters();
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Full);
    Scene::CloseAll();
    ScriptManager::Shutdown();
    SaveLoadManager::ClearRuntimeProperties(false);
    PlaybackController::StopAll();
    PlaybackController::DestroyUnreferenced();
}

// The loaded runtime property sets (the registry's runtime-flagged sets).
std::vector<Handle<PropertySet>> RuntimeSets() {
    std::vector<Handle<PropertySet>> sets;
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return sets;
    // The visitor captures nothing and gets the vector through the untyped argument. Collecting
    // handles first lets callers such as ClearRuntimeProperties free sets without doing so in the
    // middle of the registry walk.
    registry->ForEach(
        [](HandleObjectInfo* info, void* argument) -> int32_t {
            if (info->IsLoaded() && info->GetDescription() == GetMetaClassDescription<PropertySet>()) {
                const auto* const set = static_cast<const PropertySet*>(info->GetObject());
                if (set && set->HasFlags(kRuntimePropertySetFlag))
                    static_cast<std::vector<Handle<PropertySet>>*>(argument)->push_back(
                        Handle<PropertySet>(HandleBase::ConstructFromInfo(info)));
            }
            return HandleObjectInfoRegistry::eVisit_Continue;
        },
        &sets);
    return sets;
}

// A runtime set whose one key is its visibility at its scene's start value
// holds nothing worth keeping.
bool HoldsOnlyStartVisibility(PropertySet& set) {
    // Exactly one key must be counted, and both visibility values must be found and agree. If
    // either lookup fails the set is kept, so a doubtful case is saved and not dropped.
    if (set.GetNumKeys(false) != 1)
        return false;
    bool visible = false;
    bool start = false;
    return set.GetKeyBool(SceneKeys::RuntimeVisible(), visible) &&
           set.GetKeyBool(SceneKeys::StartVisibility(), start) && visible == start;
}

void CaptureAgents(SaveGame& record) {
    const std::vector<Agent*> agents = Agent::GetAll();
    // Resize is given the shortfall, not the total: 120 agents with a capacity of 100 ask for 20
    // more. A record with enough room is left as it is.
    const int32_t wanted = int32_t(agents.size()) - record.mAgentInfo.GetCapacity();
    if (wanted > 0)
        record.mAgentInfo.Resize(wanted);
    for (Agent* const agent : agents) {
        Node* const node = agent->GetNode();
        PropertySet* const runtime = agent->GetRuntimeProperties();
        if (!node || !runtime)
            continue;
        const Transform placed = node->GetLocalTransform();
        if (Scene* const scene = agent->GetScene()) {
            // An agent whose scene does not list it is passed over. An agent without a scene skips
            // these tests and can still be recorded.
            if (!scene->FindAgentInfo(agent->GetNameSymbol()))
                continue;
            bool transient = false;
            PropertySet* const props = agent->GetAgentProperties();
            const bool excluded = (scene->GetFlags() & Scene::kFlagExcludeFromSaveGames) ||
                                  (props && props->GetKeyBool(SceneKeys::Transient(), transient) && transient);
            if (excluded) {
                // Skipping the placement alone would still let the agent's runtime set into the
                // save; this mark makes CaptureRuntimeSets leave it out.
                runtime->SetFlags(PropertySet::eFlag_NeverSaved);
                continue;
            }
        }
        // Without base properties or a stored location this keeps its default value, and the
        // agent's placement is compared with that.
        LocationInfo stored;
        if (PropertySet* const base = agent->GetBaseProperties().Get())
            base->GetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), stored);
        if (SamePlacement(placed, stored.mInitialLocalTransform))
            continue;

        // An earlier save may have set the mark while the agent was excluded. Now that its
        // placement is recorded, its runtime set has to be kept too.
        runtime->ClearFlags(PropertySet::eFlag_NeverSaved);
        SaveGame::AgentInfo saved;
        saved.mAgentName = agent->GetNameSymbol();
        saved.mPosition = placed.mTrans;
        saved.mQuaternion = placed.mRot;
        LocationInfo current;
        runtime->GetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), current);
        if (const Ptr<Node> parent = GetLocationNode(current)) {
            saved.mbAttached = true;
            if (Agent* const owner = parent->GetAgent()) {
                saved.mAttachedToAgent = owner->GetNameSymbol();
                // The node name is stored only for a node other than the owner's root, so an empty
                // name stands for the root. If the parent node belongs to no agent, both names
                // stay empty although mbAttached is true.
                if (parent.Get() != owner->GetNode())
                    saved.mAttachedToNode = parent->GetName();
            }
            // A transient location that points elsewhere is not where the
            // agent is kept: the runtime location is.
            const LocationInfo* const transientInfo =
                agent->GetTransientProperties().FindKeyValueAs<LocationInfo>(SceneKeys::LocationInfo(), 0);
            if (transientInfo && GetLocationNode(*transientInfo) != parent) {
                saved.mPosition = current.mInitialLocalTransform.mTrans;
                saved.mQuaternion = current.mInitialLocalTransform.mRot;
            }
        }
        record.mAgentInfo.PushBack(saved);
    }
}

void CaptureRuntimeSets(SaveGame& record, ResourceBundle& bundle) {
    ResourceBundle* const loaded = SaveLoadManager::GetLoadedBundle();
    for (const Handle<PropertySet>& handle : RuntimeSets()) {
        PropertySet* const set = handle.Get();
        if (!set || set->HasFlags(PropertySet::eFlag_NeverSaved) || set->GetNumKeys(false) == 0)
            continue;
        if (HoldsOnlyStartVisibility(*set))
            continue;
        const Symbol name = handle.GetObjectName();
        // The name is recorded whichever branch below is taken, because a load reads back only the
        // sets named in the record.
        record.mRuntimePropNames.insert(name);
        // Suppose the game was loaded from bundle A. When saving into B, a set that is absent from
        // A or modified since is written, and an unmodified one is carried over. When saving into
        // A itself, an unmodified set needs neither, since its entry is already there.
        if (!loaded || !loaded->FindEntry(name) || (set->GetChangeState() & PropertySet::eChange_Modified))
            bundle.SetResource(handle);
        else if (loaded != &bundle)
            bundle.CarryResource(handle);
        // The mark says the set differs from the loaded bundle's bytes: only
        // a save into that bundle makes them equal again.
        if (!loaded || loaded == &bundle)
            set->ClearModified();
    }
}

// The record of a queued load, read and checked before anything is torn
// down; null when the bundle or its record cannot be had.
SaveGame* ReadRecord(ResourceBundle& bundle, Handle<SaveGame>& handle) {
    handle = bundle.GetResource(Symbol(SaveGame::kRecordName));
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<SaveGame>() ||
        !handle.EnsureLoaded())
        return nullptr;
    return handle.Get();
}

// A saved script runs only when it is one of the game's own, named by a
// bare file name.
bool IsAcceptedScript(const String& name) {
    // An empty name passes because a save need not name a script; CarryOutLoad then sets no next
    // script.
    return name.empty() || (IsSafeResourceFileName(name) && ScriptManager::IsGameContentScript(name));
}

// A saved set name may fill a runtime set or make a new one, never another
// set: neither one in memory such as the preferences nor one of the game's
// or the user's files that is not loaded yet.
bool MayFillRuntimeSet(Symbol name) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache)
        return false;
    const HandleBase found = cache->FindHandle(ResourceAddress::ConstructFromSymbol(name));
    const HandleObjectInfo* const info = found.GetHandleObjectInfo();
    // An object in memory decides the matter alone: it must be a property set with the runtime
    // flag. Only when there is none are the resource locations searched, and a stored resource of
    // that name means refusal.
    if (info && info->GetObject()) {
        const auto* const set = found.GetTypeDescription() == GetMetaClassDescription<PropertySet>()
                                    ? static_cast<const PropertySet*>(info->GetObject())
                                    : nullptr;
        return set && set->HasFlags(kRuntimePropertySetFlag);
    }
    Ptr<ResourceConcreteLocation> stored;
    FindResourceLocation(stored, name);
    return !stored;
}

void ReadRuntimeSet(ResourceBundle& bundle, Symbol name) {
    // Opened before the permission check, so a name that has no entry in the bundle is skipped
    // without a message.
    const Ptr<DataStream> stream = bundle.OpenEntry(name);
    if (!stream)
        return;
    if (!MayFillRuntimeSet(name)) {
        ConsolePrintf("Load: the save may not replace \"%s\"; skipped\n", bundle.GetEntryName(name).c_str());
        return;
    }
    const Handle<PropertySet> handle = GetOrCreatePropertySet(name);
    PropertySet* const set = handle.Get();
    if (!set)
        return;
    MetaStream_Binary meta;
    if (!meta.Open(stream, MetaStream::eMetaStream_Read))
        return;
    // A reused set may still hold keys, and without this they would mix with the saved ones. It
    // waits until the stream is open, so a failed Open leaves the set untouched.
    set->ClearKeys(false);
    set->mPropVersion = 0;
    if (MetaSerializeFull(&meta, set, GetMetaClassDescription<PropertySet>()) != eMetaOp_Succeed)
        ConsolePrintf("Load: the runtime set \"%s\" could not be read\n", bundle.GetEntryName(name).c_str());
    // Set again in case reading replaced the flags: RuntimeSets finds sets by this flag, and
    // without it the set would be missed by the next save and the next teardown.
    set->SetFlags(kRuntimePropertySetFlag);
    // Filling the set is not a change by the game. With the mark cleared, a later save can carry
    // the set over from the loaded bundle instead of writing it anew.
    set->ClearModified();
}

} // namespace SaveLoadDetail

using namespace SaveLoadDetail;

bool SaveLoadManager::Initialize() {
    // A repeated call keeps the existing manager but still resets the bracket count.
    if (!gpManager)
        gpManager = new SaveLoadManager();
    gSaveNesting = 0;
    return gpManager != nullptr;
}

void SaveLoadManager::Shutdown() {
    if (!gpManager)
        return;
    delete gpManager;
    gpManager = nullptr;
    // Static, so it works after the manager is deleted. Passing true also clears the handles'
    // dirty marks before release, which TearDownGame does not ask for.
    ClearRuntimeProperties(true);
    gLoadedBundle.Clear();
    gLastSavedBundle.Clear();
    gSaveFinishedCallback.clear();
}

SaveLoadManager* SaveLoadManager::Get() { return gpManager; }

// The two kinds of request exclude each other: queuing one wipes the fields of the other, and the
// latest call wins. Dropping the loaded bundle here makes the new game's first save write its
// runtime sets in full.
void SaveLoadManager::QueueNewGame(const String& script, const std::vector<Symbol>& patchSets) {
    mPendingScript = script;
    mhPendingLoad.Clear();
    mNewGamePatchSets = patchSets;
    gLoadedBundle.Clear();
    gLastSavedBundle.Clear();
}

void SaveLoadManager::QueueLoad(const Handle<ResourceBundle>& bundle) {
    mhPendingLoad = bundle;
    mPendingScript.clear();
    mNewGamePatchSets.clear();
    gLoadedBundle = bundle;
}

void SaveLoadManager::ClearRequest() {
    mPendingScript.clear();
    mhPendingLoad.Clear();
    mNewGamePatchSets.clear();
}

bool SaveLoadManager::Update() {
    if (!HasPendingRequest())
        return false;
    if (mPendingScript.empty())
        return CarryOutLoad();

    // A new game: its script must be a Lua file of the game's own.
    const String script = mPendingScript;
    // Script and patch sets are copied because ClearRequest empties the members. Clearing before
    // the checks means that a refused request is reported once and not tried again at the next
    // Update.
    const std::vector<Symbol> wanted = mNewGamePatchSets;
    ClearRequest();
    if (script.GetExtension() != "lua" || !ScriptManager::IsGameContentScript(script)) {
        ConsolePrintf("New game: \"%s\" is not a script of the game; nothing was started\n", script.c_str());
        return false;
    }
    TearDownGame();
    SwitchToDynamicPatchSets(wanted);
    ScriptManager::SetNextScript(script, false);
    return true;
}

bool SaveLoadManager::CarryOutLoad() {
    const Handle<ResourceBundle> pending = mhPendingLoad;
    ClearRequest();

    // Everything is checked while the running game still stands.
    ResourceBundle* const bundle = BundleOf(pending);
    Handle<SaveGame> recordHandle;
    SaveGame* const stored = bundle ? ReadRecord(*bundle, recordHandle) : nullptr;
    if (!stored) {
        // A bundle that did not load is named by its handle's record.
        const HandleObjectInfo* const record = pending.GetHandleObjectInfo();
        const String name = bundle ? bundle->GetName()
                                   : record ? record->GetNameText() : SymbolTexts::Describe(pending.GetObjectName());
        ConsolePrintf("Load: \"%s\" holds no readable saved game; the game goes on\n", name.c_str());
        return false;
    }
    if (!IsAcceptedScript(stored->mLuaDoFile)) {
        ConsolePrintf("Load: the save names \"%s\", which is not a script of the game; the game goes on\n",
                      stored->mLuaDoFile.c_str());
        return false;
    }
    // The bundle is read again after the teardown, so these locks must last to the end of the
    // function. The copy of the record likewise keeps its names and placements independent of the
    // stored object.
    const HandleLock<ResourceBundle> bundleLock(pending);
    const HandleLock<SaveGame> recordLock(recordHandle);
    const SaveGame record = *stored;

    TearDownGame();
    SwitchToDynamicPatchSets(record.mEnabledDynamicSets);

    mhLoadedSave = recordHandle;
    // Agents may not exist yet at this point, so their placements wait here for
    // ApplyPendingAgentInfo.
    mPendingAgentInfo = record.mAgentInfo;
    // Has to follow TearDownGame, which empties and releases the runtime sets; values read any
    // earlier would be lost.
    for (const Symbol name : record.mRuntimePropNames)
        ReadRuntimeSet(*bundle, name);
    if (!record.mLuaDoFile.empty())
        ScriptManager::SetNextScript(record.mLuaDoFile, true);
    return true;
}

std::vector<Symbol> SaveLoadManager::GetEnabledDynamicPatchSetNames() {
    std::vector<Symbol> names;
    for (const Ptr<ResourcePatchSet>& set : DynamicEnabledPatchSets())
        names.push_back(set->GetName());
    return names;
}

bool SaveLoadManager::SaveToBundle(const Handle<ResourceBundle>& handle) {
    ResourceBundle* const bundle = BundleOf(handle);
    if (!bundle)
        return false;
    // From here on each exit must close the bracket, or the count stays raised and the overlay is
    // never hidden. The check above returns before it is opened.
    BeginSaveBracket();
    const HandleBase recordHandle =
        bundle->CreateResource(String(SaveGame::kRecordName), GetMetaClassDescription<SaveGame>());
    auto* const record = static_cast<SaveGame*>(recordHandle.GetHandleObjectPointer());
    if (!record) {
        EndSaveBracket();
        return false;
    }
    const HandleLock<SaveGame> recordLock(recordHandle);
    // The record may already hold the data of an earlier save into this bundle, so its lists are
    // emptied before they are filled.
    record->mAgentInfo.Truncate(0);
    record->mRuntimePropNames.clear();
    record->mEnabledDynamicSets.clear();
    for (const Symbol name : GetEnabledDynamicPatchSetNames())
        if (name != Symbol(kWritebackCacheName))
            record->mEnabledDynamicSets.insert(name);
    record->mLuaDoFile = ScriptManager::GetCurrentScriptName();
    // Must run before CaptureRuntimeSets, which relies on the never-saved marks that this call
    // sets and clears.
    CaptureAgents(*record);
    CaptureRuntimeSets(*record, *bundle);
    // At this point the bundle is filled in memory only. Writing it out is a separate step, which
    // SaveToLocation takes with handle.Save().
    gLastSavedBundle = handle;
    EndSaveBracket();
    return true;
}

bool SaveLoadManager::SaveToLocation(const String& locationName, const String& fileName) {
    BeginSaveBracket();
    bool bSaved = false;
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(locationName));
    const Symbol name(fileName);
    if (location && !fileName.empty()) {
        // A new save starts as an empty bundle file, so the handle layer can
        // load it like any other.
        if (!location->HasResource(name)) {
            ResourceBundle empty;
            MetaStream_Binary stream;
            // The parts are joined without a separator, so the location name must bring its own:
            // "Saves/" and "one.bundle" give "logical:Saves/one.bundle".
            const String address = String("logical:") + locationName + fileName;
            if (stream.OpenAddress(ResourceAddressString::ConstructFromText(address.c_str()),
                                   MetaStream::eMetaStream_Write)) {
                MetaSerializeFull(&stream, &empty, GetMetaClassDescription<ResourceBundle>());
                stream.Close();
            }
        }
        const HandleLock<ResourceBundle> handle(Handle<ResourceBundle>{name});
        // The order matters: the bundle is loaded, then filled, then written, and the first
        // failure ends the chain. If the empty file could not be made above, it shows here as a
        // bundle that does not load.
        bSaved = BundleOf(handle) && SaveToBundle(handle) && handle.Save();
        if (bSaved)
            SavePreferences();
    }
    EndSaveBracket();
    return bSaved;
}

namespace {

// The save overlay is shown while the outermost save is under way.
void QueueSaveOverlay(int32_t command) {
    const Handle<K3OverlayData>& overlay = K3OverlayData::GetSaveOverlay();
    if (!overlay.IsEmpty())
        QueueOverlayCommand(overlay, command);
}

} // namespace

void SaveLoadManager::BeginSaveBracket() {
    if (++gSaveNesting != 1)
        return;
    QueueSaveOverlay(OverlayManager::kShow);
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->BeginStorageActivity();
}

void SaveLoadManager::MarkHandleUnused(const HandleBase& handle) {
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (!info)
        return;
    info->SetDirty(false);
    // The relaxed atomic store keeps the write itself whole for other threads but puts no order on
    // the memory accesses around it.
    __atomic_store_n(&info->mFrameLastUsed, 0, __ATOMIC_RELAXED);
}

// An unmatched close is ignored: the count never goes below 0.
void SaveLoadManager::EndSaveBracket() {
    // At 2 the count drops to 1 and the function returns; at 1 it drops to 0 and the closing steps
    // run; at 0 the first test returns before the decrement.
    if (gSaveNesting <= 0 || --gSaveNesting > 0)
        return;
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->EndStorageActivity();
    QueueSaveOverlay(OverlayManager::kHide);
    // Runs last, with the count already at 0, so a save started by this script opens an outermost
    // bracket of its own. It runs after failed saves too, and the text stays set for the next one.
    if (!gSaveFinishedCallback.empty())
        ScriptManager::ExecuteText(gSaveFinishedCallback);
}

ResourceBundle* SaveLoadManager::GetLoadedBundle() {
    // A bundle that is not in memory gives null; asking for it does not start a load.
    if (gLoadedBundle.IsEmpty() || !gLoadedBundle.IsLoaded())
        return nullptr;
    return static_cast<ResourceBundle*>(gLoadedBundle.GetHandleObjectPointer());
}

int32_t SaveLoadManager::GetSaveNesting() { return gSaveNesting; }

void SaveLoadManager::SetSaveFinishedCallback(const String& text) { gSaveFinishedCallback = text; }

void SaveLoadManager::ClearRuntimeProperties(bool bMarkClean) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache)
        return;
    for (Handle<PropertySet> handle : RuntimeSets()) {
        if (PropertySet* const set = handle.Get()) {
            // Emptied before release, so that anyone still holding the set does not go on seeing
            // the old game's values.
            set->ClearKeys(false);
            set->ClearFlags(PropertySet::eFlag_NeverSaved);
        }
        if (bMarkClean)
            handle.GetHandleObjectInfo()->SetDirty(false);
        cache->ReleaseAndFree(handle);
    }
}

void SaveLoadManager::ApplyPendingAgentInfo() {
    // Walked from the end because entries are removed on the way. With three entries, removing
    // index 1 moves the old index 2 down, and that one has been handled already. Entries whose
    // agent or runtime set is missing stay in the list for a later call.
    for (int32_t i = mPendingAgentInfo.GetSize() - 1; i >= 0; --i) {
        // Copied by value, since it is still used after its element has been removed.
        const SaveGame::AgentInfo saved = mPendingAgentInfo[i];
        const Ptr<Agent> agent = Agent::FindAgent(saved.mAgentName);
        PropertySet* const runtime = agent ? agent->GetRuntimeProperties() : nullptr;
        if (!runtime)
            continue;
        LocationInfo info;
        info.SetInitialLocalTransform(Transform(saved.mQuaternion, saved.mPosition));
        if (saved.mbAttached) {
            if (const Ptr<Agent> parent = Agent::FindAgent(saved.mAttachedToAgent))
                info.mAttachmentAgent = parent->GetName();
            info.mAttachmentNode = saved.mAttachedToNode;
        }
        mPendingAgentInfo.RemoveElement(i);
        runtime->SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info);
    }
}

// Being noexcept, this operator may return null, and the new expression then yields null without
// running the constructor. The null test at the end of Initialize depends on that.
void* SaveLoadManager::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eSceneAlloc, uint32_t(size));
}

void SaveLoadManager::operator delete(void* block) noexcept { EngineHeap::Free(block); }
