// Lookups over the registered language databases: the id scheme, the home,
// range and full passes and the move of the finder to the head of the list,
// disabled databases, alias chains with and without the dialogs' endless
// switch, an alias cycle, the per-language database files listed once per
// restored game, the per-language file name and the game language.

#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageServices.h"
#include "GameEngine/language/LanguageText.h"

#include "../handles/HandleTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using LookupBytes = std::vector<uint8_t>;

// Reads a whole file from the fixture directory, in binary mode so that no byte is translated. A
// file that cannot be opened gives an empty vector, not an error.
LookupBytes LookupFixture(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_LANGUAGE_FIXTURES) / name, std::ios::binary);
    return LookupBytes(std::istreambuf_iterator<char>(file), {});
}

// Project from bit 21, database from bit 12, index in the low 12 bits: Id(1, 1, 2) is 2097152 +
// 4096 + 2 = 2101250.
constexpr uint32_t Id(uint32_t project, uint32_t database, uint32_t index) {
    return LanguageDB::ComposeID(project, database, index);
}

// An id packs 11 bits of project, 9 of database and 12 of index, 32 in all. 1, 1, 1 becomes
// 2097152 + 4096 + 1 = 2101249, and the three largest values together fill every bit.
TEST(LanguageIds, ComposeSplitAndRanges) {
    const struct {
        uint32_t project, database, index, id;
    } cases[] = {
        {1, 1, 1, 2101249u},
        {2047, 511, 4095, 4294967295u},
        {64, 5, 12, (64u << 21) | (5u << 12) | 12u},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LanguageDB::ComposeID(c.project, c.database, c.index), c.id);
        const LanguageDB::SplitParts parts = LanguageDB::SplitID(c.id);
        EXPECT_EQ(parts.mProjectID, c.project);
        EXPECT_EQ(parts.mDatabaseID, c.database);
        EXPECT_EQ(parts.mLocalIndex, c.index);
    }
    // The limits are the largest values that fit the bits: 2047, 511 and 4095. One more would
    // spill into the neighbouring field. Project and index also refuse 0.
    EXPECT_TRUE(LanguageDB::IsValidProjectID(2047) && !LanguageDB::IsValidProjectID(2048) &&
                !LanguageDB::IsValidProjectID(0));
    EXPECT_TRUE(LanguageDB::IsValidDatabaseID(511) && !LanguageDB::IsValidDatabaseID(512));
    EXPECT_TRUE(LanguageDB::IsValidLocalIndex(4095) && !LanguageDB::IsValidLocalIndex(4096) &&
                !LanguageDB::IsValidLocalIndex(0));

    // Ranges: {0, 0} first, then one per expanded pair on request.
    LanguageDB database;
    // The pair makes this database answer for project 3, database 4, although neither is its own
    // number.
    database.mExpandedIDRanges.AddElement()->mProjectID = 3;
    database.mExpandedIDRanges[0].mDBID = 4;
    EXPECT_TRUE(database.ContainsID(0));
    EXPECT_TRUE(database.ContainsID(Id(3, 4, 1)) && database.ContainsID(Id(3, 4, 4095)));
    EXPECT_FALSE(database.ContainsID(Id(3, 5, 1)));
    DCArray<Range> ranges;
    // The call appends and does not clear, which is why both results can share one array: {0, 0}
    // from the first call, then {0, 0} and the expanded range from the second, three in all.
    database.AppendIDRanges(ranges, false);
    database.AppendIDRanges(ranges, true);
    ASSERT_EQ(ranges.GetSize(), 3);
    EXPECT_EQ(ranges[0].min, 0);
    EXPECT_EQ(ranges[1].max, 0);
    // A Range holds signed numbers while ids are unsigned, so they are cast back before comparing.
    // Here the range runs from 6307841 to 6311935, which leaves out index 0.
    EXPECT_EQ(uint32_t(ranges[2].min), Id(3, 4, 1));
    EXPECT_EQ(uint32_t(ranges[2].max), Id(3, 4, 4095));
}

// The dialogs' endless-alias switch, as a test sets it.
class AliasSwitch final : public LanguageDialogService {
public:
    // The tests change the flag between lookups, so the answer is read from it at each call.
    bool AllowsEndlessAliasChain() const override { return mbEndless; }
    bool mbEndless = false;
};

