/*
 * Records start-up and shutdown in two flags, with no listener behind them.
 */
#include "GameEngine/properties/GlobalPreferences.h"

namespace {
bool gbGlobalPreferencesUp = false;
bool gbGlobalPreferencesRestarting = false;
}

void GlobalPreferences::Initialize() { gbGlobalPreferencesUp = true; }

void GlobalPreferences::Shutdown(bool bRestarting) {
    gbGlobalPreferencesUp = false;
    // Initialize leaves this flag alone, so it still tells how the previous run ended.
    gbGlobalPreferencesRestarting = bRestarting;
}

bool GlobalPreferences::IsInitialized() { return gbGlobalPreferencesUp; }

uint32_t GlobalPreferences::GetListenerCount() { return 0; }

bool GlobalPreferences::WasLastShutdownARestart() { return gbGlobalPreferencesRestarting; }
