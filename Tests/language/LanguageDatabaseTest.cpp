// The legacy language database ("langdb"): the Python-written databases of
// fixtures/make_language.py loaded and made current, which sets the game
// language but never the process locale; its lines found by id, resource
// name and file name; their setters, lengths and the "langres" handles that
// resolve in the current database; the queries of an SQL store.

#include "GameEngine/language/LanguageDatabase.h"

#include "LanguageTestSupport.h"

#include "../fuzz/FuzzReplay.h"
#include "../fuzz/LanguageDatabaseFuzzInputs.h"
#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageText.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

using MetaStreamTest::Bytes;

// Like the other file's helper, this gives an empty buffer for a file that can't be opened, and
// the tests then fail on reading it.
Bytes DatabaseFixture(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_LANGUAGE_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The fixtures' databases in a folder under the master location, the
// preferences in the object cache.
class LanguageDatabases : public HandleTest::HandleFixture {
protected:
    // The cache has to exist before the preferences, which live in it. Both types are described
    // before a handle asks for one by its file name. The two databases are only written to the
    // folder here, and none is current until a test calls SetCurrent.
    void SetUp() override {
        HandleTest::HandleFixture::SetUp();
        GetMetaClassDescription<LanguageDatabase>();
        GetMetaClassDescription<LanguageResource>();
        mpCache = new ObjectCacheManager();
        CreatePreferences();
        for (const char* name : {"german.langdb", "english.langdb"})
            WriteFile(name, DatabaseFixture(name));
    }
    // The current database is held outside the fixture, so it is let go first, followed by the
    // preferences, while the cache that holds such objects still exists. The cache is shut down
    // before it is deleted, and the base class goes last because SetUp called it first.
    void TearDown() override {
        LanguageDatabase::ClearCurrent();
        ReleasePreferences();
        mpCache->Shutdown();
        delete mpCache;
        ResourcePatchSet::DestroyAll();
        HandleTest::HandleFixture::TearDown();
    }
    // Valid only after SetCurrent with a name that loads, as the result of Get is dereferenced
    // without a check.
    static LanguageDatabase& Current() { return *LanguageDatabase::GetCurrent().Get(); }
    // Writes the preference directly and leaves the current database alone. This lets a test plant
    // a value and see whether SetCurrent changes it.
    static void SetLanguage(const char* language) {
        GetPreferences()->SetKeyValue(SettingKeys::kGameLanguage, String(language));
    }

    ObjectCacheManager* mpCache = nullptr;
};

// The database is reached through a handle and is never made current, so finding its lines by id
// must not depend on the current database.
TEST_F(LanguageDatabases, APythonWrittenDatabaseLoadsWithItsLines) {
    const Handle<LanguageDatabase> german(Symbol("german.langdb"));
    ConsoleCapture console;
    LanguageDatabase* const database = german.Get();
    ASSERT_NE(database, nullptr) << console.Text();
    EXPECT_EQ(database->mName, String("german.langdb"));
    ASSERT_EQ(database->mLanguageResources.size(), 4u);
    const LanguageResource* const keeper = database->FindResource(11).Get();
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->GetPrefix(), String("KEEPER"));
    EXPECT_EQ(keeper->GetText(), String("Achte auf die Flut."));
    EXPECT_EQ(keeper->mhAnimation.GetObjectName(), Symbol("keeper_11.anm"));
    EXPECT_EQ(keeper->mhVoiceData.GetObjectName(), Symbol("keeper_tide.wav"));
    EXPECT_TRUE(keeper->mAllowSharing && !keeper->mShared && !keeper->mbNoAnim);
    EXPECT_EQ(keeper->GetResName(), Symbol("11.langres")) << "named after its id once read";
    EXPECT_TRUE(database->FindResource(20)->mbNoAnim);
    EXPECT_EQ(database->FindResource(99).Get(), nullptr);

    // Written back, the bytes are the script's.
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(*database)),
              MetaStreamTest::FirstSection(DatabaseFixture("german.langdb")));
}

