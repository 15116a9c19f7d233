// The Studio system: banks, their lists and lookups, loading through the
// low-level file callbacks, the audio table, the listener, and injected
// results.

#include "StudioTestSupport.h"

#include "Platform/audio/LowLevel.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace StudioTest;

using StudioSystem = StudioFixture;

// Master has to be loaded first, because the check on banks[0] relies on the list keeping load
// order. The counts and id tables below mirror the master bank's contents, so a change to that
// bank's events or buses means changing them too.
TEST_F(StudioSystem, BanksListTheirEventsAndBuses) {
    FMOD::Studio::Bank* master = Load("Master Bank.bank");
    Load("Master Bank.strings.bank");
    Load("Extra.bank");
    int count = 0;
    ASSERT_EQ(studio->getBankCount(&count), FMOD_OK);
    EXPECT_EQ(count, 3);
    FMOD::Studio::Bank* banks[4] = {};
    // Three banks are loaded and the array has room for four, but the capacity passed is 2. The
    // count must come back as 2, the entries written, not the total.
    ASSERT_EQ(studio->getBankList(banks, 2, &count), FMOD_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(banks[0], master);

    ASSERT_EQ(master->getEventCount(&count), FMOD_OK);
    ASSERT_EQ(count, 6);
    FMOD::Studio::EventDescription* events[8] = {};
    ASSERT_EQ(master->getEventList(events, 8, &count), FMOD_OK);
    ASSERT_EQ(count, 6);
    // Order matters here: entry i is compared with events[i], so the bank must list its events in
    // this sequence.
    const unsigned eventIds[] = {kChime, kTheme, kWind, kQuiet, kLine, kDoor};
    for (int i = 0; i < 6; ++i) {
        FMOD_GUID id;
        ASSERT_EQ(events[i]->getID(&id), FMOD_OK);
        const FMOD_GUID expected = Id(eventIds[i]);
        EXPECT_EQ(std::memcmp(&id, &expected, sizeof id), 0) << i;
        // This compares pointers, so the list and the lookup must hand out the same handle for one
        // event.
        EXPECT_EQ(events[i], Event(eventIds[i]));
    }
    FMOD::Studio::Bus* buses[8] = {};
    ASSERT_EQ(master->getBusList(buses, 8, &count), FMOD_OK);
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) {
        FMOD_GUID id;
        ASSERT_EQ(buses[i]->getID(&id), FMOD_OK);
        // Buses are expected in id order from 1 to 5, and comparing Data1 is enough to tell them
        // apart.
        EXPECT_EQ(id.Data1, Id(unsigned(i + 1)).Data1);
    }
    // A second load of a loaded bank is an error, not a second handle. The array serves only as
    // the out parameter, and its entries are not read again.
    EXPECT_EQ(studio->loadBankFile(BankPath("Extra.bank").c_str(), 0, banks), FMOD_ERR_ALREADY_DONE);
}

TEST_F(StudioSystem, LookupPathAnswersLengthThenText) {
    Load("Master Bank.bank");
    const FMOD_GUID chime = Id(kChime);
    int length = 0;
    // Paths come from strings banks only.
    EXPECT_NE(studio->lookupPath(&chime, nullptr, 0, &length), FMOD_OK);
    Load("Master Bank.strings.bank");

    // A null buffer of size 0 asks for the length alone. The terminator is not counted:
    // "event:/Sfx/Chime" gives 16, so the buffer below needs 17 bytes.
    ASSERT_EQ(studio->lookupPath(&chime, nullptr, 0, &length), FMOD_OK);
    EXPECT_EQ(length, int(std::strlen("event:/Sfx/Chime")));
    // The 'x' fill means the terminator has to come from the call, not from zeroed storage.
    std::vector<char> text(size_t(length) + 1, 'x');
    int again = 0;
    ASSERT_EQ(studio->lookupPath(&chime, text.data(), length + 1, &again), FMOD_OK);
    EXPECT_STREQ(text.data(), "event:/Sfx/Chime");
    EXPECT_EQ(again, length);

    // Six bytes hold five characters and the terminator, so the path is cut to "event". Truncation
    // still returns FMOD_OK.
    char cut[6];
    ASSERT_EQ(studio->lookupPath(&chime, cut, sizeof cut, &again), FMOD_OK);
    EXPECT_STREQ(cut, "event");

    const struct {
        unsigned id;
        const char* path;
    } rows[] = {{kQuiet, "snapshot:/Quiet Music"}, {kLine, "event:/Langs/English/Line"}, {kMasterBus, "bus:/"},
                {kAmbienceBus, "bus:/Ambience"}};
    for (const auto& row : rows) {
        const FMOD_GUID id = Id(row.id);
        char buffer[64];
        ASSERT_EQ(studio->lookupPath(&id, buffer, sizeof buffer, nullptr), FMOD_OK) << row.path;
        EXPECT_STREQ(buffer, row.path);
    }
    const FMOD_GUID unknown = Id(99);
    EXPECT_EQ(studio->lookupPath(&unknown, nullptr, 0, &length), FMOD_ERR_INVALID_PARAM);
}

