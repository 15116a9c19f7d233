// The language database and its lines as stored: the owner's and the
// generator's blocks first, a line's bare flag word and blocked recording
// status, a free-standing line named by its id; the Python-written
// databases of fixtures/make_language.py loaded through handles, joining the
// list of loaded databases once and answering "lang" lookups.

#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageResource.h"

#include "../fuzz/FuzzReplay.h"
#include "../fuzz/LanguageFuzzInputs.h"
#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/content/ContentScriptLibrary.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/script/ScriptServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace HandleTest;
using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

namespace {

// Binary mode keeps every byte as stored, with no newline translation. A fixture that can't be
// opened gives an empty buffer, not an exception, so the caller's own expectation is what fails.
Bytes LanguageFixture(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_LANGUAGE_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The count is cut to the buffer's size, so a section that came out too short gives a shorter head
// and a failed comparison, not a read past the end.
Bytes Head(const Bytes& bytes, size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(count, bytes.size())));
}

// The counterpart for the end of a section, cut in the same way: asking for 12 of 8 bytes gives
// all 8.
Bytes Tail(const Bytes& bytes, size_t count) {
    return Bytes(bytes.end() - std::ptrdiff_t(std::min(count, bytes.size())), bytes.end());
}

// Gives the flag word that choosing a language leaves in a fresh LocalizeInfo, so that a test can
// build a mask from raw flags as well as through SetLanguage.
uint32_t LocalizationOf(uint32_t language) {
    LocalizeInfo info;
    info.SetLanguage(language);
    return info.GetFlags();
}

// The two ids differ, 7 and 3, so swapped blocks would be noticed. Only the head of the section is
// compared, which leaves the added line's own bytes out of the test.
TEST(LanguageDBStream, AWrittenDatabaseStartsWithTheOwnerAndTheGeneratorBlocks) {
    LanguageDB database;
    database.miUniqueID = 7;
    database.miNextUniqueID = 3;
    database.AddLanguageRes(1).mResName = Symbol("one.lang");
    const Bytes section = MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(database));
    const Bytes expected = ByteWriter().Block(ByteWriter().I32(7).bytes).Block(ByteWriter().I32(3).bytes).bytes;
    EXPECT_EQ(Head(section, expected.size()), expected);
}

// The two members are the last that a line writes, so the tail is enough: the status 3 in its
// block, then the flags 8 + 32 = 0x28 as a plain word without one.
TEST(LanguageDBStream, ALineKeepsItsFlagsBareAndItsRecordingStatusInABlockOfFour) {
    LanguageRes line;
    line.mRecordingStatus.mVal = RecordingUtils::EnumRecordingStatus::eDelivered;
    line.mFlags.mFlags = eLanguageLine_IsVoiced | eLanguageLine_NoAnim;
    const Bytes file = MetaStreamTest::WriteObject(line);
    const Bytes expected = ByteWriter().Block(ByteWriter().I32(3).bytes).U32(0x28).bytes;
    EXPECT_EQ(Tail(MetaStreamTest::FirstSection(file), expected.size()), expected);

    LanguageRes back;
    ASSERT_EQ(MetaStreamTest::ReadObject(file, back), eMetaOp_Succeed);
    EXPECT_EQ(back.mRecordingStatus.mVal, 3);
    EXPECT_EQ(back.mFlags.mFlags, 0x28u);

    // The flag word names its bits, "No Anim" only on the database's lines.
    const auto flagNames = [](MetaClassDescription* type) {
        std::string names;
        // Follows the description list through mpNext and joins it into one string, so the
        // expectations below fix the names, the values and their order at once, from the highest
        // bit down.
        for (const MetaFlagDescription* flag = type->FindMember("mFlags")->GetFlagDescriptions(); flag;
             flag = flag->mpNext)
            names += std::string(flag->mpFlagName) + "=" + std::to_string(flag->mFlagValue) + ";";
        return names;
    };
    EXPECT_EQ(flagNames(GetMetaClassDescription<LanguageRes>()),
              "No Anim=32;Is Silent=16;Is Voiced=8;Hide Subtitles=4;Lipsync ignore text=2;Synthesized=1;");
    EXPECT_EQ(flagNames(GetMetaClassDescription<LanguageResource>()),
              "Is Silent=16;Is Voiced=8;Hide Subtitles=4;Lipsync ignore text=2;Synthesized=1;");
}

