#pragma once

// The legacy dialog system's property set. No legacy dialog data is loaded
// yet, so there is no set to hold; the release counts itself.

#include <cstdint>

class LegacyDialogSystem {
public:
    static void ReleaseProperties();
    static bool HasProperties();
    static uint32_t GetReleaseCount();

private:
    LegacyDialogSystem() = default;
};
