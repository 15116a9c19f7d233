-- Project script of the demo game: run once at every engine start, before
-- the first frame. The Lua state it runs in is rebuilt for the boot script.

local prefs = GetPreferences()
DemoLog("Quobrine Demo, launch " .. tostring(prefs["Usage Launch Count"]) .. " on this machine.")

-- The first evening speaks through the harbour master's older dialog book;
-- the night after the restart runs the keeper's dialog trees, which must be
-- on before start-up ends.
if GetResetCode() == 2 then
    DlgEnable20System()
end
