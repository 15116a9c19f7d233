// The audio thread's buses on the middleware's stand-in: the default tree
// and a description's tree against the stand-in's own channel groups, the
// "CreateBus" reports read by a Python layout, reverb sends along the path,
// fades, and the captured mix of bus volumes, mutes, pauses and filters
// against a plain-Python model of the same sources.

#include "AudioThreadChannelTestKind.h"
#include "StoredAudioMessage.h"

#include "../support/CommandOutput.h"
#include "../support/StoredSymbol.h"
#include "../support/TempFolder.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/Studio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace SoundSystemInternal::AudioThread;
using SoundBusSystem::BusDescription;

// Hands the input to the script as a temporary file on its standard input. The arguments go into
// the shell command as they are, so callers quote their own paths. A failure gives the same empty
// string as a run that prints nothing, so callers check the size or content of what comes back.
std::string RunModel(const std::string& arguments, const std::string& input = std::string()) {
    std::string command = std::string("python3 '" AUDIO_BUS_MODEL "' ") + arguments;
    // Declared outside the if, so that the folder is still in scope when the command reads the
    // file.
    TempFolder folder;
    if (!input.empty()) {
        if (folder.Create("bus_model").empty())
            return std::string();
        const std::string inputFile = folder.Path() + "input";
        FILE* const file = std::fopen(inputFile.c_str(), "w");
        if (!file)
            return std::string();
        std::fwrite(input.data(), 1, input.size(), file);
        // Closing flushes the buffered text. The command runs after this and would otherwise find
        // a short or empty file.
        std::fclose(file);
        command += " < '" + inputFile + "'";
    }
    std::string text;
    return CommandOutput::Read(command, text) ? text : std::string();
}

std::string GroupName(FMOD::ChannelGroup* group) {
    char name[64] = {};
    if (!group || group->getName(name, int(sizeof(name))) != FMOD_OK)
        return "<none>";
    return name;
}

// Gives null when the group has no parent or the call fails. The group itself must not be null.
FMOD::ChannelGroup* ParentOf(FMOD::ChannelGroup* group) {
    FMOD::ChannelGroup* parent = nullptr;
    group->getParentGroup(&parent);
    return parent;
}

// Collects direct children, not deeper ones. As a set, the result does not depend on the order in
// which the groups were made.
std::set<std::string> ChildNames(FMOD::ChannelGroup* group) {
    std::set<std::string> names;
    int count = 0;
    group->getNumGroups(&count);
    for (int i = 0; i < count; ++i) {
        FMOD::ChannelGroup* child = nullptr;
        group->getGroup(i, &child);
        names.insert(GroupName(child));
    }
    return names;
}

float VolumeOf(FMOD::ChannelControl* control) {
    // NaN compares equal to nothing, so if getVolume fails and leaves the value alone, the
    // caller's check fails too.
    float volume = NAN;
    control->getVolume(&volume);
    return volume;
}

// Parameter 0 is the cutoff in both the low-pass and the high-pass filter, so one helper reads
// either. A null DSP gives NaN, which fails any comparison with an expected cutoff.
float Cutoff(FMOD::DSP* dsp) {
    float value = NAN;
    if (dsp)
        dsp->getParameterFloat(0, &value);
    return value;
}

// Runs the buses on a bare low-level system. SetUp does not build the tree: a test that wants a
// description has to put it in the context before it calls CreateBuses.
class AudioThreadBuses : public ::testing::Test {
protected:
    void SetUp() override {
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        ASSERT_EQ(FMOD::System::create(&mSystem), FMOD_OK);
        ASSERT_EQ(mSystem->init(32, 0, nullptr), FMOD_OK);
        mContext.mpLowLevelSystem = mSystem;
    }
    void TearDown() override {
        // Buses free their groups: before the system goes.
        ReleaseBuses(mContext);
        if (mSystem)
            EXPECT_EQ(mSystem->release(), FMOD_OK);
        AudioStandIn::ResetMemory();
    }

    // For names the tree is known to hold, as the result is a reference. Names are compared as
    // Symbols, without regard to case: "music" finds a bus described as "Music".
    LowLevelBus& Bus(const char* name) {
        auto* const bus = dynamic_cast<LowLevelBus*>(mContext.FindBus(Symbol(name)));
        EXPECT_NE(bus, nullptr) << name;
        return *bus;
    }

    std::set<std::string> BusNames() const {
        std::set<std::string> names;
        for (const auto& [key, bus] : mContext.mBuses)
            names.insert(bus->GetName().c_str());
        return names;
    }

    // The "CreateBus" payloads posted so far, as the Python layout reads
    // them: name|key|parent key|index|low|high, in posting order.
    std::vector<std::string> DecodedReports() {
        const std::vector<StoredMessage> replies = TakeAllReports(mContext);
        // One line of hex per report, so the message boundaries survive as text: a payload byte of
        // 10 is written "0a" and cannot be taken for a line end.
        std::string hex;
        for (const StoredMessage& reply : replies) {
            EXPECT_EQ(reply.mType, Symbol("CreateBus"));
            // Two hex digits and the terminating zero.
            char digits[3];
            for (const uint8_t byte : reply.mPayload) {
                std::snprintf(digits, sizeof(digits), "%02x", byte);
                hex += digits;
            }
            hex += '\n';
        }
        std::vector<std::string> lines;
        std::istringstream text(RunModel("decode", hex));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        // The decoder gives one line per payload, so a different count shows that a payload was
        // not understood, before any contents are compared.
        EXPECT_EQ(lines.size(), replies.size()) << "the model could not read every report";
        return lines;
    }

