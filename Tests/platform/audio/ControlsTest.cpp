// The stand-in's own controls: injected results, the call log, device and
// memory events through the system callback, and the pool.

#include "AudioTestSupport.h"

#include "Platform/audio/Calls.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace AudioTest;

// Types of the system callbacks received, in order of arrival. It outlives each test, so both
// fixtures empty it in SetUp.
std::vector<FMOD_SYSTEM_CALLBACK_TYPE> gSystemCalls;

FMOD_RESULT OnSystem(FMOD::System* system, FMOD_SYSTEM_CALLBACK_TYPE type, void*)
{
    gSystemCalls.push_back(type);
    // What the engine does on a device change: pick driver 0 when any exists.
    int drivers = 0;
    system->getNumDrivers(&drivers);
    // An allocation failure says nothing about devices and leaves the driver alone. With no
    // drivers, setDriver(0) would be refused, as the device test below checks.
    if (type != FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED && drivers > 0)
        system->setDriver(0);
    return FMOD_OK;
}

class ControlsTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        gSystemCalls.clear();
    }
};

// Each case makes five identical calls and compares the whole row of answers, so an injection that
// ends one call early or late shows up.
TEST_F(ControlsTest, InjectedResultsAnswerOnceNTimesOrAlways)
{
    struct Case {
        const char* what;
        int times;
        std::vector<FMOD_RESULT> answers; // of five calls in a row
    };
    const Case cases[] = {
        {"once", 1, {FMOD_ERR_INJECTED, FMOD_OK, FMOD_OK, FMOD_OK, FMOD_OK}},
        {"three times", 3, {FMOD_ERR_INJECTED, FMOD_ERR_INJECTED, FMOD_ERR_INJECTED, FMOD_OK, FMOD_OK}},
        {"always", AudioStandIn::kAlways, std::vector<FMOD_RESULT>(5, FMOD_ERR_INJECTED)},
    };
    FMOD::ChannelGroup* master = nullptr;
    mSystem->getMasterChannelGroup(&master);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioStandIn::ClearInjections();
        // Set before the injection, or this call would use up one of the injected answers. The
        // value 1.0 differs from the 0.25 tried below, which shows whether any later call acted.
        ASSERT_EQ(master->setVolume(1.0f), FMOD_OK);
        AudioStandIn::InjectResult("ChannelGroup::setVolume", FMOD_ERR_INJECTED, c.times);
        std::vector<FMOD_RESULT> answers;
        for (int i = 0; i < 5; ++i)
            answers.push_back(master->setVolume(0.25f));
        EXPECT_EQ(answers, c.answers);
        // An injected call does not act.
        float volume = 0.0f;
        master->getVolume(&volume);
        // The last answer decides the volume. After three injected failures, calls four and five
        // act and leave 0.25; under the endless injection none acts and 1.0 stays.
        EXPECT_EQ(volume, c.answers.back() == FMOD_OK ? 0.25f : 1.0f);
    }
    // The last case injected an endless failure, which would otherwise still be in force here.
    AudioStandIn::ClearInjections();

    // Failures the engine must see at start-up: create before any system.
    AudioStandIn::InjectResult("System::create", FMOD_ERR_MEMORY);
    FMOD::System* other = nullptr;
    EXPECT_EQ(FMOD::System::create(&other), FMOD_ERR_MEMORY);
    // A failed create leaves the pointer null, so there is no second system to release.
    EXPECT_EQ(other, nullptr);
    // With a count of two, the first two playSound calls fail and the third, with the same
    // arguments, gets through. The failures must not harm the sound.
    AudioStandIn::InjectResult("System::playSound", FMOD_ERR_NOTREADY, 2);
    FMOD::Sound* sound = Open("retry", Mono48k(100));
    FMOD::Channel* channel = nullptr;
    EXPECT_EQ(mSystem->playSound(sound, nullptr, true, &channel), FMOD_ERR_NOTREADY);
    EXPECT_EQ(mSystem->playSound(sound, nullptr, true, &channel), FMOD_ERR_NOTREADY);
    EXPECT_EQ(mSystem->playSound(sound, nullptr, true, &channel), FMOD_OK);
}