// The id is assigned straight to the member, so the name must come from the write itself: 1234
// becomes "1234.langres". The same write leaves the lipsync pointer null in the source object, not
// only in the file.
TEST(LanguageDBStream, AFreeStandingLineIsNamedByItsIdAndNeverStoresItsLipsyncAnimation) {
    Animation lipsync;
    LanguageResource line;
    line.mId = 1234;
    line.mText = "Ahoy";
    line.mbNoAnim = true;
    line.mpLipsyncAnimation = &lipsync;
    line.mFlags.mFlags = eLanguageLine_HideSubtitles;
    const Bytes file = MetaStreamTest::WriteObject(line);
    EXPECT_EQ(line.mName, Symbol("1234.langres")) << "named after writing too";
    EXPECT_EQ(line.mpLipsyncAnimation, nullptr);

    // mId, mPrefix, mText, both handles (empty: a zero Symbol), the three
    // bools as characters (sharing allowed in a new line), the flag word;
    // nothing for the lipsync pointer.
    const Bytes none = ByteWriter().U64(0).bytes;
    // In "011" the 0 is mShared, and the ones are mAllowSharing, on by default, and mbNoAnim, set
    // above. The closing 4 is the hide-subtitles bit, unblocked like the flag word of a database
    // line.
    const Bytes expected = ByteWriter()
                               .I32(1234)
                               .Block(ByteWriter().Str("").bytes)
                               .Block(ByteWriter().Str("Ahoy").bytes)
                               .Block(none)
                               .Block(none)
                               .Text("011")
                               .U32(4)
                               .bytes;
    EXPECT_EQ(MetaStreamTest::FirstSection(file), expected);
    // The pointer must be missing from the type's serialized description too, not just from the
    // bytes. A member listed there but never written would make the two disagree.
    for (const SerializedVersionInfo::MemberDesc& member :
         GetSerializedVersionInfo(GetMetaClassDescription<LanguageResource>())->mMembers)
        EXPECT_NE(member.mName, String("mpLipsyncAnimation"));

    LanguageResource back;
    ASSERT_EQ(MetaStreamTest::ReadObject(file, back), eMetaOp_Succeed);
    EXPECT_EQ(back.mName, Symbol("1234.langres"));
    EXPECT_EQ(back.mText, String("Ahoy"));
    EXPECT_TRUE(back.mbNoAnim);
}

// While the line is unresolved its text comes from mLocalData, and the "kept" text set at the
// start plays no part. After MakeResolved the choice turns round and the language asked for no
// longer matters.
TEST(LanguageDBStream, ALineGivesItsBestMatchingLanguageOrItsResolvedText) {
    LanguageRes line;
    line.mResolvedLocalData.mText = "kept";
    EXPECT_EQ(line.GetBestLocal(LocalizeInfo()), nullptr) << "no local data and not resolved";
    // The order of adding matters: language 1 goes in first, which makes "Ahoy" the answer when no
    // entry matches.
    for (const auto& [language, text] : {std::pair{1u, "Ahoy"}, std::pair{2u, "Hallo"}}) {
        LanguageResLocal& local = *line.mLocalData.AddElement();
        local.mText = text;
        local.mLocalInfo.SetLanguage(language);
    }
    // Language 2 is asked for first, so an implementation that simply gave the first entry would
    // fail on the first row.
    const struct {
        uint32_t language;
        const char* text;
    } cases[] = {{2, "Hallo"}, {1, "Ahoy"}, {3, "Ahoy"}};   // no French: the first
    for (const auto& c : cases) {
        LocalizeInfo mask;
        mask.SetFlags(LocalizationOf(c.language));
        EXPECT_EQ(line.GetText(mask, false), String(c.text)) << c.language;
    }
    line.MakeResolved();
    LocalizeInfo german;
    german.SetLanguage(2);
    EXPECT_EQ(line.GetText(german, false), String("kept")) << "a resolved line has one text";
}

