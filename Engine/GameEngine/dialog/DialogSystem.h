#pragma once

// Which dialog system runs, and the dialog system's preference callbacks,
// which keep the values they were last given. Version 2 (the dialog trees)
// is in use only once "Enable Dialog System 2.0" said so; otherwise the
// legacy dialog system runs.
//
// The choice presentation set, "module_dlg_choice_presentation.prop", takes
// its defaults from the one set that "Choice Presentation Properties" names.

#include <cstdint>

class PropertySet;
class String;
template <class T>
class Handle;

bool IsDialogSystemVersion2();

inline constexpr const char* kChoicePresentationPropsName = "module_dlg_choice_presentation.prop";
// A handle to the choice presentation set; it loads on demand.
Handle<PropertySet> GetChoicePresentationProps();

struct DialogSystemPreferenceCallbacks {
    static void OnEnableDialogSystem2(bool bEnabled);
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
    // Forgets every value, version 2 included (tests, shutdown).
    static void Reset();
};
