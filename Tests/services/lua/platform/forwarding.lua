-- Each row: a function, its arguments, the values it gives back and the
-- lines the platform and the event log got, in order. No row reports
-- anything.
local cases = {
    {"StartExternalPlatforms", {}, {}, {"StartExternalPlatforms"}},
    {"PlatformResetStatsAndAchievements", {true}, {}, {"Reset true"}},
    {"PlatformResetStatsAndAchievements", {}, {}, {"Reset false"}},
    {"PlatformSetUserContext", {"steam_display", "#Chapter1"}, {}, {"SetUserContext steam_display #Chapter1"}},
    {"PlatformSetUserContext", {"level", 3}, {}, {"SetUserContext level 3"}},
    {"PlatformUnlockAchievement", {"ACH.ONE"}, {},
        {"UnlockAchievement ACH.ONE", "event", "text " .. crc("Achievement") .. " " .. crc("ACH.ONE") .. " 10"}},
    {"PlatformPlayerSessionStart", {}, {}, {"SessionActive true"}},
    {"PlatformPlayerSessionEnd", {}, {}, {"SessionActive false"}},
    {"PlatformPlayerSessionPause", {}, {}, {"SessionPaused true"}},
    {"PlatformPlayerSessionResume", {}, {}, {"SessionPaused false"}},
    {"PlatformReportProgress", {0.5}, {}, {"ReportProgress 0.5"}},
    {"PlatformReportEpisodesCompleted", {4}, {}, {"ReportEpisodesCompleted 4"}},
    {"PlatformReportIncrementChoiceMade", {}, {}, {"ReportIncrementChoiceMade"}},
    {"PlatformReportIncrementTimesDied", {}, {}, {"ReportIncrementTimesDied"}},
    {"PlatformOpenAccountPickerUI", {}, {}, {"OpenAccountPickerUI"}},
    {"PlatformOpenHelpUI", {}, {}, {"OpenHelpUI"}},
    {"PlatformOpenAchievementUI", {}, {}, {"OpenAchievementUI"}},
    {"PlatformOpenAchivementUI", {}, {}, {"OpenAchievementUI"}},
    {"PlatformRequestSignIn", {true}, {}, {"SetUserSignedIn true"}},
    {"PlatformRequestSignIn", {}, {}, {"SetUserSignedIn false"}},
    {"PlatformGlobalData_Set", {"Game", "volume", "7"}, {true}, {"SetGlobalData Game volume 7"}},
    {"pgds", {"Game", "volume", 5}, {true}, {"SetGlobalData Game volume 5"}},
    {"pgds", {"Game", "volume", {}}, {false}, {}},
}
for _, case in ipairs(cases) do
    local name, args, expected, lines = case[1], case[2], case[3], case[4]
    log()
    expect_no_report("ScriptError", function()
        local results = table.pack(_G[name](table.unpack(args)))
        expect_eq(results.n, #expected, name .. " result count")
        for i = 1, #expected do
            expect_eq(results[i], expected[i], name .. " result " .. i)
        end
    end, name)
    local got = log()
    expect_eq(#got, #lines, name .. " line count")
    for i = 1, #lines do
        expect_eq(got[i], lines[i], name .. " line " .. i)
    end
end

-- The asked-for names reach the platform in order, as texts; no table gives
-- no list. The platform's table is the answer.
local answers = {
    {{{"A.ONE", "B_TWO", 3}}, "GetAchievements A.ONE B_TWO 3", {"A.ONE", "B_TWO", "3"}},
    {{{}}, "GetAchievements", {}},
    {{"A.ONE"}, "GetAchievements none", {}},
    {{}, "GetAchievements none", {}},
}
for i, row in ipairs(answers) do
    log()
    local results = table.pack(PlatformGetAchievements(table.unpack(row[1])))
    expect_eq(results.n, 1, "one result " .. i)
    expect_eq(log()[1], row[2], "names " .. i)
    expect_eq(#results[1], #row[3], "answer " .. i)
    for k, v in ipairs(row[3]) do
        expect_eq(results[1][k], v, "answer " .. i .. " item " .. k)
    end
end
