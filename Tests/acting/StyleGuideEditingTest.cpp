// The editing operations of style guides, palette classes and palettes: ids,
// names, defaults that always name something, copies that keep ids and own
// their resources, and the random choice of a palette's resources.

#include "../support/HandleRegistryFixture.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/ActingResource.h"
#include "GameEngine/acting/MergeInGuideInfo.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Names in list order, so the comparisons in the tests check the order of the groups as well as
// their names.
std::vector<std::string> GroupNames(const ActingPaletteClass& paletteClass) {
    std::vector<std::string> names;
    for (const auto& group : paletteClass.GetPaletteGroups())
        names.emplace_back(group->mName.c_str());
    return names;
}

std::vector<int32_t> PaletteIDs(const ActingPaletteClass& paletteClass) {
    std::vector<int32_t> ids;
    for (const auto& palette : paletteClass.GetPalettes())
        ids.push_back(palette->miUniqueID);
    return ids;
}

std::vector<std::string> ClassNames(const StyleGuide& guide) {
    std::vector<std::string> names;
    for (const auto& paletteClass : guide.GetPaletteClasses())
        names.emplace_back(paletteClass->mName.c_str());
    return names;
}

class PaletteClassEditing : public HandleRegistryFixture {};

TEST_F(PaletteClassEditing, ANewClassHasItsDefaultGroupThenItsFirstPalette) {
    ActingPaletteClass paletteClass;
    EXPECT_EQ(GroupNames(paletteClass), (std::vector<std::string>{"Default"}));
    EXPECT_EQ(paletteClass.mDefaultPaletteGroupID, 1);
    ActingPalette& palette = *paletteClass.AddPalette();
    // Groups and palettes draw on one id counter in the class: the \"Default\" group took 1, so
    // the first palette gets 2.
    EXPECT_EQ(palette.miUniqueID, 2);
    EXPECT_EQ(palette.mGroupMembershipUID, 1);
    EXPECT_TRUE(palette.InheritsFrom(paletteClass));
    EXPECT_EQ(std::string(palette.mName.c_str()), "please enter palette name");
    EXPECT_EQ(palette.mActiveDuring.mVal, 2);
    EXPECT_EQ(palette.mTimeBetweenActions.max, 10.0f);
    // The group is called \"Default\"; finding it as \"default\" shows that the lookup ignores
    // case.
    EXPECT_EQ(paletteClass.FindPaletteGroupByName(String("default")), paletteClass.GetPaletteGroups()[0].get());
}

TEST_F(PaletteClassEditing, UnnamedGroupsTakeTheFirstFreeNumberInAnyCase) {
    struct Case {
        std::vector<const char*> existing;
        const char* expected;
    };
    // The number is the lowest free one, not one past the highest: with only \"NEW GROUP 2\"
    // present, 1 is still free. In the second row 1 and 2 are both taken, the latter in other
    // letters, which leaves 3.
    const Case cases[] = {
        {{}, "New Group 1"},
        {{"New Group 1", "new group 2"}, "New Group 3"},
        {{"NEW GROUP 2"}, "New Group 1"},
    };
    for (const Case& c : cases) {
        ActingPaletteClass paletteClass;
        paletteClass.RemovePaletteGroup(99, false);   // no such group: nothing changes
        // The class refuses to remove the group this id names, so the id is cleared first;
        // otherwise \"Default\" would stay in the list.
        paletteClass.mDefaultPaletteGroupID = UID::InvalidID;
        paletteClass.RemovePaletteGroup(1, false);    // the "Default" group goes: it is no longer the default
        for (const char* name : c.existing)
            paletteClass.AddPaletteGroup(String(name));
        // An empty name is the request for a generated one.
        EXPECT_EQ(std::string(paletteClass.AddPaletteGroup(String())->mName.c_str()), c.expected);
    }
}

