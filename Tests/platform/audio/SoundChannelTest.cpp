// Sounds and channels as the engine drives them: one-shots end at their
// length, loops and loop counts act, sync points fire as the position
// passes them, and a channel that ended answers as a stopped handle.

#include "AudioTestSupport.h"

#include <functional>

namespace {

using namespace AudioTest;

// What Record has seen since the last reset: the number of ends, and for each sync point its index
// and the position at that moment. The two lists grow together, so equal indices belong to the
// same event.
struct CallbackRecord {
    int ends = 0;
    std::vector<int> syncPoints;
    std::vector<unsigned> syncPositions;
};

// Global because the channel callback is a plain function and carries no test object. The fixture
// resets it, and so does each case of the table test.
CallbackRecord gRecord;

// Channel callback that only takes notes. It fails the test when it is raised for a group, since
// the cast below is right for channels alone.
FMOD_RESULT Record(FMOD::ChannelControl* control, FMOD_CHANNELCONTROL_TYPE type,
                   FMOD_CHANNELCONTROL_CALLBACK_TYPE callback, void* data1, void*)
{
    EXPECT_EQ(type, FMOD_CHANNELCONTROL_CHANNEL);
    if (callback == FMOD_CHANNELCONTROL_CALLBACK_END)
        ++gRecord.ends;
    if (callback == FMOD_CHANNELCONTROL_CALLBACK_SYNCPOINT) {
        // For a sync point, data1 is the index itself stored in a pointer, not an address to read
        // from.
        gRecord.syncPoints.push_back(int(reinterpret_cast<intptr_t>(data1)));
        unsigned position = 0;
        // Asked inside the callback, so it gives the position at the sync point rather than where
        // the update ends.
        static_cast<FMOD::Channel*>(control)->getPosition(&position, FMOD_TIMEUNIT_PCM);
        gRecord.syncPositions.push_back(position);
    }
    return FMOD_OK;
}

class SoundChannelTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        gRecord = CallbackRecord{};
    }
};

