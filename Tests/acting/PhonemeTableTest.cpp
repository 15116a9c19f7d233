// Phoneme tables: their default entries, the load and float passes over
// the entries, and the stored form in both meta streams, loaded from files.

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../support/MetaExpect.h"

#include "GameEngine/acting/PhonemeTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace HandleTest;

namespace {

// The resources are real files, so loading goes through the handles. Names starting with "absent"
// are not written, which makes them the failing case.
class PhonemeTableTest : public HandleFixture {
protected:
    // The base fixture is set up first, before any file is written through it.
    void SetUp() override {
        HandleFixture::SetUp();
        for (const char* name : {"smile.chore", "frown.chore"}) {
            Chore chore;
            chore.mName = name;
            WriteFile(name, WriteObject(chore));
        }
        Animation open;
        open.mLength = 0.25f;
        WriteFile("open.anm", WriteObject(open));
    }

    // A null name leaves that handle empty, which differs from naming a file that isn't there: the
    // first has nothing to load, the second tries and fails.
    struct Entry {
        const char* phoneme;
        const char* animation;   // null: empty handle
        const char* chore;
        float contribution = 1.0f;
        float time = 1.0f;
    };

    // With replace set, the default phonemes are cleared and the table holds just the given
    // entries. Without it they are laid over the defaults, as reading a stored table does.
    static void Fill(PhonemeTable& table, const std::vector<Entry>& entries, bool replace = true) {
        if (replace)
            table.mAnimations.clear();
        for (const Entry& e : entries) {
            // Creates the entry or reuses the existing one, so a default phoneme is overwritten
            // rather than duplicated.
            PhonemeTable::PhonemeEntry& entry = table.mAnimations[Symbol(e.phoneme)];
            if (e.animation)
                entry.mAnimation.mhAnim = Handle<Animation>(Symbol(e.animation));
            if (e.chore)
                entry.mAnimation.mhChore = Handle<Chore>(Symbol(e.chore));
            entry.mContributionScalar = e.contribution;
            entry.mTimeScalar = e.time;
        }
    }

    // Looks at the handle's record instead of calling Get, because Get can itself load the object
    // and would spoil the check.
    static bool Loaded(const HandleBase& handle) {
        return handle.GetHandleObjectInfo() && handle.GetHandleObjectInfo()->GetObject();
    }

    // Passes a fallback for operations that the class has no handler for. Their result would
    // differ from the success the tests expect.
    static int32_t Perform(PhonemeTable& table, int32_t id, void* userData) {
        return PerformMetaOperation(&table, GetMetaClassDescription<PhonemeTable>(), nullptr, id,
                                    &MetaOperationNotHandled, userData);
    }

