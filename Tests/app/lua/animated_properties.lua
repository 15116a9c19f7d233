-- Keys of the harbour master's runtime properties animated by values a
-- script computes (see AnimatedPropertiesTest.cpp). Each case makes its
-- key with its start value; each of its entries is a value computed by a
-- table on an animation of its own, played at one priority with the
-- entry's contribution. Once frames have passed the key reads the case's
-- answer, and reads it in every later frame: a key that counts takes the
-- mix of its values, it does not creep toward it.

local cases = {
    -- name, value type, start, entries {value, contribution}, answer
    {"a weak value takes its key", "float", 1, {{5, 0.3}}, 5},
    {"weak values of one priority give their mix", "float", 1, {{2, 0.2}, {6, 0.6}}, 5},
    {"a flag switches under half a contribution", "bool", false, {{true, 0.4}}, true},
    {"a text switches under half a contribution", "String", "calm", {{"storm", 0.3}}, "storm"},
    {"a contribution of 0 leaves the key", "float", 1, {{5, 0}}, 1},
    -- What does not fit the value type leaves the placeholder 0.5.
    {"text that is no number", "float", 1, {{"abc", 1}}, 0.5},
    {"text that only begins with a number", "float", 1, {{"12abc", 1}}, 0.5},
    {"a flag for a number", "float", 1, {{true, 1}}, 0.5},
    {"a table for a number", "float", 1, {{{}, 1}}, 0.5},
    {"nothing", "float", 1, {{nil, 1}}, 0.5},
    {"text that reads as a number", "float", 1, {{"2.5", 1}}, 2.5},
}

local agent = "harbour_master"
local played = {}

function start_animated_properties()
    local properties = AgentGetRuntimeProperties(agent)
    assert(properties, "the harbour master has runtime properties")
    local animations = 0
    for index, case in ipairs(cases) do
        local name, dataType, start, entries = case[1], case[2], case[3], case[4]
        local key = "Animated Case " .. index
        PropertyCreate(properties, key, dataType, start)
        expect_eq(PropertyGet(properties, key), start, name .. ": the key starts")
        for _, entry in ipairs(entries) do
            animations = animations + 1
            local animation = Load("animated_" .. animations .. ".anm")
            assert(animation, name .. ": the animation loads")
            local value = entry[1]
            expect_eq(AnimationAddLuaEntry(animation, {name = key, data_type = dataType, type = 5,
                ComputeValue = function() return value end}), true, name .. ": the value is added")
            local controller = PlayAnimation(agent, animation, 50)
            assert(controller, name .. ": the animation plays")
            ControllerSetContribution(controller, entry[2])
            played[#played + 1] = controller
        end
    end
end

function check_animated_properties(when)
    local properties = AgentGetRuntimeProperties(agent)
    for index, case in ipairs(cases) do
        local got = PropertyGet(properties, "Animated Case " .. index)
        local message = case[1] .. " (" .. when .. ")"
        if type(case[5]) == "number" then
            expect_near(got, case[5], 1e-4, message)
        else
            expect_eq(got, case[5], message)
        end
    end
end
