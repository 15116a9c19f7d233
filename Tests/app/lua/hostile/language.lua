-- Hostile arguments of the language, localisation and subtitle functions.
local h = hostile
-- A line id given as text is read as a decimal number: one without digits
-- is 0, which names no line.
local line_ids = h.set_of({"number", "text", "empty text"}, h.HUGE)

hostile.add_family({"Language", {
    LangAdvanceCurrentLine = {{"number?", 3}},
    LangGetCurLanguage = {ignores = true},
    LangSetCurLanguage = {{"text", "english"}},
    LangGetPrefixFromID = {"lang_id"},
    LangGetTextFromID = {"lang_id", "flag?"},
    LanguageGetCurLanguage = {ignores = true},
    LanguageGetDatabase = {ignores = true},
    LanguageSetDatabase = {"lang_database"},
    LanguageDatabaseAdd = {"lang_database", {"text", "A new line"}, "animation", {"resource", "gull.wav"}},
    LanguageGetResource = {"lang_database", "lang_id"},
    LanguageGetRecordLipSyncIgnoreText = {"lang_database", "lang_id"},
    LanguageGetTextFromID = {"lang_database", "lang_id", "flag?"},
    LanguageGetTextFromFile = {"lang_database", {"text", "101.wav"}},
    LanguageGetPrefixFromFile = {"lang_database", {"text", "101.wav"}},
    LanguageGetIDFromFile = {"lang_database", {"text", "101.wav"}},
    LanguageSetAnimationFile = {"lang_database", "lang_id", "animation"},
    -- These three read nothing they are given.
    LocalizationGetAll = {ignores = true},
    LocalizationSetEnabled = {ignores = true},
    LocalizationClearAll = {ignores = true},
    LocalizationGetEnabled = {{"text", "director_cut"}},
}, types = {
    -- A line id: any number (truncated), or its decimal digits as text.
    lang_id = {good = 101, accepts = line_ids},
    -- A database that loads nothing leaves the lookup empty, without a report.
    lang_database = {good = "english.langdb", accepts = h.RESOURCE_NAMES},
}})

-- The lines the engine shows are named by numbers; a number of no line
-- answers empty without a report.
hostile.add_family({"Subtitle", {
    AdvanceActiveSubtitles = {ignores = true},
    SubtitleAdvanceToEnd = {"subtitle_id"},
    SubtitleGetDlgInstanceID = {"subtitle_id"},
    SubtitleGetContribution = {"subtitle_id"},
    SubtitleGetLength = {"subtitle_id"},
    SubtitleGetController = {"subtitle_id"},
    SubtitleGetText = {"subtitle_id"},
    SubtitleGetPrefix = {"subtitle_id"},
    SubtitleGetAgentName = {"subtitle_id"},
    SubtitleGetTextComments = {"subtitle_id"},
    SubtitleGetLangResID = {"subtitle_id"},
    SubtitleBindDisplayAgent = {"subtitle_id", "subtitle_agent"},
    SubtitleUnbindDisplayAgent = {"subtitle_id", "subtitle_agent"},
    SubtitleSetCreateCallback = {"subtitle_callback"},
    SubtitleSetDestroyCallback = {"subtitle_callback"},
    SubtitleSetBeginSequenceCallback = {"subtitle_callback"},
    SubtitleSetEndSequenceCallback = {"subtitle_callback"},
}, types = {
    -- An id that is no number reads as 0, which names no line.
    subtitle_id = {good = 1, accepts = h.ALL},
    -- A name of no agent leaves the line alone.
    subtitle_agent = {good = "keeper", accepts = h.set_of(h.NO_OBJECT, {"number", "text", "empty text"}, h.HUGE)},
    -- No name is the empty name, which empties the list; a name of no
    -- function is heard of when the list is called.
    subtitle_callback = {good = "", accepts = h.set_of(h.NO_OBJECT, {"number", "text", "empty text"}, h.HUGE)},
},
-- The hostile names are not left to hear the lines of the frames after.
after = function()
    SubtitleSetCreateCallback("")
    SubtitleSetDestroyCallback("")
    SubtitleSetBeginSequenceCallback("")
    SubtitleSetEndSequenceCallback("")
end})
