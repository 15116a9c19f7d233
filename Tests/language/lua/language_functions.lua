-- The Language functions as a game calls them over the legacy databases
-- ("langdb"): a database that does not load changes nothing; the current
-- one is named by its file without the extension; lines by id and by file.

expect_eq(LanguageGetDatabase(), nil, "no current database yet")
expect_eq(LanguageGetCurLanguage(), "", "no current language yet")
LanguageSetDatabase("french.langdb")
expect_eq(LanguageGetDatabase(), nil, "a database that does not load is not made current")
LanguageSetDatabase("german.langdb")
assert(LanguageGetDatabase() ~= nil, "the German database is current")
expect_eq(LanguageGetCurLanguage(), "german")

-- function, arguments, result
local cases = {
    {LanguageGetTextFromID, {"german.langdb", 12}, "Die Lampe brennt."},
    {LanguageGetTextFromID, {"german.langdb", 12, false}, "[leise] Die Lampe brennt."},
    {LanguageGetTextFromID, {"german.langdb", 12.9}, "Die Lampe brennt."},
    {LanguageGetTextFromID, {"german.langdb", 99}, ""},
    {LanguageGetTextFromID, {"french.langdb", 12}, ""},
    {LanguageGetRecordLipSyncIgnoreText, {"german.langdb", 11}, false},
    {LanguageGetRecordLipSyncIgnoreText, {"german.langdb", 99}, false},
    {LanguageGetTextFromFile, {"german.langdb", "keeper_tide.wav"}, "Achte auf die Flut."},
    {LanguageGetPrefixFromFile, {"german.langdb", "keeper_11.anm"}, "KEEPER"},
    {LanguageGetIDFromFile, {"german.langdb", "keeper_tide.wav"}, 11},
    {LanguageGetIDFromFile, {"german.langdb", "20.wav"}, 20},
    {LanguageGetIDFromFile, {"german.langdb", "nobody.wav"}, 0},
    {LanguageGetTextFromFile, {"german.langdb", "nobody.wav"}, ""},
    {LanguageGetPrefixFromFile, {"french.langdb", "keeper_11.anm"}, ""},
    {LanguageDatabaseAdd, {"german.langdb", "New line", "new.anm", "new.wav"}, nil},
    {LanguageDatabaseAdd, {"french.langdb", "New line", "new.anm", "new.wav"}, nil},
    {LanguageSetAnimationFile, {"german.langdb", 12, "keeper_12.anm"}, nil},
    {LanguageSetAnimationFile, {"german.langdb", 99, "nobody.anm"}, nil},
}
for i, c in ipairs(cases) do
    expect_eq(c[1](table.unpack(c[2])), c[3], "case " .. i)
end

expect_eq(LanguageGetResource("german.langdb", 99), nil, "no line 99")
local line = LanguageGetResource("german.langdb", 11)
assert(line ~= nil, "line 11")
expect_eq(MetaDescribedObjectGetMember(line, "mText"), "Achte auf die Flut.")