    // Builds a line in the form the decoder prints. Keys are 16 hex digits padded with zeros, and
    // a null parent becomes key 0, as for the master bus. Report("music", "master", 1) ends in
    // "|1|0|0": index 1 and no filters.
    static std::string Report(const char* name, const char* parent, int index, int low = 0, int high = 0) {
        char line[160];
        std::snprintf(line, sizeof(line), "%s|%016llx|%016llx|%d|%d|%d", name,
                      static_cast<unsigned long long>(StoredSymbol(name)),
                      static_cast<unsigned long long>(parent ? StoredSymbol(parent) : 0), index, low, high);
        return line;
    }

    // The reports a tree must give, in the map's (key) order.
    std::vector<std::string> ExpectedReports(const std::map<std::string, std::string>& byName) const {
        // Walking the real map lets the tests list their lines by name in any order. A bus that
        // the test did not list makes at() throw, which fails the test.
        std::vector<std::string> lines;
        for (const auto& [key, bus] : mContext.mBuses)
            lines.push_back(byName.at(bus->GetName().c_str()));
        return lines;
    }

    FMOD::System* mSystem = nullptr;
    AudioThreadContext mContext;
};

// ---- The default tree ------------------------------------------------------

TEST_F(AudioThreadBuses, WithoutDescriptionFiveStandardBusesEachOverItsUserGroup) {
    // No description has been loaded into the context, which is what selects the default tree.
    CreateBuses(mContext);
    EXPECT_FALSE(mContext.mbBusDescriptionPresent);
    EXPECT_EQ(BusNames(), (std::set<std::string>{"master", "music", "voice", "ambient", "sfx"}));

    FMOD::ChannelGroup* systemMaster = nullptr;
    ASSERT_EQ(mSystem->getMasterChannelGroup(&systemMaster), FMOD_OK);
    // The slot number is also the bus's index, and it is the index its report must carry.
    const struct {
        const char* name;
        int32_t slot;
    } standards[] = {{"master", 0}, {"music", 1}, {"voice", 2}, {"ambient", 3}, {"sfx", 4}};
    for (const auto& standard : standards) {
        SCOPED_TRACE(standard.name);
        LowLevelBus& bus = Bus(standard.name);
        EXPECT_EQ(mContext.GetBusSlot(standard.slot), &bus);
        EXPECT_EQ(bus.GetIndex(), standard.slot);
        // Channels attach to "<name>_User", the only group under the bus's own.
        EXPECT_EQ(GroupName(bus.GetGroup()), standard.name);
        EXPECT_EQ(GroupName(bus.GetChannelGroup()), std::string(standard.name) + "_User");
        EXPECT_EQ(ParentOf(bus.GetChannelGroup()), bus.GetGroup());
        // Master hangs from the system's own master group. The other four hang from master's
        // "_User" group, not from its own group, so they pass through both of master's groups.
        const bool isMaster = standard.slot == 0;
        EXPECT_EQ(ParentOf(bus.GetGroup()), isMaster ? systemMaster : Bus("master").GetChannelGroup());
        EXPECT_EQ(bus.GetParent(), isMaster ? nullptr : &Bus("master"));
        EXPECT_EQ(ChildNames(bus.GetGroup()), (std::set<std::string>{std::string(standard.name) + "_User"}));
        EXPECT_FALSE(bus.HasLowPass() || bus.HasHighPass());
        EXPECT_EQ(bus.GetLowPassDsp(), nullptr);
        EXPECT_FLOAT_EQ(VolumeOf(bus.GetGroup()), 1.0f);
        // The head carries the system's speaker mode.
        FMOD::DSP* head = nullptr;
        ASSERT_EQ(bus.GetGroup()->getDSP(FMOD_CHANNELCONTROL_DSP_HEAD, &head), FMOD_OK);
        // Starts at a value other than the expected one, so a read that changes nothing cannot
        // pass for stereo.
        FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_DEFAULT;
        head->getChannelFormat(nullptr, nullptr, &mode);
        EXPECT_EQ(mode, FMOD_SPEAKERMODE_STEREO);
    }
    EXPECT_EQ(ChildNames(Bus("master").GetChannelGroup()),
              (std::set<std::string>{"music", "voice", "ambient", "sfx"}));

    // One report per bus, in map order, as the main thread reads them.
    EXPECT_EQ(DecodedReports(), ExpectedReports({{"master", Report("master", nullptr, 0)},
                                                 {"music", Report("music", "master", 1)},
                                                 {"voice", Report("voice", "master", 2)},
                                                 {"ambient", Report("ambient", "master", 3)},
                                                 {"sfx", Report("sfx", "master", 4)}}));
}

