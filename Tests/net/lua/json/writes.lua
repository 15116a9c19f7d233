-- Script values written as JSON text: each row the value and its text.
local self_ref = {1}
self_ref[2] = self_ref
local shared = {}
local cases = {
    {{1, 2, 3}, "[1,2,3]", "a sequence is an array"},
    {{}, "[]", "an empty table is an array"},
    {{a = 1}, '{"a":1}', "other keys make an object"},
    {{a = {b = {true, false}}}, '{"a":{"b":[true,false]}}', "nesting"},
    {self_ref, "[1,null]", "a table inside itself is null"},
    {{shared, shared}, "[[],null]", "a table in two places is written once"},
    {{{shared}, {shared}}, "[[[]],[null]]", "repeats are found at any depth"},
    {"a\"b\nc", '"a\\"b\\nc"', "quotes and line breaks are escaped"},
    {"", '""'},
    {true, "true"},
    {false, "false"},
    {nil, "null"},
    {print, "null", "functions have no JSON form"},
    {coroutine.create(print), "null", "nor have threads"},
    {0.1, "0.1", "six significant digits"},
    {1234567, "1.23457e+06", "from a million on with an exponent"},
    {-2.5, "-2.5"},
    {100000, "100000"},
    {999999, "999999", "whole numbers below a million keep every digit"},
    {1000000, "1e+06"},
    {0, "0"},
    {-7, "-7"},
    {123456.5, "123456", "rounded to six digits"},
    {1 / 0, "null", "infinity has no JSON form"},
    {-1 / 0, "null"},
    {0 / 0, "null", "nor has NaN"},
    {{1, 0 / 0, 3}, "[1,null,3]", "a non-finite item keeps its place"},
    {{[2] = "b"}, '{"2":"b"}', "a sequence starts at 1"},
    {{[1.5] = 1}, '{"1.5":1}', "number keys become their text"},
    {{[1234567] = 1}, '{"1234567":1}', "whole number keys keep every digit"},
    {{[-3] = 1}, '{"-3":1}'},
    {{[true] = 1}, '{"true":1}', "boolean keys become their text"},
    {{[{}] = 1}, '{"table":1}', "a key with no text form gives its kind"},
    {{[print] = 1}, '{"function":1}'},
    {{[Symbol("Door")] = 1}, '{"' .. HttpToJson(Symbol("Door")):sub(2, -2) .. '":1}', "a Symbol key is its text"},
    {"\255", "null", "text that is not UTF-8 is null"},
    {{["\255"] = 1}, "{}", "and a key that is not UTF-8 drops its entry"},
    {"h\195\169", '"h\195\169"', "UTF-8 text is kept"},
    {{__ScriptObject = 5}, "null", "a script object's table without its object is null"},
    {{{__ScriptObject = 5}}, "[null]"},
}
for i, c in ipairs(cases) do
    expect_eq(HttpToJson(c[1]), c[2], "row " .. i .. " " .. (c[3] or ""))
end

-- A Symbol is "#symbol:" and its value as 16 upper-case hexadecimal digits.
local text = HttpToJson(Symbol("Door"))
expect_eq(#text, 2 + 8 + 16, text)
assert(text:match('^"#symbol:[0-9A-F]+"$'), text)

-- A missing argument is null.
expect_eq(HttpToJson(), "null")

-- Nesting deeper than 127 tables is cut to null there, so the text stays JSON
-- and reads back 127 deep.
for _, row in ipairs({{126, 126}, {127, 127}, {128, 127}, {300, 127}}) do
    local back = HttpParseJson(HttpToJson(nested_tables(row[1])))
    expect_eq(depth_of(back), row[2], "written " .. row[1] .. " deep")
end
