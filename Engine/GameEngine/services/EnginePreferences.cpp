// The preferences set, its saves, the engine mirrors of its keys and the
// single settings other subsystems read.

#include "GameEngine/services/EnginePreferences.h"

#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/PendingPrefsSave.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/PropertySetInternal.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/resources/ResourceReplacement.h"
#include "GameEngine/script/ScriptManager.h"

#include <cstring>

namespace {

const char kPreferencesName[] = "prefs.prop";
const char kSkippedModuleName[] = "autorun.exe";

// `mbLoaded` is separate from the handle because the set exists from CreatePreferences on, well
// before the stored file has been merged into it.
struct PreferencesState {
    Handle<PropertySet> mhPreferences;
    bool mbLoaded = false;
    PreferenceMirrors mMirrors;
    // The last level each scene audio setting had, in the order voice, effects, ambient, music;
    // the getters pass the matching index.
    float mSceneAudio[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

PreferencesState& State() {
    // Built on first use, so code that runs during static initialisation can already call the
    // functions of this file.
    static PreferencesState state;
    return state;
}

// ---- Mirrors ---------------------------------------------------------------------

struct MirrorEntry {
    // Exactly one of the two member pointers is set in each entry. MirrorFunction tests `mpFloat`
    // and takes the entry for a bool when it is null.
    const char* mpKey;
    float PreferenceMirrors::*mpFloat;
    bool PreferenceMirrors::*mpBool;
};

// Adding a mirrored key takes a field in PreferenceMirrors and a row here; lookup, type choice and
// storing all work from the row. Each key may appear once, as FindMirror stops at the first match.
const MirrorEntry kMirrors[] = {
    {"Volume Master", &PreferenceMirrors::mVolumeMaster, nullptr},
    {"Volume Voice", &PreferenceMirrors::mVolumeVoice, nullptr},
    {"Volume Sound", &PreferenceMirrors::mVolumeSound, nullptr},
    {"Volume Music", &PreferenceMirrors::mVolumeMusic, nullptr},
    {"Volume Ambient", &PreferenceMirrors::mVolumeAmbient, nullptr},
    {"Mute Voices", nullptr, &PreferenceMirrors::mbMuteVoices},
    {"Audio Mix Master", &PreferenceMirrors::mAudioMixMaster, nullptr},
    {"Audio Mix Voice", &PreferenceMirrors::mAudioMixVoice, nullptr},
    {"Audio Mix Sound", &PreferenceMirrors::mAudioMixSound, nullptr},
    {"Audio Mix Music", &PreferenceMirrors::mAudioMixMusic, nullptr},
    {"Audio Mix Ambient", &PreferenceMirrors::mAudioMixAmbient, nullptr},
    {"Mirror Non-skeletal Animations", nullptr, &PreferenceMirrors::mbMirrorNonSkeletalAnimations},
    {"Chore Agent Group Filter Includes Nonskeleton", nullptr,
     &PreferenceMirrors::mbChoreAgentGroupFilterIncludesNonskeleton},
    {"Use Agent Metatables", nullptr, &PreferenceMirrors::mbUseAgentMetatables},
};

const MirrorEntry* FindMirror(Symbol key) {
    for (const MirrorEntry& entry : kMirrors) {
        if (Symbol(entry.mpKey) == key)
            return &entry;
    }
    return nullptr;
}

// The engine's callback of one mirrored key: stores each delivered value.
class MirrorFunction final : public FunctionBase {
public:
    // Keeps a reference, not a copy, so the entry must outlive the callback; the rows of kMirrors
    // do, being static.
    explicit MirrorFunction(const MirrorEntry& entry) : mEntry(entry) {}

    bool Equals(const FunctionBase* other) const override {
        const auto* const same = dynamic_cast<const MirrorFunction*>(other);
        // Compares the key pointers, not their text. That is enough because entries come from
        // kMirrors, where each row has its own key, so two callbacks are equal when they serve the
        // same row.
        return same && same->mEntry.mpKey == mEntry.mpKey;
    }
    void* GetTarget() const override { return &State().mMirrors; }
    MetaClassDescription* GetArgType1() const override {
        return mEntry.mpFloat ? GetMetaClassDescription<float>() : GetMetaClassDescription<bool>();
    }

    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        // A call without a value leaves the mirror as it was.
        if (!value)
            return;
        PreferenceMirrors& mirrors = State().mMirrors;
        if (mEntry.mpFloat) {
            // A float mirror also takes a whole number, so a volume stored as the integer 1
            // arrives as 1.0. Any other type is ignored, since reading it through a float pointer
            // would give nonsense.
            if (type == GetMetaClassDescription<float>())
                mirrors.*mEntry.mpFloat = *static_cast<const float*>(value);
            else if (type == GetMetaClassDescription<int32_t>())
                mirrors.*mEntry.mpFloat = float(*static_cast<const int32_t*>(value));
            return;
        }
        // Bool mirrors convert nothing: an integer 1 leaves the flag unchanged.
        if (type != GetMetaClassDescription<bool>())
            return;
        const bool flag = *static_cast<const bool*>(value);
        mirrors.*mEntry.mpBool = flag;
        // The script manager keeps its own switch for this key, so the new value has to be passed
        // on; the other flags are just stored.
        if (mEntry.mpBool == &PreferenceMirrors::mbUseAgentMetatables)
            ScriptManager::SetUseAgentMetatables(flag);
    }

private:
    const MirrorEntry& mEntry;
};

// Gives the fallback until the preferences are marked as loaded, even if the set already holds the
// key. `value` starts as the fallback, so a failed lookup needs no test: the timed text minimum
// stays 1.0 when its key is absent.
template <class T>
T ReadPreference(const char* key, T fallback) {
    PropertySet* const preferences = GetPreferences();
    T value = fallback;
    if (preferences && State().mbLoaded)
        preferences->GetKeyValue<T>(Symbol(key), value);
    return value;
}

// Remembers the last level a scene supplied. If one scene sets 0.4 and the next has no such key,
// the result stays 0.4; before any scene has set it, it is 1.0. A missing scene service counts as
// a missing key.
float SceneAudioLevel(int32_t index, const char* key) {
    PreferencesState& state = State();
    float value = 0.0f;
    PreferencesSceneService* const scenes = Service<PreferencesSceneService>::Get();
    if (scenes && scenes->GetTopSceneFloat(Symbol(key), value))
        state.mSceneAudio[index] = value;
    return state.mSceneAudio[index];
}

}  // namespace

// ---- The set -------------------------------------------------------------------------

Handle<PropertySet>* GetPreferencesHandle() { return &State().mhPreferences; }

// Null while the handle has no info or the info holds no object, so callers must test the result,
// as they do throughout this file.
PropertySet* GetPreferences() {
    const HandleObjectInfo* const info = State().mhPreferences.GetHandleObjectInfo();
    return info ? static_cast<PropertySet*>(info->GetObject()) : nullptr;
}

void CreatePreferences() {
    PreferencesState& state = State();
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    // A second call keeps the existing set, and without the object cache nothing is created.
    if (GetPreferences() || !cache)
        return;
    PropertySet* const set = new PropertySet();
    if (!set)
        return;
    state.mhPreferences = cache->RegisterRuntimeObject(Symbol(kPreferencesName), set,
                                                       GetMetaClassDescription<PropertySet>());
    HandleObjectInfo* const info = state.mhPreferences.GetHandleObjectInfo();
    // The cache may not have taken the new set, for example when the name leads to another object.
    // The handle is then dropped and the set deleted, which leaves the state as before the call.
    if (!info || info->GetObject() != set) {
        state.mhPreferences.Clear();
        delete set;
        return;
    }
    // Done only once the info is known to hold this very set, since the set is given that info as
    // its own.
    PropertySetOwnHandle::Take(set, info);
}

void ReleasePreferences() {
    PreferencesState& state = State();
    // Fetched first, because the handle is the only way to the set and is cleared below. The
    // delete comes last, after the cache and the handle have let go of it.
    PropertySet* const set = GetPreferences();
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->ReleaseRuntimeObject(state.mhPreferences.GetHandleObjectInfo());
    state.mhPreferences.Clear();
    state.mbLoaded = false;
    delete set;
}

bool ArePreferencesLoaded() { return State().mbLoaded; }
void SetPreferencesLoaded(bool bLoaded) { State().mbLoaded = bLoaded; }

// ---- Saving ----------------------------------------------------------------------------

bool SavePreferences() {
    const char* const path = EngineProcess::GetModulePath();
    // Compares only the part after the last slash, or the whole path when it has none:
    // "/games/autorun.exe" is skipped, "/games/autorun.exe.bak" is not. The comparison is
    // case-sensitive.
    const char* const slash = std::strrchr(path, '/');
    if (std::strcmp(slash ? slash + 1 : path, kSkippedModuleName) == 0)
        return false;
    PropertySet* const preferences = GetPreferences();
    // True means that the save was accepted, not that it has finished; GetLastPreferenceSaveResult
    // and WaitForPendingPreferenceSaves deal with the outcome.
    return preferences && AsyncSavePrefs(String(kPreferencesName), *preferences);
}

bool AsyncSavePrefs(const String& fileName, PropertySet& set) {
    const Symbol name(fileName);
    Ptr<ResourceConcreteLocation> location;
    // When no location holds the file, `location` stays null and is passed on as such.
    FindResourceLocation(location, name);
    return SavePreferencesAsync(location.Get(), name, set);
}

void WaitForPendingPreferenceSaves() { WaitForPendingPrefsSaves(); }
uint32_t GetPendingPreferenceSaveCount() { return GetPendingPrefsSaveCount(); }
bool GetLastPreferenceSaveResult() { return GetLastPrefsSaveResult(); }

bool WritePropertySetAt(ResourceConcreteLocation& location, const String& fileName, PropertySet& set) {
    // The set is written to memory first, so a failure there returns before the stored file is
    // touched.
    const Ptr<DataStream> bytes = WriteObjectToMemory(&set, GetMetaClassDescription<PropertySet>(), Symbol(fileName));
    if (!bytes)
        return false;
    // By its text: the location cannot name a resource it does not hold yet.
    ResourceReplacement replacement(&location, fileName);
    if (!replacement.Begin())
        return false;
    const uint64_t size = bytes->GetSize();
    // Commits only if every byte was copied; a short copy returns false without reaching Commit.
    return bytes->CopyStream(replacement.GetStream(), 0, 0, size) == size && replacement.Commit();
}

// The flags select nothing on this platform.
void LoadPropertySetFromLocation(ResourceConcreteLocation& location, const String& fileName, PropertySet& set,
                                 uint32_t) {
    const Symbol name(fileName);
    // An existing file is merged with the given keys instead of being overwritten, and it is saved
    // only when the merge returns true. A missing file is written whole from `set`.
    if (location.HasResource(name)) {
        ResourceAddress address;
        location.GetResourceAddress(address, name);
        const Handle<PropertySet> stored(address);
        PropertySet* const copy = stored.Get();
        if (copy && copy->MergeKeysConverting(set)) {
            // The file is writable only for the length of the save. The wait has to come before
            // the state is set back, as the save may still be running when Save returns.
            location.SetResourceState(name, kResourceStateWritable);
            stored.Save();
            copy->WaitForPendingSave();
            location.SetResourceState(name, kResourceStateReadable);
        }
        return;
    }
    // A new file ends in the same readable state as a merged one, but only if the write succeeded.
    if (WritePropertySetAt(location, fileName, set))
        location.SetResourceState(name, kResourceStateReadable);
}

void SaveDefaultPropertySet(const Ptr<ResourceConcreteLocation>& location, const char* fileName,
                            void (*build)(PropertySet& set)) {
    // Without a location `build` is not called at all, so it must not be relied on for other
    // effects.
    if (!location)
        return;
    PropertySet set;
    build(set);
    LoadPropertySetFromLocation(*location, String(fileName), set, 1);
}

void LoadToolPropertySet(ResourceConcreteLocation& location, const String& fileName, PropertySet& defaults,
                         Handle<PropertySet>& out) {
    // Runs before the address is taken, so the file is there, with the defaults merged in, when
    // the handle is made from it.
    LoadPropertySetFromLocation(location, fileName, defaults, 0);
    ResourceAddress address;
    location.GetResourceAddress(address, Symbol(fileName));
    out = Handle<PropertySet>(address);
}

// ---- Single settings ---------------------------------------------------------------------

String GetCurrentProject() { return ReadPreference<String>("Current Project", String()); }

// Does not ask for the loaded flag, unlike ReadPreference. A missing key and an empty name both
// return false and leave `out` untouched.
bool GetPreferenceResourceAddress(const char* key, ResourceAddress& out) {
    PropertySet* const preferences = GetPreferences();
    const String* const name = preferences ? preferences->FindKeyValueAs<String>(Symbol(key)) : nullptr;
    if (!name || name->empty())
        return false;
    out = ResourceAddress::ConstructFromString(*name);
    return true;
}
float GetTimedTextMinSeconds() { return ReadPreference<float>("Timed Text Min Seconds", 1.0f); }
float GetTimedTextSecondsPerLetter() { return ReadPreference<float>("Timed Text Seconds Per Letter", 0.075f); }
float GetActingCommandPauseDefaultLength() {
    return ReadPreference<float>("Acting-Command Pause Default Length", 1.0f);
}
bool IsLocalDatabaseOnly() { return ReadPreference<bool>("SQL Use Only Local Database", false); }

// No renderer module is loaded on this platform: the executable's own path.
String GetRendererModulePath() { return String(EngineProcess::GetModulePath()); }

float GetSceneAudioVoice() { return SceneAudioLevel(0, "Scene Audio: Voice"); }
float GetSceneAudioSfx() { return SceneAudioLevel(1, "Scene Audio: SFX"); }
float GetSceneAudioAmbient() { return SceneAudioLevel(2, "Scene Audio: Ambient"); }
float GetSceneAudioMusic() { return SceneAudioLevel(3, "Scene Audio: Music"); }

// ---- Mirrors ---------------------------------------------------------------------------------

const PreferenceMirrors& GetPreferenceMirrors() { return State().mMirrors; }

bool GetChoreAgentGroupFilterIncludesNonskeleton() {
    return State().mMirrors.mbChoreAgentGroupFilterIncludesNonskeleton;
}

// False for a key outside kMirrors or when there is no preferences set, so CreatePreferences must
// come first. Registering a key again returns true and adds nothing.
bool RegisterPreferenceMirrorCallback(Symbol key) {
    const MirrorEntry* const entry = FindMirror(key);
    PropertySet* const preferences = GetPreferences();
    if (!entry || !preferences)
        return false;
    // A temporary on the stack that serves only for the comparison through MirrorFunction::Equals;
    // the callback that stays with the set is allocated below.
    const MirrorFunction pattern(*entry);
    if (!preferences->HasKeyCallback(key, &pattern)) {
        MirrorFunction* const callback = new MirrorFunction(*entry);
        if (!callback)
            return false;
        preferences->AddKeyCallback(key, callback);
    }
    return true;
}

// Puts the values back to their defaults but leaves the callbacks registered, so the next
// delivered value fills its mirror again. The remembered scene levels return to 1.0.
void ResetPreferenceMirrors() {
    State().mMirrors = PreferenceMirrors();
    State().mSceneAudio[0] = State().mSceneAudio[1] = State().mSceneAudio[2] = State().mSceneAudio[3] = 1.0f;
}
