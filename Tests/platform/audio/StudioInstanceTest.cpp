// Event instances: their playback states on the update clock (20 ms a
// step), parameters, cues, user properties, release, and the buses they
// play through, snapshots among them.

#include "StudioTestSupport.h"

#include "Platform/audio/LowLevel.h"

#include <string>
#include <vector>

namespace {

using namespace StudioTest;

using StudioInstance = StudioFixture;

// What a step does to the instance before its updates run. Each value but None maps to a call in
// the switch of the test below.
enum class Act { None, Start, StopFade, StopNow, TriggerCue, Pause, Resume, Seek };

// One row of a timeline: do the act, run the updates, then compare state and position. With 0
// updates the check shows what the call alone changed, before the system has stepped.
struct Step {
    Act act;
    int value;   // Seek: ms
    int updates; // after the act
    FMOD_STUDIO_PLAYBACK_STATE state;
    int positionMs;
};

// A named run of steps on one new instance. Steps build on each other, so changing the updates of
// one shifts the expected position of those after it by 20 ms each.
struct StateCase {
    const char* name;
    unsigned event;
    std::vector<Step> steps;
};

constexpr auto PLAYING = FMOD_STUDIO_PLAYBACK_PLAYING;
constexpr auto SUSTAINING = FMOD_STUDIO_PLAYBACK_SUSTAINING;
constexpr auto STOPPED = FMOD_STUDIO_PLAYBACK_STOPPED;
constexpr auto STARTING = FMOD_STUDIO_PLAYBACK_STARTING;
constexpr auto STOPPING = FMOD_STUDIO_PLAYBACK_STOPPING;

// Walks instances through the table below and compares state and position after each step. Start
// shows as STARTING at 0 until an update runs, while an immediate stop and a cue trigger show at
// once.
TEST_F(StudioInstance, PlaybackStatesFollowTheTimeline) {
    LoadMaster();
    // Positions are updates times 20 ms, clamped to the event's length. Chime (100 ms) sought to
    // 90 stops at 100, not 110. Wind loops over 100 ms, so six updates make 120 and land on 20.
    // Theme (400 ms) holds at its cue at 200. A fade lasts three updates, but the third only ends
    // it and doesn't move the timeline: stopped at 40, Theme goes to 60 and 80 and is then
    // STOPPED, still at 80. Paused updates count for neither the timeline nor the fade.
    const StateCase cases[] = {
        {"a one-shot ends at its length", kChime,
         {{Act::None, 0, 0, STOPPED, 0}, {Act::Start, 0, 0, STARTING, 0}, {Act::None, 0, 1, PLAYING, 20},
          {Act::None, 0, 3, PLAYING, 80}, {Act::None, 0, 1, STOPPED, 100}, {Act::None, 0, 2, STOPPED, 100}}},
        {"a cue holds the timeline until triggered", kTheme,
         {{Act::Start, 0, 10, SUSTAINING, 200}, {Act::None, 0, 5, SUSTAINING, 200},
          {Act::TriggerCue, 0, 0, PLAYING, 200}, {Act::None, 0, 9, PLAYING, 380}, {Act::None, 0, 1, STOPPED, 400}}},
        {"an event without cues that is no one-shot loops", kWind,
         {{Act::Start, 0, 6, PLAYING, 20}, {Act::None, 0, 5, PLAYING, 20}, {Act::None, 0, 2, PLAYING, 60}}},
        {"an allowed fade-out passes through STOPPING", kTheme,
         {{Act::Start, 0, 2, PLAYING, 40}, {Act::StopFade, 0, 0, STOPPING, 40}, {Act::None, 0, 2, STOPPING, 80},
          {Act::None, 0, 1, STOPPED, 80}}},
        {"a fade-out from a cue runs on past it", kTheme,
         {{Act::Start, 0, 12, SUSTAINING, 200}, {Act::StopFade, 0, 2, STOPPING, 240},
          {Act::None, 0, 1, STOPPED, 240}}},
        {"an immediate stop", kTheme, {{Act::Start, 0, 2, PLAYING, 40}, {Act::StopNow, 0, 0, STOPPED, 40}}},
        {"a stop before the first update", kChime, {{Act::Start, 0, 0, STARTING, 0}, {Act::StopFade, 0, 1, STOPPED, 0}}},
        {"a paused instance holds its timeline", kTheme,
         {{Act::Start, 0, 2, PLAYING, 40}, {Act::Pause, 0, 3, PLAYING, 40}, {Act::Resume, 0, 1, PLAYING, 60}}},
        {"a pause holds the fade too", kTheme,
         {{Act::Start, 0, 2, PLAYING, 40}, {Act::StopFade, 0, 1, STOPPING, 60}, {Act::Pause, 0, 5, STOPPING, 60},
          {Act::Resume, 0, 2, STOPPED, 80}}},
        {"a position set before start is where it starts", kTheme,
         {{Act::Seek, 300, 0, STOPPED, 300}, {Act::Start, 0, 1, PLAYING, 320}, {Act::None, 0, 4, STOPPED, 400}}},
        {"a seek while playing moves on from there", kChime,
         {{Act::Start, 0, 1, PLAYING, 20}, {Act::Seek, 90, 0, PLAYING, 90}, {Act::None, 0, 1, STOPPED, 100}}},
        {"a seek off the cue leaves SUSTAINING", kTheme,
         {{Act::Start, 0, 10, SUSTAINING, 200}, {Act::Seek, 100, 1, PLAYING, 120}, {Act::None, 0, 4, SUSTAINING, 200}}},
        {"start on a playing instance starts it again", kChime,
         {{Act::Start, 0, 3, PLAYING, 60}, {Act::Start, 0, 0, STARTING, 0}, {Act::None, 0, 1, PLAYING, 20}}},
        {"start after the end plays it again", kChime,
         {{Act::Start, 0, 5, STOPPED, 100}, {Act::Start, 0, 2, PLAYING, 40}}},
    };
    for (const StateCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own instance, but they share one system and its clock, so a case
        // mustn't leave anything running for the next.
        FMOD::Studio::EventInstance* instance = Instance(test.event);
        ASSERT_NE(instance, nullptr);
        int stepIndex = 0;
        for (const Step& step : test.steps) {
            // Together with the case name, the step number is what tells a failing row apart,
            // since all rows share the same check lines.
            SCOPED_TRACE("step " + std::to_string(stepIndex++));
            FMOD::Studio::CueInstance* cue = nullptr;
            switch (step.act) {
            case Act::None:
                break;
            case Act::Start:
                ASSERT_EQ(instance->start(), FMOD_OK);
                break;
            case Act::StopFade:
                ASSERT_EQ(instance->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT), FMOD_OK);
                break;
            case Act::StopNow:
                ASSERT_EQ(instance->stop(FMOD_STUDIO_STOP_IMMEDIATE), FMOD_OK);
                break;
            case Act::TriggerCue:
                // The cue is looked up on the instance under test at each trigger. Index 0 is
                // enough because Theme, the only event triggered here, is held by its cue at 200
                // ms.
                ASSERT_EQ(instance->getCueByIndex(0, &cue), FMOD_OK);
                ASSERT_EQ(cue->trigger(), FMOD_OK);
                break;
            case Act::Pause:
            case Act::Resume:
                ASSERT_EQ(instance->setPaused(step.act == Act::Pause), FMOD_OK);
                break;
            case Act::Seek:
                ASSERT_EQ(instance->setTimelinePosition(step.value), FMOD_OK);
                break;
            }
            Updates(step.updates);
            EXPECT_EQ(State(instance), step.state);
            EXPECT_EQ(Position(instance), step.positionMs);
        }
        // Some cases end while still playing, sustaining or looping, so each is stopped by hand.
        // For those that already ended this also checks that stopping a stopped instance returns
        // FMOD_OK.
        ASSERT_EQ(instance->stop(FMOD_STUDIO_STOP_IMMEDIATE), FMOD_OK);
        ASSERT_EQ(instance->release(), FMOD_OK);
    }
    // Release takes effect in an update, so this step lets the last case's instance go.
    Updates(1);
}

