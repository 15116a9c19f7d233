-- Bundles that cannot be had give empty answers; a bundle argument that is
-- no bundle at all is reported under "ScriptError" by each function.
local set = BundleCreateResource("slot", "a.prop")
assert(set, "an entry of the bundle \"slot\"")
local bundles = {
    -- bundle argument, reported
    {"nothere", false},
    {set, true},  -- a handle of another type
    {nil, true},
    {{}, true},
}
local calls = {
    -- function name, call, empty answer
    {"BundleCreateResource", function(bundle) return BundleCreateResource(bundle, "a.prop") end, nil},
    {"BundleGetResource", function(bundle) return BundleGetResource(bundle, "a.prop") end, nil},
    {"BundleRemoveResource", function(bundle) return BundleRemoveResource(bundle, "a.prop") end, false},
    {"BundleGetResources", function(bundle) return #BundleGetResources(bundle) end, 0},
}
for i, bundle in ipairs(bundles) do
    for _, call in ipairs(calls) do
        local label = "bundle " .. i .. " " .. call[1]
        local check = function() expect_eq(call[2](bundle[1]), call[3], label) end
        if bundle[2] then
            expect_report("ScriptError", call[1] .. ": argument 1", check, label)
        else
            expect_no_report("ScriptError", check, label)
        end
    end
end

-- Entry names whose extension names no type, or that could leave a folder.
local names = {
    -- entry name, reported
    {"a.nosuchext", false},
    {"noext", false},
    {"../a.prop", true},
    {"a\0.prop", true},
}
for i, case in ipairs(names) do
    local check = function() expect_eq(BundleCreateResource("slot", case[1]), nil, "name " .. i) end
    if case[2] then
        expect_report("ScriptError", "BundleCreateResource: argument 2: refused the entry name", check, "name " .. i)
    else
        expect_no_report("ScriptError", check, "name " .. i)
    end
end
expect_eq(#BundleGetResources("slot"), 1)