// On the low-level system a release drops the bus objects themselves, so references from before it
// are dead and the rebuild makes new ones. The Studio buses further down keep their objects
// instead.
TEST_F(AudioThreadBuses, ReleaseFreesTheGroupsAndRebuildMakesTheTreeAgain) {
    CreateBuses(mContext);
    // This group belongs to the system, so the pointer stays usable across the release and shows
    // whether any bus group was left behind.
    FMOD::ChannelGroup* systemMaster = nullptr;
    mSystem->getMasterChannelGroup(&systemMaster);
    ReleaseBuses(mContext);
    EXPECT_TRUE(mContext.mBuses.empty());
    for (int32_t slot = 0; slot < kBusSlotCount; ++slot)
        EXPECT_EQ(mContext.GetBusSlot(slot), nullptr) << slot;
    EXPECT_TRUE(ChildNames(systemMaster).empty());

    RebuildBuses(mContext);
    EXPECT_EQ(BusNames(), (std::set<std::string>{"master", "music", "voice", "ambient", "sfx"}));
    EXPECT_EQ(ChildNames(systemMaster), (std::set<std::string>{"master"}));
    EXPECT_EQ(mContext.GetBusSlot(eBusSlot_SFX), &Bus("sfx"));
}

// ---- A description's tree ----------------------------------------------------

BusDescription Filtered(float volumeDb, float reverbDb, bool lowPass, float lowCutoff, bool highPass,
                        float highCutoff) {
    // Cutoffs are stored even when their filter is switched off; the flags decide whether a filter
    // DSP is made. The result has no children until the caller adds some.
    BusDescription description;
    description.fVolumedB = volumeDb;
    description.fReverbWetLeveldB = reverbDb;
    description.bEnableLowPass = lowPass;
    description.fLowPassFrequencyCutoff = lowCutoff;
    description.bEnableHighPass = highPass;
    description.fHighPassFrequencyCutoff = highCutoff;
    return description;
}

// Puts two standard names below a bus of another name, one of them with a capital letter, and
// leaves out "ambient" and "sfx". This covers both how slots are found by name at any depth and
// how the gaps are filled.
TEST_F(AudioThreadBuses, DescriptionTreeWithMusicDeepInsideAndNoSfx) {
    SoundBusSystem::LoadedBusDescription loaded;
    // Mono differs from the stereo seen in the default tree, so the check on the head DSP below
    // shows that the mode came from the description.
    loaded.systemSpeakerMode = FMOD_SPEAKERMODE_MONO;
    BusDescription& master = loaded.masterBus;
    master.fVolumedB = -6.0f;
    // Indexing creates the child in place, and the reference then lets the test add grandchildren
    // to it. The tree has to be complete before it goes into the context.
    BusDescription& world = master.children["world"];
    world.children["Music"] = Filtered(-20.0f, 0.0f, true, 3000.0f, false, 0.0f);
    world.children["voice"] = Filtered(0.0f, 0.0f, false, 22000.0f, true, 400.0f);
    mContext.mLoadedBusDescription = loaded;

    CreateBuses(mContext);
    EXPECT_TRUE(mContext.mbBusDescriptionPresent);
    // The description's buses, and the missing standard ones under master.
    EXPECT_EQ(BusNames(), (std::set<std::string>{"master", "world", "Music", "voice", "sfx", "ambient"}));

    // "Music", wherever it is, is the music slot's bus with its "_User" group.
    LowLevelBus& music = Bus("music");
    EXPECT_EQ(mContext.GetBusSlot(eBusSlot_Music), &music);
    EXPECT_EQ(music.GetIndex(), eBusSlot_Music);
    EXPECT_EQ(GroupName(music.GetChannelGroup()), "Music_User");
    // "world" has no "_User" group, so its children sit right under its own group.
    EXPECT_EQ(ParentOf(music.GetGroup()), Bus("world").GetGroup());
    // -20 dB is 10 to the power -20/20, a linear volume of 0.1.
    EXPECT_NEAR(VolumeOf(music.GetGroup()), std::pow(10.0f, -1.0f), 1e-6f);
    EXPECT_FLOAT_EQ(Cutoff(music.GetLowPassDsp()), 3000.0f);
    // The description gave this bus a low-pass alone, so no high-pass DSP exists.
    EXPECT_EQ(music.GetHighPassDsp(), nullptr);

    // "world" is no standard bus: channels and children attach to its own group.
    LowLevelBus& worldBus = Bus("world");
    EXPECT_EQ(worldBus.GetIndex(), -1);
    EXPECT_EQ(worldBus.GetUserGroup(), nullptr);
    EXPECT_EQ(worldBus.GetChannelGroup(), worldBus.GetGroup());
    EXPECT_EQ(ParentOf(worldBus.GetGroup()), Bus("master").GetChannelGroup());
    // -6 dB is a linear volume of about 0.501. It is set on the bus's own group, above the "_User"
    // group, so it acts on channels and child buses alike.
    EXPECT_NEAR(VolumeOf(Bus("master").GetGroup()), std::pow(10.0f, -6.0f / 20.0f), 1e-6f);

    // The description's own "voice" fills the voice slot where it is.
    LowLevelBus& voice = Bus("voice");
    EXPECT_EQ(mContext.GetBusSlot(eBusSlot_Voice), &voice);
    EXPECT_EQ(voice.GetParent(), &worldBus);
    EXPECT_FLOAT_EQ(Cutoff(voice.GetHighPassDsp()), 400.0f);

    // Missing ones come under master from an empty description; the SFX slot
    // is never left empty: it plays through master.
    EXPECT_EQ(Bus("ambient").GetParent(), &Bus("master"));
    EXPECT_EQ(mContext.GetBusSlot(eBusSlot_Ambience), &Bus("ambient"));
    EXPECT_EQ(GroupName(Bus("ambient").GetChannelGroup()), "ambient_User");
    // In the default tree this name has index 4. Here the bus exists under its name but has no
    // slot index, and looking up the SFX slot gives master.
    EXPECT_EQ(Bus("sfx").GetIndex(), -1);
    EXPECT_EQ(Bus("sfx").GetParent(), &Bus("master"));
    EXPECT_EQ(mContext.GetBusSlot(eBusSlot_SFX), &Bus("master"));

    FMOD::DSP* head = nullptr;
    ASSERT_EQ(worldBus.GetGroup()->getDSP(FMOD_CHANNELCONTROL_DSP_HEAD, &head), FMOD_OK);
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_DEFAULT;
    head->getChannelFormat(nullptr, nullptr, &mode);
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_MONO);

    // The last two numbers are the filter flags: low-pass for "Music", high-pass for "voice".
    // Slotless buses report -1, and names keep the description's spelling.
    EXPECT_EQ(DecodedReports(), ExpectedReports({{"master", Report("master", nullptr, 0)},
                                                 {"world", Report("world", "master", -1)},
                                                 {"Music", Report("Music", "world", 1, 1, 0)},
                                                 {"voice", Report("voice", "world", 2, 0, 1)},
                                                 {"ambient", Report("ambient", "master", 3)},
                                                 {"sfx", Report("sfx", "master", -1)}}));
}