// Each Step mixes 480 frames, 10 ms at 48 kHz, so the expected position follows from the number of
// updates, the pitch and the rate of the sound.
TEST_F(SoundChannelTest, ChannelsFollowLengthLoopsPitchAndPause)
{
    struct Case {
        const char* what;
        WavParts sound;
        // Applied after the channel is unpaused and before the first Step; null when the case
        // changes nothing.
        std::function<void(FMOD::Channel*)> setUp;
        int updates;
        bool playing;
        unsigned position; // PCM, when playing
        int ends;
    };
    // The loop end is the last frame inside the loop, so 200 to 599 is a loop of 400 frames.
    const auto looped = [](size_t frames, uint32_t start, uint32_t end) {
        WavParts parts = Mono48k(frames);
        parts.withLoop = true;
        parts.loopStart = start;
        parts.loopEnd = end;
        return parts;
    };
    WavParts halfRate = Mono48k(1000);
    // At half the mix rate an update moves 240 source frames instead of 480.
    halfRate.rate = 24000;
    const auto loopForever = [](FMOD::Channel* c) {
        c->setMode(FMOD_LOOP_NORMAL);
        c->setLoopCount(-1);
    };
    // Worked positions: the endless loop moves 5 x 480 = 2400 frames, two passes of 1000 plus 400.
    // With loop points, 1440 frames run 600 to the loop's end and 840 more, two rounds of 400 plus
    // 40, which gives 200 + 40 = 240. The offset of 10 ms is frame 240 at 24 kHz, and one update
    // adds 240.
    const Case cases[] = {
        {"one-shot before its end", Mono48k(1000), nullptr, 2, true, 960, 0},
        {"one-shot ends at its length", Mono48k(1000), nullptr, 3, false, 0, 1},
        {"endless loop wraps", Mono48k(1000), loopForever, 5, true, 400, 0},
        {"loop count 1 wraps once", Mono48k(1000), [](FMOD::Channel* c) {
             c->setMode(FMOD_LOOP_NORMAL);
             // A count of 1 means one repeat, so 2000 frames in all. Four updates reach 1920,
             // which is frame 920 of the second pass.
             c->setLoopCount(1);
         }, 4, true, 920, 0},
        {"loop count 1 then ends", Mono48k(1000), [](FMOD::Channel* c) {
             c->setMode(FMOD_LOOP_NORMAL);
             // The same two passes, but the fifth update would reach 2400 and so runs past frame
             // 2000, where the channel ends.
             c->setLoopCount(1);
         }, 5, false, 0, 1},
        {"loop points of the file", looped(1000, 200, 599), loopForever, 3, true, 240, 0},
        {"loop off ignores the loop points", looped(1000, 200, 599), nullptr, 2, true, 960, 0},
        {"half pitch", Mono48k(1000), [](FMOD::Channel* c) { c->setPitch(0.5f); }, 3, true, 720, 0},
        {"half-rate sound", halfRate, nullptr, 2, true, 480, 0},
        {"paused holds", Mono48k(1000), [](FMOD::Channel* c) { c->setPaused(true); }, 3, true, 0, 0},
        {"muted moves on", Mono48k(1000), [](FMOD::Channel* c) { c->setMute(true); }, 1, true, 480, 0},
        {"start offset", Mono48k(1000), [](FMOD::Channel* c) { c->setPosition(900, FMOD_TIMEUNIT_PCM); }, 1, false,
         0, 1},
        {"offset in ms", halfRate, [](FMOD::Channel* c) { c->setPosition(10, FMOD_TIMEUNIT_MS); }, 1, true, 480, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gRecord = CallbackRecord{};
        // A new name for each case, so that one case's file cannot stand in for another's.
        FMOD::Sound* sound = Open("case" + std::to_string(index++), c.sound);
        ASSERT_NE(sound, nullptr);
        FMOD::Channel* channel = nullptr;
        // Starts paused so that the callback is in place before any frame is mixed.
        ASSERT_EQ(mSystem->playSound(sound, nullptr, true, &channel), FMOD_OK);
        ASSERT_EQ(channel->setCallback(&Record), FMOD_OK);
        // Comes before the case's own set-up, or it would undo the pause of the "paused holds"
        // case.
        ASSERT_EQ(channel->setPaused(false), FMOD_OK);
        if (c.setUp)
            c.setUp(channel);
        Step(c.updates);
        // Starts as the opposite of the expected value, so an isPlaying that writes nothing fails.
        bool playing = !c.playing;
        const FMOD_RESULT answer = channel->isPlaying(&playing);
        EXPECT_EQ(playing, c.playing);
        // A channel that ended refuses the handle but still writes false to the flag.
        EXPECT_EQ(answer, c.playing ? FMOD_OK : FMOD_ERR_INVALID_HANDLE);
        if (c.playing) {
            unsigned position = 0;
            EXPECT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
            EXPECT_EQ(position, c.position);
        }
        // Checked before the stop below, so it counts only ends that the updates brought about.
        EXPECT_EQ(gRecord.ends, c.ends);
        // On a channel that already ended this just answers FMOD_ERR_INVALID_HANDLE, which is
        // ignored here.
        channel->stop();
        sound->release();
    }
}

TEST_F(SoundChannelTest, EndedChannelAnswersAsStoppedHandle)
{
    FMOD::Sound* sound = Open("short", Mono48k(100));
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &channel), FMOD_OK);
    int slot = -1;
    channel->getIndex(&slot);
    FMOD::Channel* walked = nullptr;
    // Looking the slot up gives the very same handle that playSound returned, so code that walks
    // the slots can compare pointers.
    ASSERT_EQ(mSystem->getChannel(slot, &walked), FMOD_OK);
    EXPECT_EQ(walked, channel);
    FMOD::Sound* current = nullptr;
    EXPECT_EQ(walked->getCurrentSound(&current), FMOD_OK);
    EXPECT_EQ(current, sound);
    // One update covers 480 frames and the sound has 100, so the channel ends here.
    Step();

    EXPECT_EQ(channel->getCurrentSound(&current), FMOD_ERR_INVALID_HANDLE);
    // The pointer held the sound before the call, so a refused handle must clear it and not leave
    // the old value.
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(channel->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
    FMOD::ChannelGroup* master = nullptr;
    mSystem->getMasterChannelGroup(&master);
    int inMaster = -1;
    master->getNumChannels(&inMaster);
    // An ended channel also leaves its group.
    EXPECT_EQ(inMaster, 0);
    // A new sound in the same slot does not bring the old handle back.
    FMOD::Channel* next = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &next), FMOD_OK);
    // A handle has to stand for one playback and not for a slot, or old pointers would start to
    // control the new sound.
    EXPECT_NE(next, channel);
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing);
    // Slots where nothing ever played answer the same way.
    FMOD::Channel* idle = nullptr;
    // The fixture's system has 32 slots, 0 to 31. Fetching an idle slot succeeds and only using
    // the handle fails, while slot 32 is refused outright.
    ASSERT_EQ(mSystem->getChannel(31, &idle), FMOD_OK);
    EXPECT_EQ(idle->getCurrentSound(&current), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(mSystem->getChannel(32, &idle), FMOD_ERR_INVALID_PARAM);
}

