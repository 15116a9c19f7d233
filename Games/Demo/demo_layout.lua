-- The demo's own resource layout, read back the way a game checks it: its
-- sets, its locations and where its files come from. Nothing is changed.

local tour = {}


local function contains(list, name)
    local wanted = SymbolToCRC(name)
    for _, entry in ipairs(list) do
        if SymbolToCRC(entry) == wanted then return true end
    end
    return false
end

function tour.Tour()
    local checks = require("demo_helpers.lua").Checks("layout")
    local function check(held, what) checks.expect(held, what) return held end
    local ok = true
    local sets = ResourceSetGetAll()
    ok = check(contains(sets, "Demo") and contains(sets, "Demo Game Data"), "the demo's sets are listed") and ok
    ok = check(#ResourceSetGetAll("not empty") == 0, "a text lists nothing") and ok
    ok = check(ResourceSetEnabled("Demo") and ResourceSetEnabled("demo game data"), "the demo's sets are on") and ok
    ok = check(ResourceSetExists("No Such Set") == false, "an unknown set does not exist") and ok

    ok = check(ResourceExistsLogicalLocation("<>") and ResourceExistsLogicalLocation("<Demo>/"),
               "the master and the demo folder locations") and ok
    local holder = ResourceSetResourceGetLocationID("Demo Game Data", "demo_news.json")
    ok = check(holder ~= nil and SymbolToCRC(holder) == SymbolToCRC("<Demo>/"), "the news comes from the demo folder") and ok
    ok = check(ResourceSetResourceExists("Demo Game Data", "_boot.lua"), "the boot script is in the game data") and ok
    ok = check(not ResourceSetResourceExists("Demo Game Data", "no_such_file.txt"), "a missing file is missing") and ok

    -- The demo ships no archives: nothing to find, cache or wait for.
    local archives = ResourceAchiveFind("*")
    ok = check(ResourceArchiveIsActive("nowhere.qbarch") == false, "no archive is active") and ok
    ResourceArchiveWaitForCaching("nowhere.qbarch")

    DemoLog("The game's files come from " .. #sets .. " resource set(s) and " .. #archives .. " archive(s).")
    return ok
end

return tour