TEST_F(PaletteClassEditing, RemovingAGroupMovesOrDeletesItsPalettesButNeverTheDefault) {
    for (const bool deletePalettes : {false, true}) {
        SCOPED_TRACE(deletePalettes ? "deleting" : "moving");
        ActingPaletteClass paletteClass;
        const int32_t extra = paletteClass.AddPaletteGroup(String("Extra"))->miUniqueID;
        ActingPalette* first = paletteClass.AddPalette();
        ActingPalette* second = paletteClass.AddPalette();
        // New palettes join the default group, so both are moved to \"Extra\" by hand to give its
        // removal something to act on.
        first->mGroupMembershipUID = second->mGroupMembershipUID = extra;

        // The default group is refused in both modes, so both groups are still there.
        paletteClass.RemovePaletteGroup(paletteClass.mDefaultPaletteGroupID, deletePalettes);
        EXPECT_EQ(paletteClass.GetPaletteGroups().size(), 2u);

        paletteClass.RemovePaletteGroup(extra, deletePalettes);
        EXPECT_EQ(GroupNames(paletteClass), (std::vector<std::string>{"Default"}));
        if (deletePalettes) {
            EXPECT_TRUE(paletteClass.GetPalettes().empty());
        } else {
            // \"Default\" has id 1 and \"Extra\" 2, which makes the palettes 3 and 4. Moving them
            // to another group changes their membership, not their ids.
            EXPECT_EQ(PaletteIDs(paletteClass), (std::vector<int32_t>{3, 4}));
            // The list starts with one stale entry. A size of 2 afterwards shows that the call
            // clears the list before filling it; appending would give 3.
            std::vector<ActingPalette*> inDefault{nullptr};
            paletteClass.GetPalettesOfGroup(inDefault, 1);
            EXPECT_EQ(inDefault.size(), 2u);
        }
        std::vector<ActingPalette*> none{first};
        paletteClass.GetPalettesOfGroup(none, extra);
        EXPECT_TRUE(none.empty());
        // The group is gone, so its id is refused and the default stays at 1.
        EXPECT_FALSE(paletteClass.SetDefaultPaletteGroup(extra));
        EXPECT_EQ(paletteClass.mDefaultPaletteGroupID, 1);
    }
}

TEST_F(PaletteClassEditing, TheDefaultGroupFallsBackToTheFirst) {
    ActingPaletteClass paletteClass;
    paletteClass.AddPaletteGroup(String("Second"));
    // No group has id 77. The second group is there so that falling back to the first can be told
    // from falling back to the last.
    paletteClass.mDefaultPaletteGroupID = 77;
    EXPECT_EQ(paletteClass.GetDefaultPaletteGroup(), paletteClass.GetPaletteGroups()[0].get());
}

// ---- Palettes -------------------------------------------------------------------------------

class PaletteResources : public HandleRegistryFixture {};

TEST_F(PaletteResources, RandomChoiceNeverRepeatsWithinOrAcrossACycle) {
    ActingPalette empty;
    // With nothing to choose from the index is -1, so callers have to check it before using it.
    EXPECT_EQ(empty.ChooseResource(), -1);

    ActingPalette one;
    one.AddResource(Symbol("nod.anm"), GetMetaClassDescription<Animation>());
    // A single resource cannot avoid repeating, so index 0 must come up each time instead of -1.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(one.ChooseResource(), 0);
        one.MarkResourceUsed(0);
    }

    for (const uint32_t seed : {1u, 7u, 12345u, 99u}) {
        SCOPED_TRACE(seed);
        // Fixed seeds make a failure repeatable, and the trace names the seed that produced it.
        Random random;
        random.Seed(seed, 0, 0, 0);
        for (const int count : {2, 3, 5}) {
            ActingPalette palette;
            for (int i = 0; i < count; ++i)
                palette.AddResource(Symbol(("gesture" + std::to_string(i) + ".anm").c_str()),
                                    GetMetaClassDescription<Animation>());
            // Matches no index, so the first cycle may begin with any resource.
            int32_t last = -1;
            for (int cycle = 0; cycle < 4; ++cycle) {
                // A cycle is as many choices as there are resources. If all lie in 0 to count - 1
                // and none repeats, each resource was chosen exactly once.
                std::set<int32_t> seen;
                for (int i = 0; i < count; ++i) {
                    const int32_t chosen = palette.ChooseResource(random);
                    ASSERT_GE(chosen, 0);
                    ASSERT_LT(chosen, count);
                    EXPECT_TRUE(seen.insert(chosen).second) << "repeated within a cycle";
                    // Later choices are covered by the set; only the step between cycles needs
                    // this check. With two resources, a cycle that ended on 1 has to be followed
                    // by one that starts with 0.
                    if (i == 0)
                        EXPECT_NE(chosen, last) << "a cycle began with the last one chosen";
                    // Choosing and marking are separate calls: the caller reports the resource as
                    // used, and the next choice builds on that.
                    palette.MarkResourceUsed(chosen);
                    last = chosen;
                }
            }
        }
    }
}

