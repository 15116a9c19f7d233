-- Enabled sets hide lower ones; a set keeps the priority it was enabled at
-- until it is enabled again. "<Low>/" holds shared.txt and low_only.txt,
-- "<High>/" holds shared.txt.
local function holder(name) return tostring(ResourceResolveAddressToConcreteLocationID(name)) end
local low = tostring(StringToSymbol("<Low>/"))
local high = tostring(StringToSymbol("<High>/"))

ResourceSetCreate("LowSet", 1)
ResourceSetMapLocation("LowSet", "<>", "<Low>/")
ResourceSetCreate("HighSet", 2)
ResourceSetMapLocation("HighSet", "<>", "<High>/")
local steps = {
    -- label, step, holder of shared.txt after it
    {"higher set wins", function() ResourceSetEnable("LowSet") ResourceSetEnable("HighSet") end, high},
    -- Enabling an enabled set does nothing, even with a new priority.
    {"enable again", function() ResourceSetEnable("HighSet", -5) end, high},
    -- A changed priority waits for the next enabling.
    {"priority changed", function() ResourceSetChangePriority("HighSet", 0) end, high},
    {"enabled at 0", function()
        expect_eq(ResourceSetDisable("HighSet"), true)
        ResourceSetEnable("HighSet")
    end, low},
    {"enabled at 7", function()
        ResourceSetDisable("HighSet")
        ResourceSetEnable("HighSet", 7)
    end, high},
}
for _, step in ipairs(steps) do
    expect_no_report("ScriptError", step[2], step[1])
    expect_eq(holder("shared.txt"), step[3], step[1])
end

-- Look-ups through one set ask only its own locations.
expect_eq(ResourceSetResourceExists("HighSet", "shared.txt"), true)
expect_eq(ResourceSetResourceExists("HighSet", "low_only.txt"), false)
expect_eq(tostring(ResourceSetResourceGetLocationID("LowSet", "shared.txt")), low)
expect_report("ScriptError", "no location of the set holds the resource", function()
    expect_eq(ResourceSetResourceGetLocationID("HighSet", "low_only.txt"), nil)
end)
