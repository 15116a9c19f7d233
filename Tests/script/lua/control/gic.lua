-- The CRC-32 of the four texts as one, read as a signed 32-bit number.
local cases = {
    -- arguments (n: how many are passed), expected
    {{n = 4, "a", "b", "c", "d"}, -310194927},
    {{n = 4, "abcd", "", "", ""}, -310194927},
    {{n = 3, "ab", nil, "cd"}, -310194927, "nil is the empty text"},
    {{n = 1, "abcd"}, -310194927, "missing texts are empty"},
    {{n = 5, "abcd", "", "", "", "ignored"}, -310194927, "a fifth text is not read"},
    {{n = 1, "hello world"}, 222957957},
    {{n = 0}, 0},
}
for i, c in ipairs(cases) do
    expect_eq(gic(table.unpack(c[1], 1, c[1].n)), c[2], "row " .. i .. " " .. (c[3] or ""))
end
