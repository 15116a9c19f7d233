-- Run with dock.scene open: lamp stands at (0, 0, 5) in its record and
-- starts hidden. Destruction waits for a frame; a restore acts at once.

destroyed = {}
local function note(agent) destroyed[#destroyed + 1] = AgentGetName(agent) end
local function made(name) return AgentCreate(name, "crew.prop") end

-- request, then after the frames: live agents and the names destroyed
destroy_cases = FrameCases({
    {function()
        AgentAddOnDestroyCallback(made("skiff"), note)
        AgentDestroy("skiff")
        AgentDestroy("skiff")
        expect_eq(AgentExists("skiff"), true, "destroyed on the scene's next update")
     end, {skiff = false}, "skiff"},
    {function()
        made("raft")
        expect_report("ScriptError", "AgentAddOnDestroyCallback: argument 2: function expected, got string",
                      function() AgentAddOnDestroyCallback("raft", "note") end)
        AgentDestroy("raft")
        AgentDestroy("attic")
     end, {raft = false}, ""},
    {function()
        made("canoe")
        made("punt")
        AgentAddOnDestroyCallback("canoe", note)
        AgentAddOnDestroyCallback("canoe", function() destroyed[#destroyed + 1] = "again" end)
        AgentDestroy("canoe")
     end, {canoe = false, punt = true}, "canoe,again"},
}, function(row)
    destroyed = {}
    row[1]()
end, function(row, i)
    for name, alive in pairs(row[2]) do
        expect_eq(AgentExists(name), alive, "case " .. i .. ": " .. name)
    end
    expect_eq(table.concat(destroyed, ","), row[3], "case " .. i)
end)

-- AgentRestore modes: the arguments, whether the location and whether the
-- visibility came back from the record, at once and a frame later.
restore_cases = FrameCases({
    {{"lamp"}, true, true},
    {{"lamp", 0}, true, false},
    {{"lamp", 1}, true, false},
    {{"lamp", 1.9}, true, false},
    {{"lamp", -3}, true, false},
    {{"lamp", 2}, false, true},
    {{"lamp", 7}, false, true},
    {{"attic", 2}, false, false},
}, function(row, i)
    AgentSetPos("lamp", Vector(9, 9, 9))
    AgentHide("lamp", false)
    AgentRestore(table.unpack(row[1]))
    expect_eq(AgentGetPos("lamp"), row[2] and Vector(0, 0, 5) or Vector(9, 9, 9), "at once, case " .. i)
    expect_eq(AgentIsHidden("lamp"), row[3], "at once, case " .. i)
    expect_eq(AgentGetProperty("lamp", "Runtime: Visible"), not row[3], "the key at once, case " .. i)
end, function(row, i)
    expect_eq(AgentGetPos("lamp"), row[2] and Vector(0, 0, 5) or Vector(9, 9, 9), "case " .. i)
    expect_eq(AgentIsHidden("lamp"), row[3], "case " .. i)
end)
