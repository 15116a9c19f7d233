// Style guide files written by fixtures/make_style.py from the stored
// layout: read as written, written back, repaired from earlier forms and
// damaged ids, refused when their counts lie; and the acting values that the
// four levels inherit.

#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../support/ConsoleCapture.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/ActingResource.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using MetaStreamTest::Bytes;

// Loads generated style guide files into StyleGuide objects and checks the ids, names and values
// that come out. The suite setup runs the generator once, Load fetches one file as bytes, and
// ReadGuide turns bytes into a guide plus an outcome: the result code and whether the stream was
// marked as converted. Most file tests then write the guide and read it again, to show that the
// result is stable. The ActingValues tests need no files: they build guides in memory and follow
// how a priority is found through palette, class and guide.
struct ReadOutcome {
    int32_t result = 0;
    bool converted = false;
};

// A stream that does not open gives the default outcome, result 0 and not converted, and leaves
// the guide untouched. The converted flag is taken before the stream is closed, while it still
// describes this read.
ReadOutcome ReadGuide(const Bytes& bytes, StyleGuide& guide) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes, "test.style"), MetaStream::eMetaStream_Read))
        return {};
    ReadOutcome outcome;
    outcome.result = MetaSerializeFull(&stream, &guide, GetMetaClassDescription<StyleGuide>());
    outcome.converted = (stream.GetFlags() & MetaStream::eStreamFlag_Converted) != 0;
    stream.Close();
    return outcome;
}

// Keeps the order of the guide's list, so a comparison with the result checks the order of the
// classes as well as their ids.
std::vector<int32_t> ClassIDs(const StyleGuide& guide) {
    std::vector<int32_t> ids;
    for (const auto& paletteClass : guide.GetPaletteClasses())
        ids.push_back(paletteClass->miUniqueID);
    return ids;
}

// The same for the groups of one class; the order matters where a repair puts a new group ahead of
// the stored ones.
std::vector<int32_t> GroupIDs(const ActingPaletteClass& paletteClass) {
    std::vector<int32_t> ids;
    for (const auto& group : paletteClass.GetPaletteGroups())
        ids.push_back(group->miUniqueID);
    return ids;
}