    // Collects console output, which is added to the failure text when a load goes wrong.
    ConsoleCapture console;
};

TEST_F(PhonemeTableTest, NewTableHoldsOneDefaultEntryPerPhoneme) {
    const PhonemeTable table;
    EXPECT_TRUE(table.mName.empty());
    EXPECT_FLOAT_EQ(table.mContributionScaler, 1.0f);
    // Comparing the sizes as well as finding each name rules out extra entries and names that
    // collide as symbols.
    ASSERT_EQ(table.mAnimations.size(), std::size(PhonemeTable::kPhonemeNames));
    for (const char* name : PhonemeTable::kPhonemeNames) {
        SCOPED_TRACE(name);
        const auto found = table.mAnimations.find(Symbol(name));
        ASSERT_NE(found, table.mAnimations.end());
        EXPECT_TRUE(found->second.mAnimation.mhAnim.IsEmpty() && found->second.mAnimation.mhChore.IsEmpty());
        EXPECT_FLOAT_EQ(found->second.mContributionScalar, 1.0f);
        EXPECT_FLOAT_EQ(found->second.mTimeScalar, 1.0f);
    }
}

// Operation 13 loads every entry's animation, or its chore when the
// animation gives nothing; operation 54 loads nothing. Both answer 1 even
// for entries that have nothing to load.
TEST_F(PhonemeTableTest, LoadPassLoadsEachEntryAndFloatPassLoadsNothing) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        // Key order is the order of the symbols, not of the list. In each case with two entries
        // both have the same expectation, so their order doesn't change the outcome.
        std::vector<bool> animLoaded, choreLoaded;   // after operation 13, in key order
    };
    const Case cases[] = {
        {"chores only", {{"AA", nullptr, "smile.chore"}, {"EE", nullptr, "frown.chore"}}, {false, false}, {true, true}},
        {"missing animation falls back to the chore", {{"MM", "absent.anm", "smile.chore"}}, {false}, {true}},
        {"animation found, chore left alone", {{"O", "open.anm", "frown.chore"}}, {true}, {false}},
        {"nothing to load", {{"U", nullptr, nullptr}, {"I", "absent.anm", "absent.chore"}}, {false, false}, {false, false}},
        {"empty map", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhonemeTable table;
        Fill(table, c.entries);

        float value = 0.75f;
        // Runs before the load pass, while nothing is loaded yet; afterwards a load caused by this
        // pass could not be told apart.
        EXPECT_EQ(Perform(table, eMetaOpFloatPass, &value), eMetaOp_Succeed);
        for (const auto& [phoneme, entry] : table.mAnimations) {
            EXPECT_FALSE(Loaded(entry.mAnimation.mhAnim)) << phoneme.AsCrcText();
            EXPECT_FALSE(Loaded(entry.mAnimation.mhChore)) << phoneme.AsCrcText();
        }

        EXPECT_EQ(Perform(table, eMetaOpLoadDependentResources, nullptr), eMetaOp_Succeed);
        size_t i = 0;
        for (const auto& [phoneme, entry] : table.mAnimations) {
            // Guards the indexing below: a table with more entries than expected stops here
            // instead of reading past the vectors.
            ASSERT_LT(i, c.animLoaded.size());
            EXPECT_EQ(Loaded(entry.mAnimation.mhAnim), c.animLoaded[i]) << i;
            EXPECT_EQ(Loaded(entry.mAnimation.mhChore), c.choreLoaded[i]) << i;
            ++i;
        }
        // Catches the opposite case, a table with too few entries, which the loop alone would let
        // through.
        EXPECT_EQ(i, c.animLoaded.size());
        // The first case loads "frown.chore", and the third expects it not to be loaded. Without
        // this cleanup between cases, a record left over could make that check fail.
        DropUnreferencedRecords();
    }
}

TEST_F(PhonemeTableTest, DescriptionsListTheMembersInStoredOrder) {
    EXPECT_STREQ(GetMetaClassDescription<PhonemeTable>()->mpTypeInfoName, "class PhonemeTable");
    // The stored names matter down to their spelling: the table's member ends in "Scaler", while
    // the one in an entry ends in "Scalar".
    MetaExpect::ExpectMembers(GetMetaClassDescription<PhonemeTable>(),
                              {{"mName", 0x20, GetMetaClassDescription<String>()},
                               {"mContributionScaler", 0, GetMetaClassDescription<float>()},
                               {"mAnimations", 0, GetMetaClassDescription<PhonemeTable::PhonemeMap>()}});
    EXPECT_STREQ(GetMetaClassDescription<PhonemeTable::PhonemeEntry>()->mpTypeInfoName,
                 "struct PhonemeTable::PhonemeEntry");
    MetaExpect::ExpectMembers(GetMetaClassDescription<PhonemeTable::PhonemeEntry>(),
                              {{"mAnimation", 0, GetMetaClassDescription<AnimOrChore>()},
                               {"mContributionScalar", 0, GetMetaClassDescription<float>()},
                               {"mTimeScalar", 0, GetMetaClassDescription<float>()}});
    MetaClassDescription* const type = GetMetaClassDescription<PhonemeTable>();
    EXPECT_STREQ(type->mpExt, "ptable");
    // No handler of its own for storing or for taking an object name. The round trip relies on the
    // second: a table named "mouth" keeps that name when it is loaded from "mouth.ptable".
    EXPECT_EQ(type->GetOperation(eMetaOpSerialize), nullptr);
    EXPECT_EQ(type->GetOperation(eMetaOpSetObjectName), nullptr);
    EXPECT_STREQ(GetMetaClassDescription<PhonemeTable::PhonemeMap>()->mpTypeInfoName,
                 "class Map<class Symbol,struct PhonemeTable::PhonemeEntry,struct std::less<class Symbol> >");
}

