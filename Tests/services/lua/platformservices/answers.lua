-- Every PlatformServices function as a game calls it. Each row: the
-- function, its arguments, the values it gives back ({n = 1} is one nil)
-- and what it asked of the platform, in order. The test's platform refuses
-- storage and sign-in, so a false below is the platform's answer passed on;
-- calls() is the test's list of the platform's calls. Arguments a function
-- ignores are passed anyway: none of them comes back. check_answers is in
-- check_answers.lua.
local F = false
local cases = {
    {"StartPlayingGame", {"extra"}, {}, {"SetUserSignedIn true"}},
    {"StopPlayingGame", {}, {}, {"SetUserSignedIn false"}},
    {"SetMessagesWhileLoading", {true}, {}, {}},
    {"IsStorageSelected", {}, {F}, {"IsUserStorageAvailable"}},
    {"IsUserSignedIn", {}, {F}, {"IsUserSignedIn"}},
    {"IsUserOnline", {}, {true}, {}},
    {"GetConnectionStatus", {}, {"Connected"}, {}},
    {"SetContentName", {"Save 1"}, {}, {}},
    {"SetContentSize", {1024}, {}, {}},
    {"GetCurrentUserXUID", {}, {""}, {}},
    {"StorageDeviceErrorOnRemoval", {"x"}, {}, {}},
    {"IsSaveGameCorrupt", {}, {F}, {}},
    {"IsSystemUIShowing", {}, {F}, {}},
    {"GetPrefsLoaded", {}, {F}, {"IsUserStorageAvailable"}},
    {"ShowStorageDeviceSelectionUI", {true}, {}, {}},
    {"ShowAchievementsUI", {"extra"}, {}, {"OpenAchievementUI"}},
    {"ShowSignInUI", {1}, {}, {}},
    {"GameRelaunched", {}, {F}, {}},
    {"SetRichPresenceGameState", {"In the cellar", "extra"}, {}, {"SetUserContext GameState=In the cellar"}},
    {"SetRichPresenceGameState", {42}, {}, {"SetUserContext GameState=42"}},
    {"SetRichPresenceGameState", {}, {}, {"SetUserContext GameState="}},
    {"SetNotifyPositionUI", {2}, {}, {}},
    {"WriteAchievement", {"ACH.ONE"}, {}, {"UnlockAchievement ACH.ONE"}},
    {"WriteGamerPicture", {"picture"}, {}, {}},
    {"UpdateStatsAndWait", {1}, {}, {}},
    {"GetStats", {1}, {n = 1}, {}},
    {"GetStatsMeta", {}, {n = 1}, {}},
    {"UpdateStatInt64", {"stat", 5}, {}, {}},
    {"UpdateAchievementsAndWait", {}, {}, {}},
    {"UpdateProfileAndWait", {}, {}, {}},
    {"GetProfile", {}, {n = 1}, {}},
    {"UpdateFriendsAndWait", {1}, {}, {}},
    {"UpdateFriendsAndWait", {1, 20}, {}, {}},
    {"GetFriends", {0}, {n = 1}, {}},
    {"ShowSystemMessageUI", {"x"}, {F}, {}},
}
check_answers(cases, calls)

-- The achievements table is the platform's, asked for without names.
local achievements, extra = GetAchievements("ignored")
expect_eq(type(achievements), "table", "GetAchievements result")
expect_eq(achievements and achievements.ACH_ONE, true, "GetAchievements passes the platform's table on")
expect_eq(extra, nil, "GetAchievements gives one result")
local made = calls()
expect_eq(#made, 1, "GetAchievements platform calls")
expect_eq(made[1], "GetAchievements", "GetAchievements asks for every cached achievement")