// The list of loaded databases holds addresses, so a copy must neither enter it nor, when
// destroyed, take the source out. The proxy has only an id and searches that list on each call,
// which makes it a good witness for both.
TEST(LanguageDBStream, ACopyIsNotALoadedDatabase) {
    auto loaded = std::make_unique<LanguageDB>();
    loaded->AddLanguageRes(4).MakeResolved().mText = "from the source";
    loaded->Register();
    {
        // The inner scope ends the copy before the proxy asks for its text. The count is taken
        // while both objects are alive.
        const LanguageDB copy(*loaded);
        EXPECT_EQ(LanguageDB::GetRegisteredDatabases().size(), 1u);
    }
    LanguageResProxy proxy;
    proxy.mLangID = 4;
    EXPECT_EQ(proxy.GetText(), String("from the source")) << "the copy's end leaves the source listed";
    // Destroying the registered object is what empties the list. From then on the proxy gives an
    // empty text for the same id and doesn't touch the freed line.
    loaded.reset();
    EXPECT_TRUE(LanguageDB::GetRegisteredDatabases().empty());
    EXPECT_TRUE(proxy.GetText().empty());
}

// ---- Stored databases through handles ---------------------------------------------

class LanguageDBFiles : public HandleFixture {
protected:
    // The base class must finish first, as its clean-up unloads what the handles loaded. The list
    // outlives a single test, so an entry left here would answer lookups in the next one.
    void TearDown() override {
        HandleFixture::TearDown();
        EXPECT_TRUE(LanguageDB::GetRegisteredDatabases().empty()) << "unloading a database takes it out of the list";
    }
};

// The database is loaded through a handle and must enter the list during that load, since the line
// handles further down are given no database and can only find their line through the list.
TEST_F(LanguageDBFiles, APythonWrittenDatabaseLoadsJoinsOnceAndAnswersLineLookups) {
    WriteFile("harbour.landb", LanguageFixture("harbour.landb"));
    Handle<LanguageDB> database(Symbol("harbour.landb"));
    ConsoleCapture console;
    LanguageDB* const loaded = database.Get();
    ASSERT_NE(loaded, nullptr) << console.Text();
    EXPECT_EQ(loaded->miUniqueID, 7);
    EXPECT_EQ(loaded->miNextUniqueID, 3);
    EXPECT_EQ(loaded->mProjectID, 64u);
    // A tag's index and the tag at that index are checked as a pair, so the registry must answer
    // in both directions after loading.
    EXPECT_EQ(loaded->mRegistry.IndexOf(Symbol("director_cut")), 0);
    EXPECT_EQ(loaded->mRegistry.TagAt(0), Symbol("director_cut"));
    ASSERT_EQ(loaded->mExpandedIDRanges.GetSize(), 1);
    EXPECT_EQ(loaded->mExpandedIDRanges[0].mDBID, 5);
    ASSERT_EQ(loaded->mLanguageResources.size(), 2u);
    const LanguageRes* const second = loaded->FindLocal(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mhVoiceData.GetObjectName(), Symbol("harbour_master_2.wav"));
    EXPECT_EQ(second->mLengthOverride, 2.5f);
    EXPECT_EQ(second->mRecordingStatus.mVal, RecordingUtils::EnumRecordingStatus::eRecorded);
    EXPECT_EQ(second->mFlags.mFlags, uint32_t(eLanguageLine_IsVoiced));
    ASSERT_EQ(second->mLocalData.GetSize(), 2);
    EXPECT_EQ(second->mLocalData[1].mText, String("Die Lampe muss die ganze Nacht brennen."));
    EXPECT_EQ(second->mLocalData[1].mLocalInfo.GetLanguage(), 2u);

    ASSERT_EQ(LanguageDB::GetRegisteredDatabases().size(), 1u);
    EXPECT_EQ(LanguageDB::GetRegisteredDatabases()[0], loaded);
    // Reading the same object again (a revert) does not list it twice.
    ASSERT_EQ(MetaStreamTest::ReadObject(LanguageFixture("harbour.landb"), *loaded), eMetaOp_Succeed);
    EXPECT_EQ(LanguageDB::GetRegisteredDatabases().size(), 1u);

    // The handle must give the very object that the database owns, not a copy, hence the
    // comparison of pointers with FindLocal(1).
    Handle<LanguageRes> first(Symbol("harbour_master_1.lang"));
    ASSERT_EQ(first.Get(), loaded->FindLocal(1));
    EXPECT_EQ(first->mResolvedLocalData.mText, String("Mind the tide, keeper."));
    // The value starts at -1, which no length would be, so 2.5 afterwards shows that the query
    // really wrote its result.
    float seconds = -1.0f;
    EXPECT_EQ(PerformMetaOperation(loaded->FindLocal(2), GetMetaClassDescription<LanguageRes>(), nullptr,
                                   eMetaOpChoreFloatQuery, MetaOperation_ReturnFailure, &seconds),
              eMetaOp_Succeed);
    EXPECT_EQ(seconds, 2.5f) << "the length override";

    // A line no loaded database has: reported by name, and the load fails with 0.
    EXPECT_EQ(console.Text().find("nobody_at_all.lang"), std::string::npos);
    // A Symbol alone doesn't give its text back, so the name is remembered first. Without this the
    // console message couldn't be expected to quote it.
    SymbolTexts::Remember(Symbol("nobody_at_all.lang"), "nobody_at_all.lang");
    Handle<LanguageRes> missing(Symbol("nobody_at_all.lang"));
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_TRUE(missing.HasLoadFailed());
    EXPECT_NE(console.Text().find("\"nobody_at_all.lang\""), std::string::npos) << console.Text();
    // The same load without a handle around it. There is no instance yet, so the object passed is
    // null and the result would come back in the request. A failed lookup must leave mpObject null
    // as well as return eMetaOp_Fail.
    ResourceLoadRequest request;
    request.mName = Symbol("nobody_at_all.lang");
    EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription<LanguageRes>(), nullptr, eMetaOpLoadObject,
                                   LoadObjectDefault, &request),
              eMetaOp_Fail);
    EXPECT_EQ(request.mpObject, nullptr);
}

