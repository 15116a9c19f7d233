-- Symbols, hashes, script control, the player's stored settings, text files
-- and the viewport, the way a game uses them.

local tour = {}


function tour.Tour()
    local checks = require("demo_helpers.lua").Checks("system")
    local function check(held, what) checks.expect(held, what) return held end
    local ok = true
    local door = StringToSymbol("Cellar Door")
    ok = check(SymbolToCRC(door) == SymbolToCRC("cellar door"), "symbols fold case") and ok
    ok = check(SymbolToCRC(CRCToSymbol(SymbolToCRC(door))) == SymbolToCRC(door), "symbol text round trip") and ok
    ok = check(Hex64ToDec("ff") == "255", "hex to decimal") and ok
    ok = check(gic("a", "b", "c", "d") == gic("abcd"), "gic chains its texts") and ok
    ok = check(#HarrowellHashString("player one") == 64, "hash text") and ok
    ok = check(select(2, DoString("return 1, 'a'")) == "a", "DoString results") and ok
    ok = check(TypeName({}) == "table" and TypeName(1) == "number", "type names") and ok
    ScriptEnumSetValues("Demo Weather", "Sun", "Rain", "Fog")

    RegistrySetValue("Quobrine Demo", "Visits", (RegistryGetValue("Quobrine Demo", "Visits") or 0) + 1)
    local visits = RegistryGetValue("Quobrine Demo", "Visits")
    ok = check(type(visits) == "number" and visits >= 1, "stored visit count") and ok

    -- Scripts are stored enciphered; the news is plain text.
    local news = GetTextFileContents("demo_news.json")
    ok = check(news:find("lighthouse keeper", 1, true) ~= nil, "text file through the locations") and ok

    local size = GetViewportDimensions()
    local centre = ViewportToScreen({x = 0.5, y = 0.5})
    DemoLog("Visit " .. tostring(visits) .. " on this machine, seen through a " .. size.x .. "x" .. size.y ..
            " viewport.")
    return ok
end

return tour
