// The idle manager: groups by name, swept in the frame once nothing plays
// in them, their idles ended with them; and the project's idle settings
// file with the eleven slots' defaults.

#include "../chores/ChoresAgentFixture.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/acting/IdleGroup.h"
#include "GameEngine/acting/IdleInstance.h"
#include "GameEngine/acting/IdleManager.h"
#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how idle groups live and die under the manager, and what the project's idle settings file
// ends up holding. The group tests share a fixture that creates the manager over one held chore;
// they start playback through a group's slot instance and then watch that instance's controller. A
// frame's periodic pass removes a group with nothing active, so a test that needs its group to
// survive a frame must start an idle in it first. The settings test needs no manager instance: it
// calls a static writer on a folder and reads the resulting bytes into a fresh property set.
constexpr int32_t kSlot = 3;
constexpr float kFrame = 1.0f / 30.0f;

class IdleGroups : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        CreatePreferences();
        MakeAgent("keeper");
        mhChore = HoldChore("fidget.chore", {"keeper"}, 2.0f);
        IdleManager::Create();
        mpManager = IdleManager::Get();
        ASSERT_NE(mpManager, nullptr);
    }
    void TearDown() override {
        // The manager goes first, while the chore is still held, because destroying it ends the
        // idles that play this chore.
        IdleManager::Destroy();
        mhChore = Handle<Chore>();
        ReleasePreferences();
        ChoresAgentFixture::TearDown();
    }

    // The group's slot plays the chore at once; its controller.
    Ptr<PlaybackController> PlayIn(IdleGroup& group) {
        // Passing true asks for the slot's instance to be made if it is missing, as it is in a
        // fresh group.
        IdleInstance* const instance = group.GetIdleInstance(kSlot, true);
        // A cut over zero seconds leaves no transition to wait for, so the controller read next
        // already belongs to this chore.
        instance->Play(&mhChore, IdleInstance::kStyleCut, 0.0f);
        // Wrapped in a Ptr so that callers can still ask IsKilled() after the group and its
        // instance are gone.
        return Ptr<PlaybackController>(instance->GetCurrentController());
    }

    Handle<Chore> mhChore;
    IdleManager* mpManager = nullptr;
};

TEST_F(IdleGroups, OneGroupPerName) {
    const Symbol keeper("keeper");
    // With false the call just looks, so nothing has been made under this name yet.
    EXPECT_EQ(mpManager->GetIdleGroup(keeper, false), nullptr);
    IdleGroup* const group = mpManager->GetIdleGroup(keeper, true);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetName(), keeper);
    EXPECT_EQ(mpManager->GetIdleGroup(keeper, true), group);
    // CreateIdleGroup() refuses a taken name with null, whereas GetIdleGroup() with true hands
    // back the group that is there.
    EXPECT_EQ(mpManager->CreateIdleGroup(keeper), nullptr);
    EXPECT_EQ(mpManager->FindIdleGroup(keeper), group) << "the first group stays";

    // The result tells whether a group was there: false for a name never used, true once for
    // keeper, then false again.
    EXPECT_FALSE(mpManager->RemoveIdleGroup(Symbol("gull")));
    EXPECT_TRUE(mpManager->RemoveIdleGroup(keeper));
    EXPECT_EQ(mpManager->FindIdleGroup(keeper), nullptr);
    EXPECT_FALSE(mpManager->RemoveIdleGroup(keeper));
}

// The frame's periodic pass deletes the group without an active idle and
// keeps the playing one until its idle has ended.
TEST_F(IdleGroups, AGroupGoesInTheFrameItHasNothingPlaying) {
    const Symbol silent("silent"), playing("playing");
    ASSERT_NE(mpManager->CreateIdleGroup(silent), nullptr);
    IdleGroup* const busy = mpManager->CreateIdleGroup(playing);
    ASSERT_NE(busy, nullptr);
    const Ptr<PlaybackController> idle = PlayIn(*busy);
    ASSERT_TRUE(idle);

    Periodic::UpdateAll(kFrame);
    EXPECT_EQ(mpManager->FindIdleGroup(silent), nullptr);
    // An ASSERT, because busy is dereferenced next and would dangle if the pass had deleted it.
    ASSERT_EQ(mpManager->FindIdleGroup(playing), busy);

    // Stopping with a zero-second cut leaves no fade-out to keep the group busy, so the very next
    // pass may delete it.
    busy->StopAll(IdleInstance::kStyleCut, 0.0f);
    Periodic::UpdateAll(kFrame);
    EXPECT_EQ(mpManager->FindIdleGroup(playing), nullptr);
    EXPECT_TRUE(idle->IsKilled());
}