// No LanguageDatabase has been made current here, and a "langres" name is looked up in the current
// one. The load must end in a null object and a message quoting the name.
TEST_F(LanguageDBFiles, AFreeStandingLineWithoutACurrentDatabaseIsReportedAndFails) {
    ConsoleCapture console;
    SymbolTexts::Remember(Symbol("1234.langres"), "1234.langres");
    Handle<LanguageResource> line(Symbol("1234.langres"));
    EXPECT_EQ(line.Get(), nullptr);
    EXPECT_NE(console.Text().find("\"1234.langres\""), std::string::npos) << console.Text();
}

// Reads and writes with no change in between, so a member that was dropped, reordered or given
// another default would show as different bytes. Only the first sections are compared.
TEST_F(LanguageDBFiles, ADatabaseReadWritesBackTheBytesOfItsLayout) {
    for (const char* name : {"harbour.landb", "empty.landb"}) {
        SCOPED_TRACE(name);
        const Bytes stored = LanguageFixture(name);
        LanguageDB database;
        ASSERT_EQ(MetaStreamTest::ReadObject(stored, database), eMetaOp_Succeed);
        EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(database)),
                  MetaStreamTest::FirstSection(stored));
    }
}

// As a content tool writes one: the harbour database of make_language.py
// built in memory comes out as the script's bytes.
TEST_F(LanguageDBFiles, ADatabaseBuiltInMemoryWritesTheStoredLayout) {
    // The ids are taken from the names, so the test depends on the same name table that a tool
    // would use and not on fixed numbers.
    const uint32_t english = LanguageIdFromName(Symbol("english"));
    const uint32_t german = LanguageIdFromName(Symbol("german"));
    LanguageDB database;
    database.miUniqueID = 7;
    database.mProjectID = 64;
    database.mRegistry.Add(Symbol("director_cut"));
    database.mExpandedIDRanges.AddElement()->mProjectID = 64;
    database.mExpandedIDRanges[0].mDBID = 5;
    // AddLine hands out the ids, 1 and then 2. The test never sets miNextUniqueID, yet the stored
    // database has 3 there, so the byte comparison also proves that the counter moved on. The
    // reference stays in use after the second AddLine, so adding a line must not move the earlier
    // ones.
    LanguageRes& first = database.AddLine(Symbol("harbour_master_1.lang"));
    first.SetText(english, "Mind the tide, keeper.");
    first.SetText(german, "Achte auf die Flut.");
    // A second text for the same language has to replace the first. If it added another entry, the
    // line would have three local texts and the bytes would differ from the fixture.
    first.SetText(german, "Achte auf die Flut, Waerter.");
    LanguageRes& second = database.AddLine(Symbol("harbour_master_2.lang"));
    second.SetText(english, "The lamp must burn all night.");
    second.SetText(german, "Die Lampe muss die ganze Nacht brennen.");
    second.mhVoiceData = Handle<SoundData>(Symbol("harbour_master_2.wav"));
    second.mLengthOverride = 2.5f;
    for (LanguageRes* line : {&first, &second}) {
        line->mRecordingStatus.mVal = RecordingUtils::EnumRecordingStatus::eRecorded;
        line->mFlags.mFlags = eLanguageLine_IsVoiced;
    }
    EXPECT_EQ(first.mID, 1u);
    EXPECT_EQ(second.mID, 2u);
    EXPECT_EQ(first.mResolvedLocalData.mText, String("Mind the tide, keeper.")) << "the first text added";
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(database)),
              MetaStreamTest::FirstSection(LanguageFixture("harbour.landb")));
}

