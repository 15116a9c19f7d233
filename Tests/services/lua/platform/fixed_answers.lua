-- What a game gets from this machine's platform with neither Steam nor
-- Galaxy present: each row is a function, its arguments and the values it
-- gives back ({n = 1} is one nil). None of them reports anything.
local F = false
local cases = {
    {"IsPasswordBoxSupported", {}, {true}},
    {"IsRunningFromPack", {}, {F}},
    {"PlatformIsUserSpaceAvailable", {}, {true}},
    {"PlatformIsAgeRestricted", {}, {F}},
    {"PlatformIsUserSignedIn", {}, {true}},
    {"PlatformIsTitleUpdateRequired", {}, {F}},
    {"PlatformIsSystemUpdateRequired", {}, {F}},
    {"PlatformGetUserID", {}, {""}},
    {"PlatformGetUserName", {}, {""}},
    {"PlatformGetDeviceType", {}, {"PC"}},
    {"PlatformGetDeviceModel", {}, {"PC"}},
    {"PlatformGetDeviceName", {}, {computer_name}},
    {"PlatformGetStat", {"kills", "int"}, {n = 1}},
    {"PlatformGetStat", {"time"}, {n = 1}},
    {"PlatformSetStat", {"kills", 3, "int"}, {}},
    {"PlatformUnlockAchievement", {"ACH.ONE"}, {}},
    {"PlatformResetStatsAndAchievements", {true}, {}},
    {"PlatformSetUserContext", {"status", "menu"}, {}},
    {"PlatformPlayerSessionStart", {}, {}}, {"PlatformPlayerSessionEnd", {}, {}},
    {"PlatformPlayerSessionPause", {}, {}}, {"PlatformPlayerSessionResume", {}, {}},
    {"PlatformReportProgress", {0.5}, {}}, {"PlatformReportEpisodesCompleted", {2}, {}},
    {"PlatformReportIncrementChoiceMade", {}, {}}, {"PlatformReportIncrementTimesDied", {}, {}},
    {"PlatformOpenAccountPickerUI", {}, {}}, {"PlatformOpenHelpUI", {}, {}},
    {"PlatformOpenAchievementUI", {}, {}}, {"PlatformOpenAchivementUI", {}, {}},
    {"PlatformRequestSignIn", {true}, {}},
    {"PlatformUpdateActivityIndicator", {}, {}}, {"PlatformShowActivityIndicator", {}, {}},
    {"PlatformHideActivityIndicator", {}, {}}, {"PlatformEnableExternalScreenCutoff", {true}, {}},
    {"PlatformSetExternalScreenCutoff", {"a", 2}, {}}, {"IOSGetCountryCode", {}, {"US"}},
    {"PlatformRegisterNotification", {}, {}}, {"PlatformShowKeyboard", {}, {}},
    {"PlatformHideKeyboard", {}, {}}, {"PlatformCanOpenURL", {}, {F}},
    {"PlatformGetLaunchURL", {}, {""}}, {"PlatformRatingSetStrings", {"a", "b"}, {}},
    {"PlatformRatingSetParameters", {1, 2}, {}}, {"PlatformRatingEventNotify", {"e"}, {}},
    {"PlatformUpdateNotification", {}, {F}}, {"PlatformGetStatsByRank", {1, 2}, {n = 1}},
    {"PlatformGetStatsByXUID", {"x"}, {n = 1}}, {"PlatformGetStatsByXUIDList", {{}}, {n = 1}},
    {"PlatformUpdateStats", {1}, {F}}, {"PlatformFlushStats", {}, {F}},
    {"ShowGamerCardUI", {1}, {}}, {"PlatformGetFriends", {}, {}},
    {"PlatformGetTextureFormat", {}, {"unknown"}},
    {"PlatformRequestExternalUserResource", {"<User>/", "a.save"}, {true}},
    {"PlatformIsDiscBootGame", {}, {F}}, {"PlatformGetIOSDeviceType", {}, {"unknown"}},
    {"PlatformXBOneEnableKinect", {true}, {}},
    {"PlatformStartVideoRecording", {}, {}}, {"PlatformVideoRecordingReady", {}, {F}},
    {"PlatformGetShowNetworkDisconnectMessage", {}, {F}},
    {"PlatformSetShowNetworkDisconnectMessage", {true}, {}},
    {"PlatformGetShowNetworkDisconnectMessage", {}, {true}},
    {"PlatformSetShowNetworkDisconnectMessage", {}, {}},
    {"PlatformGetShowNetworkDisconnectMessage", {}, {F}},
}
expect_answers(cases)

-- Texts of the machine, and a number of free bytes.
for _, name in ipairs({"PlatformGetMachineID", "PlatformGetRegion", "PlatformGetOsString"}) do
    expect_eq(type(_G[name]()), "string", name)
end
expect_eq(type(PlatformGetFreeDiskSpace()), "number")

-- Neither platform runs: the asked-for names give an empty table.
local achievements = PlatformGetAchievements({"ACH.ONE", "ACH_TWO"})
expect_eq(type(achievements), "table")
expect_eq(next(achievements), nil, "no achievements")

-- The callback of a requested resource is called at once with true.
local answers = {}
expect_eq(PlatformRequestExternalUserResource("<User>/", "a.save", function(ok) answers[#answers + 1] = ok end), true)
expect_eq(#answers, 1)
expect_eq(answers[1], true)

-- Only web addresses reach the opener.
log()
PlatformOpenURL("https://example.com/news")
expect_report("ScriptError", "PlatformOpenURL", function() PlatformOpenURL("file:///etc/passwd") end)
local opened = {}
for _, line in ipairs(log()) do
    if line:sub(1, 7) == "opened " then opened[#opened + 1] = line end
end
expect_eq(#opened, 1)
expect_eq(opened[1], "opened https://example.com/news")
