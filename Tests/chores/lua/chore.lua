-- Run with "pair.chore" (agents A and B, length 3, end pause, one resource
-- with a "time" control value), "dance.chore" (agent "dancer") loaded, the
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
    {"ChoreGetLength", {"dance.chore"}, {2.5}},
})
expect_eq(ChoreGetBaseChore("pair.chore"), ChoreGetMasterCut("pair.chore"), "no cuts: itself")

-- Agent names keyed from 0 in the chore's order.
local agents = ChoreGetAgents("pair.chore")
expect_eq(agents[0], "A")
expect_eq(agents[1], "B")
expect_eq(agents[2], nil)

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
