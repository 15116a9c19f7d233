-- Before the platform object exists the functions give the platform's safe
-- defaults and nothing fails.
local cases = {
    {"IsStorageSelected", {}, {true}},
    {"IsUserSignedIn", {}, {true}},
    {"GetPrefsLoaded", {}, {true}},
    {"StartPlayingGame", {}, {}},
    {"ShowAchievementsUI", {}, {}},
    {"SetRichPresenceGameState", {"menu"}, {}},
    {"WriteAchievement", {"ACH_ONE"}, {}},
    {"InstallGetPath", {"Story"}, {n = 1}},
    {"GetAchievements", {}, {EMPTY}},
}
check_answers(cases)
