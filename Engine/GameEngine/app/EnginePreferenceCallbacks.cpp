// The preference key callbacks of start-up, in their fixed order, then the
// language, the project adjustments and the usage keys.

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/QBPlatform.h"

#include "GameEngine/animation/values/AnimationSettings.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/particles/ParticleSettings.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/script/HarrowellHash.h"

namespace {

const Symbol kEnableDialogSystem2("Enable Dialog System 2.0");
const Symbol kDialogDebuggingMode("Dialog Debugging Mode");
const Symbol kChoicePresentationProperties("Choice Presentation Properties");
const Symbol kFullscreenSize("Fullscreen Size");
const Symbol kUsageLaunchCount("Usage Launch Count");
const Symbol kUsageOS("Usage OS");
const Symbol kUsageCPU("Usage CPU");
const Symbol kUsageGPU("Usage GPU");
const Symbol kUsageDeviceType("Usage Device Type");
const Symbol kUsageDeviceModel("Usage Device Model");
const Symbol kUsageDeviceName("Usage Device Name");
// The key of the partner's text hash; the project files or the preferences
// may set it. Its value is never shown.
const Symbol kHarrowellHashKey("Harrowell Hash Key");
// Bytes of flushed event-log pages each log keeps in memory.
const Symbol kEventLogMemoryBudget("Event Log Memory Budget");

// The array's order is the order of registration; these keys come before the other callbacks.
const char* const kMirroredBefore[] = {
    "Volume Master", "Volume Voice",    "Volume Sound",    "Volume Music",    "Volume Ambient",
    "Mute Voices",   "Audio Mix Master", "Audio Mix Voice", "Audio Mix Sound", "Audio Mix Music",
    "Audio Mix Ambient", "Mirror Non-skeletal Animations",
};

// Wraps a plain function for one key. Arg must match the function's parameter type exactly, so
// text keys are registered with const String& and not String. The wrapper is allocated here and
// handed to the set, with no pointer kept.
template <class Arg>
void AddCallback(PropertySet& set, Symbol key, void (*function)(Arg)) {
    if (FunctionBase* const callback = new FunctionImpl<void(Arg)>(function))
        set.AddKeyCallback(key, callback);
}

void ApplyHarrowellHashKey(const String& key) {
    if (!HarrowellHash::SetKeyOverride(key.c_str(), key.length()))
        ConsolePrintf("\"Harrowell Hash Key\" is not 64 lower-case hexadecimal digits; the key in use stays\n");
}

// Zero and negative values become a budget of 0. Converted directly, -1 would wrap to the largest
// 64-bit value and in effect lift the limit.
void SetEventLogMemoryBudget(int32_t bytes) { EventStorage::SetMemoryBudget(bytes > 0 ? uint64_t(bytes) : 0); }

// Registers without applying a value; the caller applies the values already present. The mirror
// registrations take just a key, while the others attach to the set passed in.
void RegisterCallbacks(PropertySet& preferences) {
    for (const char* key : kMirroredBefore)
        RegisterPreferenceMirrorCallback(Symbol(key));
    AddCallback<bool>(preferences, Symbol(AnimationSettings::kMirrorNonSkeletalAnimationsKey),
                      &AnimationSettings::SetMirrorNonSkeletalAnimations);
    AddCallback<const String&>(preferences, SettingKeys::kGameLanguageDatabase, &LanguageDatabase::SetCurrent);
    AddCallback<bool>(preferences, kEnableDialogSystem2, &DlgSetDialogSystemVersion2);
    AddCallback<const String&>(preferences, SettingKeys::kGameLanguage,
                               &DialogSystemPreferenceCallbacks::OnGameLanguage);
    RegisterPreferenceMirrorCallback(Symbol("Chore Agent Group Filter Includes Nonskeleton"));
    AddCallback<bool>(preferences, kDialogDebuggingMode, &DialogSystemPreferenceCallbacks::OnDialogDebuggingMode);
    AddCallback<const Handle<PropertySet>&>(preferences, kChoicePresentationProperties,
                                            &DialogSystemPreferenceCallbacks::OnChoicePresentationPropsChanged);
    RegisterPreferenceMirrorCallback(Symbol("Use Agent Metatables"));
    AddCallback<const String&>(preferences, kHarrowellHashKey, &ApplyHarrowellHashKey);
    AddCallback<int32_t>(preferences, Symbol(ParticleSettings::kMaxParticlesCeilingKey),
                         &ParticleSettings::SetMaxParticlesCeiling);
    AddCallback<int32_t>(preferences, kEventLogMemoryBudget, &SetEventLogMemoryBudget);
}

// Flags a set as modified without changing any of its keys. A name with no object info, or one
// whose object is not loaded, is passed over silently.
void MarkModifiedIfCached(const char* name) {
    const Handle<PropertySet> set{Symbol(name)};
    if (HandleObjectInfo* const info = set.GetHandleObjectInfo()) {
        if (info->IsLoaded())
            info->SetDirty(true);
    }
}

// The value is dropped without a report when the set cannot be had, so a set that appears after
// start-up does not receive it. T is spelled out at the call so that the stored type is the
// intended one.
template <class T>
void SetInLoadedSet(const char* name, Symbol key, const T& value) {
    const Handle<PropertySet> set{Symbol(name)};
    if (PropertySet* const loaded = set.Get())
        loaded->SetKeyValue<T>(key, value);
}

// Counts this launch and records the machine. The count starts from 0 when the key is absent, so a
// first launch writes 1 and a stored 4 becomes 5.
void WriteUsageKeys(PropertySet& preferences, QBPlatform& platform) {
    int32_t launches = 0;
    preferences.GetKeyValue<int32_t>(kUsageLaunchCount, launches);
    preferences.SetKeyValue<int32_t>(kUsageLaunchCount, launches + 1);
    String text;
    platform.GetOSDescription(text);
    preferences.SetKeyValue<String>(kUsageOS, text);
    // The same string serves three queries. Clearing it keeps one description from being stored
    // under the next key if a query writes nothing.
    text.clear();
    platform.GetCPUDescription(text);
    preferences.SetKeyValue<String>(kUsageCPU, text);
    text.clear();
    platform.GetGPUDescription(text);
    preferences.SetKeyValue<String>(kUsageGPU, text);
    PlatformDeviceInfo device;
    platform.GetDeviceInfo(device);
    preferences.SetKeyValue<String>(kUsageDeviceType, device.mDeviceType);
    preferences.SetKeyValue<String>(kUsageDeviceModel, device.mDeviceModel);
    preferences.SetKeyValue<String>(kUsageDeviceName, device.mDeviceName);
}

} // namespace

