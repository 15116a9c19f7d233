#pragma once

// The engine's GOG Galaxy layer: the process-wide Galaxy state, its
// once-per-process load and initialisation, the sign-in with its retries, the
// per-frame step (the pending store, the sign-in, the client's callbacks) and
// the achievement manager with its cache. Galaxy is reached through the
// client layer of Platform/galaxy, which answers "not present" unless a test
// installs a fake; every call into it runs under a catch. Main thread only:
// the listeners are called inside the frame step.

#include "GameEngine/core/String.h"

#include <cstdint>

class ScriptCall;

namespace Galaxy {

// Creates the state object (no library, not initialised) unless it exists.
void CreateState();
// Unregisters the listeners, drops the manager, unloads the library when
// initialised and frees the state. The once-per-process try is kept.
void DestroyState();
// Loads and initialises once per process, then runs the frame step.
void Update();
// Creates the client instance and initialises it with the credentials; an
// initialisation error resets the instance, and so does an exception, which
// is passed on.
void InitializeInstance(const char* clientId, const char* clientSecret, bool bThrowExceptions);
// With a manager: the pending store when signed in, else the sign-in when
// its delay has elapsed; then the client's listener events.
void FrameStep();

bool HasState();
// The client library was found (kept even when initialisation failed).
bool IsLibraryFound();
bool IsInitialized();
bool IsSignedIn();
// The statistics were retrieved while signed in.
bool AreStatsRetrieved();

// The client credentials handed to initialisation. Settings, not built in;
// never logged. Empty credentials are handed over as they are: the client
// decides.
void SetClientCredentials(const String& clientId, const String& clientSecret);
// The environment variables that name the credentials. When one is unset or
// empty, the value the build was configured with (ENGINE_GALAXY_CLIENT_ID,
// ENGINE_GALAXY_CLIENT_SECRET; empty in the repository) is used.
inline constexpr const char* kClientIdVariable = "QUOBRINE_GALAXY_CLIENT_ID";
inline constexpr const char* kClientSecretVariable = "QUOBRINE_GALAXY_CLIENT_SECRET";
// Start-up: SetClientCredentials from those settings.
void LoadClientCredentials();

// Each acts only once signed in with the statistics retrieved; false (or
// nothing) otherwise. Names are the script's ("ACH.ONE"); Galaxy is sent
// its own form ("ACH_ONE").
bool UnlockAchievement(const char* name);
bool SetStatInt(const char* name, int32_t value);
bool SetStatFloat(const char* name, float value);
bool GetStatInt(const char* name, int32_t& out);
bool GetStatFloat(const char* name, float& out);
// Resets only when achievements too is true.
void ResetStatsAndAchievements(bool bAchievementsToo);
// The value under "status"; the key is not used.
void SetRichPresence(const char* key, const char* value);
void FindOrAddAchievement(const String& name);
// One table of the cached achievements: Galaxy name -> {id = the name with
// "_" as ".", achieved = bool}; empty without a manager or before the
// statistics were retrieved.
void PushAchievements(const ScriptCall& call);
// The signed-in user's id; 0 otherwise.
uint64_t GetUserID();

// The name Galaxy knows an achievement by: every "." as "_".
String GalaxyName(const String& name);

}  // namespace Galaxy