// The rows run in order on shared state, so each starts from what the last one left. German
// without a patch set changes the text locale but not the game language. The unloadable name
// changes neither. With the patch set both become german, while English needs no patch set to
// switch back.
TEST_F(LanguageDatabases, SetCurrentSetsTheGameLanguageButNeverTheProcessLocale) {
    // Passing null only asks for the locale. The answer is copied into a string because a later
    // setlocale call may overwrite the buffer it points to.
    const std::string localeBefore = std::setlocale(LC_CTYPE, nullptr);
    // The new patch set is found later by its name, so the pointer isn't kept here. DestroyAll in
    // TearDown clears the patch sets.
    const auto patchSet = [](const char* name) { (new ResourcePatchSet())->SetName(Symbol(name)); };
    const struct {
        const char* what;
        const char* patchSet;   // made before, or null
        const char* name;
        bool bLoads;
        const char* language;   // "Game Language" afterwards
        // Kept apart from the language because the two can differ: in the first row the text
        // locale is already german while the preference still says english.
        const char* textLocale;
    } cases[] = {
        {"german without its patch set", nullptr, "GERMAN.langdb", true, "english", "german"},
        {"an unloadable name", nullptr, "klingon.langdb", false, "english", "german"},
        {"german with its patch set", "german", "german.langdb", true, "german", "german"},
        {"english", nullptr, "English.langdb", true, "english", "english"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.patchSet)
            patchSet(c.patchSet);
        LanguageDatabase::SetCurrent(String(c.name));
        EXPECT_EQ(LanguageDatabase::GetCurrent().GetObjectName(), Symbol(c.name)) << "current even when unloadable";
        EXPECT_EQ(LanguageDatabase::GetCurrent().Get() != nullptr, c.bLoads);
        EXPECT_EQ(GetGameLanguage(), String(c.language));
        EXPECT_EQ(LanguageDatabase::GetTextLocaleName(), String(c.textLocale));
        // Checked only for a database that loaded, since the unloadable name has no object whose
        // record could be marked.
        if (c.bLoads)
            EXPECT_TRUE(LanguageDatabase::GetCurrent().GetHandleObjectInfo()->HasFlags(eHandleFlag_Dirty));
        // The same database again does nothing: the language stays changed.
        SetLanguage("french");
        LanguageDatabase::SetCurrent(String(c.name));
        EXPECT_EQ(GetGameLanguage(), String("french"));
        // Puts back the value this row ended with. The next row may expect it unchanged, as the
        // unloadable name does, and would otherwise find the planted "french".
        SetLanguage(c.language);
    }
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), localeBefore);
    LanguageDatabase::ClearCurrent();
    EXPECT_TRUE(LanguageDatabase::GetCurrent().IsEmpty());
}

TEST_F(LanguageDatabases, LinesAreFoundByIdResourceNameAndFileName) {
    LanguageDatabase::SetCurrent(String("german.langdb"));
    LanguageDatabase& database = Current();
    const struct {
        const char* file;
        // A leading 0 isn't taken as an id, and "harbour.wav" has no number to fall back on, so
        // neither finds a line.
        int32_t id;   // 0: none
    } files[] = {
        {"12.wav", 5},             // line 5 names it, before line 12 in id order
        {"keeper_tide.wav", 11},
        {"keeper_11.anm", 11},
        {"12.anm", 12},            // by the leading number
        {"20", 20},
        {"0.wav", 0},
        {"harbour.wav", 0},
    };
    for (const auto& f : files) {
        // The plain pointer outlives the temporary reference it came from. This works because the
        // database keeps its own hold on the line.
        const LanguageResource* const found = database.FindResourceByFileName(String(f.file)).Get();
        EXPECT_EQ(found ? found->mId : 0, f.id) << f.file;
    }
    EXPECT_EQ(database.FindResourceByResName(Symbol("12.langres")).Get(), database.FindResource(12).Get());
    EXPECT_EQ(database.AddResource(30).Get(), nullptr) << "no lines are made at run time";
    EXPECT_EQ(database.mLanguageResources.size(), 4u);

    // "langres" handles resolve in the current database by their name.
    ConsoleCapture console;
    const Handle<LanguageResource> line(Symbol("11.langres"));
    EXPECT_EQ(line.Get(), database.FindResource(11).Get());
    SymbolTexts::Remember(Symbol("99.langres"), "99.langres");
    const Handle<LanguageResource> missing(Symbol("99.langres"));
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_NE(console.Text().find("\"99.langres\""), std::string::npos) << console.Text();

    // Text lengths: bracketed sections dropped, silent lines skipped.
    const struct {
        const char* speaker;
        bool voicedOnly;
        int32_t length;
    } lengths[] = {{"", false, 5 + 19 + 17}, {"keeper", true, 19 + 17}, {"ANNA", false, 5}, {"BORIS", false, 0}};
    // With no speaker the lengths add up to 5 + 19 + 17 = 41, where 19 is "Achte auf die Flut.".
    // The lower-case "keeper" matches the prefix KEEPER and gives 36, and a speaker without
    // countable lines gives 0, not an error.
    for (const auto& l : lengths)
        EXPECT_EQ(database.GetTextLength(String(l.speaker), l.voicedOnly), l.length) << l.speaker;
}

