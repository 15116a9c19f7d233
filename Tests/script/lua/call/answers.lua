-- Each answer form clears the arguments and leaves exactly its results,
-- whatever was passed: CallAnswer(name, "extra", 1, 2).
local function fields(t)
    if type(t) ~= "table" then return tostring(t) end
    local keys = {}
    for key, value in pairs(t) do keys[#keys + 1] = tostring(key) .. "=" .. tostring(value) end
    table.sort(keys)
    return "{" .. table.concat(keys, ",") .. "}"
end

local answers = {
    -- name, results (tables compare by their fields)
    {"Return", {n = 0}},
    {"ReturnNil", {nil, n = 1}},
    {"ReturnBool", {true}},
    {"ReturnNumber", {2.5}},
    {"ReturnInteger", {-12}},
    {"ReturnText", {"text"}},
    {"ReturnCText", {"c text"}},
    {"ReturnSymbol", {Sym("answer")}},
    {"ReturnVector3", {Vector(1, 2, 3)}},
    {"ReturnVector2", {{x = 4, y = 5}}},
    {"ReturnQuaternion", {{x = 0, y = 0, z = 0, w = 1}}},
    {"ReturnColor", {{r = 0.25, g = 0.5, b = 0.75, a = 1}}},
    {"ReturnEmptyHandle", {nil, n = 1}},
    {"ReturnNoAgent", {nil, n = 1}},
    {"ReturnArray", {{10, 20, 30}}},
    {"ReturnArguments", {"ReturnArguments", "extra", 1, 2}},
    {"ReturnArgumentsAndMore", {"ReturnArgumentsAndMore", "extra", 1, 2, "more"}},
    {"Results", {nil, false, 4, "five", Sym("six"), {seven = 7}, n = 6}},
}
for _, case in ipairs(answers) do
    local name, expected = case[1], case[2]
    local count = expected.n or #expected
    local results = table.pack(CallAnswer(name, "extra", 1, 2))
    expect_eq(results.n, count, name .. ": number of results")
    for i = 1, count do
        if type(expected[i]) == "table" then
            expect_eq(fields(results[i]), fields(expected[i]), name .. " result " .. i)
        else
            expect_eq(results[i], expected[i], name .. " result " .. i)
        end
    end
end

-- A reader function answers one value per argument and nothing more.
for _, count in ipairs({1, 2, 5}) do
    local args = {}
    for i = 1, count do args[i] = i end
    expect_eq(select("#", CallGetNumber(table.unpack(args))), count, count .. " arguments")
end
expect_eq(select("#", CallToNumber()), 1, "no argument reads argument 1")
