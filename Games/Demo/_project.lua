-- Project script of the demo game: run once at every engine start, before
-- the first frame. The Lua state it runs in is rebuilt for the boot script.

local prefs = GetPreferences()
DemoLog("Quobrine Demo, launch " .. tostring(prefs["Usage Launch Count"]) .. " on this machine.")
