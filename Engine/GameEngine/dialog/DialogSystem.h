#pragma once

// Which dialog system runs, and the dialog system's preference callbacks,
// which keep the values they were last given. Version 2 (the dialog trees)
// is in use only once "Enable Dialog System 2.0" said so; otherwise the
// legacy dialog system runs.

#include <cstdint>

class PropertySet;
class String;
template <class T>
class Handle;

bool IsDialogSystemVersion2();

struct DialogSystemPreferenceCallbacks {
    static void OnEnableDialogSystem2(bool bEnabled);
    static void OnGameLanguage(const String& language);
    static void OnDialogDebuggingMode(bool bEnabled);
    static void OnChoicePresentationProperties(const Handle<PropertySet>& properties);

    // The values last given (empty, false and an empty handle at first).
    static const String& GetGameLanguage();
    static bool IsDialogDebuggingMode();
    static const Handle<PropertySet>& GetChoicePresentationProperties();
    // Forgets every value, version 2 included (tests, shutdown).
    static void Reset();
};
