#pragma once

// Saving and loading games. A save fills a bundle with the saved-game record
// ("default.save") and the runtime property sets worth keeping, at once. A
// load or a new game is only queued; the next frame's update tears the game
// down and carries it out. Main thread only.
//
// Saves from outside are not trusted: the record is read and checked before
// anything is torn down, so a bad save leaves the running game as it was; its
// runtime-set names may only fill new or runtime sets (never "prefs.prop"),
// and its script must be one of the game's own. A request is tried once.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/scene/SaveGame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ResourceBundle;

class SaveLoadManager {
public:
    // The patch set the resource system keeps for itself; never saved.
    static constexpr const char* kWritebackCacheName = "Writeback Cache";
    // The user location saves go to.
    static constexpr const char* kUserLocationName = "<User>/";

    // Makes the manager from the engine heap unless it exists; false when the
    // heap could not supply it.
    static bool Initialize();
    // Destroys it and empties the runtime property sets; nothing when it does
    // not exist.
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static SaveLoadManager* Get();

    // The frame's step: carries out the queued new game or load; true when
    // one was carried out.
    bool Update();
    bool HasPendingRequest() const { return !mPendingScript.empty() || !mhPendingLoad.IsEmpty(); }

    // The dynamic patch sets enabled now, by name.
    static std::vector<Symbol> GetEnabledDynamicPatchSetNames();

    // Each replaces whatever was queued.
    void QueueNewGame(const String& script, const std::vector<Symbol>& patchSets);
    void QueueLoad(const Handle<ResourceBundle>& bundle);

    // Saves into the bundle file of that name in the location (made when
    // missing) and starts its write through a temporary file; false when the
    // location or bundle cannot be had or the write cannot start.
    static bool SaveToLocation(const String& locationName, const String& fileName);
    // Fills the bundle with the current state without writing it.
    static bool SaveToBundle(const Handle<ResourceBundle>& bundle);

    // Every save runs inside a bracket; scripts open their own around
    // several saves. The save-finished callback runs when the last closes.
    static void BeginSaveBracket();
    static void EndSaveBracket();
    static int32_t GetSaveNesting();
    // The save bracket under the names the script and bundle writers use.
    static void PreSave() { BeginSaveBracket(); }
    static void PostSave() { EndSaveBracket(); }
    // The object cache holds the handle's object back neither as modified nor
    // as recently used; nothing for a handle without a record.
    static void MarkHandleUnused(const HandleBase& handle);
    static void SetSaveFinishedCallback(const String& text);

    // Empties every runtime property set, releasing those nobody else holds.
    static void ClearRuntimeProperties(bool bMarkClean);

    // The end of the agent pass: saved placements go to the agents that
    // exist by now; the others wait for a later pass.
    void ApplyPendingAgentInfo();

    const Handle<SaveGame>& GetLoadedSave() const { return mhLoadedSave; }
    // The bundle of the last queued load while it is loaded; null otherwise.
    static ResourceBundle* GetLoadedBundle();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    SaveLoadManager() = default;
    ~SaveLoadManager() = default;
    SaveLoadManager(const SaveLoadManager&) = delete;
    SaveLoadManager& operator=(const SaveLoadManager&) = delete;

    bool CarryOutLoad();
    void ClearRequest();

    String mPendingScript;
    Handle<ResourceBundle> mhPendingLoad;
    Handle<SaveGame> mhLoadedSave;
    DCArray<SaveGame::AgentInfo> mPendingAgentInfo;
    std::vector<Symbol> mNewGamePatchSets;
};
