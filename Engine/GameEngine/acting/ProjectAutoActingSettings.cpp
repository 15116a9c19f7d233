/*
 * Builds the default auto-acting preferences from one table and hands them over as a property set.
 * Each row names a key, its type and a single float, and SetDefault turns that float into a value
 * of the row's type. BuildProjectAutoActingDefaults walks the table onto a set it is given.
 * CreateProjectAutoActingSettings does the same on a fresh set, then passes it to the loader with
 * the settings file's name.
 */
#include "GameEngine/acting/StyleGuide.h"

#include "GameEngine/core/Range.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <iterator>

namespace {

// Picks the branch of SetDefault, and so the type a key is stored with. A new kind needs a branch
// there too, or its rows write nothing.
enum class SettingType { eInt, eFloat, eBool, eFloatRange, eString };

// One float serves all the types, so the table stays a plain constexpr array. A string row's
// number is ignored.
struct AutoActingSetting {
    const char* mpKey;
    SettingType mType;
    float mValue;   // an int's, a float's or a bool's value; both ends of a range
};

// A key marked "read by nobody" is still written: projects keep it.
constexpr AutoActingSetting kSettings[] = {
    {"Procedural Look At Base Priority", SettingType::eInt, 0.0f},           // read by nobody
    {"Procedural Look Priority Increment", SettingType::eInt, 10.0f},        // read by nobody
    {"Procedural Look At Fade Time", SettingType::eFloat, 0.3f},             // read by nobody
    {"Auto-acted Animation Fade Time Default", SettingType::eFloat, 0.25f},
    {"Procedural Look At Strength", SettingType::eFloat, 1.0f},              // read by nobody
    {"Auto-acted Animation Pre-delay Default", SettingType::eFloat, 0.0f},
    {"Auto-acted Animation Post-delay Default", SettingType::eFloat, 0.0f},
    {"Auto-acted Animation Priority Default", SettingType::eInt, 30.0f},
    {"Auto-acted Animation Scale Range Default", SettingType::eFloatRange, 1.0f},
    {"Auto-acted Contribution Scale Range Default", SettingType::eFloatRange, 1.0f},
    {"Acting-Command Pause Default Length", SettingType::eFloat, 2.0f},
    {"Default min delay for first talking gesture", SettingType::eFloat, 0.0f},
    {"Default max delay for first talking gesture", SettingType::eFloat, 1.0f},
    {"Default min delay for first listening gesture", SettingType::eFloat, 0.0f},
    {"Default max delay for first listening gesture", SettingType::eFloat, 1.0f},
    {"Default min delay for first always gesture", SettingType::eFloat, 0.0f},
    {"Default max delay for first always gesture", SettingType::eFloat, 1.0f},
    {"Validate embedded commands on entry", SettingType::eBool, 1.0f},       // read by nobody
    {"Style Idle Transition Time", SettingType::eFloat, 0.5f},
    // -1: no override.
    {"Style Idle Transition In Time Override", SettingType::eFloat, -1.0f},
    {"Style Idle Transition Out Time Override", SettingType::eFloat, -1.0f},
    {"Style Base Idle Transition Time", SettingType::eFloat, 0.5f},
    {"Talking Idle Transition Time", SettingType::eFloat, 0.1f},
    {"Validate Voice before Auto-acting", SettingType::eBool, 1.0f},         // read by nobody
    {"Style Guide Preview Agent", SettingType::eString, 0.0f},               // read by nobody
    {"Style Guide Preview Lip Sync", SettingType::eString, 0.0f},            // read by nobody
    {"Use New Auto Acting", SettingType::eBool, 0.0f},                       // read by nobody
    {"Display Debug Lookat Data", SettingType::eBool, 0.0f},                 // read by nobody
    {"Set Default Intensity", SettingType::eBool, 0.0f},                     // read by nobody
    {"Fix Pop In Additive Idle Transitions", SettingType::eBool, 0.0f},
    {"Legacy Chore Camera Layers", SettingType::eBool, 1.0f},
    {"Project Generates Procedural Look At Targets", SettingType::eBool, 0.0f},
    {"Animated Lookats Active", SettingType::eBool, 0.0f},
    {"Legacy- Enable Targeted Blocking on Attachments", SettingType::eBool, 1.0f},
    {"Use New Style Idles", SettingType::eBool, 1.0f},
};
// Ties the table to the count in StyleGuide: adding or removing a row without changing the
// constant stops the build.
static_assert(std::size(kSettings) == StyleGuide::kProjectAutoActingKeyCount);

// Readers ask for a key by type, so the stored type has to be the row's and not simply float.
void SetDefault(PropertySet& set, const AutoActingSetting& setting) {
    const Symbol key(setting.mpKey);
    switch (setting.mType) {
    case SettingType::eInt:
        // The cast drops any fraction; the int rows hold whole numbers, such as 30.0f, which
        // becomes 30.
        set.SetKeyValue<int32_t>(key, int32_t(setting.mValue));
        break;
    case SettingType::eFloat:
        set.SetKeyValue<float>(key, setting.mValue);
        break;
    case SettingType::eBool:
        // Any value but zero means true.
        set.SetKeyBool(key, setting.mValue != 0.0f);
        break;
    case SettingType::eFloatRange:
        // The range starts with no width: 1.0f gives 1 to 1, a fixed scale.
        set.SetKeyValue(key, TRange<float>{setting.mValue, setting.mValue});
        break;
    case SettingType::eString:
        // A string key can only default to empty, as the table has no column for text.
        set.SetKeyValue(key, String());
        break;
    }
}

} // namespace

// Writes the rows in table order, onto whatever the caller's set already holds.
void StyleGuide::BuildProjectAutoActingDefaults(PropertySet& set) {
    for (const AutoActingSetting& setting : kSettings)
        SetDefault(set, setting);
}

// The set is local and filled before the call, so the loader is given the complete defaults.
void StyleGuide::CreateProjectAutoActingSettings(ResourceConcreteLocation& location) {
    PropertySet defaults;
    BuildProjectAutoActingDefaults(defaults);
    LoadPropertySetFromLocation(location, String(kProjectAutoActingFileName), defaults, 0);
}