class StyleGuideFile : public HandleRegistryFixture {
protected:
    // Runs once before the first test of the suite. An assertion is not made here; the outcome is
    // kept in sMade, so that each test reports a failed generator itself.
    static void SetUpTestSuite() {
        sFolder = testing::TempDir() + "style_files";
        const std::string command = "python3 '" STYLE_FIXTURES "/make_style.py' '" + sFolder + "'";
        sMade = std::system(command.c_str()) == 0;
    }
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to read
        // files that were never made.
        ASSERT_TRUE(sMade);
    }

    // A file that cannot be opened gives empty bytes and no error here; the failure shows when the
    // guide is read. Binary mode keeps the bytes free of line end translation.
    static Bytes Load(const std::string& name) {
        std::ifstream in(sFolder + "/" + name + ".style", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Static, because the suite setup has no fixture object to store them in and each test gets a
    // new one.
    static std::string sFolder;
    static bool sMade;
    ConsoleCapture console;
};

std::string StyleGuideFile::sFolder;
bool StyleGuideFile::sMade = false;

TEST_F(StyleGuideFile, ReadsTheLayoutAndWritesItBackUnchanged) {
    StyleGuide stored;
    const ReadOutcome outcome = ReadGuide(Load("keeper"), stored);
    ASSERT_EQ(outcome.result, eMetaOp_Succeed) << console.Text();
    EXPECT_FALSE(outcome.converted);

    StyleGuide again;
    const Bytes written = MetaStreamTest::WriteObject(stored);
    const ReadOutcome reread = ReadGuide(written, again);
    ASSERT_EQ(reread.result, eMetaOp_Succeed) << console.Text();
    EXPECT_FALSE(reread.converted);
    // Compares the second write with the first: if reading dropped or changed anything that is
    // stored, the two would differ.
    EXPECT_EQ(MetaStreamTest::WriteObject(again), written);

    // The same expectations run on the guide from the file and on the one that went through a
    // write, and the trace tells which of them failed.
    for (StyleGuide* guide : {&stored, &again}) {
        SCOPED_TRACE(guide == &stored ? "stored" : "written back");
        EXPECT_EQ(ClassIDs(*guide), (std::vector<int32_t>{3, 5}));
        // The next id lies above the ids in use, here 3 and 5, so a class added later cannot
        // collide with them.
        EXPECT_EQ(guide->miNextUniqueID, 6);
        EXPECT_EQ(guide->mDefPaletteClassID, 5);
        EXPECT_FALSE(guide->mbGeneratesLookAts);
        // The classes are reached through GetPaletteClasses; this array stays empty after a read,
        // both here and for the older form tested below.
        EXPECT_EQ(guide->mPaletteClasses.GetSize(), 0);
        ASSERT_EQ(guide->GetPaletteClassCount(), 2);
        const ActingPaletteClass& calm = *guide->GetPaletteClasses()[0];
        const ActingPaletteClass& angry = *guide->GetPaletteClasses()[1];
        EXPECT_EQ(std::string(calm.mName.c_str()), "Calm");
        EXPECT_EQ(std::string(angry.mName.c_str()), "Angry");
        ASSERT_EQ(angry.mAlternateNames.GetSize(), 2);
        EXPECT_EQ(std::string(angry.mAlternateNames[1].c_str()), "Cross");
        EXPECT_EQ(GroupIDs(angry), (std::vector<int32_t>{1, 3}));
        // The default group is named by id and not by position: 3 is the second entry of the list,
        // the one called Stomping.
        EXPECT_EQ(angry.mDefaultPaletteGroupID, 3);
        EXPECT_EQ(std::string(angry.GetPaletteGroups()[1]->mName.c_str()), "Stomping");
        ASSERT_EQ(angry.GetPalettes().size(), 2u);
        EXPECT_EQ(angry.GetPalettes()[1]->miUniqueID, 4);
        EXPECT_EQ(angry.GetPalettes()[0]->mGroupMembershipUID, 3);

        const ActingPaletteGroup& idle = *calm.GetPaletteGroups()[0];
        EXPECT_EQ(idle.mIdle.mhAnim.GetObjectName(), Symbol("keeper_idle.anm"));
        // Fatal on purpose, since front on an empty list is undefined.
        ASSERT_EQ(idle.mTransitions.size(), 1u);
        EXPECT_EQ(std::string(idle.mTransitions.front().mTransition.c_str()), "to_angry");
        EXPECT_EQ(idle.mTransitions.front().mFadeTime, 0.4f);

        // Each level reads its own value, else the one of the level above.
        ActingPalette& wave = *calm.GetPalettes()[0];
        ASSERT_EQ(wave.GetResourceCount(), 1);
        ActingResource& resource = *wave.GetResource(0);
        // The priorities differ by level so that each answer shows where it came from: 70 for the
        // resource, 55 for its palette, 40 for the class and the guide. A resource that skipped
        // its own value would read 55.
        EXPECT_EQ(resource.mResource.mhAnim.GetObjectName(), Symbol("keeper_wave.anm"));
        EXPECT_EQ(resource.GetPriority(), 70);
        EXPECT_EQ(wave.GetPriority(), 55);
        EXPECT_EQ(const_cast<ActingPaletteClass&>(calm).GetPriority(), 40);
        EXPECT_EQ(guide->GetPriority(), 40);
        // A palette of the other class reads 40, the guide's priority, and not the 55 that belongs
        // to the wave palette.
        EXPECT_EQ(const_cast<ActingPaletteClass&>(angry).GetPalettes()[0]->GetPriority(), 40);
    }
}

TEST_F(StyleGuideFile, TheJsonFormKeepsTheClassesAndValues) {
    StyleGuide stored;
    ASSERT_EQ(ReadGuide(Load("keeper"), stored).result, eMetaOp_Succeed) << console.Text();
    const std::string text = MetaStreamTest::WriteJSON(stored);
    ASSERT_FALSE(text.empty()) << console.Text();
    EXPECT_EQ(MetaStreamTest::RapidJsonComplaint(text), "") << text;
    StyleGuide read;
    ASSERT_EQ(MetaStreamTest::ReadJSON(text, read), eMetaOp_Succeed) << console.Text() << text;
    EXPECT_EQ(ClassIDs(read), ClassIDs(stored));
    EXPECT_EQ(read.mDefPaletteClassID, 5);
    // Position 0 is class 3, the Calm of the binary test. Its resource and the class itself are
    // checked, so a value lost at either level of the text form shows.
    ActingPaletteClass& calm = *read.GetPaletteClasses()[0];
    EXPECT_EQ(calm.GetPalettes()[0]->GetResource(0)->GetPriority(), 70);
    EXPECT_EQ(calm.GetPriority(), 40);
}

// Earlier forms and damaged ids are repaired, and the stream says so.
TEST_F(StyleGuideFile, RepairsEarlierFormsAndDamagedIds) {
    // The check runs on the guide as first read, before it is written back. The converted field
    // says whether reading has to mark the stream.
    struct Case {
        const char* file;
        bool converted;
        std::function<void(StyleGuide&)> check;
    };
    const Case cases[] = {
        {"empty", false,
         [](StyleGuide& g) {
             EXPECT_EQ(g.GetPaletteClassCount(), 0);
             EXPECT_EQ(g.mDefPaletteClassID, 9);   // kept: there is no class to name
         }},
        {"legacy_by_index", true,
         [](StyleGuide& g) {
             EXPECT_EQ(ClassIDs(g), (std::vector<int32_t>{4, 7}));
             // The default ends up as an id, 7 for the second of the two classes, and the old
             // index is left at -1, meaning none.
             EXPECT_EQ(g.mDefPaletteClassID, 7);
             EXPECT_EQ(g.mDefPaletteClassIndex, -1);
             EXPECT_EQ(g.mPaletteClasses.GetSize(), 0);
             EXPECT_EQ(std::string(g.GetPaletteClasses()[1]->mName.c_str()), "Angry");
             EXPECT_EQ(GroupIDs(*g.GetPaletteClasses()[0]), (std::vector<int32_t>{1}));
             // The flag marks the guide as being in the present form, which goes with the later
             // expectation that reading it again converts nothing.
             EXPECT_TRUE(g.mFlags.mFlags & StyleGuide::kCurrentForm);
         }},
        {"legacy_index_past_end", true, [](StyleGuide& g) { EXPECT_EQ(g.mDefPaletteClassID, 4); }},
        {"legacy_index_no_classes", true,
         [](StyleGuide& g) {
             // With no class to resolve the index against, the stored id 9 stays, yet the index is
             // still cleared and the stream still marked.
             EXPECT_EQ(g.mDefPaletteClassID, 9);
             EXPECT_EQ(g.mDefPaletteClassIndex, -1);
         }},
        {"unmarked_values", false,
         [](StyleGuide& g) {
             // Reading the values in this form is not a repair, so the priority arrives without
             // the stream being marked.
             EXPECT_EQ(g.GetPriority(), 12);
             EXPECT_EQ(ClassIDs(g), (std::vector<int32_t>{3}));
         }},
        {"class_id_zero", true,
         [](StyleGuide& g) {
             // The stored next id is not spent by the reading itself.
             EXPECT_EQ(ClassIDs(g), (std::vector<int32_t>{8}));
             // The default follows the class to its new id. The class took 8 and the counter moved
             // on to 9, so exactly one id was spent.
             EXPECT_EQ(g.mDefPaletteClassID, 8);
             EXPECT_EQ(g.miNextUniqueID, 9);
         }},
        {"class_without_groups", true,
         [](StyleGuide& g) {
             const ActingPaletteClass& bare = *g.GetPaletteClasses()[0];
             // A fatal assertion inside a lambda leaves only the lambda: the loop still writes
             // this guide and reads it back.
             ASSERT_EQ(bare.GetPaletteGroups().size(), 1u);
             EXPECT_EQ(std::string(bare.GetPaletteGroups()[0]->mName.c_str()), "Default");
             // The class had no group, so one named Default is made with id 10. Both the class
             // default and the palette's membership have to name it, or they would point at
             // nothing.
             EXPECT_EQ(bare.mDefaultPaletteGroupID, 10);
             EXPECT_EQ(bare.GetPalettes()[0]->mGroupMembershipUID, 10);
         }},
        {"dangling_default_class", true, [](StyleGuide& g) { EXPECT_EQ(g.mDefPaletteClassID, 3); }},
        {"dangling_groups", true,
         [](StyleGuide& g) {
             const ActingPaletteClass& lost = *g.GetPaletteClasses()[0];
             EXPECT_EQ(lost.GetPalettes()[0]->miUniqueID, 10);
             // The new group 11 stands ahead of the stored group 4. The class default and the
             // first palette move to it, while the second palette keeps 4, which does exist.
             EXPECT_EQ(GroupIDs(lost), (std::vector<int32_t>{11, 4}));
             EXPECT_EQ(lost.mDefaultPaletteGroupID, 11);
             EXPECT_EQ(lost.GetPalettes()[0]->mGroupMembershipUID, 11);
             EXPECT_EQ(lost.GetPalettes()[1]->mGroupMembershipUID, 4);
         }},
        {"overrun_two", false,
         [](StyleGuide& g) { EXPECT_EQ(g.GetPaletteClasses()[0]->GetPalettes()[0]->mOverrunAllowed.mVal, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        StyleGuide guide;
        const ReadOutcome outcome = ReadGuide(Load(c.file), guide);
        // Fatal, because the checks index into classes and groups that a failed read may not have
        // filled.
        ASSERT_EQ(outcome.result, eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(outcome.converted, c.converted);
        c.check(guide);
        // Whatever was repaired writes and reads back as it is now.
        StyleGuide again;
        const Bytes written = MetaStreamTest::WriteObject(guide);
        const ReadOutcome reread = ReadGuide(written, again);
        EXPECT_EQ(reread.result, eMetaOp_Succeed);
        // Must hold even for the cases that were converted the first time: a repaired guide, once
        // written, needs no second repair.
        EXPECT_FALSE(reread.converted);
        EXPECT_EQ(ClassIDs(again), ClassIDs(guide));
        EXPECT_EQ(again.mDefPaletteClassID, guide.mDefPaletteClassID);
    }
}

TEST_F(StyleGuideFile, RefusesCountsPastTheEndOfTheFile) {
    struct Case {
        const char* file;
        const char* message;   // part of the refusal; null when the stream just runs out
    };
    const Case cases[] = {
        {"huge_class_count", "palette classes do not fit"},
        {"negative_class_count", "palette classes do not fit"},
        {"huge_palette_count", "palettes do not fit"},
        {"negative_group_count", "palette groups do not fit"},
        {"huge_resource_count", "resources do not fit"},
        {"cut_short", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Drops the output of the previous case, whose message could otherwise satisfy this one,
        // since several cases expect the same text.
        console.Clear();
        StyleGuide guide;
        EXPECT_NE(ReadGuide(Load(c.file), guide).result, eMetaOp_Succeed);
        // Without a message only the failed result counts, as for the file that is cut short.
        if (c.message)
            EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
    }
}

// ---- Acting values ----------------------------------------------------------------------------

class ActingValues : public HandleRegistryFixture {};

TEST_F(ActingValues, AValueFoundNowhereGivesTheGetterDefault) {
    ActingResource alone;
    // A resource that belongs to no palette has nowhere to look, so each getter answers with its
    // own fallback; these differ from getter to getter.
    EXPECT_EQ(alone.GetPriority(), -9999);
    EXPECT_EQ(alone.GetPreDelay(), -9999.0f);
    EXPECT_EQ(alone.GetFadeTime(), 0.25f);
    EXPECT_EQ(alone.GetBlending(), 4);
    const TRange<float>* validity = alone.GetValidityRange();
    // Even with nothing stored the range getter gives a usable pointer, to a range from 0 to 2.
    ASSERT_NE(validity, nullptr);
    EXPECT_EQ(validity->min, 0.0f);
    EXPECT_EQ(validity->max, 2.0f);

    // A new guide holds every key; a palette of one of its classes reads them.
    StyleGuide guide;
    ActingPalette& palette = *guide.CreatePaletteClass(true)->AddPalette();
    // The answer is the guide's 0 and not the -9999 of a value found nowhere, which shows that the
    // lookup reached the guide.
    EXPECT_EQ(palette.GetPriority(), 0);
    guide.SetPriority(30);
    // The palette sees the new value although it was set after the palette was made, so the value
    // is looked up on each call and not copied down.
    EXPECT_EQ(palette.GetPriority(), 30);
    EXPECT_EQ(palette.GetValidityRange()->max, 2.0f);
    EXPECT_EQ(palette.GetScaleMultiplierRange()->min, 1.0f);
    palette.SetPriority(80);
    EXPECT_EQ(palette.GetPriority(), 80);
    // Setting the priority on the palette gave it a value of its own; the guide's 30 is unchanged
    // for everything else that inherits it.
    EXPECT_EQ(guide.GetPriority(), 30);
}

TEST_F(ActingValues, AnOwnerWithoutValuesWritesOnlyItsFlagAndRelinksOnRead) {
    StyleGuide guide;
    ActingPaletteClass& quiet = *guide.CreatePaletteClass(true);
    EXPECT_EQ(quiet.GetOverridableValues(), nullptr);   // made on demand
    const Bytes written = MetaStreamTest::WriteObject(guide);
    // The marker, then the flags with nothing following.
    const Bytes markerAndFlag = {0x0D, 0xF0, 0xEF, 0xBE, 0x01, 0x00, 0x00, 0x00};
    // Searches the whole stream, so the test does not depend on where the class is stored.
    EXPECT_NE(std::search(written.begin(), written.end(), markerAndFlag.begin(), markerAndFlag.end()), written.end());
    // After the write the class still inherits from the guide.
    EXPECT_TRUE(quiet.InheritsFrom(guide));

    StyleGuide read;
    ASSERT_EQ(ReadGuide(written, read).result, eMetaOp_Succeed);
    ActingPaletteClass& back = *read.GetPaletteClasses()[0];
    EXPECT_EQ(back.mSerializationFlags.mFlags, ActingOverridablePropOwner::kNoOwnValues);
    // Unlike the class that was written, the one read back has a value set. It holds no keys of
    // its own and serves to carry the link to the new guide.
    ASSERT_NE(back.GetOverridableValues(), nullptr);
    EXPECT_EQ(back.GetOverridableValues()->GetNumKeys(false), 0);
    EXPECT_TRUE(back.InheritsFrom(read));
    // Compared with the guide that was read and not with a number: the class must have been linked
    // to that guide and not to the first one.
    EXPECT_EQ(back.GetPriority(), read.GetPriority());
}

TEST_F(ActingValues, CopyingOverridesTakesTheNewParentOrKeepsTheOldOne) {
    StyleGuide guide;
    ActingPaletteClass& first = *guide.CreatePaletteClass(true);
    ActingPaletteClass& second = *guide.CreatePaletteClass(false);
    ActingPalette& source = *first.AddPalette();
    ActingPalette& destination = *second.AddPalette();
    // Three different numbers, 12, 1 and 2, so that each later read tells whether the palette, the
    // first class or the second class answered.
    source.SetPriority(12);
    first.SetPriority(1);
    second.SetPriority(2);

    source.CopyOverridesTo(destination);   // keeps its parent: the second class
    EXPECT_EQ(destination.GetPriority(), 12);
    EXPECT_TRUE(destination.InheritsFrom(second));

    const Handle<PropertySet> firstValues = first.GetOverridableValuesHandle();
    ActingPalette empty;
    // The parent is passed as a pointer to a handle, and leaving it out, as above, means that the
    // destination keeps its own.
    empty.CopyOverridesTo(destination, &firstValues);   // no values of its own
    EXPECT_EQ(destination.GetOverridableValues(), nullptr);
    // The copied 12 is gone with the destination's values, and the lookup goes to the new parent:
    // 1 from the first class, not 2 from the second. A palette can therefore have a parent without
    // having values of its own.
    EXPECT_EQ(destination.GetPriority(), 1);
    EXPECT_TRUE(destination.InheritsFrom(first));
}

} // namespace
