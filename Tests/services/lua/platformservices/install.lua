-- The installer's values as a game reads them: each function reads one
-- value name in the section its argument names, and gives nil for a missing
-- section, a missing value or an empty one. store(section, name, value) is
-- the test's: the installer's write into the user's key store.
store("Story", "Install Location", "/opt/story")
store("Story", "Language", "french")
store("Story", "Manual", "/opt/story/manual.pdf")
store("Story", "Readme", "")
store("Other", "Uninstaller", "/opt/other/uninstall")
store("2019", "Language", "german")
-- Values of other names are not read in their place.
store("Story", "install location", "/wrong")
store("Story", "Uninstall", "/wrong")

local cases = {
    {"InstallGetPath", "Story", "/opt/story"},
    {"InstallGetLanguage", "Story", "french"},
    {"InstallGetManual", "Story", "/opt/story/manual.pdf"},
    {"InstallGetReadme", "Story", nil, "an empty value"},
    {"InstallGetUninstaller", "Story", nil, "a missing value"},
    {"InstallGetUninstaller", "Other", "/opt/other/uninstall"},
    {"InstallGetPath", "Other", nil, "a missing value"},
    {"InstallGetReadme", "Missing", nil, "a missing section"},
    {"InstallGetLanguage", 2019, "german", "a number names its section"},
    {"InstallGetPath", "", nil, "no section"},
    {"InstallGetPath", "../Story", nil, "a section that is no plain name"},
    {"InstallGetPath", nil, nil, "no argument"},
}
for _, case in ipairs(cases) do
    local name, section, expected, why = table.unpack(case, 1, 4)
    local label = name .. "(" .. tostring(section) .. ")" .. (why and (": " .. why) or "")
    expect_no_report("ScriptError", function()
        local results = table.pack(_G[name](section, "extra"))
        expect_eq(results.n, 1, label .. " result count")
        expect_eq(results[1], expected, label)
    end, label)
end
