-- JSON text read as script values: each row the text and the value (NIL:
-- no value, the text does not parse).
local NIL = {}
local cases = {
    {"[1,2,3]", {1, 2, 3}},
    {"[]", {}},
    {'{"a":1,"b":"x"}', {a = 1, b = "x"}},
    {"[1,null,3]", {1, 3}, "a null in an array adds nothing"},
    {"[null]", {}},
    {'{"a":null,"b":2}', {b = 2}, "a null member adds nothing"},
    {'{"12":1}', {[12] = 1}, "a key of digits is a number"},
    {'{"12a":1}', {["12a"] = 1}, "with a letter it stays text"},
    {'{"":1}', {[0] = 1}, "the empty key is 0"},
    {'{"-3":1}', {["-3"] = 1}, "a sign is no digit"},
    {'{"a":{"b":[true,false]}}', {a = {b = {true, false}}}},
    {'[[1],[2,[3]]]', {{1}, {2, {3}}}},
    {'"text"', "text", "a string at the top"},
    {"true", true},
    {"false", false},
    {"null", nil, "null reads as nil"},
    {"[2.5e3,-0.5,1e-2]", {2500, -0.5, 0.01}},
    {"[1 /* a comment */, 2] // and one more", {1, 2}, "comments are allowed"},
    {"5", NIL, "a bare number could go on"},
    {"5 ", 5, "ended by a space it is whole"},
    {"[5]", {5}, "in an array it parses"},
    {'{"a":5}', {a = 5}},
    {"", NIL, "empty text"},
    {"   ", NIL},
    {"[1,", NIL, "cut short"},
    {"[1", NIL},
    {'{"a"', NIL},
    {"[1]]", NIL, "closes too much"},
    {"[1][2]", NIL, "two values"},
    {"[1,]", NIL, "trailing comma"},
    {"{a:1}", NIL, "a key without quotes"},
    {"[nul]", NIL},
    {'"\255"', NIL, "text that is not UTF-8"},
    {'"h\195\169"', "h\195\169"},
    {'"a\\"b\\nc\\u00e9"', "a\"b\nc\195\169", "escapes"},
    {nested_text(127), nested_tables(127), "127 arrays deep"},
    {nested_text(128), NIL, "128 arrays deep are refused"},
    {nested_text(100000), NIL, "and far deeper ones too"},
}
for i, c in ipairs(cases) do
    local message = "row " .. i .. " " .. (c[3] or "")
    expect_no_report("ScriptError", function()
        local results = table.pack(HttpParseJson(c[1]))
        expect_eq(results.n, 1, message)
        if c[2] == NIL then
            expect_eq(results[1], nil, message)
        else
            assert(same(results[1], c[2]), message .. ": got " .. show(results[1]))
        end
    end, message)
end

-- Arguments that are no text read as the empty text.
for i, v in ipairs({{}, true, print}) do
    expect_eq(select("#", HttpParseJson(v)), 1, "argument row " .. i)
    expect_eq(HttpParseJson(v), nil, "argument row " .. i)
end
expect_eq(HttpParseJson(), nil, "no argument")
-- A number argument is read as its text.
expect_eq(HttpParseJson(7), nil, "a bare number, even passed as one")

-- Symbols: "#symbol:" and hexadecimal digits, of either case.
local symbols = {
    {'"#symbol:00000000000000FF"', '"#symbol:00000000000000FF"'},
    {'"#symbol:ff"', '"#symbol:00000000000000FF"', "few digits, lower case"},
    {'"#symbol:"', '"#symbol:0000000000000000"', "no digits is the empty Symbol"},
    {'"#symbol:FEDCBA9876543210"', '"#symbol:FEDCBA9876543210"', "all 64 bits"},
    {'"#symbol:1FEDCBA9876543210"', '"#symbol:FEDCBA9876543210"', "a 17th digit wraps"},
    {'"#symbol:xyz"', '"#symbol:xyz"', "not hexadecimal: it stays text"},
    {'"#symbol:12 "', '"#symbol:12 "'},
    {'"#symbol"', '"#symbol"'},
}
for i, c in ipairs(symbols) do
    local value = HttpParseJson(c[1])
    expect_eq(HttpToJson(value), c[2], "symbol row " .. i .. " " .. (c[3] or ""))
end
expect_eq(type(HttpParseJson('"#symbol:ff"')), "userdata")
expect_eq(type(HttpParseJson('"#symbol:xyz"')), "string")
expect_eq(HttpParseJson(HttpToJson(Symbol("Door"))), Symbol("Door"), "a Symbol comes back")
