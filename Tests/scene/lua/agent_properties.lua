-- Run with hold.scene open (see AgentPropertyScriptTest.cpp).

local function count(...)
    return select("#", ...)
end

function check_sets()
    local classes = {AgentGetClassProperties("cask")}
    expect_eq(#classes, 2, "one result per class set")
    local woods, hoops = 0, 0
    for _, set in ipairs(classes) do
        if PropertyGet(set, "Wood") == "oak" then woods = woods + 1 end
        if PropertyGet(set, "Hoops") == 3 then hoops = hoops + 1 end
    end
    expect_eq(woods .. "," .. hoops, "1,1", "barrel.prop and stave.prop")
    expect_eq(count(AgentGetClassProperties("keg")), 1)

    local rows = {
        -- {label, set, is a parent of cask's own set}
        {"the agent's own set", AgentGetProperties("cask"), true},
        {"the scene's record", AgentGetSceneProperties("cask"), true},
        {"the runtime set", AgentGetRuntimeProperties("cask"), true},
        {"the transient set", AgentGetTransientProperties("cask"), true},
        {"a class set by name", "barrel.prop", true},
        {"a set it was not made from", "supplies.prop", false},
        {"another agent's set", AgentGetProperties("keg"), false},
        {"a set that does not load", "missing.prop", false},
    }
    for _, row in ipairs(rows) do
        expect_eq(AgentIsParentProperty("cask", row[2]), row[3], row[1])
    end
    expect_eq(AgentIsParentProperty("keg", "stave.prop"), false, "keg is made from barrels only")
    assert(AgentGetSceneProperties("cask") ~= AgentGetSceneProperties("keg"), "one record each")
    assert(AgentGetTransientProperties("cask") ~= AgentGetTransientProperties("keg"), "one transient set each")
    expect_eq(AgentGetTransientProperties("cask"), AgentGetTransientProperties("cask"), "one script value per set")

    -- Without an agent: nil (false for the questions), reported.
    local missing = {
        {"AgentGetProperties", function() return AgentGetProperties("attic") end, nil},
        {"AgentGetSceneProperties", function() return AgentGetSceneProperties("attic") end, nil},
        {"AgentGetRuntimeProperties", function() return AgentGetRuntimeProperties("attic") end, nil},
        {"AgentGetTransientProperties", function() return AgentGetTransientProperties("attic") end, nil},
        {"AgentGetClassProperties", function() return AgentGetClassProperties("attic") end, nil},
        {"AgentGetProperty", function() return AgentGetProperty("attic", "Wood") end, nil},
        {"AgentHasProperty", function() return AgentHasProperty("attic", "Wood") end, false},
        {"AgentIsParentProperty", function() return AgentIsParentProperty("attic", "barrel.prop") end, false},
    }
    for _, row in ipairs(missing) do
        local result
        expect_report("ScriptError", row[1] .. ": no agent is named attic", function() result = row[2]() end)
        expect_eq(result, row[3], row[1])
    end
end

function check_reads()
    local rows = {
        -- {label, agent, key, expected}
        {"from the first class set", "cask", "Wood", "oak"},
        {"from the second", "cask", "Hoops", 3},
        {"not made from it", "keg", "Hoops", nil},
        {"an absent key", "cask", "Colour", nil},
    }
    for _, row in ipairs(rows) do
        expect_eq(AgentGetProperty(row[2], row[3]), row[4], row[1])
        expect_eq(AgentHasProperty(row[2], row[3]), row[4] ~= nil, row[1])
    end
    -- An absent key is never reported; a key without a value is, unless
    -- argument 3 says not to.
    expect_no_report("ScriptOutput", function() AgentGetProperty("cask", "Colour", true) end)
    expect_report("ScriptOutput", "key Label has no value", function()
        expect_eq(AgentGetProperty("keg", "Label"), nil)
    end)
    expect_no_report("ScriptOutput", function() expect_eq(AgentGetProperty("keg", "Label", false), nil) end)
    expect_eq(AgentHasProperty("keg", "Label"), true, "a key without a value is there")
end

function check_writes()
    AgentSetProperty("cask", "Wood", "elm")
    expect_eq(AgentGetProperty("cask", "Wood"), "elm")
    expect_eq(AgentGetProperty("keg", "Wood"), "oak", "the class set is untouched")
    expect_eq(PropertyGet(AgentGetRuntimeProperties("cask"), "Wood"), "elm", "written to the runtime set")

    AgentSetProperty("cask", "Wood", nil)
    expect_eq(AgentGetProperty("cask", "Wood"), "elm", "nil writes nothing")

    expect_report("ScriptError", "does not fit key Hoops", function() AgentSetProperty("cask", "Hoops", {}) end)
    expect_eq(AgentGetProperty("cask", "Hoops"), 3, "a value that does not convert writes nothing")

    expect_no_report("ScriptError", function() AgentSetProperty("cask", "Colour", "red") end)
    expect_eq(AgentHasProperty("cask", "Colour"), false, "no key is made")

    AgentSetSceneProperty("keg", "Wood", "teak")
    expect_eq(PropertyGet(AgentGetSceneProperties("keg"), "Wood"), "teak", "into the scene's record")
    expect_eq(AgentGetProperty("keg", "Wood"), "teak", "and read through the agent")
    expect_eq(AgentGetProperty("cask", "Wood"), "elm", "cask keeps its own")
end

function check_imports()
    local function reads(agent)
        local seal = AgentGetProperty(agent, "Seal")
        return AgentGetProperty(agent, "Volume") .. "," .. AgentGetProperty(agent, "Wood") .. "," .. tostring(seal)
    end
    -- {label, request, reads of cask after it, the report it gives}; cask
    -- starts every row from its class sets.
    local rows = {
        {"everything the source has", function() AgentImportPropertyKeyValues("cask", "supplies.prop") end,
         "20,pine,true"},
        {"the keys of a parent of the source", function()
             AgentImportPropertyKeyValues("cask", "supplies.prop", "measure.prop") end, "20,oak,nil"},
        {"a fourth argument makes the key set the source again", function()
             AgentImportPropertyKeyValues("cask", "supplies.prop", "measure.prop", nil) end, "20,pine,true"},
        {"a key set that is no parent of the source is reported, and used", function()
             AgentImportPropertyKeyValues("cask", "supplies.prop", "stray.prop") end, "10,pine,nil",
         "the key set is not the source set or one of its parents"},
        {"removing what was imported falls back to the class sets", function()
             AgentImportPropertyKeyValues("cask", "supplies.prop")
             AgentRemovePropertyKeyValues("cask", "supplies.prop") end, "10,oak,nil"},
        {"removing only the keys of the key set", function()
             AgentImportPropertyKeyValues("cask", "supplies.prop")
             AgentRemovePropertyKeyValues("cask", "supplies.prop", "measure.prop") end, "10,pine,true"},
        {"the agent's own set as the source", function()
             AgentImportPropertyKeyValues("cask", "supplies.prop")
             AgentRemovePropertyKeyValues("cask", AgentGetProperties("cask")) end, "20,pine,true",
         "the source set is the agent's own set"},
        {"a source that does not load", function() AgentImportPropertyKeyValues("cask", "missing.prop") end,
         "10,oak,nil"},
    }
    for _, row in ipairs(rows) do
        AgentRemovePropertyKeyValues("cask", "supplies.prop")
        expect_eq(reads("cask"), "10,oak,nil", "start of: " .. row[1])
        if row[4] then
            expect_report("ScriptError", row[4], row[2], row[1])
        else
            expect_no_report("ScriptError", row[2])
        end
        expect_eq(reads("cask"), row[3], row[1])
    end
end

function check_agent_imports()
    AgentSetProperty("cask", "Volume", 30)
    AgentSetProperty("cask", "Hoops", 5)
    -- tap has none of the keys supplies.prop names: nothing is written, and
    -- no key is made without a value.
    AgentImportAgentPropertyKeyValues("keg", "tap", "supplies.prop")
    expect_eq(AgentGetProperty("keg", "Volume"), 10, "keg keeps its volume")
    expect_eq(AgentHasProperty("keg", "Seal"), false, "no empty key is made")

    AgentImportAgentPropertyKeyValues("keg", "cask", "measure.prop")
    expect_eq(AgentGetProperty("keg", "Volume"), 30, "the key set's keys only")
    expect_eq(AgentHasProperty("keg", "Hoops"), false)

    -- Without a key set: every key of the source agent's set and parents.
    AgentImportAgentPropertyKeyValues("keg", "cask")
    expect_eq(AgentGetProperty("keg", "Hoops"), 5, "a key of a class set keg was not made from")
    expect_eq(AgentGetProperty("tap", "Hoops"), 3, "the class set is untouched")

    -- Argument 3 counts only as the third of three.
    AgentSetProperty("cask", "Hoops", 6)
    AgentImportAgentPropertyKeyValues("keg", "cask", "measure.prop", nil)
    expect_eq(AgentGetProperty("keg", "Hoops"), 6, "four arguments: the source agent's set names the keys")

    expect_report("ScriptError", "no agent is named attic", function()
        AgentImportAgentPropertyKeyValues("keg", "attic")
    end)
    expect_eq(AgentGetProperty("keg", "Hoops"), 6, "nothing without a source agent")
end