// Registered in this order: B (database 1 of project 2), A (database 1 of
// project 1), C (database 3, expanded over database 5), E (database 5,
// which lacks what C holds for it), D (database 4), X (disabled).
class Lookups : public testing::Test {
protected:
    // The registration order is part of the test. B comes before A, shares its database id and
    // even holds A's id, so a home pass that ignored the project would wrongly stop at B.
    void SetUp() override {
        Make(mB, 1, 2);
        Make(mA, 1, 1);
        Make(mC, 3, 1);
        Make(mE, 5, 1);
        Make(mD, 4, 1);
        Make(mX, 6, 1);
        Line(mB, Id(2, 1, 1), "B home");
        Line(mB, Id(1, 1, 1), "B holds A's id");
        Line(mA, Id(1, 1, 1), "A home");
        // The chain runs from 2 to 3 to 4 and ends there. One step from 2 gives "chain middle",
        // the endless form gives "chain end".
        Line(mA, Id(1, 1, 2), "chain start", Id(1, 1, 3));
        Line(mA, Id(1, 1, 3), "chain middle", Id(1, 1, 4));
        Line(mA, Id(1, 1, 4), "chain end");
        // Ten and eleven name each other, so a lookup that follows aliases without end has to
        // notice that it is back where it began.
        Line(mA, Id(1, 1, 10), "cycle ten", Id(1, 1, 11));
        Line(mA, Id(1, 1, 11), "cycle eleven", Id(1, 1, 10));
        // No database holds index 99, so following this alias finds nothing, and the entry that
        // carries it is not returned in its place.
        Line(mA, Id(1, 1, 20), "to nowhere", Id(1, 1, 99));
        // E is the home of database 5 but has no entry for this id, so the home pass fails and C
        // answers through its expanded range. D holds the same id without claiming the range, and
        // is reached by the full pass alone.
        mC.mExpandedIDRanges.AddElement()->mProjectID = 1;
        mC.mExpandedIDRanges[0].mDBID = 5;
        Line(mC, Id(1, 5, 7), "C ranged");
        Line(mD, Id(1, 5, 7), "D not asked");
        Line(mD, Id(1, 9, 9), "D full");
        Line(mX, Id(1, 6, 1), "disabled");
        Line(mX, Id(1, 9, 8), "disabled elsewhere");
        // X is registered like the others and stays in the list. Lookups have to pass over it
        // because of the flag, both as the home of an id and in the full pass.
        mX.mFlags.mFlags = LanguageDB::kFlagDisabled;
        for (LanguageDB* db : {&mB, &mA, &mC, &mE, &mD, &mX})
            db->Register();
    }

    static void Make(LanguageDB& db, int32_t owner, uint32_t project) {
        db.miUniqueID = owner;
        db.mProjectID = project;
    }
    static void Line(LanguageDB& db, uint32_t id, const char* text, uint32_t alias = 0) {
        LanguageRes& res = db.AddLanguageRes(id);
        // A resolved text is returned for whatever mask a loose lookup uses, so the tests can read
        // it with an empty LocalizeInfo.
        res.MakeResolved().mText = text;
        res.mIDAlias = alias;
    }

    LanguageDB mA, mB, mC, mD, mE, mX;
    AliasSwitch mSwitch;
    // Declared after mSwitch, because members are built in the order of declaration and destroyed
    // in reverse: the switch has to exist before it is installed and must outlive the
    // installation.
    ScopedService<LanguageDialogService> mInstalled{mSwitch};
};