// The name has 39 characters, of which the report keeps "a_bus_name_longer_than_the_repo". The key
// still has to come from the full name, or the reader could not match the report to the bus.
TEST_F(AudioThreadBuses, ALongNameIsReportedCutToThirtyOneBytes) {
    SoundBusSystem::LoadedBusDescription loaded;
    const std::string longName = "a_bus_name_longer_than_the_report_holds";
    loaded.masterBus.children[longName.c_str()] = BusDescription();
    mContext.mLoadedBusDescription = loaded;
    CreateBuses(mContext);
    // Without this flag the test would pass when no line matched, as the key check sits inside the
    // loop.
    bool found = false;
    for (const std::string& line : DecodedReports()) {
        // The separator is part of the prefix, so a line matches only if the name was cut at
        // exactly 31 characters.
        if (line.rfind(longName.substr(0, 31) + "|", 0) != 0)
            continue;
        found = true;
        char key[17];
        std::snprintf(key, sizeof(key), "%016llx", static_cast<unsigned long long>(StoredSymbol(longName)));
        // The name fills positions 0 to 30 and the separator position 31, so the key's 16 digits
        // start at 32.
        EXPECT_EQ(line.substr(32, 16), key) << "the key is the whole name's";
    }
    EXPECT_TRUE(found);
}

