// The Studio bank reader against the banks make_banks.py writes from the
// layout: what the master bank holds, every way its bad banks lie, every
// cut of a good bank, and the fuzzer's seeds and saved inputs.

#include "../../fuzz/FuzzReplay.h"
#include "../../fuzz/StudioBankFuzzInputs.h"
#include "StudioTestSupport.h"

#include "Platform/audio/StudioBankFile.h"

#include <fstream>
#include <iterator>

namespace {

// A missing file fails the test through EXPECT but doesn't stop it: the iterators then meet end of
// stream at once and the caller gets an empty vector. ASSERT can't be used here because it needs a
// void function.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// On a refused bank this still returns whatever Read left in contents, so callers assert a list's
// size before they index into it.
StudioBank::Contents ReadBank(const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFile(StudioTest::BankPath(name));
    StudioBank::Contents contents;
    std::string error;
    EXPECT_TRUE(StudioBank::Read(bytes.data(), bytes.size(), contents, error)) << name << ": " << error;
    return contents;
}

TEST(StudioBankFile, MasterBankHoldsWhatTheWriterWrote) {
    const StudioBank::Contents bank = ReadBank("Master Bank.bank");
    EXPECT_EQ(bank.flags, 0u);
    ASSERT_EQ(bank.buses.size(), 5u);
    EXPECT_EQ(bank.buses[0].path, "bus:/");
    // The root bus has no parent and stores an all-zero id. The loop below then checks that the
    // other four hang directly under it, with no deeper nesting.
    EXPECT_TRUE(StudioBank::IsZero(bank.buses[0].parent));
    for (size_t i = 1; i < 5; ++i)
        EXPECT_TRUE(StudioBank::SameGuid(bank.buses[i].parent, StudioTest::Id(StudioTest::kMasterBus)));
    EXPECT_EQ(bank.buses[4].path, "bus:/SFX");

    ASSERT_EQ(bank.events.size(), 6u);
    const StudioBank::Event& chime = bank.events[0];
    // Id number 10 in the scheme of StudioHostFiles::WriterId: 0x5eed0000 + 10 ends in 000a,
    // 0x1000 + 10 is 100a, and the first tail byte is 0a.
    EXPECT_EQ(StudioBank::GuidText(chime.id), "{5eed000a-100a-2000-0a01-020304050607}");
    EXPECT_EQ(chime.path, "event:/Sfx/Chime");
    EXPECT_EQ(chime.lengthMs, 100u);
    EXPECT_EQ(chime.flags, StudioBank::kEventOneShot);
    ASSERT_EQ(chime.sounds.size(), 1u);
    EXPECT_EQ(chime.sounds[0].rate, 48000u);
    EXPECT_EQ(chime.sounds[0].channels, 1u);
    // 2880 mono samples at 48000 Hz last 60 ms, shorter than the event's 100 ms. The assert also
    // guards the two sample reads below.
    ASSERT_EQ(chime.sounds[0].samples.size(), 2880u);
    // sin(2 pi n / 48) x 8000 at n = 12 and 36.
    EXPECT_EQ(chime.sounds[0].samples[12], 8000);
    EXPECT_EQ(chime.sounds[0].samples[36], -8000);

    const StudioBank::Event& wind = bank.events[2];
    ASSERT_EQ(wind.properties.size(), 2u);
    EXPECT_EQ(wind.properties[0].kind, StudioBank::PropertyKind::Int);
    EXPECT_EQ(wind.properties[0].intValue, 7);
    EXPECT_EQ(wind.properties[1].kind, StudioBank::PropertyKind::Float);
    EXPECT_EQ(wind.properties[1].floatValue, 0.5f);
    ASSERT_EQ(wind.parameters.size(), 2u);
    EXPECT_EQ(wind.parameters[1].name, "Wind Speed");
    EXPECT_EQ(wind.parameters[1].maximum, 10.0f);
    EXPECT_EQ(wind.parameters[0].type, 1u);

    EXPECT_EQ(bank.events[1].cuesMs, std::vector<uint32_t>{200});
    EXPECT_EQ(bank.events[3].snapshotLevel, 0.25f);
    EXPECT_EQ(bank.events[4].sounds[0].kind, StudioBank::SoundKind::Programmer);
    EXPECT_EQ(bank.events[5].sounds[0].name, "door.wav");

    ASSERT_EQ(bank.audioTable.size(), 2u);
    EXPECT_EQ(bank.audioTable[1].key, "line_002");
    EXPECT_EQ(bank.audioTable[1].subsoundIndex, 3);
    // Buses and events carry their own path fields, but the bank's separate path list stays empty
    // here. The strings bank read next is the one that fills it.
    EXPECT_TRUE(bank.paths.empty());

    const StudioBank::Contents strings = ReadBank("Master Bank.strings.bank");
    EXPECT_EQ(strings.flags, StudioBank::kFlagStrings);
    EXPECT_EQ(strings.paths.size(), 11u);
}

// banks/bad/refusals.txt: "<file>|<words the refusal contains>".
TEST(StudioBankFile, RefusesEveryLieWithItsReason) {
    std::ifstream list(StudioTest::BankPath("bad/refusals.txt"));
    ASSERT_TRUE(list);
    int cases = 0;
    for (std::string line; std::getline(list, line);) {
        const size_t bar = line.find('|');
        // Without the bar, bar + 1 would wrap to 0 and the whole line would count as the expected
        // words, so a malformed entry ends the test.
        ASSERT_NE(bar, std::string::npos) << line;
        const std::string name = line.substr(0, bar);
        const std::vector<uint8_t> bytes = ReadFile(StudioTest::BankPath("bad/" + name));
        StudioBank::Contents contents;
        std::string error;
        EXPECT_FALSE(StudioBank::Read(bytes.data(), bytes.size(), contents, error)) << name;
        // Being refused isn't enough. The message must contain the listed words, so a bank turned
        // away for some other reason still fails.
        EXPECT_NE(error.find(line.substr(bar + 1)), std::string::npos) << name << ": " << error;
        ++cases;
    }
    // With an empty list the loop would check nothing and the test would pass.
    EXPECT_GT(cases, 0);
}

TEST(StudioBankFile, EveryCutOfAGoodBankIsRefused) {
    const std::vector<uint8_t> bytes = ReadFile(StudioTest::BankPath("Master Bank.bank"));
    // Tries the lengths 0, 7, 14 and so on, always short of the full size, so the empty input is
    // included. As 7 is odd, the cuts fall on every alignment: 0, 7, 14 and 21 leave 0, 3, 2 and 1
    // when divided by 4.
    for (size_t size = 0; size < bytes.size(); size += 7) {
        StudioBank::Contents contents;
        std::string error;
        EXPECT_FALSE(StudioBank::Read(bytes.data(), size, contents, error)) << size;
    }
}

TEST(StudioBankFile, FuzzInputsReplay) {
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"studio_bank", StudioBankFuzz::MakeSeeds, StudioBankFuzz::ReadBankInput});
}

} // namespace
