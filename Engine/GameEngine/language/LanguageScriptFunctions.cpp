// The Lang, Language and Localization script functions: lines of the
// language databases by full id, lines of the current legacy database, and
// which localisations are open. Each is a global function.

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/LanguageText.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cctype>

namespace {

// A line id: a number truncated toward zero, or a text read as an unsigned
// decimal number (its leading digits; a text without any is 0), silently.
// Anything else is reported and names no line.
bool GetLineID(ScriptCall& call, int arg, uint32_t& id) {
    if (call.IsNumberValue(arg)) {
        id = uint32_t(call.ToInt64(arg));
        return true;
    }
    if (!call.IsStringValue(arg)) {
        call.ArgError(arg, "line id expected, got %s", call.KindName(arg));
        return false;
    }
    const String text = call.ToText(arg);
    const char* digits = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*digits)))
        ++digits;
    uint32_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*digits)); ++digits)
        value = value * 10u + uint32_t(*digits - '0');
    id = value;
    return true;
}

String MaybeStripped(const String& text, ScriptCall& call, int stripArg) {
    const bool bStrip = call.IsNone(stripArg) ? StripsDirectorsComments() : call.ToBool(stripArg);
    return bStrip ? StripBracketedText(text) : text;
}

LanguageRes* FindLine(ScriptCall& call, LanguageDB*& database) {
    database = nullptr;
    uint32_t id = 0;
    if (!GetLineID(call, 1, id))
        return nullptr;
    LanguageRes* const line = LanguageDB::FindLanguageRes(id, &database, true);
    return line && database ? line : nullptr;
}

// The database of argument 1, loaded; null when it does not load.
LanguageDatabase* GetDatabase(ScriptCall& call, Handle<LanguageDatabase>& handle) {
    handle = call.GetHandleOf<LanguageDatabase>(1);
    return handle.EnsureLoaded() ? handle.Get() : nullptr;
}

// The entry of argument 2's id; both arguments are read before the
// database is asked, so a bad id is reported whether it loads or not.
Ptr<LanguageResource> FindEntry(ScriptCall& call, Handle<LanguageDatabase>& handle) {
    uint32_t id = 0;
    const bool bRead = GetLineID(call, 2, id);
    LanguageDatabase* const database = GetDatabase(call, handle);
    return database && bRead ? database->FindResource(int32_t(id)) : Ptr<LanguageResource>();
}

Ptr<LanguageResource> FindEntryByFile(ScriptCall& call, Handle<LanguageDatabase>& handle) {
    const bool bRead = call.IsString(2);
    const String fileName = call.GetText(2);
    LanguageDatabase* const database = GetDatabase(call, handle);
    return database && bRead ? database->FindResourceByFileName(fileName) : Ptr<LanguageResource>();
}

// The name the preference keeps and the database is made current by: its
// own name when that names the same file, else the file's, so that the
// next start loads it again (a database may store its language alone).
String CurrentDatabaseName(const Handle<LanguageDatabase>& handle, const LanguageDatabase& database) {
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (Symbol(database.mName) == handle.GetObjectName() || !info)
        return database.mName;
    return info->GetNameText();
}

} // namespace

// ---- Lang: lines by full language resource id -----------------------------------

SCRIPT_FUNCTION(LangGetCurLanguage) {
    String language = GetGameLanguage();
    language.ToLower();
    return call.ReturnText(language);
}

SCRIPT_FUNCTION(LangSetCurLanguage) {
    if (!call.IsString(1)) {
        call.ArgError(1, "language name expected, got %s", call.KindName(1));
        return call.Return();
    }
    const String name = call.ToText(1);
    call.Return();
    SetGameLanguage(name);
    return 0;
}

SCRIPT_FUNCTION(LangGetPrefixFromID) {
    LanguageDB* database = nullptr;
    LanguageRes* const line = FindLine(call, database);
    return call.ReturnText(line ? line->GetPrefix(database->GetLanguageMask(), false) : String());
}

SCRIPT_FUNCTION(LangGetTextFromID) {
    LanguageDB* database = nullptr;
    LanguageRes* const line = FindLine(call, database);
    const String text = line ? MaybeStripped(line->GetText(database->GetLanguageMask(), false), call, 2) : String();
    return call.ReturnText(text);
}

// ---- Language: the current legacy database ---------------------------------------

SCRIPT_FUNCTION(LanguageGetCurLanguage) {
    const Handle<LanguageDatabase> current = LanguageDatabase::GetCurrent();
    const LanguageDatabase* const database = current.EnsureLoaded() ? current.Get() : nullptr;
    return call.ReturnText(database ? database->GetLanguageName() : String());
}

SCRIPT_FUNCTION(LanguageGetDatabase) {
    return call.ReturnHandle(LanguageDatabase::GetCurrent());
}

SCRIPT_FUNCTION(LanguageSetDatabase) {
    Handle<LanguageDatabase> handle;
    LanguageDatabase* const database = GetDatabase(call, handle);
    call.Return();
    if (!database)
        return 0;
    const String name = CurrentDatabaseName(handle, *database);
    if (PropertySet* const preferences = GetPreferences())
        preferences->SetKeyValue<String>(SettingKeys::kGameLanguageDatabase, name);
    LanguageDatabase::SetCurrent(name);
    return 0;
}

