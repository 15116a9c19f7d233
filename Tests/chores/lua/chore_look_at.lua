-- ChoreForceLookAtConstraint(agent, chore name, node name, weight): see
-- ChoreLookAtScriptTest.cpp for the agents, the chore and the look-ats.
-- Each row calls it, then reads every look-at: its pinned constraint and its
-- value's override (-1 for both until something is forced).
local looks = {"near", "far", "side", "odd"}
local nan = 0 / 0

local function state(pin, override)
    return {pin = pin, override = override}
end

local untouched = state(-1, -1)

local cases = {
    {"no agent", {"nobody", "look.chore", "head", 2}, {}, "ChoreForceLookAtConstraint: no agent is named nobody"},
    {"an agent without the chore", {"bystander", "look.chore", "head", 2}, {}},
    {"a chore name its manager does not play", {"host", "other.chore", "head", 2}, {}},
    {"no chore name", {"host", nil, "head", 2}, {},
     "ChoreForceLookAtConstraint: argument 2: Symbol or name expected, got nil"},
    {"a node without a value", {"host", "look.chore", "root", 2}, {}},
    {"a float mixer is no rotation", {"host", "look.chore", "jaw", 2}, {}},
    {"active and inactive look-ats of the node", {"host", "look.chore", "head", 2},
     {near = state(2, 2), far = state(2, 2)}},
    {"a quaternion mixer", {"host", "look.chore", "neck", 1.75}, {side = state(1, 1.75)}},
    {"zero pins the first constraint", {"host", "look.chore", "head", 0},
     {near = state(0, 0), far = state(0, 0)}},
    {"a negative weight lets every constraint count again", {"host", "look.chore", "head", -0.5},
     {near = state(-1, -0.5), far = state(-1, -0.5)}},
    {"a huge weight is held to the int range", {"host", "look.chore", "neck", 1e20},
     {side = state(2147483520, 1e20)}},
    {"not a number is refused and changes nothing", {"host", "look.chore", "neck", nan}, {},
     "ChoreForceLookAtConstraint: argument 4: NaN is no weight"},
    {"the agent as its script object", {AgentFind("host"), "look.chore", "head", 3},
     {near = state(3, 3), far = state(3, 3)}},
}

local seen = {}
for _, name in ipairs(looks) do seen[name] = untouched end
for _, row in ipairs(cases) do
    local label, args, changed, report = row[1], row[2], row[3], row[4]
    local force = function() ChoreForceLookAtConstraint(table.unpack(args, 1, 4)) end
    if report then
        expect_report("ScriptError", report, force, label)
    else
        expect_no_report("ScriptError", force, label)
    end
    for name, now in pairs(changed) do seen[name] = now end
    for _, name in ipairs(looks) do
        local pin, override = LookAtPin(name), LookAtOverride(name)
        expect_eq(pin, seen[name].pin, label .. ": pin of " .. name)
        if seen[name].override ~= seen[name].override then
            expect_eq(override ~= override, true, label .. ": override of " .. name)
        else
            expect_eq(override, seen[name].override, label .. ": override of " .. name)
        end
    end
end