// The list is not rebuilt between cases. A database that answered is left at the tail at the end
// of its round, so the later cases run on an order changed by the earlier ones.
TEST_F(Lookups, PassesAliasesAndTheHeadOfTheList) {
    const struct Case {
        const char* what;
        uint32_t id;
        bool followAlias;
        bool endless;
        const char* text;        // null: none found
        LanguageDB* holder;
    } cases[] = {
        {"home database", Id(1, 1, 1), false, false, "A home", &mA},
        {"same database id, other project", Id(2, 1, 1), false, false, "B home", &mB},
        {"range pass", Id(1, 5, 7), false, false, "C ranged", &mC},
        {"full pass", Id(1, 9, 9), false, false, "D full", &mD},
        {"disabled home", Id(1, 6, 1), false, false, nullptr, nullptr},
        {"disabled elsewhere", Id(1, 9, 8), false, false, nullptr, nullptr},
        {"no id", 0, false, false, nullptr, nullptr},
        {"alias not followed", Id(1, 1, 2), false, false, "chain start", &mA},
        {"alias one step", Id(1, 1, 2), true, false, "chain middle", &mA},
        {"alias to its end", Id(1, 1, 2), true, true, "chain end", &mA},
        {"alias cycle stops", Id(1, 1, 10), true, true, "cycle ten", &mA},
        {"alias to a missing id", Id(1, 1, 20), true, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mSwitch.mbEndless = c.endless;
        // Starting with a database that no case expects shows that a failed lookup really writes
        // null to the holder and does not leave it as it was.
        LanguageDB* holder = &mX;
        const LanguageRes* const res = LanguageDB::FindLanguageRes(c.id, &holder, c.followAlias);
        ASSERT_EQ(res != nullptr, c.text != nullptr);
        if (!res) {
            EXPECT_EQ(holder, nullptr);
            continue;
        }
        EXPECT_EQ(res->GetText(LocalizeInfo(), false), String(c.text));
        LanguageDB* const expected = c.holder;
        EXPECT_EQ(holder, expected);
        // Asking for the holder has a side effect: the database that answered moves to the front,
        // where it is tried sooner next time.
        EXPECT_EQ(LanguageDB::GetRegisteredDatabases().front(), expected) << "the finder leads the list";
        // Without asking for the database nothing moves: the finder, put
        // at the tail, stays there.
        expected->Unregister();
        expected->Register();
        const std::vector<LanguageDB*> before = LanguageDB::GetRegisteredDatabases();
        EXPECT_EQ(LanguageDB::FindLanguageRes(c.id, nullptr, c.followAlias), res);
        EXPECT_EQ(LanguageDB::GetRegisteredDatabases(), before);
    }
}

TEST_F(Lookups, EveryDatabaseContainsIdZeroAndTheStaticFindersSkipWhatTheyShould) {
    for (LanguageDB* db : LanguageDB::GetRegisteredDatabases())
        EXPECT_TRUE(db->ContainsID(0));
    // Both B and A have database id 1, and the search goes by that id without the project, so the
    // one registered earlier wins.
    EXPECT_EQ(LanguageDB::FindDatabase(1, true), &mB) << "the first with that database id";
    // The second argument leaves out disabled databases: X is hidden with true and found with
    // false.
    EXPECT_EQ(LanguageDB::FindDatabase(6, true), nullptr);
    EXPECT_EQ(LanguageDB::FindDatabase(6, false), &mX);
    // The search is for an entry that points at this id, not for the one that has it. In A, "chain
    // middle" has index 4 as its alias.
    EXPECT_EQ(LanguageDB::FindDatabaseByAlias(Id(1, 1, 4)), &mA);
    DCArray<LanguageDB*> holders;
    // The holders come in list order, C before D. E is missing although it is the home of the id,
    // because having the right number is not the same as holding an entry.
    LanguageDB::CollectDatabasesHolding(Id(1, 5, 7), holders, true);
    ASSERT_EQ(holders.GetSize(), 2);
    EXPECT_EQ(holders[0], &mC);
    EXPECT_EQ(holders[1], &mD);
    Set<int32_t> ids;
    // With false, ids that lie in an expanded range are left out, and C has no others.
    mC.CollectIDs(ids, false);
    EXPECT_TRUE(ids.empty()) << "C's only id lies in its expanded range";
    // The set was still empty, so the 7 are A's own entries: indices 1 to 4, 10, 11 and 20.
    mA.CollectIDs(ids, true);
    EXPECT_EQ(ids.size(), 7u);
}

// The names of every registered database are indexed together; the index
// follows entries added, databases leaving, disabled and shared names.
TEST_F(Lookups, NamesAcrossTheDatabasesFollowTheirChanges) {
    // The holder is optional and matters beyond its value: a lookup that passes one moves the
    // database it finds to the front, one without it leaves the order alone. The checks below use
    // both forms on purpose.
    const auto find = [](const char* name, LanguageDB** holder = nullptr) {
        return LanguageDB::FindLanguageResByResName(Symbol(name), holder, false);
    };
    // This miss already makes the index, so the entry added next has to be picked up by an index
    // that exists.
    EXPECT_EQ(find("keeper.lang"), nullptr);
    LanguageRes& inD = mD.AddLanguageRes(Id(1, 4, 1));
    inD.mResName = Symbol("keeper.lang");
    LanguageDB* holder = nullptr;
    EXPECT_EQ(find("keeper.lang", &holder), &inD) << "an entry added after the index was built";
    EXPECT_EQ(holder, &mD);
    mX.AddLanguageRes(Id(1, 6, 2)).mResName = Symbol("hidden.lang");
    EXPECT_EQ(find("hidden.lang"), nullptr) << "its only holder is disabled";
    LanguageRes& inC = mC.AddLanguageRes(Id(1, 3, 1));
    inC.mResName = Symbol("keeper.lang");
    // Both C and D now hold the name, and C was registered earlier. D still wins, because the
    // successful lookup above passed a holder and so moved D to the front.
    EXPECT_EQ(find("keeper.lang", &holder), &inD) << "D leads the list since it was found";
    // Registering again appends, so taking C and then D out and back leaves both at the tail with
    // C ahead of D.
    mC.Unregister();
    mC.Register();
    mD.Unregister();
    mD.Register();
    EXPECT_EQ(find("keeper.lang"), &inC) << "now C comes first";
    // With C out of the list its entry still exists but may no longer be found, and the name has
    // to pass to D.
    mC.Unregister();
    EXPECT_EQ(find("keeper.lang"), &inD);
    mD.Unregister();
    EXPECT_EQ(find("keeper.lang"), nullptr) << "no registered database holds it";
    mC.Register();
    mD.Register();
    // The name is a plain field, so the index is not told of the change. The lookup compares the
    // name of the entry it hits, sees that it no longer fits and goes on to D's entry.
    inC.mResName = Symbol("renamed.lang");
    EXPECT_EQ(find("keeper.lang"), &inD) << "a rename in place is seen when the old name is asked for";
}

TEST(LanguageDBNames, ByResourceNameAliasAndFileName) {
    LanguageDB db;
    db.miUniqueID = 2;
    // Two lines may share a name. They get the ids 1 and 2, and a search by name returns the lower
    // one.
    LanguageRes& first = db.AddLine(Symbol("keeper_1.lang"));
    LanguageRes& second = db.AddLine(Symbol("keeper_1.lang"));
    second.mIDAlias = 1;
    EXPECT_EQ(db.FindLocalByResName(Symbol("keeper_1.lang")), &first) << "the first in id order";
    // Renamed in place: the index notices when it finds a stale name.
    first.mResName = Symbol("renamed.lang");
    // The stale hit on the first line must not end the search, since the second line still has the
    // old name.
    EXPECT_EQ(db.FindLocalByResName(Symbol("keeper_1.lang")), &second);
    EXPECT_EQ(db.FindLocalByAlias(1), &second);
    const struct {
        const char* name;
        const LanguageRes* found;
    } cases[] = {{"1.wav", &first}, {"2.anm", &second}, {"2", &second}, {"3.wav", nullptr}, {"", nullptr},
                 {"0.wav", nullptr}};
    // The number before the extension is taken as the id, whatever the extension is, and even
    // without one. Id 3 does not exist, and neither 0 nor an empty name leads to an entry.
    for (const auto& c : cases)
        EXPECT_EQ(db.FindLocalByName(String(c.name)), c.found) << c.name;
    // Clear drops the entries together with the name index and the counter behind the ids, so the
    // next line has id 1 again.
    db.Clear();
    EXPECT_EQ(db.FindLocalByResName(Symbol("renamed.lang")), nullptr);
    EXPECT_EQ(db.AddLine(Symbol("again.lang")).mID, 1u) << "the next index starts again";
}

// The last extension alone is cut off, so "a.b.c" keeps "a.b". The language is added after an
// underscore, and the whole name is in lower case. A base without an extension is used as it is.
TEST(LanguageDBNames, PerLanguageFileName) {
    const struct {
        const char* base;
        const char* language;
        const char* file;
    } cases[] = {
        {"Harbour.DLOG", "german", "harbour_german.landb"},
        {"Quay", "French", "quay_french.landb"},
        {"a.b.c", "english", "a.b_english.landb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageDB::GetLanguageFileName(String(c.base), String(c.language)), String(c.file)) << c.base;
}

// Resources in a folder under the master location, preferences in the
// object cache.
class LanguageFiles : public HandleTest::HandleFixture {
protected:
    // The cache is made before the preferences, which live in it. The names of the language files
    // are kept outside the fixture, so they are dropped here, and again in TearDown, to keep one
    // test from seeing another's list.
    void SetUp() override {
        HandleTest::HandleFixture::SetUp();
        GetMetaClassDescription<LanguageDB>();
        mpCache = new ObjectCacheManager();
        CreatePreferences();
        LanguageDB::ForgetLanguageFileNames();
    }
    // Preferences are released while the cache that holds them still exists. Patch sets made with
    // new in a test are freed by DestroyAll, not by the test.
    void TearDown() override {
        LanguageDB::ForgetLanguageFileNames();
        ReleasePreferences();
        mpCache->Shutdown();
        delete mpCache;
        ResourcePatchSet::DestroyAll();
        HandleTest::HandleFixture::TearDown();
    }
    ObjectCacheManager* mpCache = nullptr;
};

TEST_F(LanguageFiles, PerLanguageDatabasesAreListedOnceUntilAGameIsRestored) {
    // The language has to be set and the file written before the first lookup by name, because
    // that lookup lists the files of the current language once and keeps the result.
    GetPreferences()->SetKeyValue(SettingKeys::kGameLanguage, String("german"));
    WriteFile("harbour_german.landb", LookupFixture("harbour.landb"));
    ConsoleCapture console;
    LanguageDB* holder = nullptr;
    // No database is registered at this point. The lookup finds the German file by its name, loads
    // it and registers the database inside, which is then returned as the holder.
    const LanguageRes* const line =
        LanguageDB::FindLanguageResByResName(Symbol("harbour_master_1.lang"), &holder, false);
    ASSERT_NE(line, nullptr) << console.Text();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->miUniqueID, 7);
    // The database's mask follows the game language, so the German text is chosen without naming a
    // language here.
    EXPECT_EQ(line->GetText(holder->GetLanguageMask(), false), String("Achte auf die Flut, Waerter."));

    // A file that comes later is not seen until the kept names are dropped.
    WriteFile("quay_german.landb", LookupFixture("quay.landb"));
    // This file is there to be ignored: its suffix is not the current language, so it must not add
    // a third database to the count at the end.
    WriteFile("quay_english.landb", LookupFixture("quay.landb"));
    EXPECT_EQ(LanguageDB::FindLanguageResByResName(Symbol("quay_1.lang"), nullptr, false), nullptr);
    LanguageDB::ForgetLanguageFileNames();
    EXPECT_NE(LanguageDB::FindLanguageResByResName(Symbol("quay_1.lang"), nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::FindLanguageResByResName(Symbol(), nullptr, false), nullptr);
    // Harbour and the German quay file. The lookup with an empty name finds nothing and registers
    // nothing further.
    EXPECT_EQ(LanguageDB::GetRegisteredDatabases().size(), 2u);
}

// Without the preference the handle is empty. With it the handle has the name and the type at
// once, though no file of that name is written here.
TEST_F(LanguageFiles, TheRegisterIsNamedByItsPreference) {
    EXPECT_TRUE(GetLanguageRegister().IsEmpty()) << "no key";
    GetPreferences()->SetKeyValue(Symbol("Language Register Name"), String("register.lanreg"));
    EXPECT_EQ(GetLanguageRegister().GetObjectName(), Symbol("register.lanreg"));
    EXPECT_EQ(GetLanguageRegister().GetTypeDescription(), GetMetaClassDescription<LanguageRegister>());
}

TEST_F(LanguageFiles, GameLanguageNeedsAPatchSetOfItsName) {
    // The pointer is not kept, as the patch set is found by its name later. It lasts until
    // TearDown destroys them all.
    const auto set = [](const char* name) {
        ResourcePatchSet* const patch = new ResourcePatchSet();
        patch->SetName(Symbol(name));
    };
    // The cases depend on their order. The third makes no patch set and relies on what the second
    // left behind: the French set and "french" as the stored value. Names are stored in lower
    // case, and one without a patch set falls back to English.
    const struct {
        const char* what;
        const char* patchSet;   // null: none made
        const char* asked;
        const char* stored;
    } cases[] = {
        {"no patch set", nullptr, "French", "english"},
        {"a patch set of that name", "French", "French", "french"},
        {"the stored value again", nullptr, "FRENCH", "french"},
        {"another name", nullptr, "klingon", "english"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.patchSet)
            set(c.patchSet);
        SetGameLanguage(String(c.asked));
        EXPECT_EQ(GetGameLanguage(), String(c.stored));
    }
    EXPECT_EQ(GetDefaultLanguageName(), String("english"));
}

} // namespace