// One handle of each kind is taken before the unload, because afterwards they can no longer be
// looked up. The old pointers are then called on purpose: they must stay callable and answer with
// an invalid-handle error.
TEST_F(StudioSystem, UnloadingABankInvalidatesItsHandles) {
    FMOD::Studio::Bank* master = Load("Master Bank.bank");
    FMOD::Studio::Bank* extra = Load("Extra.bank");
    FMOD::Studio::EventDescription* chime = Event(kChime);
    FMOD::Studio::EventInstance* playing = Instance(kChime);
    FMOD::Studio::Bus* sfx = Bus(kSfxBus);
    ASSERT_EQ(playing->start(), FMOD_OK);
    Updates(1);

    ASSERT_EQ(master->unload(), FMOD_OK);
    EXPECT_FALSE(master->isValid());
    EXPECT_FALSE(chime->isValid());
    EXPECT_FALSE(playing->isValid());
    EXPECT_FALSE(sfx->isValid());
    FMOD_STUDIO_PLAYBACK_STATE state;
    EXPECT_EQ(playing->getPlaybackState(&state), FMOD_ERR_INVALID_HANDLE);
    float level;
    EXPECT_EQ(sfx->getFaderLevel(&level), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(master->unload(), FMOD_ERR_INVALID_HANDLE);
    FMOD::Studio::EventDescription* gone = nullptr;
    const FMOD_GUID id = Id(kChime);
    EXPECT_NE(studio->getEventByID(&id, &gone), FMOD_OK);
    // Nothing of the bank plays on.
    int channels = -1;
    ASSERT_EQ(lowLevel->getChannelsPlaying(&channels), FMOD_OK);
    EXPECT_EQ(channels, 0);

    // Unloading reaches only the bank's own objects, so an event from the other bank still
    // resolves.
    EXPECT_TRUE(extra->isValid());
    EXPECT_TRUE(Event(kTick)->isValid());
    // The same file loads again, with new handles.
    FMOD::Studio::Bank* reloaded = Load("Master Bank.bank");
    EXPECT_TRUE(reloaded->isValid());
    // Loading the same event again must not revive a handle from before the unload.
    EXPECT_FALSE(chime->isValid());
    Updates(2);
}

TEST_F(StudioSystem, BanksLoadThroughTheFileCallbacks) {
    // The callbacks must be installed before the first load, or that load would be absent from the
    // opened list.
    ASSERT_EQ(HostFiles::Install(lowLevel), FMOD_OK);
    Load("Master Bank.bank");
    ASSERT_EQ(HostFiles::opened.size(), 1u);
    EXPECT_EQ(HostFiles::opened[0], BankPath("Master Bank.bank"));

    FMOD::Studio::Bank* bank = nullptr;
    const struct {
        const char* name;
        bool cutShort;
        FMOD_RESULT expected;
    } rows[] = {
        {"missing.bank", false, FMOD_ERR_FILE_NOTFOUND},
        {"Extra.bank", true, FMOD_ERR_FILE_BAD},          // shorter than the size it gave
        {"bad/trailing_bytes.bank", false, FMOD_ERR_FILE_BAD}, // refused by the reader
    };
    for (const auto& row : rows) {
        // The extra 10 makes the callbacks report a larger size than the file can deliver. It is
        // shared static state, so each row sets it afresh and it is cleared after the loop.
        HostFiles::claimExtra = row.cutShort ? 10 : 0;
        EXPECT_EQ(studio->loadBankFile(BankPath(row.name).c_str(), 0, &bank), row.expected) << row.name;
        EXPECT_EQ(bank, nullptr);
    }
    HostFiles::claimExtra = 0;
    int count = 0;
    ASSERT_EQ(studio->getBankCount(&count), FMOD_OK);
    EXPECT_EQ(count, 1);
    // One successful load plus three refused ones makes 4, so even the missing file's open attempt
    // is recorded.
    EXPECT_EQ(HostFiles::opened.size(), 4u);
}

// A bank counts its size in the memory pool while it is loaded; a pool
// that cannot hold it refuses the load and tells the system callback.
struct MemoryFailures {
    // Static because the callback is a plain function with no state of its own, so a test must
    // zero it before use.
    static inline int heard = 0;
    static FMOD_RESULT OnSystem(FMOD::System*, FMOD_SYSTEM_CALLBACK_TYPE type, void*) {
        heard += type == FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED;
        return FMOD_OK;
    }
};

TEST_F(StudioSystem, BanksCountInTheMemoryPool) {
    auto allocated = [] {
        int current = 0;
        // EXPECT is used because ASSERT returns void from the enclosing function, which a lambda
        // returning int cannot do.
        EXPECT_EQ(FMOD_Memory_GetStats(&current, nullptr), FMOD_OK);
        return current;
    };
    const int before = allocated();
    FMOD::Studio::Bank* master = Load("Master Bank.bank");
    // The file size is a lower bound, since a loaded bank may take more. After the unload the
    // figure must return exactly to where it began.
    EXPECT_GE(allocated(), before + int(std::filesystem::file_size(BankPath("Master Bank.bank"))));
    ASSERT_EQ(master->unload(), FMOD_OK);
    EXPECT_EQ(allocated(), before);

    MemoryFailures::heard = 0;
    ASSERT_EQ(lowLevel->setCallback(MemoryFailures::OnSystem, FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED), FMOD_OK);
    // Inject only after the first load and unload are done, since the next pool allocation takes
    // this result.
    AudioStandIn::InjectResult("Memory::allocate", FMOD_ERR_MEMORY);
    FMOD::Studio::Bank* bank = nullptr;
    EXPECT_EQ(studio->loadBankFile(BankPath("Master Bank.bank").c_str(), 0, &bank), FMOD_ERR_MEMORY);
    EXPECT_EQ(MemoryFailures::heard, 1);
    int count = -1;
    ASSERT_EQ(studio->getBankCount(&count), FMOD_OK);
    // The first copy was unloaded above, so zero shows that the refused load left no bank behind.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(allocated(), before);
}

TEST_F(StudioSystem, SoundInfoNamesAnAudioTableEntry) {
    LoadMaster();
    FMOD_STUDIO_SOUND_INFO info;
    ASSERT_EQ(studio->getSoundInfo("line_001", &info), FMOD_OK);
    EXPECT_STREQ(info.name_or_data, "voice/line_001.wav");
    // An index of -1 goes with an entry that is a sound file of its own, while line_002 is
    // subsound 3 inside a bank.
    EXPECT_EQ(info.subsoundindex, -1);
    ASSERT_EQ(studio->getSoundInfo("line_002", &info), FMOD_OK);
    EXPECT_STREQ(info.name_or_data, "voice/lines.bank");
    EXPECT_EQ(info.subsoundindex, 3);
    EXPECT_EQ(info.exinfo.cbsize, int(sizeof(FMOD_CREATESOUNDEXINFO)));
    EXPECT_EQ(studio->getSoundInfo("line_003", &info), FMOD_ERR_INVALID_PARAM);
}

TEST_F(StudioSystem, ListenerFeedsTheLowLevelListener) {
    FMOD_3D_ATTRIBUTES listener;
    listener.position = {1.0f, 2.0f, 3.0f};
    listener.velocity = {0.5f, 0.0f, 0.0f};
    listener.forward = {0.0f, 0.0f, -1.0f};
    listener.up = {0.0f, 1.0f, 0.0f};
    ASSERT_EQ(studio->setListenerAttributes(0, &listener), FMOD_OK);
    FMOD_VECTOR position, velocity, forward, up;
    ASSERT_EQ(lowLevel->get3DListenerAttributes(0, &position, &velocity, &forward, &up), FMOD_OK);
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_EQ(velocity.x, 0.5f);
    EXPECT_EQ(forward.z, -1.0f);
    EXPECT_EQ(studio->setListenerAttributes(1, &listener), FMOD_ERR_INVALID_PARAM);
}

// A plain TEST, as it creates and releases its own system, so it must clear leftover injections
// itself.
TEST(StudioSystemCreate, RefusesOtherHeaderVersionsAndTakesInjectedFailures) {
    AudioStandIn::ClearInjections();
    // Starting from a bogus non-null pointer proves that the failed create wrote null.
    FMOD::Studio::System* studio = reinterpret_cast<FMOD::Studio::System*>(1);
    EXPECT_EQ(FMOD::Studio::System::create(&studio, 0x10705), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(studio, nullptr);
    AudioStandIn::InjectResult("Studio::System::create", FMOD_ERR_MEMORY);
    EXPECT_EQ(FMOD::Studio::System::create(&studio), FMOD_ERR_MEMORY);
    ASSERT_EQ(FMOD::Studio::System::create(&studio), FMOD_OK);
    AudioStandIn::InjectResult("Studio::System::initialize", FMOD_ERR_INJECTED);
    EXPECT_EQ(studio->initialize(128, 0, 4, nullptr), FMOD_ERR_INJECTED);
    // A failed initialize leaves the system uninitialized but usable: update is refused, the next
    // initialize succeeds, and only a third is told it was already done.
    EXPECT_EQ(studio->update(), FMOD_ERR_UNINITIALIZED);
    ASSERT_EQ(studio->initialize(128, 0, 4, nullptr), FMOD_OK);
    EXPECT_EQ(studio->initialize(128, 0, 4, nullptr), FMOD_ERR_ALREADY_DONE);
    EXPECT_EQ(studio->release(), FMOD_OK);
}

// An injected result comes back from the call, which does nothing; the next
// call acts again. Every call is in the log.
TEST_F(StudioSystem, InjectedResultsStopTheCall) {
    LoadMaster();
    FMOD::Studio::EventInstance* theme = Instance(kTheme);
    FMOD::Studio::Bus* music = Bus(kMusicBus);
    FMOD::Studio::Bank* bank = nullptr;
    float level = 0.0f;
    FMOD::Studio::ParameterInstance* trigger = nullptr;
    ASSERT_EQ(theme->getParameter("Stop Trigger", &trigger), FMOD_OK);
    float value = 0.0f;

    // Each row pairs a call with a probe for its effect. The probe must be false beforehand, so
    // the target values differ from the starting ones; for banks, two are loaded at first and
    // Extra makes three.
    const struct {
        const char* call;
        std::function<FMOD_RESULT()> act;
        std::function<bool()> acted;
    } rows[] = {
        {"Studio::System::loadBankFile",
         [&] { return studio->loadBankFile(BankPath("Extra.bank").c_str(), 0, &bank); },
         [&] { int n = 0; studio->getBankCount(&n); return n == 3; }},
        {"Studio::EventInstance::start", [&] { return theme->start(); },
         [&] { return State(theme) == FMOD_STUDIO_PLAYBACK_STARTING; }},
        {"Studio::Bus::setFaderLevel", [&] { return music->setFaderLevel(0.5f); },
         [&] { music->getFaderLevel(&level); return level == 0.5f; }},
        {"Studio::ParameterInstance::setValue", [&] { return trigger->setValue(1.0f); },
         [&] { trigger->getValue(&value); return value == 1.0f; }},
    };
    for (const auto& row : rows) {
        AudioStandIn::ClearCallLog();
        AudioStandIn::InjectResult(row.call, FMOD_ERR_INJECTED);
        EXPECT_EQ(row.act(), FMOD_ERR_INJECTED) << row.call;
        EXPECT_FALSE(row.acted()) << row.call;
        // Checked before the second act, which would add another entry to the log. The refused
        // call itself must be logged once.
        EXPECT_EQ(AudioStandIn::CallsOf(row.call).size(), 1u) << row.call;
        EXPECT_EQ(row.act(), FMOD_OK) << row.call;
        EXPECT_TRUE(row.acted()) << row.call;
    }
}

} // namespace
