// The dialog system settings ("dss"): their defaults, their stored form
// (assembled here and by dss/make_settings.py from the layout), the refusal
// of damaged files, and the choice presentation set's parent, which the
// preference "Choice Presentation Properties" names.

#include "DlgPropsFixture.h"

#include "../fuzz/DssFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"

#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace DlgPropsTest;
using namespace MetaStreamTest;

// Tests the dialog system settings, which hold a user and a production map of group definitions,
// and then the preference callback that changes the parent of the choice presentation set.
// StoredDefinition reduces a definition to id, category and set name, so that a whole map compares
// in one expectation. The settings tests assemble stored bytes map by map and either read them or
// compare them with what is written. The presentation tests link named property sets as parents
// and check which links remain after the callback.
struct StoredDefinition {
    int32_t id;
    int32_t category;
    std::string set;
};

// Keeps the map's own order, so comparing the result checks the order of definitions as well as
// their content.
std::vector<StoredDefinition> DefinitionsOf(const DlgObjectPropsMap& map) {
    std::vector<StoredDefinition> out;
    for (const auto& group : map.GetGroupDefinitions())
        out.push_back({group->miUniqueID, group->mGroupCat, SymbolTexts::Describe(group->mhProps.GetObjectName()).c_str()});
    return out;
}

// The vector comparisons inside EXPECT_EQ need this operator for their elements.
bool operator==(const StoredDefinition& a, const StoredDefinition& b) {
    return a.id == b.id && a.category == b.category && a.set == b.set;
}

// GoogleTest finds this by argument-dependent lookup and prints a mismatch as {7, 1003,
// folders.prop} instead of raw bytes.
void PrintTo(const StoredDefinition& d, std::ostream* out) { *out << "{" << d.id << ", " << d.category << ", " << d.set << "}"; }

// A settings record as stored: each map in a block.
Bytes StoredSettings(const Bytes& user, const Bytes& production) {
    return ByteWriter().Block(user).Block(production).bytes;
}

class DlgSettings : public DlgPropsFixture {
protected:
    void SetUp() override {
        DlgPropsFixture::SetUp();
        // A symbol holds a hash, not its text, so each name has to be remembered before
        // DefinitionsOf can describe it. A set name newly used in these tests belongs in this list
        // too.
        for (const char* name : {"a.prop", "b.prop", "all.prop", "nodes.prop", "folders.prop", "exchange.prop",
                                 kChoicePresentationPropsName})
            SymbolTexts::Remember(Symbol(name), name);
    }
};

TEST_F(DlgSettings, NewSettingsGiveEveryChildThePresentationSet) {
    DlgSystemSettings settings;
    EXPECT_EQ(DefinitionsOf(settings.mPropsMapUser),
              (std::vector<StoredDefinition>{{1, 1002, kChoicePresentationPropsName}}));
    EXPECT_EQ(settings.mPropsMapUser.GetGroupDefinitions()[0]->mVer, 2);
    EXPECT_TRUE(settings.mPropsMapProduction.GetGroupDefinitions().empty());
    // The argument selects the map: 1 the user's, 2 the production one. A value that matches
    // neither, such as 4, gives null.
    EXPECT_EQ(settings.GetMap(1), &settings.mPropsMapUser);
    EXPECT_EQ(settings.GetMap(2), &settings.mPropsMapProduction);
    EXPECT_EQ(settings.GetMap(4), nullptr);
    EXPECT_EQ(FindMetaClassDescriptionByExtension("dss"), GetMetaClassDescription<DlgSystemSettings>());
}

// Written in the order of the sets' names, each set once (the first
// definition naming it); the map keeps that order afterwards.
TEST_F(DlgSettings, AMapWritesEachSetOnceInNameOrder) {
    DlgSystemSettings settings;
    // Numbering goes on after the default definition's id 1, so the first b.prop has id 2 and
    // a.prop id 3. The second b.prop, with category 1001, is the one left out on writing.
    FillMap(settings.mPropsMapUser, {{1000, "b.prop"}, {4, "a.prop"}, {1001, "b.prop"}});
    settings.mPropsMapProduction.Clear();
    // Order follows the stored symbols and not the alphabet, so the test works out which of the
    // two comes first.
    const bool aFirst = StoredSymbol("a.prop") < StoredSymbol("b.prop");
    const Bytes a = StoredGroup(3, 4, "a.prop");
    const Bytes b = StoredGroup(2, 1000, "b.prop");
    const Bytes expected = StoredSettings(StoredMap(aFirst ? std::vector<Bytes>{a, b} : std::vector<Bytes>{b, a}),
                                          StoredMap({}));
    EXPECT_EQ(FirstSection(WriteObject(settings)), expected) << console.Text();
    // Writing changes the settings themselves: three definitions went in and two remain.
    EXPECT_EQ(settings.mPropsMapUser.GetGroupDefinitions().size(), 2u);
}