// Walks both maps in step, which works because they sort by the same key. Handles are compared by
// object name, so nothing has to be loaded.
void ExpectSame(const PhonemeTable& read, const PhonemeTable& expected) {
    EXPECT_EQ(read.mName, expected.mName);
    EXPECT_FLOAT_EQ(read.mContributionScaler, expected.mContributionScaler);
    // The sizes must match before the walk, or the second iterator could run past its end. A
    // failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(read.mAnimations.size(), expected.mAnimations.size());
    auto w = expected.mAnimations.begin();
    for (const auto& [phoneme, entry] : read.mAnimations) {
        SCOPED_TRACE(phoneme.AsCrcText());
        EXPECT_EQ(phoneme, w->first);
        EXPECT_EQ(entry.mAnimation.mhAnim.GetObjectName(), w->second.mAnimation.mhAnim.GetObjectName());
        EXPECT_EQ(entry.mAnimation.mhChore.GetObjectName(), w->second.mAnimation.mhChore.GetObjectName());
        EXPECT_FLOAT_EQ(entry.mContributionScalar, w->second.mContributionScalar);
        EXPECT_FLOAT_EQ(entry.mTimeScalar, w->second.mTimeScalar);
        ++w;
    }
}

// Written to a file of the game folder and loaded by name through a handle
// (binary), and through the JSON stream; then the loaded table's entries
// load their chores. A table is read over a new one, so the phonemes it
// does not store keep their default entries.
TEST_F(PhonemeTableTest, RoundTripThroughFilesAndBothStreams) {
    // "Extra" is not one of the default phonemes; the other three overwrite theirs. The scalars
    // differ from the default 1.0 in most places, so a value that was not read shows up.
    const std::vector<Entry> stored = {{"AA", "open.anm", nullptr, 0.25f, 2.0f},
                                       {"EE", nullptr, "smile.chore", 1.5f, 0.5f},
                                       {"Default", nullptr, nullptr, 3.0f, 4.0f},
                                       {"Extra", "absent.anm", "frown.chore", 0.0f, 1.0f}};
    PhonemeTable written;
    written.mName = "mouth";
    written.mContributionScaler = 0.5f;
    // The written table holds four entries and no other defaults. What the loaded table has beyond
    // them must come from its own construction.
    Fill(written, stored);
    WriteFile("mouth.ptable", WriteObject(written));
    // Models the result of reading: a new table with its defaults, overlaid with the stored
    // entries. It comes out one larger than the default set, because of "Extra".
    PhonemeTable expected;
    expected.mName = written.mName;
    expected.mContributionScaler = written.mContributionScaler;
    Fill(expected, stored, false);
    ASSERT_EQ(expected.mAnimations.size(), std::size(PhonemeTable::kPhonemeNames) + 1);

    {
        const Handle<PhonemeTable> handle(Symbol("mouth.ptable"));
        // The first Get reads the file, so a null here means that loading failed, and the captured
        // console text says more.
        const PhonemeTable* const loaded = handle.Get();
        ASSERT_NE(loaded, nullptr) << console.Text();
        ExpectSame(*loaded, expected);
        EXPECT_EQ(Perform(*handle.Get(), eMetaOpLoadDependentResources, nullptr), eMetaOp_Succeed);
        // "EE" has no animation, so the load pass falls back to its chore, which SetUp wrote to
        // disk.
        EXPECT_TRUE(Loaded(loaded->mAnimations.find(Symbol("EE"))->second.mAnimation.mhChore));
    }

    const std::string text = MetaStreamTest::WriteJSON(written);
    EXPECT_EQ(MetaStreamTest::RapidJsonComplaint(text), "") << text;
    // A new table again, so the same expected table applies to this stream as to the binary one.
    PhonemeTable fromJson;
    ASSERT_EQ(MetaStreamTest::ReadJSON(text, fromJson), eMetaOp_Succeed) << console.Text() << text;
    ExpectSame(fromJson, expected);
}

} // namespace