// The order matters: limits go to their defaults, callbacks are registered, values already set are
// applied, then the language, project and usage keys are written, and the callbacks are called at
// the end. Without a preferences set none of it happens, the project adjustments included.
void GameEngine::RegisterPreferenceCallbacks() {
    PropertySet* const preferences = GetPreferences();
    if (!preferences)
        return;
    // A limit a key no longer sets goes back to its default at each start;
    // one the preferences or the project set now applies at once (the
    // callbacks hear only later changes).
    ParticleSettings::SetMaxParticlesCeiling(ParticleSettings::kDefaultMaxParticlesCeiling);
    EventStorage::SetMemoryBudget(EventStorage::kDefaultMemoryBudgetBytes);
    RegisterCallbacks(*preferences);
    // Shared by both lookups, but used only after a lookup that succeeded, so the particle ceiling
    // can never end up as the memory budget.
    int32_t limit = 0;
    if (preferences->GetKeyValue<int32_t>(Symbol(ParticleSettings::kMaxParticlesCeilingKey), limit))
        ParticleSettings::SetMaxParticlesCeiling(limit);
    // Goes through the same helper as the callback, so a negative value found at start-up is
    // clamped just like one set later.
    if (preferences->GetKeyValue<int32_t>(kEventLogMemoryBudget, limit))
        SetEventLogMemoryBudget(limit);
    String database;
    if (preferences->GetKeyValue<String>(SettingKeys::kGameLanguageDatabase, database))
        LanguageDatabase::SetCurrent(database);
    QBPlatform* const platform = QBPlatform::Get();
    // The platform may be absent, in which case the system language key stays untouched. When it
    // is present its language is refreshed even if the preferences are not loaded; only storing
    // the name depends on that.
    if (platform) {
        platform->RefreshSystemLanguage();
        if (ArePreferencesLoaded()) {
            String language;
            platform->GetSystemLanguageName(language);
            preferences->SetKeyValue<String>(SettingKeys::kSystemLanguage, language);
        }
    }
    MarkModifiedIfCached("tool.prop");
    MarkModifiedIfCached("project.prop");
    // Written at each start over whatever the loaded set held, so a different size in that set
    // does not survive this call. The subtitles key below is treated the same way.
    SetInLoadedSet<Vector2>("project_gamewindow.prop", kFullscreenSize, Vector2(1024.0f, 768.0f));
    SetInLoadedSet<bool>("project_general.prop", SettingKeys::kEnableSubtitles, false);
    // Needs both conditions again, since neither the platform nor loaded preferences can be
    // assumed at this point. Without them the launch is not counted.
    if (platform && ArePreferencesLoaded())
        WriteUsageKeys(*preferences, *platform);
    // Comes after all the writes above, so the callbacks run against preferences that already hold
    // the system language and usage keys.
    preferences->CallAllCallbacks(nullptr);
}