TEST_F(LanguageDatabases, ASilentLinesLengthComesFromItsCommandUntilItsTextChanges) {
    // Installed for this test alone and removed again on its last line, so that the other tests of
    // the fixture run without these services.
    InstallActingServices();
    LanguageDatabase::SetCurrent(String("german.langdb"));
    // The reference stays valid after the temporary pointer is gone, as the database owns the line
    // and nothing here removes it.
    LanguageResource& silent = *Current().FindResource(20).Get();
    EXPECT_FLOAT_EQ(silent.GetLength(), 3.0f);
    float seconds = 0.0f;
    EXPECT_EQ(PerformMetaOperation(&silent, GetMetaClassDescription<LanguageResource>(), nullptr,
                                   eMetaOpChoreFloatQuery, MetaOperation_ReturnFailure, &seconds),
              eMetaOp_Succeed);
    EXPECT_FLOAT_EQ(seconds, 3.0f);
    // The length has already been asked for twice, so a value remembered from the old command
    // would still give 3.0. SetText must discard it for 4.5 to appear.
    silent.SetText(String("{s 4.5}"));
    EXPECT_FLOAT_EQ(silent.GetLength(), 4.5f) << "a new text is scanned again";
    const String waiting("[waits a while, and a while more]");
    silent.SetText(waiting);
    // The text has 33 characters, so the length is 33 * 0.075 = 2.475 seconds. The brackets and
    // what they enclose count here, unlike in GetTextLength, which drops them.
    EXPECT_FLOAT_EQ(silent.GetLength(), 0.075f * float(waiting.size())) << "no command: the text's duration";
    silent.SetText(String("..."));
    // Three characters at that rate would give only 0.225 seconds, yet the line lasts 1.0, so a
    // very short text isn't timed by the rate alone.
    EXPECT_FLOAT_EQ(silent.GetLength(), 1.0f);
    RemoveActingServices();
}

// A tool takes lines out of the database; a line still referenced stays,
// and a loaded "langres" handle lets its line go before it leaves.
TEST_F(LanguageDatabases, RemovingALineLeavesNoHolderPointingAtIt) {
    LanguageDatabase::SetCurrent(String("german.langdb"));
    LanguageDatabase& database = Current();
    ASSERT_NE(database.FindResource(11).Get(), nullptr);
    const Handle<LanguageResource> handle(Symbol("11.langres"));
    ASSERT_EQ(handle.Get(), database.FindResource(11).Get()) << "the handle holds the line itself";

    const struct {
        const char* name;
        int32_t id;
        bool held;   // a counted reference kept during the removal
        bool removed;
    } cases[] = {
        {"absent id", 99, false, false},
        {"none", -1, false, false},
        {"referenced line", 12, true, false},
        {"line behind a loaded handle", 11, false, true},
        {"plain line", 12, false, true},
        {"removed already", 12, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = database.mLanguageResources.size();
        Ptr<LanguageResource> keep;
        if (c.held)
            keep = database.FindResource(c.id);
        EXPECT_EQ(database.RemoveResource(c.id), c.removed);
        EXPECT_EQ(database.mLanguageResources.size(), before - (c.removed ? 1u : 0u));
        EXPECT_EQ(database.FindResource(c.id).Get() != nullptr, c.held);
    }
    EXPECT_FALSE(handle.GetHandleObjectInfo()->IsLoaded());
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetObject(), nullptr) << "no pointer to the erased line is left";
    ConsoleCapture console;
    EXPECT_EQ(handle.Get(), nullptr) << "a new load finds no line";
}

TEST_F(LanguageDatabases, StoreQueriesAnswerFromTheMapOnlyWhenLocal) {
    LanguageDatabase::SetCurrent(String("german.langdb"));
    LanguageDatabase& database = Current();
    // Starts from a clean state, so that the change of flags on the next line makes 11 the only
    // modified line and 12 can stand for an unmodified one.
    database.ClearModified();
    database.FindResource(11)->SetFlags(Flags{eLanguageLine_IsVoiced});
    const struct {
        bool bLocalOnly;
        int32_t id;
        bool bExists, bModified, bCommitted;
    } cases[] = {
        {true, 11, true, true, true}, {true, 12, true, false, true}, {true, 99, false, false, false},
        {false, 11, false, false, false}, {false, 99, false, false, false},
    };
    // Turned on only around the queries and off again after the loop, so the state doesn't carry
    // over into a later test.
    SetPreferencesLoaded(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + (c.bLocalOnly ? " local" : " store"));
        // The setting is written anew for each row, so the queries have to read it at the time of
        // the call and can't keep an earlier answer.
        GetPreferences()->SetKeyValue<bool>(Symbol("SQL Use Only Local Database"), c.bLocalOnly);
        EXPECT_EQ(database.ResourceExists(c.id), c.bExists);
        EXPECT_EQ(database.IsResourceModified(c.id), c.bModified);
        EXPECT_EQ(database.CommitResource(c.id), c.bCommitted);
    }
    SetPreferencesLoaded(false);
}