TEST_F(AudioThreadBuses, FilterAmountsMoveTheCutoffsBetweenTheDescriptionsAndClosed) {
    SoundBusSystem::LoadedBusDescription loaded;
    loaded.masterBus.children["fx"] = Filtered(0.0f, 0.0f, true, 3000.0f, true, 400.0f);
    mContext.mLoadedBusDescription = loaded;
    CreateBuses(mContext);
    LowLevelBus& fx = Bus("fx");
    // The low cutoff is the amount times the description's: 0.5 of 3000 is 1500. The high cutoff
    // rises from the description's towards 22000 as the amount falls: at 0.5 it is 400 + 0.5 *
    // 21600 = 11200. An amount of 1 leaves both as described.
    const struct {
        float amount;
        float lowCutoff;
        float highCutoff;
    } cases[] = {{1.0f, 3000.0f, 400.0f}, {0.5f, 1500.0f, 11200.0f}, {0.0f, 10.0f, 22000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        fx.SetLowPassAmount(c.amount);
        fx.SetHighPassAmount(c.amount);
        // The stand-in keeps a low-pass at 10 Hz at the least.
        EXPECT_FLOAT_EQ(Cutoff(fx.GetLowPassDsp()), c.lowCutoff);
        EXPECT_FLOAT_EQ(Cutoff(fx.GetHighPassDsp()), c.highCutoff);
    }
}

// ---- Reverb sends along the path -------------------------------------------

TEST_F(AudioThreadBuses, ReverbScaleIsTheProductOfTheOwnScalesAlongThePath) {
    // The wet levels add up in dB along the path: "a" has -2 - 4 = -6 dB and "b" has -6 - 6 = -12
    // dB. "c" is left at the default and adds nothing, so it shares -12 dB.
    SoundBusSystem::LoadedBusDescription loaded;
    loaded.masterBus.fReverbWetLeveldB = -2.0f;
    BusDescription& a = loaded.masterBus.children["a"];
    a.fReverbWetLeveldB = -4.0f;
    BusDescription& b = a.children["b"];
    b.fReverbWetLeveldB = -6.0f;
    b.children["c"] = BusDescription();
    mContext.mLoadedBusDescription = loaded;
    CreateBuses(mContext);

    // Turns dB into a linear factor, so that it can be multiplied with the scales: -6 dB gives
    // about 0.501.
    const auto send = [](float db) { return std::pow(10.0f, db / 20.0f); };
    // The steps build on each other, so their order matters. After the fifth, the own scales are
    // master 0.5, "a" 0.5, "b" 0.8 and "c" 2, and the product at "c" is 0.5 * 0.5 * 0.8 * 2 = 0.4.
    const struct Step {
        const char* bus;
        float scale;
        float master, a, b, c;  // the own scales' products expected
    } steps[] = {
        {"b", 0.8f, 1.0f, 1.0f, 0.8f, 0.8f},
        {"a", 0.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        // Back from 0: each keeps its own factor in its product.
        {"a", 0.5f, 1.0f, 0.5f, 0.4f, 0.4f},
        {"master", 0.5f, 0.5f, 0.25f, 0.2f, 0.2f},
        {"c", 2.0f, 0.5f, 0.25f, 0.2f, 0.4f},
        {"master", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"master", 1.0f, 1.0f, 0.5f, 0.4f, 0.8f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.bus) + " " + std::to_string(step.scale));
        // One bus is set and four are read: a change has to reach the buses below it and leave
        // those above it alone.
        Bus(step.bus).SetReverbScale(step.scale);
        EXPECT_NEAR(Bus("master").GetReverbScale(), send(-2.0f) * step.master, 1e-6f);
        EXPECT_NEAR(Bus("a").GetReverbScale(), send(-6.0f) * step.a, 1e-6f);
        EXPECT_NEAR(Bus("b").GetReverbScale(), send(-12.0f) * step.b, 1e-6f);
        EXPECT_NEAR(Bus("c").GetReverbScale(), send(-12.0f) * step.c, 1e-6f);
    }
    // Standard buses made under master share its path.
    EXPECT_NEAR(Bus("voice").GetReverbScale(), send(-2.0f), 1e-6f);
}

// ---- Fades -----------------------------------------------------------------

TEST_F(AudioThreadBuses, TheTickMovesBusFadesByTheClockAndKeepsTheVolumeScale) {
    // Time passes through this stepped clock instead of by waiting, so each lap lands at a known
    // point of the fade.
    ChannelTest::SteppedClock clock;
    CreateBuses(mContext);
    auto& music = Bus("music");
    // A scale other than 1 shows whether the fade multiplies with it or overwrites it.
    music.SetVolumeScale(0.5f);
    VolumeFade fade;
    fade.mStartDb = 0.0f;
    fade.mTargetDb = -20.0f;
    fade.mDuration = 2.0f;
    // The second argument is the snapshot id that the bus must still report once the fade has
    // ended.
    music.SetFade(fade, 3);
    EXPECT_FLOAT_EQ(VolumeOf(music.GetGroup()), 0.5f);

    // The fade is linear in dB, here 10 dB per second. After 0.5 s it stands at -5 dB and after
    // 1.5 s at -15 dB. The third lap runs far past the 2 s, where it must stop at -20 dB, and the
    // fourth shows that it stays there.
    const struct {
        double seconds;
        float db;
    } laps[] = {{0.5, -5.0f}, {1.0, -15.0f}, {5.0, -20.0f}, {1.0, -20.0f}};
    for (const auto& lap : laps) {
        ChannelTest::PassSeconds(lap.seconds);
        mContext.Tick();
        // For the first lap this is 0.5 * 10^(-0.25), about 0.281.
        EXPECT_NEAR(VolumeOf(music.GetGroup()), 0.5f * std::pow(10.0f, lap.db / 20.0f), 1e-5f) << lap.seconds;
        EXPECT_FLOAT_EQ(music.GetVolumeScale(), 0.5f);
    }
    EXPECT_EQ(music.GetSnapshotId(), 3);
    // Other buses had no fade and stay where they were.
    EXPECT_FLOAT_EQ(VolumeOf(Bus("voice").GetGroup()), 1.0f);
}

// ---- The mix ---------------------------------------------------------------

std::vector<int> ParseSamples(const std::string& text) {
    // Reading stops at the first word that is not a whole number. Empty text gives an empty list,
    // which the caller's size check catches.
    std::vector<int> samples;
    std::istringstream in(text);
    for (int value; in >> value;)
        samples.push_back(value);
    return samples;
}

// The model (bus_model.py mix) writes the same tree and steps out by hand.
TEST_F(AudioThreadBuses, CapturedMixFollowsBusVolumesMutesPausesAndFilters) {
    TempFolder folder;
    ASSERT_FALSE(folder.Create("bus_mix").empty());
    // This command prints nothing when it works. That the two sound files are there is proved
    // further down, when createSound opens them.
    ASSERT_EQ(RunModel("sources '" + folder.Path() + "'"), "");
    const std::vector<int> expected = ParseSamples(RunModel("mix"));
    // Six steps of 960 frames with two interleaved channels: 11520 samples.
    ASSERT_EQ(expected.size(), 6u * 960u * 2u) << "the model did not run";

    SoundBusSystem::LoadedBusDescription loaded;
    // These levels and cutoffs must agree with those in the model script; a change here needs the
    // same change there.
    loaded.masterBus.fVolumedB = -6.0f;
    loaded.masterBus.children["music"] = Filtered(0.0f, 0.0f, true, 3000.0f, false, 0.0f);
    loaded.masterBus.children["fx"] = Filtered(-3.0f, 0.0f, false, 22000.0f, true, 400.0f);
    mContext.mLoadedBusDescription = loaded;
    CreateBuses(mContext);
    LowLevelBus& master = Bus("master");
    LowLevelBus& music = Bus("music");
    LowLevelBus& fx = Bus("fx");

    FMOD::Sound* musicSound = nullptr;
    FMOD::Sound* effectSound = nullptr;
    ASSERT_EQ(mSystem->createSound((folder.Path() + "music.wav").c_str(), FMOD_2D, nullptr, &musicSound), FMOD_OK);
    ASSERT_EQ(mSystem->createSound((folder.Path() + "effect.wav").c_str(), FMOD_2D, nullptr, &effectSound), FMOD_OK);
    // One variable serves both calls, as the test steers the sounds through their buses and never
    // through the channels.
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(musicSound, music.GetChannelGroup(), false, &channel), FMOD_OK);
    ASSERT_EQ(mSystem->playSound(effectSound, fx.GetChannelGroup(), false, &channel), FMOD_OK);
    // One update now mixes 960 frames, so step n fills block n of the capture. Both sounds and the
    // capture are started before the first update, or the blocks would be shifted against the
    // model's.
    AudioStandIn::SetUpdateStep(mSystem, 960);
    AudioStandIn::StartCapture(mSystem);

    // Settings carry over from step to step unless a later step changes them. The first step
    // changes nothing and so gives the mix of the description's own levels.
    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] {
            // Two different controls are halved, the user volume on one bus and the volume scale
            // on the other, so the mix covers both.
            music.SetUserVolume(0.5f);
            fx.SetVolumeScale(0.5f);
        },
        [&] {
            // The mute flags are plain fields; ApplyMute carries them to the channel group. Both
            // sounds play below master, so this block must be silent.
            master.mSystemMute = 1;
            master.ApplyMute();
        },
        [&] {
            master.mSystemMute = 0;
            master.ApplyMute();
            // With master audible again and music paused, this block holds the effect alone.
            music.SetBusPaused(true);
        },
        [&] {
            music.SetBusPaused(false);
            // A quarter of 3000 Hz puts the low-pass at 750 Hz. The high-pass on the other bus
            // goes to 400 + 0.5 * 21600 = 11200 Hz.
            music.SetLowPassAmount(0.25f);
            fx.SetHighPassAmount(0.5f);
        },
        [&] {
            VolumeFade fade;
            fade.mTargetDb = -12.0f;
            fade.mDuration = 0.04f;
            music.SetFade(fade, -1);
            // No Tick runs in this test, so the fade is moved by hand: 0.02 s of 0.04 s is half
            // way.
            music.StepFade(0.02f);
            // The other of the two mute flags, this time on a single bus: music has to stay
            // audible beside it.
            fx.mUserMuteOverride = 1;
            fx.ApplyMute();
        },
    };
    for (const std::function<void()>& step : steps) {
        step();
        ASSERT_EQ(mSystem->update(), FMOD_OK);
    }
    const std::vector<int16_t> captured = AudioStandIn::CapturedSamples(mSystem);
    // Has to stop the test on a mismatch, as the loop below uses one index for both lists.
    ASSERT_EQ(captured.size(), expected.size());
    // Keeping the largest difference gives one message at the worst sample instead of one for each
    // sample that is off.
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < captured.size(); ++i) {
        const int difference = std::abs(int(captured[i]) - expected[i]);
        if (difference > worst) {
            worst = difference;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, 2) << "sample " << worstAt << " (frame " << worstAt / 2 << "): " << captured[worstAt]
                        << " against the model's " << expected[worstAt];
    // The steps are heard: the mute silences, the rest does not.
    for (size_t i = 2 * 960 * 2; i < 3 * 960 * 2; ++i)
        ASSERT_EQ(captured[i], 0) << i;
    // Index 7780 is frame 50 of the fifth block, where the mute and the pause have both been
    // lifted again.
    EXPECT_NE(captured[960 * 2 * 4 + 100], 0);
    musicSound->release();
    effectSound->release();
}

} // namespace

