// The sound code's shared names: keys match by Symbol, the audio thread
// handles every main-to-audio message and nothing else, and no two names of
// a kind collide.

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/core/String.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Equal keys collapse in the set, so a set smaller than the list it came from means that two names
// of the group collide.
std::set<Symbol> KeysOf(SoundKeys::Group group) {
    std::set<Symbol> keys;
    for (const SoundKeys::Name& name : SoundKeys::GetNames(group))
        keys.insert(*name.mpKey);
    return keys;
}

TEST(SoundKeys, KeysMatchByTheirTextIgnoringCaseOnly) {
    // Case is folded but spaces count, so a trailing blank or a missing one after the colon makes
    // another key. The spellings "frequence" and "postion" belong to the keys: writing them as
    // "Frequency" or "Position" gives a Symbol that no longer matches.
    const struct {
        const char* mpText;
        Symbol mKey;
        bool mbSame;
    } cases[] = {
        {"sound3d: min distance", SoundKeys::kSound3dMinDistance, true},
        {"SOUND3D: MAX DISTANCE", SoundKeys::kSound3dMaxDistance, true},
        {"Sound3d: Min distance ", SoundKeys::kSound3dMinDistance, false},
        {"Sound3d:Min distance", SoundKeys::kSound3dMinDistance, false},
        {"sound data: low pass filter cutoff frequence", SoundKeys::kSoundDataLowPassCutoff, true},
        {"Sound Data: Low Pass Filter Cutoff Frequency", SoundKeys::kSoundDataLowPassCutoff, false},
        {"Sound Data: High Pass Filter Cutoff Frequency", SoundKeys::kSoundDataHighPassCutoff, false},
        {"Chore Low Pass Filter Cutoff Frequence", SoundKeys::kChoreLowPassCutoff, false},
        {"changechannel3dpostion", SoundKeys::kChangeChannel3dPosition, true},
        {"ChangeChannel3dPosition", SoundKeys::kChangeChannel3dPosition, false},
        {"MASTER", SoundKeys::kBusMaster, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        EXPECT_EQ(Symbol(c.mpText) == c.mKey, c.mbSame);
    }
}

TEST(SoundKeys, TheAudioThreadHandlesEveryMessageSentToItAndTheRepliesComeBack) {
    // Nothing but construction is needed for the handler tables to be filled.
    AudioThreadContext context;
    std::set<Symbol> handled;
    // The frame and immediate handlers are merged, so the test asks that a message is handled and
    // not in which of the two tables.
    for (const auto* table : {&context.GetFrameHandlers(), &context.GetImmediateHandlers()})
        for (const auto& entry : *table)
            handled.insert(entry.first);

    // Not const, because "Synchronize" is listed with the messages to main and has to be added by
    // hand. That makes 36 + 1 = 37 handled messages.
    std::set<Symbol> toAudio = KeysOf(SoundKeys::Group::eMessagesToAudio);
    const std::set<Symbol> toMain = KeysOf(SoundKeys::Group::eMessagesToMain);
    EXPECT_EQ(toAudio.size(), 36u);
    EXPECT_EQ(toMain.size(), 7u);
    // "Synchronize" alone goes both ways.
    toAudio.insert(SoundKeys::kSynchronize);
    EXPECT_EQ(handled, toAudio);

    std::set<Symbol> all = toAudio;
    all.insert(toMain.begin(), toMain.end());
    std::set<Symbol> expected = handled;
    // The replies are spelled out here instead of being taken from the group, so a wrong entry in
    // that list is noticed. The union has 37 + 7 - 1 = 43 names, as "Synchronize" is in both sets.
    for (const char* reply :
         {"InitComplete", "CreateBus", "ChannelStopped", "ChannelPlayed", "AsyncSoundDataLengthResult", "BankLoadFailed",
          "Synchronize"})
        expected.insert(Symbol(reply));
    EXPECT_EQ(all, expected);
    EXPECT_EQ(all.size(), 43u);
}

TEST(SoundKeys, EachListHoldsDistinctNamesMadeFromTheirTexts) {
    using G = SoundKeys::Group;
    // The module keys are written as a sum of 11 parts that comes to 61, and all the lists
    // together hold 152 names. A key added to a list needs its count raised here.
    const struct {
        G mGroup;
        size_t mCount;
    } cases[] = {
        {G::eModuleKeys, 11 + 7 + 3 + 3 + 10 + 4 + 7 + 2 + 3 + 2 + 9},
        {G::eSoundData, 11},
        {G::eTracks, 9},
        {G::eChoreKeys, 15},
        {G::eChoreNames, 6},
        {G::eEventParameterSources, 2},
        {G::eDefaultBuses, 5},
        {G::eMessagesToAudio, 36},
        {G::eMessagesToMain, 7},
    };
    std::set<Symbol> everyKey;
    size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mGroup));
        const auto names = SoundKeys::GetNames(c.mGroup);
        EXPECT_EQ(names.size(), c.mCount);
        // Catches two equal names within one list; the comparison with the total after the loop
        // catches a name shared by two lists.
        EXPECT_EQ(KeysOf(c.mGroup).size(), c.mCount);
        for (const SoundKeys::Name& name : names) {
            // Key and text are separate fields of an entry, so they are checked against each
            // other.
            EXPECT_EQ(*name.mpKey, Symbol(name.mpText)) << name.mpText;
            EXPECT_FALSE(name.mpKey->IsEmpty()) << name.mpText;
            everyKey.insert(*name.mpKey);
        }
        total += c.mCount;
    }
    // No name stands in two lists ("Synchronize" is listed with the replies).
    EXPECT_EQ(everyKey.size(), total);
}

TEST(SoundKeys, DefaultBusesAreNamedBySlotAndTheirSymbolsMatch) {
    // The index is the bus slot. The name array and the key list must both keep this order, since
    // the loop reads them with the same index.
    const char* const bySlot[] = {"master", "music", "voice", "ambient", "sfx"};
    const auto buses = SoundKeys::GetNames(SoundKeys::Group::eDefaultBuses);
    // Ends the test before a list that is too short is indexed by slot.
    ASSERT_EQ(buses.size(), std::size(bySlot));
    for (int slot = 0; slot < SoundKeys::kDefaultBusCount; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(std::string(SoundKeys::kDefaultBusNames[slot].c_str()), bySlot[slot]);
        EXPECT_EQ(*buses[size_t(slot)].mpKey, Symbol(bySlot[slot]));
    }
    EXPECT_EQ(std::string(SoundKeys::kSound3dParamsFile.c_str()), "module_sound_3d_params.prop");
    EXPECT_EQ(std::string(SoundKeys::kSoundDataFile.c_str()), "module_sound_data.prop");
    EXPECT_EQ(std::string(SoundKeys::kBusDescriptionFile.c_str()), "master.audiobus");
}

} // namespace