// Any pitch from 0 up is taken: one far past the mix rate, or infinite,
// goes round a loop many times a frame and stays in it.
TEST_F(ControlsTest, LoopsAtHugePitchesStayInTheirLoop)
{
    FMOD::Sound* const sound = Open("loop.wav", Mono48k(100), FMOD_LOOP_NORMAL);
    ASSERT_NE(sound, nullptr);
    // At 1e6 each output frame moves a million source frames, 10,000 times round this 100-frame
    // loop. 3e38 is close to the largest finite float, and infinity has no finite remainder at
    // all.
    for (const float pitch : {3e38f, std::numeric_limits<float>::infinity(), 1e6f}) {
        SCOPED_TRACE(pitch);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &channel), FMOD_OK);
        ASSERT_EQ(channel->setPitch(pitch), FMOD_OK);
        for (int update = 0; update < 3; ++update)
            ASSERT_EQ(mSystem->update(), FMOD_OK);
        bool playing = false;
        EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
        EXPECT_TRUE(playing);
        unsigned int position = 0;
        EXPECT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
        // The loop's frames are 0 to 99, so a position of 100 would already lie outside the sound.
        EXPECT_LT(position, 100u);
        channel->stop();
    }
}

TEST_F(ControlsTest, CallLogNamesEachCallWithItsArguments)
{
    FMOD::Sound* sound = Open("logged", Mono48k(100), FMOD_LOOP_NORMAL | FMOD_3D);
    FMOD::Channel* channel = nullptr;
    // Drops the createSound entry that Open just made, so the log starts at playSound. This is
    // also why the look-up of System::createSound at the end comes back empty.
    AudioStandIn::ClearCallLog();
    mSystem->playSound(sound, nullptr, true, &channel);
    channel->setVolume(0.5f);
    channel->setMode(FMOD_LOOP_OFF | FMOD_2D);
    FMOD::ChannelGroup* master = nullptr;
    mSystem->getMasterChannelGroup(&master);
    master->setMute(true);
    // An entry is the call's name and then its arguments, each after a space. Flags read as 0 or 1
    // and modes as hex: FMOD_LOOP_OFF is 0x1 and FMOD_2D is 0x8, which makes 0x9. The null group
    // of playSound leaves no trace.
    EXPECT_EQ(AudioStandIn::CallLog(),
              (std::vector<std::string>{"System::playSound logged 1", "Channel::setVolume 0.5", "Channel::setMode 0x9",
                                        "System::getMasterChannelGroup", "ChannelGroup::setMute 1"}));
    EXPECT_EQ(AudioStandIn::CallsOf("Channel::setVolume").size(), 1u);
    const std::vector<std::string> opens = AudioStandIn::CallsOf("System::createSound");
    EXPECT_TRUE(opens.empty());
}

// The log and the injections as every call kept them before: the entry
// written through a stream, the name cut from it, then the look-up.
struct StreamedCalls {
    std::vector<std::string> log;
    // Call name to the result to answer and the number of answers left. A count of kAlways is not
    // counted down.
    std::map<std::string, std::pair<FMOD_RESULT, int>> injections;

    // Logs first and looks up second, so a call that an injection fails is still in the log.
    template <class... Args>
    FMOD_RESULT Enter(const char* call, const Args&... args)
    {
        std::ostringstream text;
        text << call;
        ((text << ' ' << args), ...);
        log.push_back(text.str());
        // Everything up to the first space is the name. Without arguments find gives npos and
        // substr takes the whole entry, so "System::update" works too.
        const auto found = injections.find(log.back().substr(0, log.back().find(' ')));
        if (found == injections.end())
            return FMOD_OK;
        // Copied out before the erase below, which invalidates the iterator.
        const FMOD_RESULT result = found->second.first;
        // The kAlways test comes first, so an endless entry is not decremented. A count of 2 drops
        // to 1 on the first call and to 0 on the second, which removes it; the third call answers
        // FMOD_OK.
        if (found->second.second != AudioStandIn::kAlways && --found->second.second <= 0)
            injections.erase(found);
        return result;
    }
};

