#include "GameEngine/services/Galaxy.h"

#include "GameEngine/script/ScriptCall.h"

// Not present yet: no state is ever initialised.
namespace Galaxy {
void CreateState() {}
void DestroyState() {}
void Update() {}
bool HasState() { return false; }
bool IsLibraryFound() { return false; }
bool IsInitialized() { return false; }
bool IsSignedIn() { return false; }
bool AreStatsRetrieved() { return false; }
void SetClientCredentials(const String&, const String&) {}
bool UnlockAchievement(const char*) { return false; }
bool SetStatInt(const char*, int32_t) { return false; }
bool SetStatFloat(const char*, float) { return false; }
bool GetStatInt(const char*, int32_t&) { return false; }
bool GetStatFloat(const char*, float&) { return false; }
void ResetStatsAndAchievements(bool) {}
void SetRichPresence(const char*, const char*) {}
void FindOrAddAchievement(const String&) {}
void PushAchievements(const ScriptCall& call) { call.PushNewTable(); }
uint64_t GetUserID() { return 0; }
String GalaxyName(const String& name) {
    String out = name;
    for (char& c : out)
        if (c == '.')
            c = '_';
    return out;
}
}  // namespace Galaxy
