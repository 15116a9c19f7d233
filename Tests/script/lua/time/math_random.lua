-- math.random and the script functions draw from one generator.
RandomSeed(42)
expect_eq(RandomInt(1, 6), 2)
expect_eq(math.random(1, 6), 1)
expect_eq(RandomInt(1, 6), 5)
math.randomseed(42)
expect_eq(RandomInt(1, 6), 2, "math.randomseed seeds the same way")
