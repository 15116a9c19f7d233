// Programmer-sound callbacks: they run on the Studio system's callback
// thread, hand over the caller's sound (or one of its sub-sounds), which
// then plays in the instance's group, and get it back when it ends or the
// instance stops. Also runs under ThreadSanitizer.

#include "StudioTestSupport.h"

#include "Platform/audio/LowLevel.h"
#include "Platform/audio/SoundSamples.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace StudioTest;

struct Seen {
    FMOD_STUDIO_EVENT_CALLBACK_TYPE type;
    FMOD::Sound* sound;
    int subsoundIndex;
    std::string name;
    bool otherThread;
    void* userData;
};

// What the callbacks saw and what CREATE hands over; the callback thread
// writes under the mutex, the test reads after update returned.
struct Voice {
    std::mutex mutex;
    std::thread::id testThread;
    FMOD::Sound* sound = nullptr;
    int subsoundIndex = -1;
    std::vector<Seen> seen;
};

Voice* gVoice = nullptr;

FMOD_RESULT OnEvent(FMOD_STUDIO_EVENT_CALLBACK_TYPE type, FMOD::Studio::EventInstance* event, void* parameters) {
    auto* props = static_cast<FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES*>(parameters);
    void* userData = nullptr;
    event->getUserData(&userData);
    const std::lock_guard<std::mutex> lock(gVoice->mutex);
    if (type == FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND) {
        props->sound = gVoice->sound;
        props->subsoundIndex = gVoice->subsoundIndex;
    }
    gVoice->seen.push_back({type, props->sound, props->subsoundIndex, props->name ? props->name : "",
                            std::this_thread::get_id() != gVoice->testThread, userData});
    return FMOD_OK;
}

class StudioCallbacks : public StudioFixture {
protected:
    void SetUp() override {
        StudioFixture::SetUp();
        voice.testThread = std::this_thread::get_id();
        gVoice = &voice;
        LoadMaster();
    }
    void TearDown() override {
        StudioFixture::TearDown();
        gVoice = nullptr;
    }

    // 30 ms of a constant sample, or a container of two such sounds.
    FMOD::Sound* MakeSound(bool withSubSounds) {
        AudioStandIn::SoundSamples samples;
        samples.rate = 48000;
        samples.channels = 1;
        samples.samples.assign(1440, 1000);
        if (withSubSounds) {
            AudioStandIn::SoundSamples container;
            container.rate = 48000;
            container.channels = 1;
            container.subSounds = {samples, samples};
            samples = container;
        }
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(AudioStandIn::CreateSoundFromSamples(lowLevel, "line", FMOD_DEFAULT, samples, &sound), FMOD_OK);
        return sound;
    }

    // A started Line instance calling OnEvent, after one update, and its group.
    FMOD::Studio::EventInstance* StartLine(FMOD::ChannelGroup** group) {
        FMOD::Studio::EventInstance* line = Instance(kLine);
        EXPECT_EQ(line->setCallback(OnEvent), FMOD_OK);
        EXPECT_EQ(line->start(), FMOD_OK);
        Updates(1);
        EXPECT_EQ(line->getChannelGroup(group), FMOD_OK);
        return line;
    }

    std::vector<Seen> SeenSoFar() {
        const std::lock_guard<std::mutex> lock(voice.mutex);
        return voice.seen;
    }

    // The sound of the one channel playing in `group`, or null.
    static FMOD::Sound* PlayingIn(FMOD::ChannelGroup* group) {
        int channels = 0;
        group->getNumChannels(&channels);
        if (channels != 1)
            return nullptr;
        FMOD::Channel* channel = nullptr;
        FMOD::Sound* sound = nullptr;
        group->getChannel(0, &channel);
        channel->getCurrentSound(&sound);
        return sound;
    }

    Voice voice;
};

TEST_F(StudioCallbacks, ProgrammerSoundComesFromTheCallbackThreadAndGoesBack) {
    voice.sound = MakeSound(false);
    FMOD::Studio::EventInstance* line = Instance(kLine);
    int marker = 0;
    ASSERT_EQ(line->setUserData(&marker), FMOD_OK);
    ASSERT_EQ(line->setCallback(OnEvent, FMOD_STUDIO_EVENT_CALLBACK_ALL), FMOD_OK);
    ASSERT_EQ(line->start(), FMOD_OK);
    EXPECT_TRUE(SeenSoFar().empty());
    Updates(1);
    std::vector<Seen> seen = SeenSoFar();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND);
    EXPECT_EQ(seen[0].name, "line");
    EXPECT_TRUE(seen[0].otherThread);
    EXPECT_EQ(seen[0].userData, &marker);
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(line->getChannelGroup(&group), FMOD_OK);
    EXPECT_EQ(PlayingIn(group), voice.sound);

    // The 30 ms sound ends during the second step; the third hands it back.
    Updates(2);
    seen = SeenSoFar();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, FMOD_STUDIO_EVENT_CALLBACK_DESTROY_PROGRAMMER_SOUND);
    EXPECT_EQ(seen[1].sound, voice.sound);
    EXPECT_EQ(seen[1].subsoundIndex, -1);
    EXPECT_TRUE(seen[1].otherThread);
    EXPECT_EQ(State(line), FMOD_STUDIO_PLAYBACK_PLAYING); // the event is 500 ms
    Updates(30);
    EXPECT_EQ(SeenSoFar().size(), 2u);
    EXPECT_EQ(State(line), FMOD_STUDIO_PLAYBACK_STOPPED);
    voice.sound->release();
}

