-- Run with harbour.scene open and lighthouse.scene added after it: crate at
-- (2, 0, 3), boat tied to the crate one unit above it, net hidden; gull
-- lives in shore.scene, which the lighthouse references.
local crate = AgentFind("crate")
assert(crate ~= nil)

local reads = {
    {"AgentFind of nobody", AgentFind("attic"), nil},
    {"an agent of the referenced scene", AgentExists("gull"), true},
    {"AgentExists of nobody", AgentExists("attic"), false},
    {"AgentGetName", AgentGetName(crate), "crate"},
    {"AgentGetScene", AgentGetScene(crate), SceneFind("harbour")},
    {"inherited from the class set", AgentGetProperties(crate)["Trade"], "deckhand"},
    {"AgentGetPos", AgentGetPos(crate), Vector(2, 0, 3)},
    {"AgentGetWorldPos", AgentGetWorldPos(crate), Vector(2, 0, 3)},
    {"the boat is tied to the crate", AgentGetWorldPos("boat"), Vector(2, 0, 4)},
    {"starts hidden", AgentIsHidden("net"), true},
}
for _, row in ipairs(reads) do
    expect_eq(row[2], row[3], row[1])
end
assert(AgentGetRuntimeProperties(crate) ~= nil, "the runtime set")

AgentGetProperties(crate)["Trade"] = "cooper"
expect_eq(AgentGetProperties("crate")["Trade"], "cooper", "one set by agent and by name")

AgentSetPos(crate, Vector(-2, 1, 0))
expect_eq(AgentGetPos(crate), Vector(-2, 1, 0))
expect_eq(AgentGetWorldPos(crate), Vector(-2, 1, 0))
expect_eq(AgentGetWorldPos("boat"), Vector(-2, 1, 1), "the boat moved with it")

AgentHide("net", false)
expect_eq(AgentIsHidden("net"), false)

-- Without an agent: nil (the empty name for AgentGetName), reported under
-- the function's name. A position that is no Vector3 is reported and moves
-- nothing.
local missing = {
    {"AgentGetName", function() return AgentGetName("attic") end, ""},
    {"AgentGetScene", function() return AgentGetScene("attic") end},
    {"AgentGetProperties", function() return AgentGetProperties("attic") end},
    {"AgentGetRuntimeProperties", function() return AgentGetRuntimeProperties("attic") end},
    {"AgentGetPos", function() return AgentGetPos("attic") end},
    {"AgentGetWorldPos", function() return AgentGetWorldPos("attic") end},
}
for _, row in ipairs(missing) do
    expect_eq(row[2](), row[3], row[1])
    expect_report("ScriptError", row[1] .. ": no agent is named attic", row[2])
end
expect_report("ScriptError", "AgentSetPos: argument 2: Vector3 expected, got number", function() AgentSetPos(crate, 7) end)
expect_eq(AgentGetPos(crate), Vector(-2, 1, 0), "a bad position moves nothing")
expect_no_report("ScriptError", function() AgentExists("attic") end)
-- The visibility functions answer without a report.
expect_no_report("ScriptError", function() expect_eq(AgentIsHidden("attic"), nil) end)