TEST_F(PaletteResources, CopiesOwnTheirResources) {
    ActingPaletteClass paletteClass;
    ActingPalette& source = *paletteClass.AddPalette();
    ActingResource* wave = source.AddResource(Symbol("wave.anm"), GetMetaClassDescription<Animation>());
    wave->SetPriority(9);
    source.AddResource(Symbol("shrug.chore"), GetMetaClassDescription<Chore>());
    EXPECT_TRUE(wave->InheritsFrom(source));

    {
        // The reflection copy: deleted independently of its source.
        MetaClassDescription* const type = GetMetaClassDescription<ActingPalette>();
        void* const copy = type->New();
        ASSERT_NE(copy, nullptr);
        // New returns a constructed object. Destroy ends that object but keeps its memory, so
        // CopyConstruct can build the copy in the same block without constructing over a live
        // palette.
        type->Destroy(copy);
        type->CopyConstruct(copy, &source);
        auto* const palette = static_cast<ActingPalette*>(copy);
        ASSERT_EQ(palette->GetResourceCount(), 2);
        EXPECT_NE(palette->GetResource(0), wave);
        EXPECT_EQ(palette->GetResource(0)->GetPriority(), 9);
        // The copied resource has to take its inherited values from the copy; a link to the source
        // palette would outlive its independence.
        EXPECT_TRUE(palette->GetResource(1)->InheritsFrom(*palette));
        EXPECT_EQ(palette->FindResource(Symbol("shrug.chore")), palette->GetResource(1));
        // Deletes the copy along with its resources. The source still counting two afterwards
        // shows that the two palettes share none.
        type->Delete(copy);
    }
    EXPECT_EQ(source.GetResourceCount(), 2);

    ActingPaletteClass other;
    ActingPalette& destination = *other.AddPalette();
    destination.AddResource(Symbol("old.anm"), GetMetaClassDescription<Animation>());
    // Set before the copy because CopyTo leaves this field as the destination has it, unlike the
    // name and the resources.
    destination.mJunket = 5;
    source.mName = "Waves";
    source.CopyTo(destination, other, other.GetOverridableValuesHandle());
    // CopyTo does not carry over the source's id, which is 2. The destination, also 2 until now,
    // takes the next id of its own class: the group had 1, the palette 2, so this is 3.
    EXPECT_EQ(destination.miUniqueID, 3);
    EXPECT_EQ(std::string(destination.mName.c_str()), "Waves");
    EXPECT_EQ(destination.mJunket, 5);
    ASSERT_EQ(destination.GetResourceCount(), 2);
    // The destination's earlier resources are replaced, not added to.
    EXPECT_FALSE(destination.HasResource(Symbol("old.anm")));
    EXPECT_EQ(destination.GetResource(0)->mResource.GetName(), Symbol("wave.anm"));
    EXPECT_EQ(destination.GetResource(0)->GetPriority(), 9);
    EXPECT_TRUE(destination.GetResource(1)->InheritsFrom(destination));

    source.RemoveResource(Symbol("wave.anm"));
    EXPECT_EQ(source.GetResourceCount(), 1);
    EXPECT_EQ(destination.GetResourceCount(), 2);
}

// ---- Style guides ---------------------------------------------------------------------------

class StyleGuideEditing : public HandleRegistryFixture {
protected:
    // Calm (id 1), Angry (id 2, also "calm" and "Cross"), Sad (id 3); Angry the default.
    static void MakeMoods(StyleGuide& guide) {
        // Ids follow the order of creation, and the tests rely on 1, 2 and 3, so a new mood
        // belongs at the end.
        guide.CreatePaletteClass(true)->mName = "Calm";
        ActingPaletteClass& angry = *guide.CreatePaletteClass(true);
        angry.mName = "Angry";
        // Clashes on purpose with the name of the first class, so that a lookup has to prefer
        // names to alternate names.
        angry.mAlternateNames.PushBack(String("calm"));
        angry.mAlternateNames.PushBack(String("Cross"));
        angry.AddPaletteGroup(String("Stomping"));
        angry.AddPalette()->AddResource(Symbol("stomp.anm"), GetMetaClassDescription<Animation>());
        guide.CreatePaletteClass(true)->mName = "Sad";
        guide.SetDefaultPaletteClass(2);
    }
};