// Databases make no lines at run time: AddResource answers none, and the
// texts and files given are not used.
SCRIPT_FUNCTION(LanguageDatabaseAdd) {
    Handle<LanguageDatabase> handle;
    LanguageDatabase* const database = GetDatabase(call, handle);
    const String text = call.GetText(2);
    const Handle<Animation> animation = call.GetHandleOf<Animation>(3);
    const Handle<SoundData> voice = call.GetHandleOf<SoundData>(4);
    call.Return();
    const Ptr<LanguageResource> entry = database ? database->AddResource(-1) : Ptr<LanguageResource>();
    if (!entry)
        return 0;
    entry->SetText(text);
    entry->SetAnimation(animation);
    entry->SetVoiceData(voice);
    entry->SetShared(false);
    return 0;
}

SCRIPT_FUNCTION(LanguageGetResource) {
    Handle<LanguageDatabase> handle;
    const Ptr<LanguageResource> entry = FindEntry(call, handle);
    return entry ? call.ReturnValue(entry.Get(), GetMetaClassDescription<LanguageResource>()) : call.ReturnNil();
}

SCRIPT_FUNCTION(LanguageGetRecordLipSyncIgnoreText) {
    Handle<LanguageDatabase> handle;
    const Ptr<LanguageResource> entry = FindEntry(call, handle);
    return call.ReturnBool(entry && (entry->mFlags.mFlags & eLanguageLine_LipsyncIgnoreText) != 0);
}

SCRIPT_FUNCTION(LanguageGetTextFromID) {
    Handle<LanguageDatabase> handle;
    const Ptr<LanguageResource> entry = FindEntry(call, handle);
    return call.ReturnText(entry ? MaybeStripped(entry->mText, call, 3) : String());
}

SCRIPT_FUNCTION(LanguageGetTextFromFile) {
    Handle<LanguageDatabase> handle;
    const Ptr<LanguageResource> entry = FindEntryByFile(call, handle);
    return call.ReturnText(entry ? entry->mText : String());
}

SCRIPT_FUNCTION(LanguageGetPrefixFromFile) {
    Handle<LanguageDatabase> handle;
    const Ptr<LanguageResource> entry = FindEntryByFile(call, handle);
    return call.ReturnText(entry ? entry->mPrefix : String());
}

SCRIPT_FUNCTION(LanguageGetIDFromFile) {
    Handle<LanguageDatabase> handle;
    const Ptr<LanguageResource> entry = FindEntryByFile(call, handle);
    return call.ReturnInteger(entry ? entry->mId : 0);
}

SCRIPT_FUNCTION(LanguageSetAnimationFile) {
    Handle<LanguageDatabase> handle;
    const Ptr<LanguageResource> entry = FindEntry(call, handle);
    const Handle<Animation> animation = call.GetHandleOf<Animation>(3);
    call.Return();
    if (entry)
        entry->SetAnimation(animation);
    return 0;
}

// LangAdvanceCurrentLine([dialog instance id]): without one (or -1) the
// shortest showing line moves to its end; else the line showing for that
// dialog run, when there is one. An id that is no number moves nothing.
SCRIPT_FUNCTION(LangAdvanceCurrentLine) {
    if (!call.IsNil(1) && !call.IsNumber(1)) {
        call.ArgError(1, "dialog run id expected, got %s", call.KindName(1));
        return call.Return();
    }
    const int32_t id = call.IsNil(1) ? -1 : call.ToInt32(1);
    if (id == -1)
        Subtitle::AdvanceShortestActive();
    else if (Subtitle* const line = Subtitle::FindActiveByDlgInstanceID(id))
        line->RequestAdvanceToEnd();
    return call.Return();
}

SCRIPT_COLLECTION(Language,
    SCRIPT_ENTRY(LangAdvanceCurrentLine),
    SCRIPT_ENTRY(LangGetCurLanguage),
    SCRIPT_ENTRY(LangSetCurLanguage),
    SCRIPT_ENTRY(LangGetPrefixFromID),
    SCRIPT_ENTRY(LangGetTextFromID),
    SCRIPT_ENTRY(LanguageGetCurLanguage),
    SCRIPT_ENTRY(LanguageGetDatabase),
    SCRIPT_ENTRY(LanguageSetDatabase),
    SCRIPT_ENTRY(LanguageDatabaseAdd),
    SCRIPT_ENTRY(LanguageGetResource),
    SCRIPT_ENTRY(LanguageGetRecordLipSyncIgnoreText),
    SCRIPT_ENTRY(LanguageGetTextFromID),
    SCRIPT_ENTRY(LanguageGetTextFromFile),
    SCRIPT_ENTRY(LanguageGetPrefixFromFile),
    SCRIPT_ENTRY(LanguageGetIDFromFile),
    SCRIPT_ENTRY(LanguageSetAnimationFile))

// ---- Localization: which localisations are open ----------------------------------

SCRIPT_FUNCTION(LocalizationGetAll) {
    call.BeginResults();
    call.PushNewTable();
    return call.Results();
}

SCRIPT_FUNCTION(LocalizationSetEnabled) { return call.Return(); }

SCRIPT_FUNCTION(LocalizationClearAll) { return call.Return(); }

// The names in "Open Localizations" are stored in lower case.
SCRIPT_FUNCTION(LocalizationGetEnabled) {
    static const Symbol kOpenLocalizations("Open Localizations");
    String name = call.GetText(1);
    name.ToLower();
    PropertySet* const preferences = GetPreferences();
    const Set<String>* const open =
        preferences ? preferences->FindKeyValueAs<Set<String>>(kOpenLocalizations, 1) : nullptr;
    return call.ReturnBool(open && open->find(name) != open->end());
}

SCRIPT_COLLECTION(Localization,
    SCRIPT_ENTRY(LocalizationGetAll),
    SCRIPT_ENTRY(LocalizationSetEnabled),
    SCRIPT_ENTRY(LocalizationClearAll),
    SCRIPT_ENTRY(LocalizationGetEnabled))
