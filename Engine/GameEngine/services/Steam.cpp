#include "GameEngine/services/Steam.h"

#include "GameEngine/script/ScriptCall.h"

// Not present yet: no state is ever initialised.
namespace Steam {
void CreateState() {}
void DestroyState() {}
void Update() {}
bool HasState() { return false; }
bool IsInitialized() { return false; }
bool AreStatsValid() { return false; }
bool UnlockAchievement(const char*) { return false; }
bool SetStatInt(const char*, int32_t) { return false; }
bool SetStatFloat(const char*, float) { return false; }
bool GetStatInt(const char*, int32_t&) { return false; }
bool GetStatFloat(const char*, float&) { return false; }
void ResetStatsAndAchievements(bool) {}
void SetRichPresence(const char*, const char*) {}
bool OpenWebPageInOverlay(const char*) { return false; }
bool OpenAchievementsOverlay() { return false; }
void FindOrAddAchievement(const String&) {}
void PushAchievements(const ScriptCall& call) { call.PushNewTable(); }
uint64_t GetUserID() { return 0; }
bool GetCurrentGameLanguage(String&) { return false; }
}  // namespace Steam