TEST_F(SoundChannelTest, SyncPointsFireAsThePositionPassesThem)
{
    WavParts parts = Mono48k(1000);
    // Out of order on purpose: indices follow the order in the file, not the position, so index 0
    // is frame 700 and index 1 is frame 100.
    parts.cues = {700, 100};
    FMOD::Sound* sound = Open("cues", parts, FMOD_LOOP_NORMAL);
    int count = 0;
    ASSERT_EQ(sound->getNumSyncPoints(&count), FMOD_OK);
    EXPECT_EQ(count, 2);
    unsigned offset = 0;
    ASSERT_EQ(sound->getSyncPointInfo(0, nullptr, 0, &offset, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(offset, 700u);

    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &channel), FMOD_OK);
    channel->setLoopCount(-1);
    channel->setCallback(&Record);
    Step(); // frames 0..479
    // Frame 100 is passed and 700 is still ahead, so only index 1 has fired.
    EXPECT_EQ(gRecord.syncPoints, (std::vector<int>{1}));
    Step(); // 480..959
    EXPECT_EQ(gRecord.syncPoints, (std::vector<int>{1, 0}));
    Step(); // 960..999, then 0..439 again
    // 40 frames finish the first pass and 440 begin the second, which passes frame 100 again: a
    // point fires once on every pass.
    EXPECT_EQ(gRecord.syncPoints, (std::vector<int>{1, 0, 1}));
    // These are the points' own frames, although the updates ended at 480, 960 and 440.
    EXPECT_EQ(gRecord.syncPositions, (std::vector<unsigned>{100, 700, 100}));
}

TEST_F(SoundChannelTest, LeavingTheLoopJumpsToTheTailAtTheNextSyncPoint)
{
    WavParts parts = Mono48k(1000);
    parts.withLoop = true;
    parts.loopStart = 200;
    parts.loopEnd = 599;
    // Inside the loop and just past the 480 frames of the first update, so nothing fires until the
    // callback is set.
    parts.cues = {500};
    FMOD::Sound* sound = Open("tail", parts, FMOD_LOOP_NORMAL);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &channel), FMOD_OK);
    channel->setLoopCount(-1);
    Step(); // 0..479: the point is ahead

    channel->setMode(FMOD_LOOP_OFF);
    // The target frame travels as a number inside the pointer. 600 is the first frame after the
    // loop's end at 599.
    channel->setUserData(reinterpret_cast<void*>(uintptr_t(600)));
    // A counter shared between tests, so it has to be cleared before the callback is set.
    gLeaveLoopCalls = 0;
    channel->setCallback(&LeaveLoop);
    Step(); // 480..499, jump at 500 to 600, then 600..1059: past the end
    // The point fires once, although the jump happens in the middle of an update.
    EXPECT_EQ(gLeaveLoopCalls, 1);
    bool playing = true;
    channel->isPlaying(&playing);
    // The end proves the jump: 20 frames lead to 500, and the other 460 would run from 600 to
    // 1059, past the 1000 frames there are. Without the jump the channel would be at 960 and still
    // playing.
    EXPECT_FALSE(playing);
}