// Reading replaces both maps. Ids stay unique: a definition stored without
// one, or with one an earlier definition holds, gets the next id, and new
// definitions follow the largest id read.
TEST_F(DlgSettings, AReadReplacesBothMapsAndKeepsIdsUnique) {
    // The largest id stored is 7, so new ids start at 8: the definition with -1 gets 8, the second
    // 7 gets 9, and the one added after the read gets 10.
    const Bytes user = StoredMap({StoredGroup(7, 1003, "folders.prop"), StoredGroup(-1, 1001, "nodes.prop"),
                                  StoredGroup(7, 4, "exchange.prop")});
    const Bytes production = StoredMap({StoredGroup(2, 1000, "all.prop")});
    // New settings already hold a definition with id 1; its absence from the results shows that
    // the read replaces and does not append.
    DlgSystemSettings settings;
    ASSERT_EQ(ReadObject(MakeVersion5(StoredSettings(user, production)), settings), eMetaOp_Succeed)
        << console.Text();
    EXPECT_EQ(DefinitionsOf(settings.mPropsMapUser),
              (std::vector<StoredDefinition>{{7, 1003, "folders.prop"}, {8, 1001, "nodes.prop"}, {9, 4, "exchange.prop"}}));
    EXPECT_EQ(DefinitionsOf(settings.mPropsMapProduction), (std::vector<StoredDefinition>{{2, 1000, "all.prop"}}));
    EXPECT_EQ(settings.mPropsMapUser.AddGroupDefinition()->miUniqueID, 10);

    // A copy carries the ids, and issues after them too.
    const DlgObjectPropsMap copy(settings.mPropsMapUser);
    // Three definitions were read and one was added just above, hence four.
    EXPECT_EQ(DefinitionsOf(copy).size(), 4u);
    EXPECT_EQ(copy.FindGroupDefinition(9)->mGroupCat, 4);
}

TEST_F(DlgSettings, DamagedCountsAreRefused) {
    const Bytes group = StoredGroup(1, 1002, "a.prop");
    const struct {
        const char* label;
        // The second argument of StoredMap overrides the count written, while the groups stay as
        // given. The last case is the narrowest: a count of 2 with a single group behind it.
        Bytes user;
    } cases[] = {
        {"negative", StoredMap({}, -1)},
        {"past the data", StoredMap({group}, 100000)},
        {"one more than stored", StoredMap({group}, 2)},
    };
    for (const auto& c : cases) {
        DlgSystemSettings settings;
        EXPECT_EQ(ReadObject(MakeVersion5(StoredSettings(c.user, StoredMap({}))), settings), eMetaOp_Fail) << c.label;
    }
    EXPECT_NE(console.Text().find("group definitions do not fit"), std::string::npos) << console.Text();
}

TEST_F(DlgSettings, SavedInputsReadOrFailCleanly) {
    // A true result does not mean the settings were read: damaged inputs must return true here as
    // well, and the loop below checks success or failure separately.
    for (const Bytes& seed : DssFuzz::MakeSeeds())
        EXPECT_TRUE(DssFuzz::ReadSettingsInput(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "dss");
    // Without this, an empty input folder would let the loop pass having checked nothing.
    ASSERT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs) {
        EXPECT_TRUE(DssFuzz::ReadSettingsInput(input.bytes.data(), input.bytes.size())) << input.name;
        // Files written from the layout read; the damaged ones are refused.
        DlgSystemSettings settings;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        const bool layout = input.name.rfind("layout-", 0) == 0;
        EXPECT_EQ(ReadObject(input.bytes, settings), layout ? eMetaOp_Succeed : eMetaOp_Fail) << input.name;
    }
}

class ChoicePresentation : public DlgPropsFixture {
protected:
    // Builds the chain heir.prop, presentation set, old.prop, each inheriting from the next. The
    // old parent shows whether a call changed anything, and the heir supplies a candidate that
    // would close a loop.
    void SetUp() override {
        DlgPropsFixture::SetUp();
        mpPresentation = NamedSet(kChoicePresentationPropsName);
        NamedSet("look.prop");
        NamedSet("old.prop");
        NamedSet("heir.prop")->AddParent(GetChoicePresentationProps());
        mpPresentation->AddParent(Handle<PropertySet>(Symbol("old.prop")));
    }
    void TearDown() override {
        // Reset comes before the base teardown, so the callbacks' state does not carry over into
        // the next test.
        DialogSystemPreferenceCallbacks::Reset();
        DlgPropsFixture::TearDown();
    }
    PropertySet* mpPresentation = nullptr;
};

TEST_F(ChoicePresentation, TheNamedSetBecomesTheOnlyParent) {
    NamedSet("second.prop");
    // Two parents are in place before the call, so the result shows that all earlier ones are
    // dropped, not just one.
    mpPresentation->AddParent(Handle<PropertySet>(Symbol("second.prop")));
    ASSERT_EQ(ParentNames(mpPresentation).size(), 2u);
    DialogSystemPreferenceCallbacks::OnChoicePresentationPropsChanged(Handle<PropertySet>(Symbol("look.prop")));
    EXPECT_EQ(ParentNames(mpPresentation), (SetNames{"look.prop"}));
}

TEST_F(ChoicePresentation, WhatCannotBeAParentChangesNothing) {
    const struct {
        const char* label;
        // The last two would make the presentation set its own ancestor, directly or through
        // heir.prop. All four run against the same set, so old.prop has to survive each call in
        // turn.
        Handle<PropertySet> named;
    } cases[] = {
        {"empty handle", Handle<PropertySet>()},
        {"a set that does not load", Handle<PropertySet>(Symbol("missing.prop"))},
        {"the presentation set itself", GetChoicePresentationProps()},
        {"a set inheriting from it", Handle<PropertySet>(Symbol("heir.prop"))},
    };
    for (const auto& c : cases) {
        DialogSystemPreferenceCallbacks::OnChoicePresentationPropsChanged(c.named);
        EXPECT_EQ(ParentNames(mpPresentation), (SetNames{"old.prop"})) << c.label;
    }
}

} // namespace
