-- The quality values a game may offer: 1 to qualityLevels (set by the test
-- for the adapter), each mapped to itself.
local levels = RenderGetQualityLevels()
expect_eq(#levels, qualityLevels, "count")
for i = 1, qualityLevels do
    expect_eq(levels[i], i, "value " .. i)
end
expect_eq(levels[qualityLevels + 1], nil, "nothing past the last")