// Random calls with and without arguments, under random injections, log
// the entries and answer the results the streamed path gave.
TEST_F(ControlsTest, CallsLogAndAnswerAsTheStreamedPathOnRandomCalls)
{
    // The fixed seed repeats the same sequence on each run, so the step number in the trace is
    // enough to find a failure again.
    std::mt19937 random(11u);
    const char* const names[] = {"FMOD_Memory_GetStats", "System::update", "Channel::setVolume", "A"};
    const FMOD_RESULT results[] = {FMOD_ERR_INJECTED, FMOD_ERR_MEMORY, FMOD_ERR_NOTREADY};
    const int times[] = {0, 1, 2, 3, AudioStandIn::kAlways};
    StreamedCalls model;
    AudioStandIn::ClearCallLog();
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        const char* const name = names[random() % 4];
        // About one step in five changes the injections instead of making a call. Both sides get
        // the same change, or their answers would drift apart.
        if (random() % 5 == 0) {
            const FMOD_RESULT result = results[random() % 3];
            const int count = times[random() % 5];
            AudioStandIn::InjectResult(name, result, count);
            // A count of zero takes an injection away. Stored as an entry, it would answer once
            // before the countdown removed it, so the model erases it instead.
            if (count == 0)
                model.injections.erase(name);
            else
                model.injections[name] = {result, count};
            continue;
        }
        // Eighths from 0 to 124.875 are exact in a float and fit the six digits a stream prints by
        // default, so no rounding blurs the comparison.
        const float volume = float(random() % 1000) / 8.0f;
        // From -100 to 99, so the log has to write negative numbers as well.
        const int number = int(random() % 200) - 100;
        switch (random() % 3) {
        case 0:
            ASSERT_EQ(AudioStandIn::Enter(name), model.Enter(name));
            break;
        case 1:
            ASSERT_EQ(AudioStandIn::Enter(name, volume), model.Enter(name, volume));
            break;
        default:
            // Mixes an integer, a string literal and a float in one entry, to check the order and
            // the spacing of several arguments.
            ASSERT_EQ(AudioStandIn::Enter(name, number, "sound", volume), model.Enter(name, number, "sound", volume));
            break;
        }
    }
    // Answers were compared at each step; the entries are compared once, here, as a whole.
    EXPECT_EQ(AudioStandIn::CallLog(), model.log);
}

TEST_F(ControlsTest, CallLogStaysBoundedOverALongRun)
{
    FMOD::ChannelGroup* master = nullptr;
    mSystem->getMasterChannelGroup(&master);
    // More calls than the 65,536 entries allowed below, so the log has to drop some. The last i is
    // 69,999, which is odd, so the final call passes false.
    for (int i = 0; i < 70000; ++i)
        master->setPaused(i % 2 == 0);
    const std::vector<std::string> log = AudioStandIn::CallLog();
    EXPECT_LE(log.size(), 65536u);
    // Trimming may drop entries in bulk, but at least half the limit has to remain for a test to
    // look back on.
    EXPECT_GE(log.size(), 32768u);
    // Whatever is trimmed, the newest entry must survive.
    EXPECT_EQ(log.back(), "ChannelGroup::setPaused 0");
}

TEST_F(ControlsTest, DeviceEventsReachTheSystemCallbackItsMaskAsksFor)
{
    // Two drivers make index 1 valid. Starting there makes the callback's switch to driver 0
    // visible.
    AudioStandIn::SetDriverCount(mSystem, 2);
    ASSERT_EQ(mSystem->setDriver(1), FMOD_OK);
    // The mask asks for lost devices alone, so the list change that follows must not reach
    // OnSystem.
    ASSERT_EQ(mSystem->setCallback(&OnSystem, FMOD_SYSTEM_CALLBACK_DEVICELOST), FMOD_OK);
    AudioStandIn::ChangeDeviceList(mSystem);
    EXPECT_TRUE(gSystemCalls.empty());
    AudioStandIn::LoseDevice(mSystem);
    // Read straight after LoseDevice with no update between them, so the callback has to run
    // inside that call.
    EXPECT_EQ(gSystemCalls, (std::vector<FMOD_SYSTEM_CALLBACK_TYPE>{FMOD_SYSTEM_CALLBACK_DEVICELOST}));
    int driver = -1;
    mSystem->getDriver(&driver);
    EXPECT_EQ(driver, 0);

    // The wider mask lets list changes through as well.
    ASSERT_EQ(mSystem->setCallback(&OnSystem, 7), FMOD_OK);
    // With no driver left, OnSystem logs the event but skips setDriver.
    AudioStandIn::SetDriverCount(mSystem, 0);
    AudioStandIn::ChangeDeviceList(mSystem);
    // The earlier lost-device entry is still in the list, so just the newest one is compared.
    EXPECT_EQ(gSystemCalls.back(), FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED);
    EXPECT_EQ(mSystem->setDriver(0), FMOD_ERR_INVALID_PARAM);
}