// Removing a group, clearing the manager or destroying it ends what its
// groups play.
TEST_F(IdleGroups, DeletedGroupsEndTheirIdles) {
    const struct {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing; the manager and
        // the name reach them as arguments.
        void (*remove)(IdleManager& manager, Symbol group);
    } cases[] = {
        {"remove", [](IdleManager& manager, Symbol group) { manager.RemoveIdleGroup(group); }},
        {"clear", [](IdleManager& manager, Symbol) { manager.ClearAll(); }},
        {"destroy", [](IdleManager&, Symbol) { IdleManager::Destroy(); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Needed in the loop because the destroy row takes the manager away; on the first row the
        // one from SetUp() is already there.
        IdleManager::Create();
        IdleManager& manager = *IdleManager::Get();
        const Symbol name("keeper");
        IdleGroup* const group = manager.GetIdleGroup(name, true);
        ASSERT_NE(group, nullptr);
        const Ptr<PlaybackController> idle = PlayIn(*group);
        ASSERT_TRUE(idle);
        // Seen alive first, so that the kill checked below must come from the row's own call.
        EXPECT_FALSE(idle->IsKilled());
        row.remove(manager, name);
        EXPECT_TRUE(idle->IsKilled());
    }
}

class ProjectIdleSettings : public HandleTest::HandleFixture {
protected:
    // The file as it now stands in the folder, read afresh.
    std::unique_ptr<PropertySet> ReadSettings() const {
        auto set = std::make_unique<PropertySet>();
        const std::vector<uint8_t> bytes = ReadFile(IdleManager::kProjectIdleFileName);
        // A missing or empty file and a failed read all give null, which the test asserts against
        // before it looks at any key.
        if (bytes.empty() || MetaStreamTest::ReadObject(bytes, *set) != eMetaOp_Succeed)
            return nullptr;
        return set;
    }

    HandleTest::CacheForTest mCache;
};

// The keys as the project's documentation names them, each with its slot's
// name; priority -998 and 0.25 s eased transitions, except a value the
// project already stored.
TEST_F(ProjectIdleSettings, ElevenSlotsAtTheirDefaultsAndStoredValuesKept) {
    const char* const kKeys[] = {
        "Idle Defaults: Background Slot", "Idle Defaults: Idle Slot 1", "Idle Defaults: Idle Slot 2",
        "Idle Defaults: Idle Slot 3",     "Idle Defaults: Idle Slot 4", "Idle Defaults: Idle Slot 5",
        "Idle Defaults: Idle Slot 6",     "Idle Defaults: Idle Slot 7", "Idle Defaults: Idle Slot 8",
        "Idle Defaults: Idle Slot 9",     "Idle Defaults: Idle Slot 10",
    };
    const char* const kNames[] = {"Background Slot", "Idle Slot 1", "Idle Slot 2", "Idle Slot 3",
                                  "Idle Slot 4",     "Idle Slot 5", "Idle Slot 6", "Idle Slot 7",
                                  "Idle Slot 8",     "Idle Slot 9", "Idle Slot 10"};
    const Symbol stored("Idle Defaults: Idle Slot 4");
    for (const bool bOlderFile : {false, true}) {
        SCOPED_TRACE(bOlderFile ? "a file with slot 4 at priority 5" : "no file");
        // Without this the second pass would start from the eleven values the first pass wrote;
        // the refresh then makes the directory notice that the file is gone.
        std::remove(PathOf(IdleManager::kProjectIdleFileName).c_str());
        ResourceDirectory::RefreshAll();
        if (bOlderFile) {
            PropertySet older;
            // Default-constructed and given just a priority, so the stored value has the usual
            // transitions but no slot name.
            IdleSlotDefaults own;
            own.mBasePriority = 5;
            older.SetKeyValue(stored, own);
            ASSERT_TRUE(WritePropertySetAt(*mLocation, String(IdleManager::kProjectIdleFileName), older));
            ResourceDirectory::RefreshAll();
        }
        IdleManager::CreateProjectIdleSettings(*mLocation);
        const std::unique_ptr<PropertySet> written = ReadSettings();
        ASSERT_NE(written, nullptr);
        // Eleven in both passes: the older file's slot 4 counts as one of them and gets no second
        // entry.
        EXPECT_EQ(written->GetNumKeys(false), 11);
        for (size_t i = 0; i < std::size(kKeys); ++i) {
            SCOPED_TRACE(kKeys[i]);
            const Symbol key(kKeys[i]);
            const IdleSlotDefaults* const value = written->FindKeyValueAs<IdleSlotDefaults>(key, 0);
            ASSERT_NE(value, nullptr);
            // In the second pass slot 4 must still show 5; the other ten, and all eleven in the
            // first pass, show -998, not the type's own default of 100.
            EXPECT_EQ(value->mBasePriority, bOlderFile && key == stored ? 5 : -998);
            // The stored value was written without a friendly name and is kept as it was, so slot
            // 4's name is left out in both passes.
            if (key != stored)
                EXPECT_EQ(value->mSlotFriendlyName, Symbol(kNames[i]));
            for (const IdleTransitionSettings* settings :
                 {&value->mTransitionInDefault, &value->mTransitionDefault, &value->mTransitionOutDefault}) {
                EXPECT_EQ(settings->mTransitionTime, 0.25f);
                EXPECT_EQ(settings->mTransitionStyle, 4);
            }
        }
    }
}

} // namespace
