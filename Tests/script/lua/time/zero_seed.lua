-- A zero seed takes the clock: two zero seeds within one second draw the
-- same; the test reads same_second_same_draw when the second did not change.
local function power(e) return 2 ^ e end
local lo, hi = -power(31), power(31) - 1
RandomSeed(42)
local seeded = RandomInt(lo, hi)
RandomSeed(0)
local a = RandomInt(lo, hi)
RandomSeed(0)
same_second_same_draw = a == RandomInt(lo, hi)
assert(a ~= seeded, "a zero seed is not a fixed seed")
