-- Seed 42 expands to (42, 1764, 74088, 3111696); its first draws are
-- 3025519, 1653672, 152719522, 1922456938. Seed 7 gives 12638, 112871.
-- Seed -5.7 truncates to -5, whose low 32 bits 4294967291 give draws that
-- are 45, 96, 36 modulo 100. Worked out from the xorshift128 formulas by
-- hand, not taken from the engine.

-- The bounds are computed: a constant of -2^31 trips Lua's own constant
-- table under the sanitizer.
local function power(e) return 2 ^ e end
local lo, hi = -power(31), power(31) - 1
local cases = {
    {seed = 42, draw = function() return RandomInt(1, 6) end, expected = {2, 1, 5, 5}},
    {seed = 42.9, draw = function() return RandomInt(6, 1) end, expected = {2, 1, 5, 5}},
    {seed = -5.7, draw = function() return RandomInt(0, 99) end, expected = {45, 96, 36}},
    {seed = 7, draw = function() return RandomInt(5, 1) end, expected = {4, 2}},
    {seed = 42, draw = function() return RandomInt(3, 3) end, expected = {3, 3}},
    {seed = 42, draw = function() return RandomInt() end, expected = {0, 0}},
    {seed = 42, draw = function() return RandomFloat() end, expected = {0, 0}},
    {seed = 42, draw = function() return RandomFloat(2, 4) end,
     expected = {2.001408815383911, 2.000770092010498, 2.071115493774414}},
    {seed = 42, draw = function() return RandomFloat(4, 2) end,
     expected = {3.998591184616089, 3.999229907989502, 3.928884506225586}},
    -- the whole 32-bit range: the span wraps to 0 and lo + n is drawn
    {seed = 42, draw = function() return RandomInt(lo, hi) end, expected = {-2144458129}},
    {seed = 42, draw = function() return RandomInt(hi, lo) end, expected = {-2144458129}},
}
for i, case in ipairs(cases) do
    expect_no_report("ScriptError", function()
        RandomSeed(case.seed)
        for j, expected in ipairs(case.expected) do
            expect_eq(case.draw(), expected, "case " .. i .. " draw " .. j)
        end
    end, "case " .. i)
end
