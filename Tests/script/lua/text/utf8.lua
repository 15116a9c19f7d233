-- Characters are counted by their first byte only; invalid bytes are one
-- byte each and a sequence cut short by the end still counts.
local cases = {
    -- text, length, {count, cut}..., why
    {"", 0, {0, ""}, {3, ""}},
    {"abc", 3, {0, ""}, {2, "ab"}, {3, "abc"}, {9, "abc"}, {-1, ""}},
    {"\xC3\xA9\xC3\xA8\xC3\xA0", 3, {1, "\xC3\xA9"}, {2, "\xC3\xA9\xC3\xA8"}, {-5, ""}},
    {"a\xE2\x82\xACz", 3, {1, "a"}, {2, "a\xE2\x82\xAC"}},
    {"\xF0\x9F\x98\x80!", 2, {1, "\xF0\x9F\x98\x80"}},
    {"\x80", 1, {0, ""}, {1, "\x80"}, "a lone continuation byte"},
    {"\xBFx", 2, {1, "\xBF"}},
    {"\xFF\xFEa", 3, {2, "\xFF\xFE"}, "bytes that start nothing"},
    {"\xF8\x88\x80\x80\x80", 5, {1, "\xF8"}, "a five-byte form is not a lead"},
    {"\xC0\xAFx", 2, {1, "\xC0\xAF"}, "an overlong slash is still two bytes"},
    {"\xE0\x80\xAFx", 2, {1, "\xE0\x80\xAF"}, "overlong in three bytes"},
    {"\xED\xA0\x80x", 2, {1, "\xED\xA0\x80"}, "a surrogate is not split"},
    {"ab\xE2\x82", 3, {2, "ab"}, {3, "ab\xE2\x82"}, "cut short by the end"},
    {"a\xF0", 2, {1, "a"}},
    {"\xC3" .. "A", 1, {0, ""}, {1, "\xC3" .. "A"}, "the next byte is not examined"},
    {"a\0b", 3, {2, "a\0"}, "an embedded zero is a character"},
    {12345, 5, {2, "12"}, "a number is its text"},
    {nil, 0, {1, ""}},
}
for i, c in ipairs(cases) do
    local why = "row " .. i
    if type(c[#c]) == "string" then why = why .. " " .. c[#c] end
    expect_eq(UTF8Length(c[1]), c[2], why)
    for j = 3, #c do
        if type(c[j]) == "table" then
            expect_eq(UTF8Truncate(c[1], c[j][1]), c[j][2], why .. " count " .. c[j][1])
        end
    end
end
