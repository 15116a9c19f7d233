#pragma once

// The legacy dialog system's property set. No legacy dialog data is loaded
// yet, so there is no set to hold or release.

class LegacyDialogSystem {
public:
    static void ReleaseProperties();
    static bool HasProperties();

private:
    LegacyDialogSystem() = default;
};