TEST_F(SoundChannelTest, GroupPauseHoldsAndGroupTreeStaysATree)
{
    FMOD::ChannelGroup* music = nullptr;
    FMOD::ChannelGroup* user = nullptr;
    ASSERT_EQ(mSystem->createChannelGroup("music", &music), FMOD_OK);
    ASSERT_EQ(mSystem->createChannelGroup("music_User", &user), FMOD_OK);
    // Makes user a child of music, so the reverse call below would close a cycle and adding a
    // group to itself is the shortest one.
    ASSERT_EQ(music->addGroup(user), FMOD_OK);
    EXPECT_EQ(user->addGroup(music), FMOD_ERR_INVALID_PARAM); // a cycle
    EXPECT_EQ(user->addGroup(user), FMOD_ERR_INVALID_PARAM);

    FMOD::Sound* sound = Open("grouped", Mono48k(5000));
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, user, false, &channel), FMOD_OK);
    // Pauses the parent while the channel sits in the child group, so the pause has to act down
    // the tree.
    music->setPaused(true);
    Step(2);
    // Starts at 1, so the expected 0 must really have been written.
    unsigned position = 1;
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(position, 0u);
    bool playing = false;
    music->isPlaying(&playing);
    // A paused group still counts as playing while a channel lives anywhere below it.
    EXPECT_TRUE(playing);
    music->setPaused(false);
    music->setMute(true);
    Step();
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    // Mute silences but does not hold: one update moves the channel by the full 480 frames, while
    // its audibility is 0.
    EXPECT_EQ(position, 480u);
    float audibility = 1.0f;
    channel->getAudibility(&audibility);
    EXPECT_EQ(audibility, 0.0f);

    // Releasing the middle group hands its members to the master.
    ASSERT_EQ(music->release(), FMOD_OK);
    FMOD::ChannelGroup* master = nullptr;
    mSystem->getMasterChannelGroup(&master);
    FMOD::ChannelGroup* parent = nullptr;
    user->getParentGroup(&parent);
    EXPECT_EQ(parent, master);
    int channels = 0;
    user->getNumChannels(&channels);
    // The channel stays in its own group; only that group gets a new parent.
    EXPECT_EQ(channels, 1);
    channel->getAudibility(&audibility);
    // The mute belonged to the released group and goes with it, so the channel is heard at full
    // volume again.
    EXPECT_EQ(audibility, 1.0f);
    ASSERT_EQ(user->stop(), FMOD_OK);
    user->isPlaying(&playing);
    EXPECT_FALSE(playing);
    // The master group belongs to the system and cannot be released on its own.
    EXPECT_EQ(master->release(), FMOD_ERR_INVALID_PARAM);
}

TEST_F(SoundChannelTest, EffectsGoToTheHeadAndBelongToOneChain)
{
    FMOD::Sound* sound = Open("fx", Mono48k(5000));
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &channel), FMOD_OK);
    FMOD::DSP* low = nullptr;
    FMOD::DSP* high = nullptr;
    ASSERT_EQ(mSystem->createDSPByType(FMOD_DSP_TYPE_LOWPASS_SIMPLE, &low), FMOD_OK);
    ASSERT_EQ(mSystem->createDSPByType(FMOD_DSP_TYPE_HIGHPASS_SIMPLE, &high), FMOD_OK);
    ASSERT_EQ(channel->addDSP(0, low), FMOD_OK);
    // Inserting at index 0 pushes the earlier effect back, which makes the chain high, low and
    // then the built-in fader.
    ASSERT_EQ(channel->addDSP(0, high), FMOD_OK);
    FMOD::DSP* at = nullptr;
    channel->getDSP(FMOD_CHANNELCONTROL_DSP_HEAD, &at);
    EXPECT_EQ(at, high);
    channel->getDSP(1, &at);
    EXPECT_EQ(at, low);
    channel->getDSP(2, &at);
    // Starts as a type that is not expected, so getType has to write the answer.
    FMOD_DSP_TYPE type = FMOD_DSP_TYPE_PAN;
    at->getType(&type);
    EXPECT_EQ(type, FMOD_DSP_TYPE_FADER);
    // The fader is part of the channel, so a caller cannot release it.
    EXPECT_EQ(at->release(), FMOD_ERR_INVALID_PARAM);

    FMOD::ChannelGroup* group = nullptr;
    mSystem->createChannelGroup("bus", &group);
    // An effect sits in one chain at a time. It is still on the channel, so the group refuses it.
    EXPECT_EQ(group->addDSP(0, low), FMOD_ERR_ALREADY_DONE);
    ASSERT_EQ(low->release(), FMOD_OK);
    int count = 0;
    channel->getNumDSPs(&count);
    // Releasing an effect also takes it out of its chain, which leaves the high-pass and the
    // fader.
    EXPECT_EQ(count, 2);
    // The cutoff is kept within the filter's range.
    float cutoff = 0.0f;
    high->setParameterFloat(0, 50000.0f);
    high->getParameterFloat(0, &cutoff);
    // 50,000 Hz is cut to the upper limit of 22,000 and not refused.
    EXPECT_EQ(cutoff, 22000.0f);
    // A group's head is its fader until something is added in front.
    group->getDSP(FMOD_CHANNELCONTROL_DSP_HEAD, &at);
    ASSERT_EQ(at->setChannelFormat(0, 0, FMOD_SPEAKERMODE_STEREO), FMOD_OK);
    FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_DEFAULT;
    at->getChannelFormat(nullptr, nullptr, &mode);
    EXPECT_EQ(mode, FMOD_SPEAKERMODE_STEREO);
}