TEST_F(StudioCallbacks, ASubSoundPlaysAndStoppingHandsTheSoundBack) {
    voice.sound = MakeSound(true);
    voice.subsoundIndex = 1;
    FMOD::Sound* second = nullptr;
    ASSERT_EQ(voice.sound->getSubSound(1, &second), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    FMOD::Studio::EventInstance* line = StartLine(&group);
    EXPECT_EQ(PlayingIn(group), second);
    ASSERT_EQ(line->stop(FMOD_STUDIO_STOP_IMMEDIATE), FMOD_OK);
    EXPECT_EQ(PlayingIn(group), nullptr);
    ASSERT_EQ(line->release(), FMOD_OK);
    Updates(1);
    const std::vector<Seen> seen = SeenSoFar();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, FMOD_STUDIO_EVENT_CALLBACK_DESTROY_PROGRAMMER_SOUND);
    EXPECT_EQ(seen[1].sound, voice.sound);
    EXPECT_EQ(seen[1].subsoundIndex, 1);
    EXPECT_FALSE(line->isValid());
    voice.sound->release();
}

// A sound handed over while it still opens plays once it is open, and only
// then, after it ended, comes back.
TEST_F(StudioCallbacks, ASoundStillOpeningPlaysOnceOpen) {
    AudioStandIn::SetOpenDelay(lowLevel, 3);
    ASSERT_EQ(lowLevel->createSound(BankPath("door.wav").c_str(), FMOD_NONBLOCKING, nullptr, &voice.sound), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    StartLine(&group);
    int updates = 1;
    while (PlayingIn(group) == nullptr && updates < 10) {
        EXPECT_EQ(SeenSoFar().size(), 1u) << "given back before it played";
        Updates(1);
        ++updates;
    }
    EXPECT_EQ(PlayingIn(group), voice.sound);
    EXPECT_GT(updates, 2);
    Updates(3); // its 30 ms end, then it is handed back
    const std::vector<Seen> seen = SeenSoFar();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, FMOD_STUDIO_EVENT_CALLBACK_DESTROY_PROGRAMMER_SOUND);
    EXPECT_EQ(seen[1].sound, voice.sound);
    voice.sound->release();
}

TEST_F(StudioCallbacks, OnlyTheAskedTypesAreCalled) {
    voice.sound = MakeSound(false);
    FMOD::Studio::EventInstance* line = Instance(kLine);
    ASSERT_EQ(line->setCallback(OnEvent, FMOD_STUDIO_EVENT_CALLBACK_DESTROY_PROGRAMMER_SOUND), FMOD_OK);
    ASSERT_EQ(line->start(), FMOD_OK);
    Updates(3);
    EXPECT_TRUE(SeenSoFar().empty()); // nothing was handed over, nothing comes back
    int channels = -1;
    lowLevel->getChannelsPlaying(&channels);
    EXPECT_EQ(channels, 0);
    voice.sound->release();
}

// Instances made, started and released from another thread while the
// test thread steps the system and callbacks run on a third.
TEST_F(StudioCallbacks, CallsFromSeveralThreads) {
    voice.sound = MakeSound(false);
    FMOD::Studio::EventDescription* line = Event(kLine);
    FMOD::Studio::EventDescription* chime = Event(kChime);
    std::atomic<bool> done{false};
    std::thread player([&] {
        for (int i = 0; i < 20; ++i) {
            FMOD::Studio::EventInstance* instance = nullptr;
            ASSERT_EQ((i % 2 ? line : chime)->createInstance(&instance), FMOD_OK);
            instance->setCallback(OnEvent);
            instance->start();
            instance->release();
            std::this_thread::yield();
        }
        done = true;
    });
    while (!done)
        Updates(1);
    player.join();
    Updates(30);
    int count = -1;
    ASSERT_EQ(line->getInstanceCount(&count), FMOD_OK);
    EXPECT_EQ(count, 0);
    // Every sound handed over came back.
    int created = 0, destroyed = 0;
    for (const Seen& seen : SeenSoFar())
        (seen.type == FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND ? created : destroyed)++;
    EXPECT_EQ(created, destroyed);
    voice.sound->release();
}

} // namespace
