#pragma once

// How acting asks the legacy dialog system, which sits above it, on whose
// behalf it plays: style idles file their palette-class statuses under that
// dialog, so that its end stops them. The dialogs install it; without it no
// dialog runs (-1). Main thread only.

#include "GameEngine/core/Service.h"

#include <cstdint>

class LegacyDialogService {
public:
    static constexpr const char* kServiceName = "LegacyDialogService";

    // The running legacy dialog instance acting plays for; -1 when none or
    // several run.
    virtual int32_t GetCurrentDialogID() = 0;

protected:
    ~LegacyDialogService() = default;
};

inline int32_t GetCurrentLegacyDialogID() {
    LegacyDialogService* const dialogs = Service<LegacyDialogService>::Get();
    return dialogs ? dialogs->GetCurrentDialogID() : -1;
}