TEST_F(SoundChannelTest, ModesAndDistancesRefuseWhatCannotHold)
{
    FMOD::Sound* sound = Open("modes", Mono48k(100));
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, true, &channel), FMOD_OK);
    // Two loop modes, or 2D together with 3D, contradict each other, so the whole call is refused.
    EXPECT_EQ(channel->setMode(FMOD_LOOP_OFF | FMOD_LOOP_NORMAL), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->setMode(FMOD_2D | FMOD_3D), FMOD_ERR_INVALID_PARAM);
    ASSERT_EQ(channel->setMode(FMOD_LOOP_NORMAL | FMOD_3D | FMOD_3D_LINEARSQUAREROLLOFF), FMOD_OK);
    FMOD_MODE mode = 0;
    channel->getMode(&mode);
    EXPECT_EQ(mode, FMOD_LOOP_NORMAL | FMOD_3D | FMOD_3D_LINEARSQUAREROLLOFF);
    ASSERT_EQ(channel->setMode(FMOD_2D), FMOD_OK);
    channel->getMode(&mode);
    // Naming only FMOD_2D replaces the 3D flags, the rolloff with them, and keeps the loop mode,
    // because no loop flag was given.
    EXPECT_EQ(mode, FMOD_LOOP_NORMAL | FMOD_2D);

    // Unset distances (-1) are refused and the old ones stay.
    EXPECT_EQ(channel->set3DMinMaxDistance(-1.0f, -1.0f), FMOD_ERR_INVALID_PARAM);
    // A maximum below the minimum is refused as well.
    EXPECT_EQ(channel->set3DMinMaxDistance(5.0f, 2.0f), FMOD_ERR_INVALID_PARAM);
    float nearest = 0.0f;
    float farthest = 0.0f;
    channel->get3DMinMaxDistance(&nearest, &farthest);
    // The defaults, 1 and 10,000, show that neither refused call changed a part of the pair.
    EXPECT_EQ(nearest, 1.0f);
    EXPECT_EQ(farthest, 10000.0f);
    // The sound has frames 0 to 99, so a position equal to its length is already outside.
    EXPECT_EQ(channel->setPosition(100, FMOD_TIMEUNIT_PCM), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->setReverbProperties(0, 0.25f), FMOD_OK);
    float wet = 0.0f;
    channel->getReverbProperties(0, &wet);
    EXPECT_EQ(wet, 0.25f);
    EXPECT_EQ(channel->setReverbProperties(4, 0.25f), FMOD_ERR_INVALID_PARAM);
}