TEST_F(ControlsTest, FormatDriverAndReverbAreKeptAsGiven)
{
    // A system of its own, because the software format can be set only before init and the
    // fixture's system is already running.
    FMOD::System* fresh = nullptr;
    ASSERT_EQ(FMOD::System::create(&fresh), FMOD_OK);
    int rate = 0;
    int raw = -1;
    ASSERT_EQ(fresh->getSoftwareFormat(&rate, nullptr, &raw), FMOD_OK);
    EXPECT_EQ(rate, 48000);
    ASSERT_EQ(fresh->setSoftwareFormat(rate, FMOD_SPEAKERMODE_STEREO, raw), FMOD_OK);
    ASSERT_EQ(fresh->init(128, 0, nullptr), FMOD_OK);
    // Once init has run the format is fixed, and a second init is refused the same way.
    EXPECT_EQ(fresh->setSoftwareFormat(44100, FMOD_SPEAKERMODE_STEREO, 0), FMOD_ERR_ALREADY_DONE);
    EXPECT_EQ(fresh->init(128, 0, nullptr), FMOD_ERR_ALREADY_DONE);
    FMOD::Channel* last = nullptr;
    // 128 channels are numbered 0 to 127, so this is the last valid one.
    EXPECT_EQ(fresh->getChannel(127, &last), FMOD_OK);

    FMOD_REVERB_PROPERTIES props;
    const float order[12] = {1490.0f, 7.0f, 11.0f, 5000.0f, 83.0f, 100.0f, 100.0f, 250.0f, 0.0f, 20000.0f, 96.0f, -10.0f};
    // The twelve floats are written by position, from DecayTime on. Reading fields back by name
    // then checks the order: EarlyLateMix is the eleventh and gets 96, WetLevel is the twelfth and
    // gets -10.
    float* fields = &props.DecayTime;
    for (int i = 0; i < 12; ++i)
        fields[i] = order[i];
    ASSERT_EQ(fresh->setReverbProperties(0, &props), FMOD_OK);
    FMOD_REVERB_PROPERTIES back;
    ASSERT_EQ(fresh->getReverbProperties(0, &back), FMOD_OK);
    EXPECT_EQ(back.DecayTime, 1490.0f);
    EXPECT_EQ(back.EarlyLateMix, 96.0f);
    EXPECT_EQ(back.WetLevel, -10.0f);
    // Reverb instances run from 0 to 3, so 4 is the first index past them.
    EXPECT_EQ(fresh->setReverbProperties(4, &props), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(fresh->release(), FMOD_OK);
}

// Does not build on StandInTest, because the pool has to be handed over before a system is
// created. A test sets up the memory it wants and then calls StartSystem.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        MemoryFiles::Get().Reset();
        gSystemCalls.clear();
        // The 16 spare bytes let a test start the pool at an odd offset and still have kPoolBytes
        // behind it.
        mPool.assign(kPoolBytes + 16, 0);
    }

    // The system goes first, since its objects live in the memory that ResetMemory takes back. The
    // null check covers a test that stopped before it had a system.
    void TearDown() override
    {
        if (mSystem)
            mSystem->release();
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
    }

    // Call it after any FMOD_Memory_Initialize, as a system takes its own objects from whatever
    // memory is set up by then.
    void StartSystem()
    {
        ASSERT_EQ(FMOD::System::create(&mSystem), FMOD_OK);
        ASSERT_EQ(mSystem->init(8, 0, nullptr), FMOD_OK);
        ASSERT_EQ(mSystem->setFileSystem(&MemoryFiles::Open, &MemoryFiles::Close, &MemoryFiles::Read,
                                         &MemoryFiles::Seek, nullptr, nullptr, -1),
                  FMOD_OK);
        // The mask asks for allocation failures alone, so the size of gSystemCalls counts exactly
        // those in these tests.
        ASSERT_EQ(mSystem->setCallback(&OnSystem, FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED), FMOD_OK);
    }

    // Bytes in use now. Tests compare differences between readings, so the size of the system's
    // own objects does not matter.
    static int Current()
    {
        int current = -1;
        EXPECT_EQ(FMOD_Memory_GetStats(&current, nullptr), FMOD_OK);
        return current;
    }

    // 262,144 bytes: three sounds of 80,000 bytes fit beside the system, while a fourth would need
    // 320,000.
    static constexpr int kPoolBytes = 256 * 1024;
    std::vector<uint8_t> mPool;
    FMOD::System* mSystem = nullptr;
};

