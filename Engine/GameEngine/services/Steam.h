#pragma once

// The engine's Steam layer: the process-wide Steam state, its once-per-process
// load and initialisation, the per-frame update (callbacks, then the store
// that an unlock asked for, retried until Steam accepts it) and the
// achievement manager with its cache. Steam is reached through the client
// layer of Platform/steam, which answers "not present" unless a test installs
// a fake. Main thread only: Steam's callbacks run inside the update.

#include "GameEngine/core/String.h"

#include <cstdint>

class ScriptCall;

namespace Steam {

// Creates the state object (no library, not initialised) unless it exists.
void CreateState();
// Drops the manager, unloads the library when initialised and frees the
// state. The once-per-process try is kept.
void DestroyState();
// Loads and initialises once per process, then runs the callbacks and the
// pending store. Does nothing without the state object.
void Update();

bool HasState();
bool IsInitialized();
// The achievements' statistics have arrived.
bool AreStatsValid();

// Each acts only once initialised with the statistics arrived; false (or
// nothing) otherwise.
bool UnlockAchievement(const char* name);
bool SetStatInt(const char* name, int32_t value);
bool SetStatFloat(const char* name, float value);
bool GetStatInt(const char* name, int32_t& out);
bool GetStatFloat(const char* name, float& out);
void ResetStatsAndAchievements(bool bAchievementsToo);
// Key cut to 63 bytes, value to 255.
void SetRichPresence(const char* key, const char* value);
// True when the overlay was enabled and shows the page.
bool OpenWebPageInOverlay(const char* url);
// The overlay's "Achievements" page; false when nothing was opened.
bool OpenAchievementsOverlay();
// Caches the name when a manager exists (the statistics need not be valid).
void FindOrAddAchievement(const String& name);
// One table of the cached achievements: name -> {id = name, achieved = bool};
// empty without a manager or before the statistics arrived.
void PushAchievements(const ScriptCall& call);
// The signed-in user's id; 0 otherwise.
uint64_t GetUserID();
// The game's language as Steam names it; false unless initialised.
bool GetCurrentGameLanguage(String& out);

}  // namespace Steam