TEST_F(SoundChannelTest, LoopPointsAndLengthInBothUnits)
{
    // Takes the rest of the description from the helper; the rate and the samples are replaced
    // below.
    WavParts parts = Mono48k(0);
    parts.rate = 22050;
    parts.samples = Ramp(22050 / 2); // 500 ms
    parts.withLoop = true;
    // 2205 frames at 22,050 Hz are 100 ms, a whole number, so the conversion below is exact.
    parts.loopStart = 2205;
    parts.loopEnd = 11024;
    FMOD::Sound* sound = Open("units", parts);
    unsigned length = 0;
    ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(length, 500u);
    ASSERT_EQ(sound->getLength(&length, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(length, 11025u);
    unsigned start = 0;
    unsigned end = 0;
    // Each point has its own unit, so one call can ask for the start in milliseconds and the end
    // in frames.
    ASSERT_EQ(sound->getLoopPoints(&start, FMOD_TIMEUNIT_MS, &end, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 11024u);
    // A whole-file loop is what a file without one reports.
    FMOD::Sound* plain = Open("plain", Mono48k(300));
    ASSERT_EQ(plain->getLoopPoints(&start, FMOD_TIMEUNIT_PCM, &end, FMOD_TIMEUNIT_PCM), FMOD_OK);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 299u);
    // Loop ends are inclusive, so the last valid end is 299 and 300 is one too far.
    EXPECT_EQ(plain->setLoopPoints(10, FMOD_TIMEUNIT_PCM, 300, FMOD_TIMEUNIT_PCM), FMOD_ERR_INVALID_PARAM);
}

} // namespace

namespace {

using namespace AudioTest;

// Audibility is the product of the channel's volume, the group's volume and the rolloff, with 0
// for a muted group. The channels stay paused and no update runs, so the value comes from the
// settings alone.
TEST_F(SoundChannelTest, AudibilityFollowsDistanceVolumesAndMute)
{
    struct Case {
        const char* what;
        FMOD_MODE mode;
        float distance;
        float nearest;
        float farthest;
        float groupVolume;
        float expected;
    };
    const FMOD_MODE square = FMOD_3D | FMOD_3D_LINEARSQUAREROLLOFF;
    // Linear-square from 1 to 11 at distance 6 gives ((11 - 6) / (11 - 1)) squared, which is 0.25.
    // Inverse gives minimum over distance, 1 / 4, also 0.25. With a channel volume of 0.8 both
    // come to 0.2, and a group at 0.5 halves that to 0.1.
    const Case cases[] = {
        {"2D ignores distance", FMOD_2D, 50.0f, 1.0f, 11.0f, 1.0f, 0.8f},
        {"inside the minimum", square, 0.5f, 1.0f, 11.0f, 1.0f, 0.8f},
        {"linear-square halfway", square, 6.0f, 1.0f, 11.0f, 1.0f, 0.8f * 0.25f},
        {"at the maximum", square, 11.0f, 1.0f, 11.0f, 1.0f, 0.0f},
        {"beyond the maximum", square, 20.0f, 1.0f, 11.0f, 1.0f, 0.0f},
        {"inverse", FMOD_3D, 4.0f, 1.0f, 11.0f, 1.0f, 0.8f * 0.25f},
        {"group volume", square, 6.0f, 1.0f, 11.0f, 0.5f, 0.8f * 0.25f * 0.5f},
    };
    FMOD::Sound* sound = Open("near", Mono48k(100));
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(mSystem->createChannelGroup("sfx", &group), FMOD_OK);
    // Away from the origin, so a distance measured from the origin instead of the listener would
    // fail.
    const FMOD_VECTOR listener{1.0f, 2.0f, 3.0f};
    ASSERT_EQ(mSystem->set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr), FMOD_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(mSystem->playSound(sound, group, true, &channel), FMOD_OK);
        group->setVolume(c.groupVolume);
        channel->setVolume(0.8f);
        ASSERT_EQ(channel->setMode(c.mode), FMOD_OK);
        ASSERT_EQ(channel->set3DMinMaxDistance(c.nearest, c.farthest), FMOD_OK);
        // Moved along one axis only, so the distance to the listener is exactly the one in the
        // table.
        const FMOD_VECTOR where{listener.x, listener.y + c.distance, listener.z};
        ASSERT_EQ(channel->set3DAttributes(&where, nullptr), FMOD_OK);
        float audibility = -1.0f;
        ASSERT_EQ(channel->getAudibility(&audibility), FMOD_OK);
        EXPECT_NEAR(audibility, c.expected, 1e-6f);
        group->setMute(true);
        channel->getAudibility(&audibility);
        EXPECT_EQ(audibility, 0.0f);
        // The group is shared by the rows, so the mute has to be lifted for the next one.
        group->setMute(false);
        channel->stop();
    }
}

} // namespace

