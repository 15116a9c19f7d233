-- Tour of the Property functions: keys, a parent, an import and a key
-- callback, on the demo's own set and the preferences.

local tour = {}

function tour.Tour()
    local set, prefs = "demo.prop", "prefs.prop"
    if not PropertyExists(set, "Demo Title") then
        return require("demo_helpers.lua").Fail("demo.prop did not load")
    end

    -- A new key, written and read back.
    PropertyCreate(set, "Demo Visits", "int", 1)
    PropertySet(set, "Demo Visits", PropertyGet(set, "Demo Visits") + 1)

    -- The preferences as a parent: their key shows through until it is made local.
    PropertyCreate(prefs, "Demo Lantern", "String", "lit")
    PropertyAddGlobal(set, prefs)
    local inherited = PropertyGet(set, "Demo Lantern")
    local local_before = PropertyIsLocal(set, "Demo Lantern")
    PropertyMakeLocal(set, "Demo Lantern")
    PropertySet(prefs, "Demo Lantern", "out")
    DemoLog("The lantern is \"" .. tostring(inherited) .. "\" as the preferences say, and stays \"" ..
            PropertyGet(set, "Demo Lantern") .. "\" when they change.")
    PropertyRemoveGlobal(set, prefs, 1)
    PropertyRemove(prefs, "Demo Lantern")
    local parentGone = not PropertyHasGlobal(set, prefs)

    -- A key callback runs with the flush of the next frame.
    local seen
    local function onVisits(key, value) seen = value end
    PropertyAddKeyCallback(set, "Demo Visits", onVisits)
    PropertySet(set, "Demo Visits", 10)
    WaitForNextFrame()
    PropertyRemoveKeyCallback(set, "Demo Visits", onVisits)
    DemoLog("Visitors counted so far: " .. tostring(seen) .. ".")

    local held = inherited == "lit" and not local_before and PropertyGet(set, "Demo Lantern") == "lit" and
                 parentGone and seen == 10
    if not held then
        require("demo_helpers.lua").Fail("properties: the lantern or the visitors went wrong")
    end
    PropertyRemove(set, "Demo Lantern")
    PropertyRemove(set, "Demo Visits")
    return held
end

return tour