TEST_F(PoolTest, SampleDataLivesInThePoolAndAFullPoolFails)
{
    uint8_t* pool = mPool.data() + 3; // not aligned on purpose
    ASSERT_EQ(FMOD_Memory_Initialize(pool, kPoolBytes, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL), FMOD_OK);
    StartSystem();
    const int idle = Current();
    EXPECT_GT(idle, 0); // the system's own objects
    EXPECT_EQ(FMOD_Memory_Initialize(pool, kPoolBytes, nullptr, nullptr, nullptr, FMOD_MEMORY_ALL),
              FMOD_ERR_ALREADY_DONE);

    // 40,000 frames of mono: 80,000 bytes of samples, inside the pool.
    MemoryFiles::Get().Add("big", MakeWav(Mono48k(40000)));
    FMOD::Sound* first = nullptr;
    ASSERT_EQ(mSystem->createSound("big", FMOD_DEFAULT, nullptr, &first), FMOD_OK);
    const int withOne = Current();
    EXPECT_GE(withOne - idle, 80000);
    // Leaves less than 1,000 bytes for the sound object and bookkeeping on top of the samples.
    EXPECT_LT(withOne - idle, 81000);
    FMOD::Sound* second = nullptr;
    // The same name again still takes its own samples. If the sounds shared them, the pool would
    // not fill up.
    ASSERT_EQ(mSystem->createSound("big", FMOD_DEFAULT, nullptr, &second), FMOD_OK);
    FMOD::Sound* third = nullptr;
    ASSERT_EQ(mSystem->createSound("big", FMOD_DEFAULT, nullptr, &third), FMOD_OK);
    EXPECT_TRUE(gSystemCalls.empty());

    // A fourth does not fit: the open fails and the callback hears of it.
    FMOD::Sound* fourth = nullptr;
    EXPECT_EQ(mSystem->createSound("big", FMOD_DEFAULT, nullptr, &fourth), FMOD_ERR_MEMORY);
    EXPECT_EQ(fourth, nullptr);
    EXPECT_EQ(gSystemCalls, (std::vector<FMOD_SYSTEM_CALLBACK_TYPE>{FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED}));
    const int full = Current();

    // Freeing two neighbours makes room for something as large as both.
    ASSERT_EQ(first->release(), FMOD_OK);
    ASSERT_EQ(second->release(), FMOD_OK);
    EXPECT_LE(Current(), full - 160000);
    AudioStandIn::SoundSamples wide;
    wide.rate = 48000;
    wide.channels = 2;
    // 78,000 samples of two bytes are 156,000 bytes. One freed sound leaves about 80,000 and the
    // unused rest is at most 22,144, so this fits only if the two freed blocks are joined.
    wide.samples.assign(2 * 39000, 7);
    FMOD::Sound* both = nullptr;
    EXPECT_EQ(AudioStandIn::CreateSoundFromSamples(mSystem, "wide", FMOD_DEFAULT, wide, &both), FMOD_OK);
    int most = 0;
    FMOD_Memory_GetStats(nullptr, &most);
    // The peak must still cover the moment when three sounds were loaded, although less is in use
    // by now.
    EXPECT_GE(most, full);
    EXPECT_LE(most, kPoolBytes);
}

TEST_F(PoolTest, InjectedAllocationFailuresFailTheCallThatAsked)
{
    StartSystem(); // on the heap: no pool given
    const int idle = Current();
    // Fails just the next allocation, which is the one createChannelGroup needs.
    AudioStandIn::InjectResult("Memory::allocate", FMOD_ERR_MEMORY, 1);
    FMOD::ChannelGroup* group = nullptr;
    EXPECT_EQ(mSystem->createChannelGroup("sfx", &group), FMOD_ERR_MEMORY);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(gSystemCalls.size(), 1u);
    // The failed call must give back whatever it had taken, or each failure would leak.
    EXPECT_EQ(Current(), idle);
    ASSERT_EQ(mSystem->createChannelGroup("sfx", &group), FMOD_OK);
    EXPECT_GT(Current(), idle);
    ASSERT_EQ(group->release(), FMOD_OK);
    EXPECT_EQ(Current(), idle);

    // A non-blocking open whose samples find no room ends in ERROR.
    MemoryFiles::Get().Add("voice", MakeWav(Mono48k(500)));
    FMOD::Sound* sound = nullptr;
    // A non-blocking open answers at once and loads the samples during later updates.
    ASSERT_EQ(mSystem->createSound("voice", FMOD_NONBLOCKING, nullptr, &sound), FMOD_OK);
    // Injected after createSound, so the sound object itself gets its memory and the failure hits
    // the samples.
    AudioStandIn::InjectResult("Memory::allocate", FMOD_ERR_MEMORY, 1);
    ASSERT_EQ(mSystem->update(), FMOD_OK);
    ASSERT_EQ(mSystem->update(), FMOD_OK);
    // Both start at the values of a successful load, so a getOpenState that writes nothing would
    // fail the checks.
    FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
    FMOD_RESULT reason = FMOD_OK;
    sound->getOpenState(&state, &reason);
    EXPECT_EQ(state, FMOD_OPENSTATE_ERROR);
    EXPECT_EQ(reason, FMOD_ERR_MEMORY);
    // The second failure of this test: one from the channel group, one from the samples.
    EXPECT_EQ(gSystemCalls.size(), 2u);
}

