-- LanguageSetDatabase as a game calls it: the preference keeps a name that
-- loads the database again at the next start, whether the database stores
-- its file's name or only its language ("spanish.langdb" stores "spanish");
-- the same database again, or one that does not load, changes nothing.
-- database_preference() reads the preference "Game Language Database".

-- argument, then the preference, the current language and line 11 after
local rows = {
    {"german.langdb", "german.langdb", "german", "Achte auf die Flut."},
    {"spanish.langdb", "spanish.langdb", "spanish", "Cuidado con la marea."},
    {"SPANISH.LANGDB", "spanish.langdb", "spanish", "Cuidado con la marea."},
    {"french.langdb", "spanish.langdb", "spanish", "Cuidado con la marea."},
    {"english.langdb", "english.langdb", "english", "Mind the tide."},
}
for _, row in ipairs(rows) do
    local name = row[1]
    LanguageSetDatabase(name)
    expect_eq(database_preference(), row[2], name .. ": preference")
    expect_eq(LanguageGetCurLanguage(), row[3], name .. ": language")
    expect_eq(LanguageGetTextFromID(LanguageGetDatabase(), 11), row[4], name .. ": current line")
    -- What the next start makes current from the preference.
    expect_eq(LanguageGetTextFromID(database_preference(), 11), row[4], name .. ": line by the preference")
end