TEST_F(StudioInstance, ChannelsPlayOnlyWhileTheirSoundsAreDue) {
    LoadMaster();
    FMOD::Studio::EventInstance* theme = Instance(kTheme);
    int channels = -1;
    ASSERT_EQ(theme->start(), FMOD_OK);
    Updates(1); // Theme's sound sits at 20 ms.
    lowLevel->getChannelsPlaying(&channels);
    EXPECT_EQ(channels, 0);
    // The second step runs the timeline from 20 to 40 ms and so is the first to reach the sound,
    // which covers 20 to 60 ms.
    Updates(1);
    lowLevel->getChannelsPlaying(&channels);
    EXPECT_EQ(channels, 1);
    // Its 40 ms end by themselves.
    Updates(2);
    lowLevel->getChannelsPlaying(&channels);
    EXPECT_EQ(channels, 0);
    // A seek back into the sound plays it again from there.
    ASSERT_EQ(theme->setTimelinePosition(30), FMOD_OK);
    // Position 30 is 10 ms into the sound. This step covers 30 to 50 ms, still short of its end at
    // 60, so the channel is there to count.
    Updates(1);
    lowLevel->getChannelsPlaying(&channels);
    EXPECT_EQ(channels, 1);
    ASSERT_EQ(theme->stop(FMOD_STUDIO_STOP_IMMEDIATE), FMOD_OK);
    // No update in between: an immediate stop has to drop the channel within the call.
    lowLevel->getChannelsPlaying(&channels);
    EXPECT_EQ(channels, 0);
}

