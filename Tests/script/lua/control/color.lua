-- Colours from numbers; the alpha defaults to one.
local c = Color(0.25, 0.5, 0.75)
expect_eq(c.r, 0.25) expect_eq(c.g, 0.5) expect_eq(c.b, 0.75)
expect_eq(c.a, 1, "the alpha defaults to one")
expect_eq(Color(1, 1, 1, 0).a, 0, "a given alpha stays")
expect_eq(Color(1, 1, 1, nil).a, 0, "a given nil alpha is 0")