TEST(StandInMemory, PoolRefusesWhatItCannotUse)
{
    std::vector<uint8_t> pool(4096);
    // Returns null on purpose. Were the refused hook used anyway, init would run out of memory,
    // but its row expects FMOD_OK.
    const auto alloc = [](unsigned int, FMOD_MEMORY_TYPE) -> void* { return nullptr; };
    struct Case {
        const char* what;
        void* pool;
        int length;
        FMOD_MEMORY_ALLOC_CALLBACK hook;
        FMOD_RESULT answer;
        // What init answers afterwards. It shows what a refusal leads to: after a missing or tiny
        // pool the system gets no memory, while refused hooks leave it able to start.
        FMOD_RESULT init;
    };
    const Case cases[] = {
        // The engine's start when its own pool could not be allocated.
        {"no pool", nullptr, 4096, nullptr, FMOD_ERR_INVALID_PARAM, FMOD_ERR_MEMORY},
        {"below 1 KiB", pool.data(), 100, nullptr, FMOD_ERR_INVALID_PARAM, FMOD_ERR_MEMORY},
        {"allocation hooks", pool.data(), 4096, alloc, FMOD_ERR_INVALID_PARAM, FMOD_OK},
        {"too small for a system", pool.data(), 1024, nullptr, FMOD_OK, FMOD_ERR_MEMORY},
        {"room for a system", pool.data(), 4096, nullptr, FMOD_OK, FMOD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each row, since a second FMOD_Memory_Initialize would otherwise answer
        // FMOD_ERR_ALREADY_DONE.
        AudioStandIn::ResetMemory();
        EXPECT_EQ(FMOD_Memory_Initialize(c.pool, c.length, c.hook, nullptr, nullptr, FMOD_MEMORY_ALL), c.answer);
        FMOD::System* system = nullptr;
        // Create succeeds in each row; lack of memory shows up in init. The system has to be
        // released even when init failed.
        ASSERT_EQ(FMOD::System::create(&system), FMOD_OK);
        EXPECT_EQ(system->init(8, 0, nullptr), c.init);
        EXPECT_EQ(system->release(), FMOD_OK);
    }
    AudioStandIn::ResetMemory();
}

} // namespace

// The audio thread may still be calling in while the process ends: the
// stand-in's call log, memory counts and handle table outlive the exit.
// Each round is a child process whose thread calls in while the child
// exits; what the sanitizer or the child says goes to a pipe.
TEST(StandInExit, CallsDuringTheProcessEndFindTheStandInWhole)
{
    // Whether a call overlaps the exit depends on timing, so several rounds raise the chance of
    // hitting it.
    for (int round = 0; round < 8; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Sends the child's stderr into the pipe, so that a report written during the exit
            // still reaches the parent.
            dup2(pipeEnds[1], 2);
            close(pipeEnds[0]);
            std::atomic<bool> calling{false};
            // Detached, because destroying a joinable std::thread ends the process, and a join
            // would never return from the endless loop.
            std::thread([&calling] {
                for (;;) {
                    int current = 0;
                    int most = 0;
                    FMOD_Memory_GetStats(&current, &most);
                    calling = true;
                }
            }).detach();
            // Waits until the thread has finished one call, so it is certainly running when the
            // exit begins.
            while (!calling)
                std::this_thread::yield();
            // std::exit runs the static destructors while the thread goes on calling, which is the
            // case under test; _exit would skip them. It does not unwind the stack, so the flag
            // the thread writes to stays valid.
            std::exit(0);
        }
        // The parent must close its own write end, or the read loop would never see the end of the
        // pipe.
        close(pipeEnds[1]);
        std::string said;
        char buffer[4096];
        // Reads until the child has closed its end, and only then waits for it. Waiting first
        // could hang, as a child with a long report blocks once the pipe is full.
        for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0;)
            said.append(buffer, size_t(got));
        close(pipeEnds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": " << said;
        // A report counts as a failure even when the exit status is 0.
        EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << "round " << round << ": " << said;
    }
}