TEST_F(LanguageDatabases, TheDatabaseNamePreferenceAndItsFile) {
    EXPECT_EQ(GetGameLanguageDatabaseName(), String("english.langdb")) << "created when missing";
    EXPECT_TRUE(IsGameLanguageDatabaseAvailable());
    // Availability depends on the file behind the name. SetUp wrote german.langdb and
    // english.langdb, so this spelling is found and "french.langdb" is not.
    GetPreferences()->SetKeyValue(SettingKeys::kGameLanguageDatabase, String("German.LANGDB"));
    EXPECT_TRUE(IsGameLanguageDatabaseAvailable()) << "letter case ignored";
    GetPreferences()->SetKeyValue(SettingKeys::kGameLanguageDatabase, String("french.langdb"));
    EXPECT_FALSE(IsGameLanguageDatabaseAvailable());
}

TEST_F(LanguageDatabases, TheProjectDefaultsAreWrittenAsPropertyFiles) {
    GetMetaClassDescription<PropertySet>();
    // Both writers put their files in the master location, which is also where the handles below
    // look. The values are therefore checked after a full trip through the files and not in the
    // sets that were written.
    CreateDefaultLanguageDatabaseProperties(*mLocation);
    CreateDefaultLanguageProjectProperties(*mLocation);
    ConsoleCapture console;
    const Handle<PropertySet> language(Symbol("project_language.prop"));
    const Handle<PropertySet> lang(Symbol("project_lang.prop"));
    ASSERT_NE(language.Get(), nullptr) << console.Text();
    ASSERT_NE(lang.Get(), nullptr) << console.Text();
    const struct {
        // Plain pointers are enough here, as the two handles above stay alive until the end of the
        // test and keep the sets loaded.
        PropertySet* set;
        const char* key;
        const char* value;
    } texts[] = {
        {language.Get(), "Game Language Database", "English.langdb"},
        {language.Get(), "System Language", "English"},
        {language.Get(), "Game Language", "English"},
        {lang.Get(), "Language Register Name", "register.lanreg"},
    };
    for (const auto& t : texts) {
        String value;
        EXPECT_TRUE(t.set->GetKeyValue<String>(Symbol(t.key), value)) << t.key;
        EXPECT_EQ(value, String(t.value)) << t.key;
    }
    // Starts as false, so the expectation needs both the key to be found and its stored value to
    // be true.
    bool enabled = false;
    EXPECT_TRUE(lang->GetKeyValue<bool>(Symbol("Language Sync-- Enable New System for Project"), enabled) && enabled);
}

// Replays the fuzz seeds and inputs of the legacy format through its own reader, with the console
// captured for as long as the replay runs.
TEST_F(LanguageDatabases, FuzzInputsKeepTheReadersRules) {
    ConsoleCapture console;
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS,
                                         {"language_database", &LanguageDatabaseFuzz::MakeSeeds,
                                          &LanguageDatabaseFuzz::ReadLanguageDatabaseInput});
}

// ---- Lines in memory -----------------------------------------------------------------