TEST_F(StudioInstance, ParametersKeepTheirValuesWithinRange) {
    LoadMaster();
    FMOD::Studio::EventInstance* theme = Instance(kTheme);
    ASSERT_EQ(theme->start(), FMOD_OK);
    Updates(2);
    FMOD::Studio::ParameterInstance* trigger = nullptr;
    ASSERT_EQ(theme->getParameter("Stop Trigger", &trigger), FMOD_OK);
    FMOD_STUDIO_PARAMETER_DESCRIPTION description;
    ASSERT_EQ(trigger->getDescription(&description), FMOD_OK);
    EXPECT_STREQ(description.name, "Stop Trigger");
    EXPECT_EQ(description.minimum, 0.0f);
    EXPECT_EQ(description.maximum, 1.0f);
    EXPECT_EQ(description.type, FMOD_STUDIO_PARAMETER_SET_BY_CALLER);
    float value = -1.0f;
    ASSERT_EQ(trigger->getValue(&value), FMOD_OK);
    EXPECT_EQ(value, 0.0f);
    ASSERT_EQ(trigger->setValue(1.0f), FMOD_OK);
    // Set through the parameter handle and read through the instance by name: both must reach the
    // same stored value.
    ASSERT_EQ(theme->getParameterValue("Stop Trigger", &value), FMOD_OK);
    EXPECT_EQ(value, 1.0f);
    Updates(1);
    EXPECT_EQ(State(theme), PLAYING); // the value is kept, not acted on
    // Values out of range are accepted and clamped, not refused. With a range of 0 to 1, 7 is kept
    // as 1 and the -3 below as 0.
    ASSERT_EQ(theme->setParameterValue("Stop Trigger", 7.0f), FMOD_OK);
    ASSERT_EQ(trigger->getValue(&value), FMOD_OK);
    EXPECT_EQ(value, 1.0f);
    ASSERT_EQ(trigger->setValue(-3.0f), FMOD_OK);
    ASSERT_EQ(trigger->getValue(&value), FMOD_OK);
    EXPECT_EQ(value, 0.0f);
    // Intensity belongs to the snapshot Quiet, not to Theme. The lifetime checks at the end still
    // use trigger, so they depend on this failed lookup leaving the pointer on Stop Trigger.
    EXPECT_EQ(theme->getParameter("Intensity", &trigger), FMOD_ERR_INVALID_PARAM);

    // By index, on the instance and on the description.
    FMOD::Studio::EventInstance* wind = Instance(kWind);
    int count = 0;
    ASSERT_EQ(wind->getParameterCount(&count), FMOD_OK);
    ASSERT_EQ(count, 2);
    const struct {
        const char* name;
        FMOD_STUDIO_PARAMETER_TYPE type;
        float maximum;
    } rows[] = {{"Distance", FMOD_STUDIO_PARAMETER_AUTOMATIC, 50.0f},
                {"Wind Speed", FMOD_STUDIO_PARAMETER_SET_BY_CALLER, 10.0f}};
    for (int i = 0; i < 2; ++i) {
        FMOD::Studio::ParameterInstance* parameter = nullptr;
        ASSERT_EQ(wind->getParameterByIndex(i, &parameter), FMOD_OK);
        ASSERT_EQ(parameter->getDescription(&description), FMOD_OK);
        EXPECT_STREQ(description.name, rows[i].name);
        EXPECT_EQ(description.index, i);
        EXPECT_EQ(description.type, rows[i].type);
        // The description's answer goes into a struct of its own, so values left from the
        // instance's answer can't satisfy the checks.
        FMOD_STUDIO_PARAMETER_DESCRIPTION stored;
        ASSERT_EQ(Event(kWind)->getParameterByIndex(i, &stored), FMOD_OK);
        EXPECT_STREQ(stored.name, rows[i].name);
        EXPECT_EQ(stored.maximum, rows[i].maximum);
    }
    FMOD::Studio::ParameterInstance* none = nullptr;
    // With two parameters the valid indexes are 0 and 1, so 2 is the first one past the end. The
    // line below tries the other side with -1.
    EXPECT_EQ(wind->getParameterByIndex(2, &none), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(Event(kWind)->getParameterByIndex(-1, &description), FMOD_ERR_INVALID_PARAM);

    // A parameter dies with its instance.
    ASSERT_EQ(theme->stop(FMOD_STUDIO_STOP_IMMEDIATE), FMOD_OK);
    ASSERT_EQ(theme->release(), FMOD_OK);
    // Release only marks the instance; the next update removes it. Until then the parameter is
    // valid, and afterwards calls through the old handle must answer with an error.
    EXPECT_TRUE(trigger->isValid());
    Updates(1);
    EXPECT_FALSE(trigger->isValid());
    EXPECT_EQ(trigger->setValue(1.0f), FMOD_ERR_INVALID_HANDLE);
}

// Compares each description with the length and kind written for it. Quiet, the snapshot, has
// length 0 and yet isn't a one-shot.
TEST_F(StudioInstance, DescriptionsAnswerTheirStoredFacts) {
    LoadMaster();
    const struct {
        unsigned event;
        int length;
        bool oneshot;
        bool is3d;
    } rows[] = {{kChime, 100, true, false}, {kTheme, 400, false, false}, {kWind, 100, false, true},
                {kQuiet, 0, false, false}, {kDoor, 300, true, false}};
    for (const auto& row : rows) {
        FMOD::Studio::EventDescription* event = Event(row.event);
        int length = -1;
        // Both flags start as the opposite of the expected answer, and length as -1, so a call
        // that returns FMOD_OK without writing its output fails.
        bool oneshot = !row.oneshot;
        bool is3d = !row.is3d;
        ASSERT_EQ(event->getLength(&length), FMOD_OK);
        ASSERT_EQ(event->isOneshot(&oneshot), FMOD_OK);
        ASSERT_EQ(event->is3D(&is3d), FMOD_OK);
        EXPECT_EQ(length, row.length) << row.event;
        EXPECT_EQ(oneshot, row.oneshot) << row.event;
        EXPECT_EQ(is3d, row.is3d) << row.event;
    }
}

// The same property name is stored with a different type in four events, so the type must come
// from the event's own entry and not from the name.
TEST_F(StudioInstance, UserPropertiesOfEveryType) {
    LoadMaster();
    const struct {
        unsigned event;
        const char* name;
        FMOD_STUDIO_USER_PROPERTY_TYPE type;
        int intValue;
        float floatValue;
        const char* text;
    } rows[] = {
        {kChime, "IgnorePlayerOrigin", FMOD_STUDIO_USER_PROPERTY_TYPE_STRING, 0, 0.0f, "TRUE"},
        {kTheme, "IgnorePlayerOrigin", FMOD_STUDIO_USER_PROPERTY_TYPE_BOOLEAN, 0, 0.0f, nullptr},
        {kWind, "IgnorePlayerOrigin", FMOD_STUDIO_USER_PROPERTY_TYPE_INTEGER, 7, 0.0f, nullptr},
        {kWind, "Gust", FMOD_STUDIO_USER_PROPERTY_TYPE_FLOAT, 0, 0.5f, nullptr},
        {kDoor, "IgnorePlayerOrigin", FMOD_STUDIO_USER_PROPERTY_TYPE_FLOAT, 0, 0.0f, nullptr},
    };
    for (const auto& row : rows) {
        FMOD_STUDIO_USER_PROPERTY property;
        ASSERT_EQ(Event(row.event)->getUserProperty(row.name, &property), FMOD_OK) << row.event << row.name;
        EXPECT_STREQ(property.name, row.name);
        EXPECT_EQ(property.type, row.type) << row.event;
        // The value fields of FMOD's property struct share one union, so only the member that
        // matches the type may be read.
        switch (row.type) {
        case FMOD_STUDIO_USER_PROPERTY_TYPE_INTEGER:
            EXPECT_EQ(property.intValue, row.intValue);
            break;
        case FMOD_STUDIO_USER_PROPERTY_TYPE_BOOLEAN:
            // Booleans have no column of their own. The expected value is intValue read as a truth
            // value, so Theme's 0 means false.
            EXPECT_EQ(property.boolValue, row.intValue != 0);
            break;
        case FMOD_STUDIO_USER_PROPERTY_TYPE_FLOAT:
            EXPECT_EQ(property.floatValue, row.floatValue);
            break;
        case FMOD_STUDIO_USER_PROPERTY_TYPE_STRING:
            EXPECT_STREQ(property.stringValue, row.text);
            break;
        }
    }
    FMOD_STUDIO_USER_PROPERTY property;
    // Quiet has no such property, which must give an error and not a default value.
    EXPECT_EQ(Event(kQuiet)->getUserProperty("IgnorePlayerOrigin", &property), FMOD_ERR_INVALID_PARAM);
}

// Release on a running instance lets it play to its end, while an instance that isn't running goes
// at the next update.
TEST_F(StudioInstance, ReleasedInstancesLiveUntilTheyStop) {
    LoadMaster();
    FMOD::Studio::EventDescription* chime = Event(kChime);
    FMOD::Studio::EventInstance* playing = Instance(kChime);
    FMOD::Studio::EventInstance* idle = Instance(kChime);
    int count = 0;
    ASSERT_EQ(chime->getInstanceCount(&count), FMOD_OK);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(playing->start(), FMOD_OK);
    ASSERT_EQ(playing->release(), FMOD_OK);
    ASSERT_EQ(idle->release(), FMOD_OK);
    Updates(1);
    // Never started, so the first update after its release already removes it.
    EXPECT_FALSE(idle->isValid());
    EXPECT_TRUE(playing->isValid());
    EXPECT_EQ(State(playing), PLAYING);
    Updates(4); // the one-shot ends at 100 ms
    // The update that reaches the end only stops the instance. Its handle still answers here and
    // dies one update later, so the final state can be read.
    EXPECT_EQ(State(playing), STOPPED);
    Updates(1);
    EXPECT_FALSE(playing->isValid());
    ASSERT_EQ(chime->getInstanceCount(&count), FMOD_OK);
    EXPECT_EQ(count, 0);
}

// Checks the chain of groups: instance, Music bus, master bus, low-level master. A bus has a group
// only while something plays in it or below it, or while it's locked.
TEST_F(StudioInstance, InstancesPlayInTheirBusGroups) {
    LoadMaster();
    FMOD::Studio::Bus* music = Bus(kMusicBus);
    FMOD::Studio::Bus* master = Bus(kMasterBus);
    FMOD::ChannelGroup* musicGroup = nullptr;
    // Nothing plays and nothing holds it: not ready.
    EXPECT_EQ(music->getChannelGroup(&musicGroup), FMOD_ERR_NOTREADY);
    FMOD::Studio::EventInstance* theme = Instance(kTheme);
    FMOD::ChannelGroup* group = nullptr;
    EXPECT_EQ(theme->getChannelGroup(&group), FMOD_ERR_NOTREADY);
    ASSERT_EQ(theme->start(), FMOD_OK);
    // The groups exist as soon as start returns; no update is needed first.
    ASSERT_EQ(theme->getChannelGroup(&group), FMOD_OK);
    ASSERT_EQ(music->getChannelGroup(&musicGroup), FMOD_OK);
    FMOD::ChannelGroup* masterGroup = nullptr;
    ASSERT_EQ(master->getChannelGroup(&masterGroup), FMOD_OK); // a child bus plays
    FMOD::ChannelGroup* parent = nullptr;
    ASSERT_EQ(group->getParentGroup(&parent), FMOD_OK);
    EXPECT_EQ(parent, musicGroup);
    ASSERT_EQ(musicGroup->getParentGroup(&parent), FMOD_OK);
    EXPECT_EQ(parent, masterGroup);
    FMOD::ChannelGroup* lowLevelMaster = nullptr;
    ASSERT_EQ(lowLevel->getMasterChannelGroup(&lowLevelMaster), FMOD_OK);
    ASSERT_EQ(masterGroup->getParentGroup(&parent), FMOD_OK);
    EXPECT_EQ(parent, lowLevelMaster);
    // The other buses route into the master bus too.
    for (unsigned bus : {kVoiceBus, kAmbienceBus, kSfxBus}) {
        // Nothing plays in these three buses, so without the lock getChannelGroup would answer
        // FMOD_ERR_NOTREADY.
        ASSERT_EQ(Bus(bus)->lockChannelGroup(), FMOD_OK);
        ASSERT_EQ(Bus(bus)->getChannelGroup(&group), FMOD_OK);
        ASSERT_EQ(group->getParentGroup(&parent), FMOD_OK);
        EXPECT_EQ(parent, masterGroup) << bus;
    }

    // Fader, mute and pause reach the group.
    ASSERT_EQ(music->setFaderLevel(0.5f), FMOD_OK);
    ASSERT_EQ(music->setMute(true), FMOD_OK);
    ASSERT_EQ(music->setPaused(true), FMOD_OK);
    float volume = 0.0f;
    bool flag = false;
    // The low-level group is read with no update since the setters, so they must take effect at
    // once.
    ASSERT_EQ(musicGroup->getVolume(&volume), FMOD_OK);
    EXPECT_EQ(volume, 0.5f);
    ASSERT_EQ(musicGroup->getMute(&flag), FMOD_OK);
    EXPECT_TRUE(flag);
    ASSERT_EQ(musicGroup->getPaused(&flag), FMOD_OK);
    EXPECT_TRUE(flag);

    // Once it stops, only a lock keeps the group answering.
    ASSERT_EQ(theme->stop(FMOD_STUDIO_STOP_IMMEDIATE), FMOD_OK);
    EXPECT_EQ(music->getChannelGroup(&group), FMOD_ERR_NOTREADY);
    ASSERT_EQ(music->lockChannelGroup(), FMOD_OK);
    EXPECT_EQ(music->getChannelGroup(&group), FMOD_OK);
    ASSERT_EQ(music->unlockChannelGroup(), FMOD_OK);
    // One lock allows one unlock. A second has nothing to undo and reports that.
    EXPECT_EQ(music->unlockChannelGroup(), FMOD_ERR_ALREADY_DONE);
}

// Buses are found when an instance starts: Tick (Extra.bank) names no bus,
// so it plays in the master bus of a bank loaded after it was made.
TEST_F(StudioInstance, AnInstanceFindsItsBusWhenItStarts) {
    // The order matters: the instance must exist before the bank with the master bus is loaded, or
    // a bus looked up at creation would pass as well.
    Load("Extra.bank");
    FMOD::Studio::EventInstance* tick = Instance(kTick);
    Load("Master Bank.bank");
    ASSERT_EQ(tick->start(), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    FMOD::ChannelGroup* parent = nullptr;
    FMOD::ChannelGroup* master = nullptr;
    ASSERT_EQ(tick->getChannelGroup(&group), FMOD_OK);
    ASSERT_EQ(group->getParentGroup(&parent), FMOD_OK);
    // Needs no lock, because the running Tick keeps the master bus group in being.
    ASSERT_EQ(Bus(kMasterBus)->getChannelGroup(&master), FMOD_OK);
    EXPECT_EQ(parent, master);
}

// The snapshot scales the Music bus by 1 + (0.25 - 1) x intensity / 100,
// on top of its fader, while it runs.
TEST_F(StudioInstance, SnapshotIntensityScalesItsBus) {
    LoadMaster();
    FMOD::Studio::Bus* music = Bus(kMusicBus);
    // No event plays in Music during this test, so the lock is what makes its group available for
    // reading the volume.
    ASSERT_EQ(music->lockChannelGroup(), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(music->getChannelGroup(&group), FMOD_OK);
    FMOD::Studio::EventInstance* quiet = Instance(kQuiet);
    FMOD::Studio::ParameterInstance* intensity = nullptr;
    ASSERT_EQ(quiet->getParameter("Intensity", &intensity), FMOD_OK);
    // Shared by the checks below. It starts at -1, which no check expects, and uses EXPECT because
    // the lambda returns a value.
    auto volume = [&] {
        float v = -1.0f;
        EXPECT_EQ(group->getVolume(&v), FMOD_OK);
        return v;
    };
    ASSERT_EQ(intensity->setValue(100.0f), FMOD_OK);
    // Full intensity alone changes nothing; the scaling needs a running snapshot.
    EXPECT_FLOAT_EQ(volume(), 1.0f); // not started
    ASSERT_EQ(quiet->start(), FMOD_OK);
    Updates(1);
    EXPECT_FLOAT_EQ(volume(), 0.25f);
    ASSERT_EQ(intensity->setValue(50.0f), FMOD_OK);
    // 1 - 0.75 x 50 / 100 = 0.625, without an update after setValue. The fader of 0.5 set below
    // then halves it to 0.3125.
    EXPECT_FLOAT_EQ(volume(), 0.625f);
    ASSERT_EQ(music->setFaderLevel(0.5f), FMOD_OK);
    EXPECT_FLOAT_EQ(volume(), 0.3125f);
    Updates(10);
    EXPECT_EQ(State(quiet), PLAYING); // a snapshot runs until stopped
    // The stop fade (60 ms, three steps) lets the bus back up.
    ASSERT_EQ(quiet->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT), FMOD_OK);
    Updates(1);
    // The fade weakens the snapshot's effect, not the bus. One step in, 2/3 of it is left: 0.75 x
    // 0.5 x 2/3 = 0.25, so the bus is at 0.5 x 0.75 = 0.375. After the third step only the fader's
    // 0.5 remains.
    EXPECT_FLOAT_EQ(volume(), 0.5f * (1.0f - 0.75f * 0.5f * (2.0f / 3.0f)));
    Updates(2);
    EXPECT_EQ(State(quiet), STOPPED);
    EXPECT_FLOAT_EQ(volume(), 0.5f);
}

// The instance's group carries its volume times the stop fade: one gain
// per update, falling by a third of the 60 ms fade each 20 ms step.
TEST_F(StudioInstance, GroupVolumeFollowsVolumeAndTheStopFade) {
    LoadMaster();
    FMOD::Studio::EventInstance* theme = Instance(kTheme);
    ASSERT_EQ(theme->start(), FMOD_OK);
    ASSERT_EQ(theme->setVolume(0.5f), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(theme->getChannelGroup(&group), FMOD_OK);
    auto volume = [&] {
        float v = -1.0f;
        EXPECT_EQ(group->getVolume(&v), FMOD_OK);
        return v;
    };
    // Read before any update, so setVolume must reach the group directly.
    EXPECT_FLOAT_EQ(volume(), 0.5f);
    Updates(2);
    ASSERT_EQ(theme->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT), FMOD_OK);
    // The group gets the gain from the start of each step, so the first update after the stop
    // still plays at full volume. The snapshot's bus in the test above is already at 2/3 by then.
    const float gains[] = {1.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    for (float gain : gains) {
        ASSERT_EQ(State(theme), STOPPING);
        Updates(1);
        // With a volume of 0.5 this gives 0.5, then 0.333, then 0.167. The last gain stays on the
        // group when the instance stops, as no step with gain 0 follows.
        EXPECT_FLOAT_EQ(volume(), 0.5f * gain);
    }
    EXPECT_EQ(State(theme), STOPPED);
    float kept = 0.0f;
    // The fade is applied to the group only. The instance's own volume remains what the caller
    // set.
    ASSERT_EQ(theme->getVolume(&kept), FMOD_OK);
    EXPECT_EQ(kept, 0.5f);
}

// The sounds of an event are open while its sample data is loaded or an
// instance of it runs, and no longer.
TEST_F(StudioInstance, SampleDataIsOpenWhileLoadedOrPlaying) {
    LoadMaster();
    FMOD::Studio::EventDescription* chime = Event(kChime);
    // Bytes FMOD has allocated now. The test sees sounds open and close only through this number,
    // so the order of calls between two readings matters.
    auto allocated = [] {
        int current = 0;
        int most = 0;
        EXPECT_EQ(FMOD_Memory_GetStats(&current, &most), FMOD_OK);
        return current;
    };
    const int closed = allocated();
    ASSERT_EQ(chime->loadSampleData(), FMOD_OK);
    const int open = allocated();
    // 2880 samples of 2 bytes are 5760 bytes. It's a lower bound because opening a sound may cost
    // more than its samples.
    EXPECT_GE(open, closed + 2880 * 2); // its 60 ms of mono samples
    ASSERT_EQ(chime->loadSampleData(), FMOD_OK);
    EXPECT_EQ(allocated(), open);
    ASSERT_EQ(chime->unloadSampleData(), FMOD_OK);
    // Loads are counted. The second load took no more memory, and the first unload leaves one load
    // holding the sounds; only the second frees them.
    EXPECT_EQ(allocated(), open);
    ASSERT_EQ(chime->unloadSampleData(), FMOD_OK);
    EXPECT_EQ(allocated(), closed);
    EXPECT_EQ(chime->unloadSampleData(), FMOD_ERR_ALREADY_DONE);

    // A running instance holds them too (its group costs a little more).
    const int sounds = open - closed;
    FMOD::Studio::EventInstance* instance = Instance(kChime);
    ASSERT_EQ(instance->start(), FMOD_OK);
    EXPECT_GE(allocated(), closed + sounds);
    // Loaded while the instance still runs, so the sounds stay open across its end.
    ASSERT_EQ(chime->loadSampleData(), FMOD_OK);
    Updates(5); // the one-shot ends; the load still holds the sounds
    EXPECT_EQ(State(instance), STOPPED);
    const int stopped = allocated();
    ASSERT_EQ(chime->unloadSampleData(), FMOD_OK);
    // The instance isn't released, so whatever it still costs is in both readings and cancels out.
    // The difference must be exactly what loading the sounds took.
    EXPECT_EQ(allocated(), stopped - sounds);
}

TEST_F(StudioInstance, FileSoundsOpenThroughTheFileCallbacks) {
    // Installed before the banks are loaded, so that their files go through the callbacks too and
    // count among the three opened.
    ASSERT_EQ(HostFiles::Install(lowLevel), FMOD_OK);
    LoadMaster();
    FMOD::Studio::EventInstance* door = Instance(kDoor);
    ASSERT_EQ(door->start(), FMOD_OK);
    ASSERT_EQ(HostFiles::opened.size(), 3u);
    // The third and last file opened, and already so when start returns, before any update.
    EXPECT_EQ(HostFiles::opened[2], "door.wav");
    Updates(1);
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(door->getChannelGroup(&group), FMOD_OK);
    int channels = 0;
    ASSERT_EQ(group->getNumChannels(&channels), FMOD_OK);
    EXPECT_EQ(channels, 1);
    Updates(1); // its 30 ms end during the second step
    ASSERT_EQ(group->getNumChannels(&channels), FMOD_OK);
    EXPECT_EQ(channels, 0);
    EXPECT_EQ(State(door), PLAYING); // the event lasts 300 ms
}

// The position set before start must be on the channel once it plays, and a later move must reach
// the same channel.
TEST_F(StudioInstance, A3DEventPlacesItsChannels) {
    LoadMaster();
    FMOD::Studio::EventInstance* wind = Instance(kWind);
    FMOD_3D_ATTRIBUTES where{};
    where.position = {3.0f, 0.0f, 4.0f};
    ASSERT_EQ(wind->set3DAttributes(&where), FMOD_OK);
    ASSERT_EQ(wind->start(), FMOD_OK);
    Updates(1);
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(wind->getChannelGroup(&group), FMOD_OK);
    FMOD::Channel* channel = nullptr;
    // The channel appears in an update, so one has to run first. Wind's timeline is then at 20 ms.
    ASSERT_EQ(group->getChannel(0, &channel), FMOD_OK);
    FMOD_MODE mode = 0;
    ASSERT_EQ(channel->getMode(&mode), FMOD_OK);
    EXPECT_NE(mode & FMOD_3D, 0u);
    FMOD_VECTOR position;
    FMOD_VECTOR velocity;
    ASSERT_EQ(channel->get3DAttributes(&position, &velocity), FMOD_OK);
    EXPECT_EQ(position.z, 4.0f);
    where.position = {-1.0f, 0.0f, 0.0f};
    ASSERT_EQ(wind->set3DAttributes(&where), FMOD_OK);
    // No update since the move: set3DAttributes has to pass the new position on to the playing
    // channel itself.
    ASSERT_EQ(channel->get3DAttributes(&position, &velocity), FMOD_OK);
    EXPECT_EQ(position.x, -1.0f);
}

} // namespace