TEST_F(StyleGuideEditing, LooksUpClassesByNameThenAlternateNameIgnoringCase) {
    StyleGuide guide;
    MakeMoods(guide);
    struct Case {
        const char* name;
        const char* found;   // null: none
    };
    // \"CALM\" fits the name of Calm and an alternate name of Angry, and the name wins. \"cross\"
    // fits only an alternate name.
    const Case cases[] = {{"CALM", "Calm"}, {"cross", "Angry"}, {"sAD", "Sad"}, {"Joyful", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ActingPaletteClass* const found = guide.FindPaletteClass(String(c.name));
        EXPECT_EQ(found ? std::string(found->mName.c_str()) : std::string("none"), c.found ? c.found : "none");
    }
    EXPECT_EQ(guide.FindPaletteClassByID(3), guide.GetPaletteClasses()[2].get());
    EXPECT_EQ(guide.GetDefaultPaletteClass(), guide.GetPaletteClasses()[1].get());
    EXPECT_FALSE(guide.SetDefaultPaletteClass(17));
    String summary;
    guide.WriteSummary(summary);
    // Names come in list order, and each entry, the default included, is followed by a space,
    // hence the one at the end.
    EXPECT_EQ(std::string(summary.c_str()), "Calm Angry Sad Default: Angry ");
}

TEST_F(StyleGuideEditing, TheDefaultClassAlwaysNamesAClassOrNone) {
    StyleGuide guide;
    EXPECT_EQ(guide.CreatePaletteClass(true)->miUniqueID, guide.mDefPaletteClassID);
    guide.CreatePaletteClass(true);
    EXPECT_EQ(guide.mDefPaletteClassID, 1);   // not the only one: the default stays

    StyleGuide moods;
    MakeMoods(moods);
    moods.RemovePaletteClass(2);
    EXPECT_EQ(ClassNames(moods), (std::vector<std::string>{"Calm", "Sad"}));
    // Removing the default class passes the role to the first one left, Calm with id 1.
    EXPECT_EQ(moods.mDefPaletteClassID, 1);
    moods.RemovePaletteClass(3);
    moods.RemovePaletteClass(1);
    // With the last class gone no id is valid, so the default becomes -1 instead of keeping a
    // stale 1.
    EXPECT_EQ(moods.mDefPaletteClassID, -1);
}

TEST_F(StyleGuideEditing, TheUserClassIsMadeOnce) {
    StyleGuide guide;
    MakeMoods(guide);
    ActingPaletteClass* const user = guide.GetUserPaletteClass();
    EXPECT_EQ(guide.GetUserPaletteClass(), user);
    EXPECT_EQ(guide.GetPaletteClassCount(), 4);
    EXPECT_EQ(std::string(user->mName.c_str()), "__uSeR_pAl_cLaSS___");
    // Adding the user class to a guide that already has classes leaves Angry as the default.
    EXPECT_EQ(guide.mDefPaletteClassID, 2);
    EXPECT_EQ(guide.ResetTransientValues(), 4);
    guide.ClearPalettes();
    EXPECT_TRUE(guide.GetPaletteClasses()[1]->GetPalettes().empty());
    // Clearing takes the palettes only: Angry keeps \"Default\" and \"Stomping\".
    EXPECT_EQ(guide.GetPaletteClasses()[1]->GetPaletteGroups().size(), 2u);
}

TEST_F(StyleGuideEditing, CopiesKeepIdsAndDefaults) {
    StyleGuide source;
    MakeMoods(source);
    source.mbGeneratesLookAts = false;
    source.SetPriority(44);

    StyleGuide destination;
    // Must be gone after the copy, which shows that CopyTo replaces the classes instead of
    // appending.
    destination.CreatePaletteClass(true)->mName = "Leftover";
    source.CopyTo(destination);
    EXPECT_EQ(ClassNames(destination), (std::vector<std::string>{"Calm", "Angry", "Sad"}));
    EXPECT_EQ(destination.mDefPaletteClassID, 2);
    // The counter has to come along with the kept ids; otherwise a class added to the copy later
    // could be given an id already in use.
    EXPECT_EQ(destination.miNextUniqueID, source.miNextUniqueID);
    EXPECT_FALSE(destination.mbGeneratesLookAts);
    EXPECT_EQ(destination.GetPriority(), 44);

    const ActingPaletteClass& angry = *source.GetPaletteClasses()[1];
    const ActingPaletteClass& copied = *destination.GetPaletteClasses()[1];
    EXPECT_EQ(copied.miUniqueID, 2);
    EXPECT_EQ(copied.mDefaultPaletteGroupID, angry.mDefaultPaletteGroupID);
    EXPECT_EQ(PaletteIDs(copied), PaletteIDs(angry));
    EXPECT_EQ(GroupNames(copied), GroupNames(angry));
    ASSERT_EQ(copied.GetPalettes().size(), 1u);
    // The palette refers to its group by id, so the reference holds in the copy only because both
    // ids were kept.
    EXPECT_NE(copied.FindPaletteGroup(copied.GetPalettes()[0]->mGroupMembershipUID), nullptr);
    EXPECT_TRUE(copied.GetPalettes()[0]->InheritsFrom(copied));
    // The parent is the guide that now holds the class, not the one it was copied from.
    EXPECT_TRUE(copied.InheritsFrom(destination));
    EXPECT_EQ(std::string(copied.mAlternateNames[1].c_str()), "Cross");
    EXPECT_NE(copied.GetPalettes()[0]->GetResource(0), angry.GetPalettes()[0]->GetResource(0));
}

TEST_F(StyleGuideEditing, MergingMoodsTakesOnlyTheNamedClassesWithNewIds) {
    StyleGuide sourceGuide;
    StyleGuide* const source = &sourceGuide;
    MakeMoods(*source);
    MergeInMoodInfo moods;
    // Registers the guide in memory under a name, so the handle resolves to this local object
    // without a file.
    HandleObjectInfoRegistry::Get()->AddCachedObject(moods.mhSrcGuide, Symbol("moods.style"), source,
                                                     GetMetaClassDescription<StyleGuide>(), true);
    ASSERT_EQ(moods.mhSrcGuide.Get(), source);
    moods.mMoodNames.insert(String("Angry"));
    // The class is called \"Sad\", so this entry selects nothing and just one class is merged.
    moods.mMoodNames.insert(String("sad"));   // names match exactly

    struct Case {
        int existing;       // classes the destination has first
        int32_t defaultID;  // its default class afterwards
    };
    // Into an empty guide, Angry arrives as the only class with id 1 and becomes the default.
    // Where \"Own\" already holds id 1, Angry gets 2 and the default stays.
    for (const Case c : {Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE(c.existing);
        StyleGuide destination;
        destination.SetPriority(5);
        for (int i = 0; i < c.existing; ++i)
            destination.CreatePaletteClass(true)->mName = "Own";
        destination.MergeIn(moods);
        ASSERT_EQ(destination.GetPaletteClassCount(), c.existing + 1);
        // Merged classes go to the end, so the index equals the number of classes that were there
        // before.
        const ActingPaletteClass& merged = *destination.GetPaletteClasses()[size_t(c.existing)];
        EXPECT_EQ(std::string(merged.mName.c_str()), "Angry");
        EXPECT_EQ(merged.miUniqueID, c.existing + 1);
        EXPECT_EQ(destination.mDefPaletteClassID, c.defaultID);
        EXPECT_EQ(destination.GetPriority(), 5);   // a mood merge leaves the guide's values alone
        EXPECT_TRUE(merged.InheritsFrom(destination));
    }

    MergeInGuideInfo whole;
    whole.mhSrcGuide = moods.mhSrcGuide;
    // Changed only after the mood merges, so finding 61 in the destination shows that a whole
    // merge takes the guide's own values as well.
    source->SetPriority(61);
    StyleGuide destination;
    destination.MergeIn(whole);
    EXPECT_EQ(ClassNames(destination), (std::vector<std::string>{"Calm", "Angry", "Sad"}));
    EXPECT_EQ(destination.GetPriority(), 61);
    // The source's default is Angry; here Angry has an id of this guide.
    ASSERT_NE(destination.GetDefaultPaletteClass(), nullptr);
    // Checked by name because merging assigns ids of the destination: the source's default id
    // cannot simply be carried over.
    EXPECT_EQ(std::string(destination.GetDefaultPaletteClass()->mName.c_str()), "Angry");

    // Its source handle is empty, so merging it has to leave the three classes as they are.
    MergeInGuideInfo nothing;
    destination.MergeIn(nothing);
    EXPECT_EQ(destination.GetPaletteClassCount(), 3);
}

} // namespace