namespace {

using namespace AudioTest;

TEST_F(SoundChannelTest, SuspendedMixerHoldsTheClockAndEveryChannel)
{
    FMOD::Sound* sound = Open("held", Mono48k(5000));
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &channel), FMOD_OK);
    AudioStandIn::StartCapture(mSystem);
    Step();
    ASSERT_EQ(mSystem->mixerSuspend(), FMOD_OK);
    // Updates still run while the mixer is suspended, but they may not move the clock, the channel
    // or the capture.
    Step(3);
    unsigned position = 0;
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    EXPECT_EQ(position, 480u);
    EXPECT_EQ(AudioStandIn::FramesMixed(mSystem), 480u);
    // The capture is stereo, so it holds two samples per frame.
    EXPECT_EQ(AudioStandIn::CapturedSamples(mSystem).size(), 2u * 480u);
    ASSERT_EQ(mSystem->mixerResume(), FMOD_OK);
    Step();
    channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
    // The channel goes on from frame 480; the three updates missed are not made up.
    EXPECT_EQ(position, 960u);
    EXPECT_EQ(AudioStandIn::FramesMixed(mSystem), 960u);
}

// A clock that leads the mix: each update mixes what that clock passed since
// the last (its first reading is the start), whatever the step says; a
// suspended mixer lets the frames due go by unmixed.
TEST_F(SoundChannelTest, ALedClockMixesWhatItPassedSinceTheLastUpdate)
{
    // Longer than the 48,864 frames mixed in all, so the channel does not end during the test.
    FMOD::Sound* sound = Open("led", Mono48k(100000));
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &channel), FMOD_OK);
    AudioStandIn::StartCapture(mSystem);
    struct Row {
        const char* mWhat;
        double mSeconds;
        bool mbSuspended;
        uint64_t mMixed;  // frames mixed since init, after the update
    };
    // At 48 kHz, 10 ms is 480 frames and 3 ms is 144, which gives 624. The 10 ms under suspension
    // are lost for good, so the resume adds only its own 5 ms, 240 frames, for 864. The full
    // second adds 48,000, and a reading that goes back adds nothing.
    const Row rows[] = {
        {"the start mixes nothing", 10.0, false, 0},
        {"10 ms", 10.01, false, 480},
        {"the same reading again", 10.01, false, 480},
        {"3 ms, not the step", 10.013, false, 624},
        {"10 ms while suspended", 10.023, true, 624},
        {"5 ms after the resume", 10.028, false, 864},
        {"a second at once", 11.028, false, 48864},
        {"a reading behind the clock", 11.0, false, 48864},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mWhat);
        // Called on every row, so resuming a mixer that already runs must also answer FMOD_OK.
        ASSERT_EQ(row.mbSuspended ? mSystem->mixerSuspend() : mSystem->mixerResume(), FMOD_OK);
        // Has to come before the Step, as the update mixes up to the reading it finds.
        AudioStandIn::LeadClock(mSystem, row.mSeconds);
        Step();
        EXPECT_EQ(AudioStandIn::FramesMixed(mSystem), row.mMixed);
        EXPECT_EQ(AudioStandIn::CapturedSamples(mSystem).size(), 2u * row.mMixed);
        unsigned position = 0;
        channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
        // The sound starts with the first mixed frame and has the rate of the mix, so its position
        // equals the frames mixed.
        EXPECT_EQ(position, unsigned(row.mMixed));
    }
}

TEST_F(SoundChannelTest, AFullSystemTakesTheOldestChannel)
{
    FMOD::Sound* sound = Open("many", Mono48k(5000));
    std::vector<FMOD::Channel*> channels;
    // Fills all 32 slots of the fixture's system, oldest first, so channels[0] is the one to give
    // way.
    for (int i = 0; i < 32; ++i) {
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &channel), FMOD_OK);
        channel->setCallback(&Record);
        channels.push_back(channel);
    }
    int playing = 0;
    mSystem->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 32);
    FMOD::Channel* extra = nullptr;
    ASSERT_EQ(mSystem->playSound(sound, nullptr, false, &extra), FMOD_OK);
    // The channel that gives way gets its end callback, so its owner hears of the loss.
    EXPECT_EQ(gRecord.ends, 1);
    bool isPlaying = true;
    EXPECT_EQ(channels[0]->isPlaying(&isPlaying), FMOD_ERR_INVALID_HANDLE);
    EXPECT_FALSE(isPlaying);
    // Only the oldest is taken; the next oldest plays on.
    EXPECT_EQ(channels[1]->isPlaying(&isPlaying), FMOD_OK);
    EXPECT_TRUE(isPlaying);
    int slot = -1;
    extra->getIndex(&slot);
    // The new sound moves into the slot that was freed, so the count of playing channels stays at
    // 32.
    EXPECT_EQ(slot, 0);
    mSystem->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 32);
}

} // namespace