// ---- Studio mode -------------------------------------------------------------

namespace {

using namespace SoundSystemInternal::AudioThread;

// Runs the same context in Studio mode, where the buses come from loaded banks and are keyed by
// GUID. A test loads banks first, which fills the GUID tables, and then calls CreateBuses, which
// works from those tables.
class AudioThreadStudioBuses : public ::testing::Test {
protected:
    void SetUp() override {
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        ASSERT_EQ(FMOD::Studio::System::create(&mStudio), FMOD_OK);
        ASSERT_EQ(mStudio->initialize(32, FMOD_STUDIO_INIT_NORMAL, 4, nullptr), FMOD_OK);
        mContext.mpStudioSystem = mStudio;
        // The low-level system belongs to the Studio system, so TearDown releases the Studio
        // system alone.
        mStudio->getLowLevelSystem(&mContext.mpLowLevelSystem);
        mContext.mbStudioMode = true;
    }
    void TearDown() override {
        ReleaseBuses(mContext);
        // In Studio mode ReleaseBuses keeps the bus objects in the map, and the slots hold
        // references to them as well. Both are emptied here so that no bus outlives the system.
        mContext.mBuses.clear();
        for (Ptr<SoundSystemInternal::AudioThread::Bus>& slot : mContext.mBusSlots)
            slot = nullptr;
        if (mStudio)
            EXPECT_EQ(mStudio->release(), FMOD_OK);
        AudioStandIn::ResetMemory();
    }

