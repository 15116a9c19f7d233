-- DoString returns its results as texts.
local a, b = DoString("return 1, 'a'")
expect_eq(a, "1") expect_eq(b, "a")
expect_eq(DoString("return +"), "FAILED", "does not compile")
expect_eq(select("#", DoString("local x = 1")), 0)
expect_eq(select("#", DoString("return " .. string.rep("1, ", 40) .. "1")), 41, "more results than a call has slots")
