-- The Localization functions as a game calls them: whether a localisation
-- is open, its name lower-cased before it is looked up in "Open
-- Localizations"; the others do nothing.

-- name, open
local cases = {{"director_cut", true}, {"Director_Cut", true}, {"DIRECTOR_CUT", true}, {"commentary", false}}
for _, c in ipairs(cases) do
    expect_eq(LocalizationGetEnabled(c[1]), c[2], c[1])
end
expect_eq(next(LocalizationGetAll()), nil, "an empty table")
expect_eq(LocalizationSetEnabled("commentary", true), nil)
expect_eq(LocalizationClearAll(), nil)
expect_eq(LocalizationGetEnabled("commentary"), false, "setting enabled does nothing")