    // Loads "<name>.bank" and "<name>.strings.bank" from `folder` and files
    // their buses by GUID, as the master banks' loading does.
    void LoadBanks(const std::string& folder, const std::string& name) {
        // Forgets the earlier banks without unloading them, so a test that swaps banks calls
        // UnloadBanks first.
        mBanks.clear();
        // The strings bank holds the paths; without it lookupPath in FileBuses could not name the
        // buses.
        for (const std::string& file : {name + ".bank", name + ".strings.bank"}) {
            FMOD::Studio::Bank* bank = nullptr;
            ASSERT_EQ(mStudio->loadBankFile((folder + "/" + file).c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank),
                      FMOD_OK)
                << file;
            mBanks.push_back(bank);
        }
        // Comes after both banks are loaded, since the buses come from one and their paths from
        // the other.
        FileBuses();
    }
    // The GUID tables keep the old entries until the next LoadBanks fills them again.
    void UnloadBanks() {
        for (FMOD::Studio::Bank* bank : mBanks)
            bank->unload();
        mBanks.clear();
    }
    void FileBuses() {
        // Starts from empty tables, so buses of banks loaded earlier do not linger.
        mContext.GetGuidTables().Clear();
        for (FMOD::Studio::Bank* bank : mBanks) {
            // Room for 16 buses in a bank, which is enough for the small test banks.
            FMOD::Studio::Bus* buses[16];
            int count = 0;
            ASSERT_EQ(bank->getBusList(buses, 16, &count), FMOD_OK);
            for (int i = 0; i < count; ++i) {
                FMOD_GUID id;
                ASSERT_EQ(buses[i]->getID(&id), FMOD_OK);
                char path[128];
                int length = 0;
                ASSERT_EQ(mStudio->lookupPath(&id, path, int(sizeof(path)), &length), FMOD_OK);
                mContext.GetGuidTables().Add(id, path);
            }
        }
    }

    // Gives null for an empty slot as well as for a bus of another kind.
    EventSystemBus* SlotBus(int32_t slot) const {
        return dynamic_cast<EventSystemBus*>(mContext.GetBusSlot(slot));
    }
    // Paths are given without the "bus:" prefix that the tables are filled with: "/Music" finds
    // the bus filed as "bus:/Music". The tables turn the path into the bus's key, and the
    // context's map is searched by that key.
    EventSystemBus* BusAt(const char* path) const {
        return dynamic_cast<EventSystemBus*>(
            mContext.FindBus(mContext.GetGuidTables().BusKeyFromPath(Symbol(path))));
    }
    static float Fader(const EventSystemBus* bus) {
        // Stays NaN for a null bus or one without a bank bus, so the comparison in the test fails
        // instead of crashing.
        float level = NAN;
        if (bus && bus->GetStudioBus())
            bus->GetStudioBus()->getFaderLevel(&level);
        return level;
    }

    FMOD::Studio::System* mStudio = nullptr;
    std::vector<FMOD::Studio::Bank*> mBanks;
    AudioThreadContext mContext;
};

TEST_F(AudioThreadStudioBuses, EveryBankBusIsMappedAndTheStandardPathsFillTheSlots) {
    const struct {
        const char* folder;
        const char* banks;
        std::vector<const char*> paths;  // master, music, voice, ambience, SFX slot buses
        size_t buses;
    } cases[] = {
        {AUDIO_STANDIN_BANKS, "Master Bank", {"/", "/Music", "/Voice", "/Ambience", "/SFX"}, 5},
        // Without "/SFX", sounds with no bus play through the master bus.
        {AUDIO_BUS_BANKS, "NoSfx", {"/", "/Music", "/Voice", "/Ambience", "/"}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.banks);
        // The second case must count its own buses alone, so the first one's banks and map entries
        // go before the next load. On the first pass there is nothing to drop.
        UnloadBanks();
        mContext.mBuses.clear();
        LoadBanks(c.folder, c.banks);
        CreateBuses(mContext);
        ASSERT_EQ(mContext.mBuses.size(), c.buses);
        for (int32_t slot = 0; slot < kBusSlotCount; ++slot) {
            SCOPED_TRACE(slot);
            EventSystemBus* const bus = SlotBus(slot);
            ASSERT_NE(bus, nullptr);
            // In the "NoSfx" case the last slot expects the very object that fills slot 0, not a
            // second bus.
            EXPECT_EQ(bus, BusAt(c.paths[size_t(slot)]));
            // Locked: the group exists while nothing plays.
            EXPECT_NE(bus->GetChannelGroup(), nullptr);
        }
        // The index follows from the path, not from the slots a bus fills: in the "NoSfx" case
        // master serves two slots but has a single index.
        for (const char* path : c.paths)
            EXPECT_EQ(BusAt(path)->GetIndex(), StudioBusSlot(Symbol(path)));

        // One report per bus: no name, the GUID's key, no parent.
        const std::vector<StoredMessage> replies = TakeAllReports(mContext);
        // Reports come in the order of the map, so the loop steps through both together. Equal
        // counts are asserted first, or the map iterator could run past the end.
        ASSERT_EQ(replies.size(), c.buses);
        auto entry = mContext.mBuses.begin();
        for (const StoredMessage& reply : replies) {
            CreateBusMessage report;
            ASSERT_TRUE(reply.ReadPayload(report));
            EXPECT_STREQ(report.mName, "");
            EXPECT_EQ(report.mKey, entry->first);
            EXPECT_TRUE(report.mParentKey.IsEmpty());
            EXPECT_EQ(report.mIndex, entry->second->GetIndex());
            ++entry;
        }
    }
    // A bus below a standard one is mapped without a slot.
    EXPECT_EQ(BusAt("/Music/Score")->GetIndex(), -1);
}

TEST_F(AudioThreadStudioBuses, VolumeMuteAndPauseReachTheBankBus) {
    LoadBanks(AUDIO_STANDIN_BANKS, "Master Bank");
    CreateBuses(mContext);
    EventSystemBus& music = *SlotBus(eBusSlot_Music);
    music.SetUserVolume(0.25f);
    EXPECT_FLOAT_EQ(Fader(&music), 0.25f);

    const struct {
        // Either flag alone mutes the bus. The row with both set and the return to none show that
        // the flags do not cancel each other and that the mute can be lifted.
        uint8_t user, system;
        bool muted;
    } mutes[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}, {1, 1, true}, {0, 0, false}};
    for (const auto& m : mutes) {
        music.mUserMuteOverride = m.user;
        music.mSystemMute = m.system;
        music.ApplyMute();
        // Starts as the opposite of what is expected, so a getMute that fails and writes nothing
        // is noticed.
        bool muted = !m.muted;
        music.GetStudioBus()->getMute(&muted);
        EXPECT_EQ(muted, m.muted) << int(m.user) << int(m.system);
    }
    for (const bool paused : {true, false}) {
        music.SetBusPaused(paused);
        bool state = !paused;
        music.GetStudioBus()->getPaused(&state);
        EXPECT_EQ(state, paused);
    }
}

