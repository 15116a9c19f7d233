-- The reset code a script reads (1 first start, 2 after a reset) and the
-- user bits 0 to 7 that a reset keeps; bit numbers are truncated, others
-- are ignored.
expect_eq(GetResetCode(), 1, "first start")
expect_eq(GetNeedResetEngine(), false)
local writes = {{3, true}, {0, 1}, {0, nil}, {8, true}, {-1, true}}
for _, write in ipairs(writes) do
    expect_eq(select("#", SetResetUserBit(write[1], write[2])), 0, "no results")
end
expect_eq(select("#", ResetEngine()), 0, "no results")
expect_eq(GetResetCode(), 2, "after a reset")
local reads = {{3, true}, {0, false}, {8, false}, {-1, false}, {3.9, true, "bit numbers are truncated"}}
for _, read in ipairs(reads) do
    expect_eq(GetResetUserBit(read[1]), read[2], read[3] or ("bit " .. read[1]))
end
