-- The Property functions: keys, a parent, a key made local and a key
-- callback, on the demo's own set and the preferences.

local chapter = {}

function chapter.Play()
    local set, prefs = "demo.prop", "prefs.prop"

    -- A new key, written and read back.
    PropertyCreate(set, "Demo Visits", "int", 1)
    PropertySet(set, "Demo Visits", PropertyGet(set, "Demo Visits") + 1)

    -- The preferences as a parent: their key shows through until it is made local.
    PropertyCreate(prefs, "Demo Lantern", "String", "lit")
    PropertyAddGlobal(set, prefs)
    local inherited = PropertyGet(set, "Demo Lantern")
    PropertyMakeLocal(set, "Demo Lantern")
    PropertySet(prefs, "Demo Lantern", "out")
    DemoLog("The lantern is \"" .. tostring(inherited) .. "\" as the preferences say, and stays \"" ..
            PropertyGet(set, "Demo Lantern") .. "\" when they change.")
    PropertyRemoveGlobal(set, prefs, 1)
    PropertyRemove(prefs, "Demo Lantern")

    -- A key callback runs with the flush of the next frame.
    local seen
    local function onVisits(key, value) seen = value end
    PropertyAddKeyCallback(set, "Demo Visits", onVisits)
    PropertySet(set, "Demo Visits", 10)
    WaitForNextFrame()
    PropertyRemoveKeyCallback(set, "Demo Visits", onVisits)
    DemoLog("Visitors counted so far: " .. tostring(seen) .. ".")

    PropertyRemove(set, "Demo Lantern")
    PropertyRemove(set, "Demo Visits")
end

return chapter
