// Dialog wave names, the reserved event parameters, and where a dialog
// line's voice is found: a bank's wave map, a loose file, or nowhere.

#include "SoundFileLocation.h"

#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundEventHelpers.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace SoundEventHelpers;

// A given name comes back unchanged and the number is ignored; the number makes the name when no
// name was given. 0 is a number like the rest here, and 4294967295 is the largest uint32_t, which
// would come out as -1 if it were formatted as signed.
TEST(SoundEventHelpers, DialogWaveNames) {
    const struct {
        Symbol given;
        uint32_t number;
        Symbol expected;
    } rows[] = {
        {Symbol(), 42, Symbol("42.wav")},
        {Symbol(), 0, Symbol("0.wav")},
        {Symbol(), 4294967295u, Symbol("4294967295.wav")},
        {Symbol("keeper_hello.wav"), 42, Symbol("keeper_hello.wav")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(DialogWaveName(row.given, row.number), row.expected);
    }
    EXPECT_EQ(DialogWaveName(42), Symbol("42.wav"));
    EXPECT_NE(DialogWaveName(42), Symbol("42"));
}

TEST(SoundEventHelpers, ReservedAndPlainParameters) {
    // The two answers are independent: "time" is both reserved and plain, "Stop Trigger" is
    // reserved but not plain, and "Intensity" is plain without being reserved.
    const struct {
        const char* name;
        bool reserved;
        bool plainAtZero;
    } rows[] = {
        {"time", true, true},
        {"contribution", true, true},
        {"LangRes Volume", true, true},
        {"Stop Trigger", true, false},
        {"LangRes Trigger", true, false},
        {"Intensity", false, true},
        {"stop trigger", true, false},  // names fold case
        {"", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsReservedParameter(Symbol(row.name)), row.reserved);
        EXPECT_EQ(IsPlainParameter(Symbol(row.name), 0), row.plainAtZero);
        EXPECT_FALSE(IsPlainParameter(Symbol(row.name), 1)) << "a described parameter is never plain";
    }
}

// Fills in the lengths alone and leaves the rest of each entry at its defaults, since the lookups
// below tell entries apart by length. A name given twice would keep the later length.
std::shared_ptr<const SoundBankWaveMap> Waves(std::initializer_list<std::pair<const char*, float>> waves) {
    auto map = std::make_shared<SoundBankWaveMap>();
    for (const auto& [name, length] : waves)
        map->mWaveMap[Symbol(name)].fLengthSeconds = length;
    return map;
}

// "shared.wav" lies under both keys, 1.0 under "keeper" and 2.0 under "harbour", so the length of
// the entry found tells which key answered. "7.wav" is in the second "keeper" bank alone, which
// shows that the search goes on past the first bank.
DialogWaveMaps KeeperAndHarbour() {
    DialogWaveMaps maps;
    maps[Symbol("keeper")][Symbol("keeper_b")] = Waves({{"7.wav", 7.5f}});
    maps[Symbol("keeper")][Symbol("keeper_a")] = Waves({{"42.wav", 4.25f}, {"shared.wav", 1.0f}});
    maps[Symbol("harbour")][Symbol("harbour_a")] = Waves({{"99.wav", 9.0f}, {"shared.wav", 2.0f}});
    return maps;
}

TEST(SoundEventHelpers, DialogWaveLookupPrefersTheNamedKeyThenSearchesAll) {
    const DialogWaveMaps maps = KeeperAndHarbour();
    const struct {
        const char* key;
        const char* wave;
        float length;  // -1: none
    } rows[] = {
        {"keeper", "42.wav", 4.25f},
        {"keeper", "7.wav", 7.5f},         // the key's second bank
        {"keeper", "99.wav", 9.0f},        // only under another key
        {"keeper", "shared.wav", 1.0f},    // the named key first
        {"harbour", "shared.wav", 2.0f},
        {"", "shared.wav", 2.0f},          // no key: key order, "harbour" first
        {"lighthouse", "shared.wav", 2.0f},  // an absent key: the same
        {"keeper", "13.wav", -1.0f},
        {"", "13.wav", -1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.wave);
        const SoundBankWaveMapEntry* const entry =
            FindDialogWave(maps, *row.key ? Symbol(row.key) : Symbol(), Symbol(row.wave));
        // A negative length in the row marks an expected miss, and the row ends here because there
        // is no entry to read.
        if (row.length < 0.0f) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->fLengthSeconds, row.length);
    }
    EXPECT_EQ(FindDialogWave(DialogWaveMaps(), Symbol("keeper"), Symbol("42.wav")), nullptr);
}

class DialogVoiceTest : public ::testing::Test {
protected:
    // The file bytes are keyed by the CRC of their names. "13.wav" and "hello.wav" occur in no
    // wave map, so a voice for them can come from this location alone.
    void SetUp() override {
        CreateMasterLocation();
        mpLocation = new SoundTest::SoundFileLocation(0x10c, {{Symbol("13.wav").GetCRC(), {1, 2, 3}},
                                                              {Symbol("hello.wav").GetCRC(), {4}}});
        ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("voices"), 5, mpLocation));
    }
    // The child is taken off the master location before the pointer is cleared, because the
    // removal names the child by that pointer; a child left attached could answer lookups in a
    // later test.
    void TearDown() override {
        GetMasterLocation()->RemoveChild(Symbol("voices"), Ptr<ResourceLogicalLocation>(mpLocation));
        mpLocation = nullptr;
    }
    Ptr<ResourceConcreteLocation> mpLocation;
};

TEST_F(DialogVoiceTest, WaveMapThenLooseFileThenNothing) {
    using Source = DialogVoice::Source;
    const DialogWaveMaps maps = KeeperAndHarbour();
    const struct {
        const char* name;
        const char* owner;
        const char* file;
        uint32_t number;
        Source source;
        const char* wave;
        float length;
    } rows[] = {
        {"in the owner's map", "keeper", "", 42, Source::eWaveMap, "42.wav", 4.25f},
        {"in another owner's map", "keeper", "", 99, Source::eWaveMap, "99.wav", 9.0f},
        {"a named file in a map", "harbour", "shared.wav", 42, Source::eWaveMap, "shared.wav", 2.0f},
        {"a loose numbered file", "keeper", "", 13, Source::eLooseFile, "13.wav", 0.0f},
        {"a loose named file", "keeper", "hello.wav", 42, Source::eLooseFile, "hello.wav", 0.0f},
        {"nowhere", "keeper", "", 14, Source::eNone, "", 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DialogVoice voice =
            FindDialogVoice(maps, Symbol(row.owner), *row.file ? Symbol(row.file) : Symbol(), row.number);
        EXPECT_EQ(voice.mSource, row.source);
        EXPECT_EQ(voice.mWaveName, *row.wave ? Symbol(row.wave) : Symbol());
        // A loose file reports length 0, the same as a voice that was not found, so callers have
        // to tell the two apart by mSource.
        EXPECT_EQ(voice.mLengthSeconds, row.length);
        // The key is the owner that was asked for, not the one whose bank held the wave: "99.wav"
        // lies under "harbour", yet the voice for "keeper" carries "keeper".
        EXPECT_EQ(voice.mWaveMapKey, row.source == Source::eWaveMap ? Symbol(row.owner) : Symbol());
        // The location is reported by its own name value, 0x10c, and not by "voices", the name it
        // was attached under.
        EXPECT_EQ(voice.mLocation, row.source == Source::eLooseFile ? Symbol::FromCrc(0x10c) : Symbol());
    }
}

} // namespace
