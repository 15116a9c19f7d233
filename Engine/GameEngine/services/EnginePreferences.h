#pragma once

// The user's preferences: one property set in the object cache under
// "qbcache:prefs.prop", read from and written to "prefs.prop" in "<User>".
// Engine preference keys are mirrored into engine values by key callbacks;
// consumers read the mirrors. Saves run in the background through a
// temporary file renamed over the old one; shutdown waits for them.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class PropertySet;
class ResourceAddress;
class ResourceConcreteLocation;
class String;
template <class T>
class Handle;

// The preferences handle (empty before start-up made the set).
Handle<PropertySet>* GetPreferencesHandle();
// The set itself when it exists.
PropertySet* GetPreferences();
// Start-up: an empty set registered as "qbcache:prefs.prop" and marked
// modified. Shutdown: the handle is cleared.
void CreatePreferences();
void ReleasePreferences();
// True once "prefs.prop" was read or written at start-up.
bool ArePreferencesLoaded();
void SetPreferencesLoaded(bool bLoaded);

// Writes the preferences' own keys to "prefs.prop" in the background. False
// when skipped (the executable is "autorun.exe"), when no location holds the
// file, or when the write failed at once.
bool SavePreferences();
bool AsyncSavePrefs(const String& fileName, PropertySet& set);
// Blocks until every save in flight has completed; main thread.
void WaitForPendingPreferenceSaves();
// Saves in flight (tests).
uint32_t GetPendingPreferenceSaveCount();
// The result of the last completed save: true when the file was replaced.
bool GetLastPreferenceSaveResult();

// The String "Current Project" of the preferences; empty when absent.
String GetCurrentProject();
// The resource that a String key of the preferences (or of their parents)
// names; false, with `out` untouched, when the preferences, the key or the
// name are missing.
bool GetPreferenceResourceAddress(const char* key, ResourceAddress& out);
// Writes the set as the location's resource of that name through a
// temporary resource renamed over it; false leaves the old one.
bool WritePropertySetAt(ResourceConcreteLocation& location, const String& fileName, PropertySet& set);
// Writes a set into a location under a file name, updating a loaded copy.
void LoadPropertySetFromLocation(ResourceConcreteLocation& location, const String& fileName, PropertySet& set,
                                 uint32_t flags);
// A module's or a project's set of defaults, made by `build`, written into
// the location under the file name as above; nothing without a location.
void SaveDefaultPropertySet(const Ptr<ResourceConcreteLocation>& location, const char* fileName,
                            void (*build)(PropertySet& set));
// The same, then the handle of the location's resource of that name: a
// tool's preference file made from its defaults when missing.
void LoadToolPropertySet(ResourceConcreteLocation& location, const String& fileName, PropertySet& defaults,
                         Handle<PropertySet>& out);

// Single settings, with their defaults when absent or not loaded.
float GetTimedTextMinSeconds();
float GetTimedTextSecondsPerLetter();
// "Acting-Command Pause Default Length": how long a pause command without
// its own "pausetime" lasts (1.0 when absent).
float GetActingCommandPauseDefaultLength();
bool IsLocalDatabaseOnly();
String GetRendererModulePath();

// The top scene's audio levels; the last found value (1.0 at first).
float GetSceneAudioVoice();
float GetSceneAudioSfx();
float GetSceneAudioAmbient();
float GetSceneAudioMusic();
// The scene layer answers the top scene's float key (searching parents);
// false without a top scene, its scene agent or the key. Not installed: the
// levels keep their last values.
class PreferencesSceneService {
public:
    static constexpr const char* kServiceName = "PreferencesSceneService";

    virtual bool GetTopSceneFloat(Symbol key, float& out) = 0;

protected:
    ~PreferencesSceneService() = default;
};

// Engine mirrors of preference keys.
struct PreferenceMirrors {
    float mVolumeMaster = 1.0f;
    float mVolumeVoice = 1.0f;
    float mVolumeSound = 1.0f;
    float mVolumeMusic = 1.0f;
    float mVolumeAmbient = 1.0f;
    bool mbMuteVoices = false;
    float mAudioMixMaster = 1.0f;
    float mAudioMixVoice = 1.0f;
    float mAudioMixSound = 1.0f;
    float mAudioMixMusic = 1.0f;
    float mAudioMixAmbient = 1.0f;
    bool mbMirrorNonSkeletalAnimations = false;
    bool mbChoreAgentGroupFilterIncludesNonskeleton = false;
    bool mbUseAgentMetatables = false;
};
const PreferenceMirrors& GetPreferenceMirrors();
bool GetChoreAgentGroupFilterIncludesNonskeleton();
// Registers the engine's own mirror callback on one of the mirrored keys
// (false for another key).
bool RegisterPreferenceMirrorCallback(Symbol key);
// Back to the initial values (shutdown).
void ResetPreferenceMirrors();
