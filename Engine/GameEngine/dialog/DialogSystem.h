#pragma once

// Which dialog system runs, and the dialog system's preference callbacks,
// which keep the values they were last given. Version 2 (the dialog trees)
// is in use when "Dialog System Version" of "dialog_system_info.prop" is 2,
// or once something asked for it (the script, "Enable Dialog System 2.0");
// otherwise the legacy dialog system runs.
//
// The choice presentation set, "module_dlg_choice_presentation.prop", takes
// its defaults from the one set that "Choice Presentation Properties" names.

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;
class String;
template <class T>
class Handle;

inline constexpr const char* kDialogSystemInfoName = "dialog_system_info.prop";
inline constexpr const char* kDialogSystemVersionKey = "Dialog System Version";

// The first call reads the version from the file, wherever the resource
// locations find it (1 without the file or the key); later calls answer
// from what that call kept.
bool IsDialogSystemVersion2();
// True makes the version 2; nothing lowers it again.
void DlgSetDialogSystemVersion2(bool bEnable);

inline constexpr const char* kChoicePresentationPropsName = "module_dlg_choice_presentation.prop";
// A handle to the choice presentation set; it loads on demand.
Handle<PropertySet> GetChoicePresentationProps();
// "Choice Display Text" (no line) and "Choice Icon" (no texture), in order.
void BuildChoicePresentationProperties(PropertySet& set);
// Writes the presentation set into the location, or adds the keys a stored
// one lacks.
void CreateChoicePresentationModuleFile(ResourceConcreteLocation& location);

struct DialogSystemPreferenceCallbacks {
    static void OnGameLanguage(const String& language);
    static void OnDialogDebuggingMode(bool bEnabled);
    // When the set named loads, and the choice presentation set loads too,
    // the named set becomes the presentation set's only parent. An empty
    // handle, a set that does not load, the presentation set itself or a set
    // that inherits from it changes no parents.
    static void OnChoicePresentationPropsChanged(const Handle<PropertySet>& properties);

    // The values last given (empty, false and an empty handle at first).
    static const String& GetGameLanguage();
    static bool IsDialogDebuggingMode();
    static const Handle<PropertySet>& GetChoicePresentationProperties();
    // Forgets every value; the version is read from the file again (tests,
    // shutdown).
    static void Reset();
};