TEST(LanguageResourceLines, SettersTidyTheirTextsAndMarkTheLineModified) {
    LanguageDatabase database;
    const struct {
        // Each "\r\n" pair and each lone "\r" becomes one "\n". In "a\r\r\nb\n\rc" the first "\r"
        // stands alone and the next pairs with "\n", giving two line ends, and "\n\r" also gives
        // two because that order isn't a pair. White space at both ends is then removed.
        const char* given;
        const char* stored;
    } texts[] = {
        {"one\r\ntwo", "one\ntwo"}, {"one\rtwo", "one\ntwo"}, {"a\r\r\nb\n\rc", "a\n\nb\n\nc"},
        {"  \tAhoy \r\n", "Ahoy"}, {"", ""},
    };
    // The line belongs to the database, and the rows further down need that link: a setter on the
    // line has to show up in the database's IsModified too.
    LanguageResource& line = LanguageTest::AddLine(database, 5);
    for (const auto& t : texts) {
        line.SetText(String(t.given));
        EXPECT_EQ(line.GetText(), String(t.stored)) << t.given;
    }
    line.SetPrefix(String("  KEEPER\n"));
    EXPECT_EQ(line.GetPrefix(), String("KEEPER"));

    const struct Row {
        const char* what;
        std::function<void(LanguageResource&)> set;
        // Tells whether the setter's value arrived. The "modified" row has no value of its own to
        // look at, so it returns true and leaves the check to the flags tested in the loop.
        std::function<bool(const LanguageResource&)> stored;
    } rows[] = {
        {"animation", [](LanguageResource& r) { r.SetAnimation(Handle<Animation>()); },
         [](const LanguageResource& r) { return r.mhAnimation.IsEmpty(); }},
        {"shared", [](LanguageResource& r) { r.SetShared(true); }, [](const LanguageResource& r) { return r.mShared; }},
        {"allow sharing", [](LanguageResource& r) { r.SetAllowSharing(false); },
         [](const LanguageResource& r) { return !r.mAllowSharing; }},
        {"no anim", [](LanguageResource& r) { r.SetNoAnim(true); }, [](const LanguageResource& r) { return r.mbNoAnim; }},
        {"flags", [](LanguageResource& r) { r.SetFlags(Flags{eLanguageLine_IsVoiced}); },
         [](const LanguageResource& r) { return r.mFlags.mFlags == eLanguageLine_IsVoiced; }},
        {"id", [](LanguageResource& r) { r.SetID(-7); },
         [](const LanguageResource& r) { return r.GetResName() == Symbol("-7.langres"); }},
        {"modified", [](LanguageResource& r) { r.SetModified(true); }, [](const LanguageResource&) { return true; }},
    };
    for (const Row& row : rows) {
        // Cleared before each row, otherwise the mark left by the previous setter would hide one
        // that forgets to set it. Clearing the database clears its line as well.
        database.ClearModified();
        EXPECT_FALSE(database.IsModified()) << row.what;
        row.set(line);
        EXPECT_TRUE(row.stored(line)) << row.what;
        EXPECT_TRUE(line.IsModified() && database.IsModified()) << row.what;
    }
    line.SetModified(false);
    EXPECT_FALSE(line.IsModified());
}

// The source's fields are assigned directly, so they keep the blanks and the "\r\n" that the
// setters would remove. The copied values come out tidy, which shows that CopyFields cleans the
// texts it takes.
TEST(LanguageResourceLines, CopyFieldsTakesWhatTheMaskChoosesAndIsEqualComparesAll) {
    LanguageResource source;
    source.SetID(3);
    source.mPrefix = " ANNA ";
    source.mText = "Ahoy\r\n";
    source.mShared = true;
    source.mAllowSharing = false;
    source.mFlags.mFlags = eLanguageLine_IsVoiced;
    const struct {
        // The bits can be combined, and a field whose bit is absent keeps the default of a new
        // line: empty texts, not shared, sharing allowed, no flags. A mask of 0 copies nothing and
        // must not mark the line as modified.
        uint32_t mask;
        const char* prefix;
        const char* text;
        bool bShared, bAllowSharing;
        uint32_t flags;
    } cases[] = {
        {0, "", "", false, true, 0},
        {LanguageResource::eField_Prefix, "ANNA", "", false, true, 0},
        {LanguageResource::eField_Text | LanguageResource::eField_Flags, "", "Ahoy", false, true, 0x8},
        {LanguageResource::eField_Shared | LanguageResource::eField_AllowSharing, "", "", true, false, 0},
    };
    for (const auto& c : cases) {
        LanguageResource line;
        line.SetID(3);
        // SetID marks the line as modified, so the mark is cleared here. What the last check of
        // the loop sees then comes from CopyFields alone.
        line.ClearModified();
        line.CopyFields(source, c.mask);
        EXPECT_EQ(line.GetPrefix(), String(c.prefix)) << c.mask;
        EXPECT_EQ(line.GetText(), String(c.text)) << c.mask;
        EXPECT_EQ(line.mShared, c.bShared) << c.mask;
        EXPECT_EQ(line.mAllowSharing, c.bAllowSharing) << c.mask;
        EXPECT_EQ(line.mFlags.mFlags, c.flags) << c.mask;
        EXPECT_EQ(line.IsModified(), c.mask != 0) << c.mask;
    }
    LanguageResource copy = source;
    EXPECT_TRUE(copy.IsEqual(source));
    copy.mbNoAnim = true;
    EXPECT_FALSE(copy.IsEqual(source));
    // Assigning the source again undoes the mbNoAnim change, so the id set next is the only
    // difference left for IsEqual to find.
    copy = source;
    copy.SetID(4);
    EXPECT_FALSE(copy.IsEqual(source));
    EXPECT_EQ(copy.GetRefCount(), 0) << "a copy has its own references";
}

} // namespace
