-- Tables written and read back are equal, numbers to six digits.
local cases = {
    {1, 2, 3},
    {a = "x", b = {true, false, {c = 0.25}}},
    {"a\"b\nc", "\\", "/", "\t", "h\195\169"},
    {[12] = "twelve", name = "n", list = {{}, {1}, {{2}}}},
    {-1.5, 1e-3, 123456},
    {[0] = "zero", [7] = "seven"},
    {{x = 1, y = {z = {w = "deep"}}}},
}
for i, t in ipairs(cases) do
    local text = HttpToJson(t)
    local back = HttpParseJson(text)
    assert(same(back, t), "row " .. i .. ": " .. text .. " read back as " .. show(back))
end

-- Reading, then writing, gives the same compact text.
local texts = {
    "[1,2,3]",
    '{"a":[true,false,null]}',
    '[[],{"k":"v"},"#symbol:0123456789ABCDEF"]',
    '["a\\"b\\nc"]',
}
for i, text in ipairs(texts) do
    local expected = text:gsub(",null", "")
    expect_eq(HttpToJson(HttpParseJson(text)), expected, "text row " .. i)
end
