#pragma once

// What the content layer asks of the layers above it, one interface per
// service (see core/Service.h). While a service is not installed the content
// does without it: patch sets record nothing in the preferences, carried
// bundle entries find no save to copy from, nothing is left to the sound
// system, and no host folder counts as the game's own.

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class MetaClassDescription;
class PropertySet;
class ResourceBundle;
class String;

// Where the game's own content lies on the host: the only folder besides the
// user's own that scripts may name, and the only one whose resource
// descriptions run.
class GameFolderService {
public:
    static constexpr const char* kServiceName = "GameFolderService";

    // The game's content folder; empty when there is none.
    virtual String GetGameFolder() = 0;

protected:
    ~GameFolderService() = default;
};

// The preference set in which patch sets record which sets are enabled.
class PatchSetPreferencesService {
public:
    static constexpr const char* kServiceName = "PatchSetPreferencesService";

    virtual PropertySet* GetPreferences() = 0;

protected:
    ~PatchSetPreferencesService() = default;
};

// The save/load manager's current save bundle, from which carried entries
// take their bytes (null: no save).
class CurrentSaveService {
public:
    static constexpr const char* kServiceName = "CurrentSaveService";

    virtual ResourceBundle* GetCurrentSave() = 0;

protected:
    ~CurrentSaveService() = default;
};

// What the sound system does for preloads, waits and changes of the resource
// tree.
class ContentSoundService {
public:
    static constexpr const char* kServiceName = "ContentSoundService";

    // The types whose preloads the sound system queues itself (null: none).
    virtual MetaClassDescription* GetSoundDataType() = 0;
    virtual MetaClassDescription* GetSoundEventType() = 0;
    virtual void QueueSoundDataForPreload(Symbol locationName, Symbol resourceName, int32_t priority,
                                          float wantedTime, float dueTime, int32_t frameCount) = 0;
    virtual void QueueSoundEventForPreload(Symbol eventName, int32_t priority, float wantedTime, float dueTime,
                                           int32_t frameCount) = 0;
    // Returns once the audio thread has run every command queued so far.
    virtual void WaitForQueuedCommands() = 0;
    // The resource tree changed; with the removal, resources left it.
    virtual void NoteResourceChange() = 0;
    virtual void NoteResourceRemoval() = 0;
    // Content was mounted that may hold new master banks: they are loaded
    // again from where the resources now hold them.
    virtual void ReloadMasterBanks() = 0;

protected:
    ~ContentSoundService() = default;
};
