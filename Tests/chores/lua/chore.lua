-- Run with "pair.chore" (agents A and B, length 3, end pause, one resource
-- with a "time" control value; A's own resource keys "bounce" at 0.5
-- (stepped, 2) and 1.5 (3); B's blocking resource keys its place at 0 and
-- 2, and B has three sounds), "dance.chore" (agent "dancer") loaded, the
-- agent "dancer" live, and "missing.chore" not loading.
expect_answers({
    -- A chore that does not load gives each function its empty answer.
    {"ChorePlay", {"missing.chore"}, {n = 1}},
    {"ChorePlayAndWait", {"missing.chore"}, {}},
    {"ChoreGetAgents", {"missing.chore"}, {n = 1}},
    {"ChoreGetLength", {"missing.chore"}, {0}},
    {"ChoreSetLength", {"missing.chore", 2}, {false}},
    {"ChoreGetEndPause", {"missing.chore"}, {false}},
    {"ChoreGetBaseChore", {"missing.chore"}, {n = 1}},
    {"ChoreRemoveAgent", {"missing.chore", "A"}, {false}},
    {"ChoreGetAgentAttachment", {"pair.chore", "nobody"}, {n = 1}},
    -- Flags and length.
    {"ChoreGetLength", {"pair.chore"}, {3}},
    {"ChoreGetEndPause", {"pair.chore"}, {true}},
    {"ChoreGetResetNavCamsOnExit", {"pair.chore"}, {false}},
    {"ChoreGetBackgroundLoop", {"pair.chore"}, {false}},
    -- An index outside the resources does nothing; a value name the
    -- resource lacks neither.
    {"ChoreResourceRemoveAnimatedValue", {"pair.chore", 99, "x"}, {}},
    {"ChoreResourceRemoveAnimatedValue", {"pair.chore", -1, "time"}, {}},
    {"ChoreResourceRemoveAnimatedValue", {"pair.chore", 0, "x"}, {}},
    {"ChoreSetLength", {"dance.chore", 2.5}, {true}},
    -- Keys: a missing chore, agent, resource or property gives nil.
    {"ChoreGetPropertyKeysAsStrings", {"missing.chore", "A", "bounce"}, {n = 1}},
    {"ChoreGetPropertyKeysAsStrings", {"pair.chore", "nobody", "bounce"}, {n = 1}},
    {"ChoreGetPropertyKeysAsStrings", {"pair.chore", "B", "bounce"}, {n = 1}},
    {"ChoreGetPropertyKeysAsStrings", {"pair.chore", "A", "nothing"}, {n = 1}},
    {"ChoreGetBlockingKeysTable", {"missing.chore", "B"}, {n = 1}},
    {"ChoreGetBlockingKeysTable", {"pair.chore", "nobody"}, {n = 1}},
    {"ChoreAgentEnableRandomSFX", {"missing.chore", "B"}, {}},
    {"ChoreAgentEnableRandomSFX", {"pair.chore", "nobody"}, {}},
    {"ChoreAddAttachmentKey", {"missing.chore", "A", 1, "dancer", "arm"}, {}},
    {"ChoreAddAttachmentKey", {"pair.chore", "nobody", 1, "dancer", "arm"}, {}},
    {"ChoreGetLength", {"dance.chore"}, {2.5}},
})
expect_eq(ChoreGetBaseChore("pair.chore"), ChoreGetMasterCut("pair.chore"), "no cuts: itself")

-- Agent names keyed from 0 in the chore's order.
local agents = ChoreGetAgents("pair.chore")
expect_eq(agents[0], "A")
expect_eq(agents[1], "B")
expect_eq(agents[2], nil)

-- Property keys as {time, tangent mode, text, ...}, in time order.
local bounce = ChoreGetPropertyKeysAsStrings("pair.chore", "A", "bounce")
local expected = {0.5, 1, "2.000000", 1.5, 2, "3.000000"}
expect_eq(#bounce, #expected)
for i = 1, #expected do expect_eq(bounce[i], expected[i], "bounce " .. i) end

-- Blocking keys as {time, tangent mode, x, y, z, qx, qy, qz, qw, ...}: the
-- float value of the same kind is left out.
local blocked = ChoreGetBlockingKeysTable("pair.chore", "B")
expected = {0, 1, 1, 2, 3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 1, 0}
expect_eq(#blocked, #expected)
for i = 1, #expected do expect_eq(blocked[i], expected[i], "blocked " .. i) end
-- A's blocking resource is made, and holds no keys yet.
expect_eq(ChoreGetBlockingKeysTable("pair.chore", "A"), nil)

-- Attachment keys in A's own resource: where "dancer" stands (moved to x
-- = 10) on its root at 2 (stepped), a given place held as it is at 0.5
-- (tangent mode 0: knot), and a key at 1 on an agent not in the scene: at
-- its node itself. A key at a time of no number is refused and adds nothing.
AgentSetPos("dancer", Vector(10, 0, 0))
ChoreAddAttachmentKey("pair.chore", "A", 2, "dancer", "", 1, false, Vector(1, 2, 3), {x = 0, y = 0, z = 0, w = 1})
ChoreAddAttachmentKey("pair.chore", "A", 0.5, "", "", 0, true, Vector(4, 5, 6), {x = 0, y = 0, z = 1, w = 0})
ChoreAddAttachmentKey("pair.chore", "A", 1, "ghost", "arm")
expect_report("ScriptError", "ChoreAddAttachmentKey: argument 3: NaN is no time",
              function() ChoreAddAttachmentKey("pair.chore", "A", 0 / 0, "dancer", "") end)

-- Attachments: an empty attach-to agent turns the attachment off.
ChoreSetAttachmentAgent("pair.chore", "A", "dancer", "arm")
local attachment = ChoreGetAgentAttachment("pair.chore", "A")
expect_eq(attachment[1], "dancer")
expect_eq(attachment[2], "arm")
ChoreSetAttachmentAgent("pair.chore", "A", "", "")
expect_eq(ChoreGetAgentAttachment("pair.chore", "A"), nil)
ChoreSetAttachmentRotation("pair.chore", "B", 90, 0, 0)
ChoreSetAttachmentQuaternion("pair.chore", "A", 0, 0, 2, 0)
ChoreSetAttachmentPosition("pair.chore", "A", 1, 2, 3)
ChoreSetAttachmentPreserveWorldPos("pair.chore", "A", false)
ChoreSetAttachmentLeaveAttached("pair.chore", "A", true)

-- Three arguments: the third makes no remap pair, and the chore plays on
-- "dancer" as its own agent; five arguments remap "dancer" away.
played = ChorePlay("dance.chore", 7, "dancer")
assert(played ~= nil, "a controller")
expect_eq(ControllerGetPriority(played), 7)
skipped = ChorePlay("dance.chore", 7.9, "dancer", "__skip", "extra")
expect_eq(ControllerGetPriority(skipped), 7, "truncated")
huge = ChorePlay("dance.chore", 1e30)
expect_eq(ControllerGetPriority(huge), 2147483647, "held to the range")