// The database is read into an object that the test owns, not through a handle, so that the test
// can choose the moment it is destroyed while a line handle is still loaded.
TEST_F(LanguageDBFiles, ALineLeavesItsHandleWhenItsDatabaseGoes) {
    auto database = std::make_unique<LanguageDB>();
    ASSERT_EQ(MetaStreamTest::ReadObject(LanguageFixture("harbour.landb"), *database), eMetaOp_Succeed);
    Handle<LanguageRes> line(Symbol("harbour_master_2.lang"));
    ASSERT_EQ(line.Get(), database->FindLocal(2));
    EXPECT_TRUE(line.GetHandleObjectInfo()->HasFlags(eHandleFlag_Dirty)) << "an attached line marks its record";
    // Destroying the database has to clear the object pointer in each attached handle record,
    // otherwise the handle would still point into freed memory. The handle itself stays usable and
    // simply tries a new lookup.
    database.reset();
    EXPECT_EQ(line.GetHandleObjectInfo()->GetObject(), nullptr);
    ConsoleCapture console;
    EXPECT_EQ(line.Get(), nullptr) << "looked up again, among no databases";
}

// The seeds and the input reader are the ones used for fuzzing, replayed here as an ordinary test.
// The capture lasts for the whole replay, as rejected input may print messages.
TEST_F(LanguageDBFiles, FuzzInputsKeepTheReadersRules) {
    ConsoleCapture console;
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"language", &LanguageFuzz::MakeSeeds, &LanguageFuzz::ReadLanguageInput});
}

} // namespace

// ---- As a game calls it -------------------------------------------------------------

namespace {

class LanguageLineScripts : public LanguageDBFiles {
protected:
    // The order matters: the types are described before the handle defaults are installed, and the
    // services and script functions are registered before the script manager starts. The test
    // functions come last because they need its Lua state. If Initialize fails, the assertion
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        LanguageDBFiles::SetUp();
        // As start-up does: the extensions name their types.
        GetMetaClassDescription<LanguageDB>();
        GetMetaClassDescription<LanguageRes>();
        InstallHandleMetaOperationDefaults();
        mpCache = new ObjectCacheManager();
        InstallScriptServices();
        RegisterGeneralScriptFunctions();
        RegisterContentScriptFunctions();
        ASSERT_TRUE(ScriptManager::Initialize(false, false));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    }
    // Undone in the reverse order, so the scripts end while the services and the cache still
    // exist. The base class comes last and checks that a database loaded by a script has left the
    // list too.
    void TearDown() override {
        ScriptManager::Shutdown();
        RemoveScriptServices();
        delete mpCache;
        LanguageDBFiles::TearDown();
    }
    // Owned by the fixture through a plain pointer, made anew in SetUp and deleted in TearDown for
    // each test.
    ObjectCacheManager* mpCache = nullptr;
};

// The expectations are in the Lua script, and this side only sees whether it passed. The console
// text is added to the failure because that is where a script's own message would be found.
TEST_F(LanguageLineScripts, AGameLoadsTheDatabaseThenLooksItsLinesUpByName) {
    WriteFile("harbour.landb", LanguageFixture("harbour.landb"));
    ConsoleCapture console;
    EXPECT_TRUE(ScriptTest::RunLuaFile("line_lookup.lua")) << console.Text();
}

} // namespace