TEST_F(AudioThreadStudioBuses, AfterATemporaryShutdownEveryBusFindsItsBankBusAgain) {
    LoadBanks(AUDIO_BUS_BANKS, "NoSfx");
    CreateBuses(mContext);
    // These raw pointers may be kept across the shutdown because the bus objects live on; the test
    // relies on it to show that the same objects are used again.
    EventSystemBus* const music = SlotBus(eBusSlot_Music);
    EventSystemBus* const score = BusAt("/Music/Score");
    music->SetUserVolume(0.5f);
    music->mUserMuteOverride = 1;
    music->ApplyMute();

    // The buses let go of their bank buses while the banks are still loaded. The order is release,
    // unload, load, rebuild.
    ReleaseBuses(mContext);
    EXPECT_EQ(music->GetStudioBus(), nullptr);
    EXPECT_EQ(music->GetChannelGroup(), nullptr);
    EXPECT_EQ(mContext.mBuses.size(), 5u) << "Studio buses keep their objects";

    // The banks come back as new objects, with their faders at 1.
    UnloadBanks();
    // Also refills the GUID tables, which the rebuild needs to find the new bank buses by key.
    LoadBanks(AUDIO_BUS_BANKS, "NoSfx");
    RebuildBuses(mContext);
    EXPECT_EQ(SlotBus(eBusSlot_Music), music);
    EXPECT_EQ(SlotBus(eBusSlot_SFX), SlotBus(eBusSlot_Master));
    EXPECT_NE(music->GetChannelGroup(), nullptr);
    // The player's volume and mute are given to the new bank bus.
    EXPECT_FLOAT_EQ(Fader(music), 0.5f);
    // Starts at false, so the check below passes only if the bank bus really reports the mute.
    bool muted = false;
    music->GetStudioBus()->getMute(&muted);
    EXPECT_TRUE(muted);
    // A bus outside the slots works again too.
    ASSERT_NE(score->GetStudioBus(), nullptr);
    score->SetUserVolume(0.75f);
    EXPECT_FLOAT_EQ(Fader(score), 0.75f);

    // A bus the banks no longer hold leaves the map.
    UnloadBanks();
    // Both bank sets hold five buses, but "/Music/Score" is in the first set alone and "/SFX" in
    // the second alone. After the rebuild the count is again five, so it is the loop over the keys
    // that shows the old bus has gone. The score pointer is not used from here on.
    LoadBanks(AUDIO_STANDIN_BANKS, "Master Bank");
    ReleaseBuses(mContext);
    RebuildBuses(mContext);
    EXPECT_EQ(mContext.mBuses.size(), 5u);
    for (const auto& [key, bus] : mContext.mBuses)
        EXPECT_FALSE(mContext.GetGuidTables().FindBusGuid(key) == std::nullopt);
    // The new banks bring an SFX bus, so the slot no longer falls back to master.
    EXPECT_NE(SlotBus(eBusSlot_SFX), SlotBus(eBusSlot_Master));
}

TEST_F(AudioThreadStudioBuses, AKeyWithoutABankBusMakesABusThatDoesNothing) {
    LoadBanks(AUDIO_STANDIN_BANKS, "Master Bank");
    FMOD_GUID stray;
    stray.Data1 = 0x12345678;
    // Filed in the tables by hand, with no such bus in the loaded banks, so that CreateBuses meets
    // a key it cannot resolve.
    ASSERT_TRUE(mContext.GetGuidTables().Add(stray, "bus:/Stray"));
    CreateBuses(mContext);
    EventSystemBus* const bus = BusAt("/Stray");
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->GetStudioBus(), nullptr);
    EXPECT_EQ(bus->GetChannelGroup(), nullptr);
    // These calls have no bank bus to act on and must return without harm. The volume is still
    // remembered in the object, as the last check shows.
    bus->SetUserVolume(0.5f);
    bus->SetBusPaused(true);
    bus->ApplyMute();
    EXPECT_FLOAT_EQ(bus->GetUserVolume(), 0.5f);
}

} // namespace
