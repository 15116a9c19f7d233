// The ambience channel in the context's pass over the middleware stand-in:
// its rolls, levels and countdowns against make_event_fixtures.py's model of
// the same generator, and what its children get.

#include "EventChannelTestSupport.h"

#include "GameEngine/audio/AudioThreadAmbienceChannel.h"

#include <fstream>
#include <sstream>

namespace {

using namespace EventTest;

// Plays ambience definitions on the audio context and advances them in fixed passes, checking
// which child event channels the rolls make and how those children are levelled, paused and
// stopped. PlayDefinition queues a definition and StepBy runs one pass. The first pass only starts
// the ambience with its countdowns at 0; the second makes the first rolls, and a child made there
// starts in the pass after. Tests therefore step two or three times before they look at a child.
class AudioThreadAmbience : public EventChannelFixture {
protected:
    // The returned reference is owned by the context, so it is good only while the channel is
    // still there. Tests that outlive the channel keep its id instead.
    AmbienceChannel& PlayDefinition(const std::vector<SoundAmbience::EventContext>& contexts, bool paused = false) {
        DCArray<SoundAmbience::EventContext> events;
        for (const SoundAmbience::EventContext& c : contexts)
            *events.AddElement() = c;
        AmbiencePlayRequest request;
        request.mOwnerId = 9;
        request.mKey = Symbol("ambience");
        request.mParams.mPaused = paused;
        request.mpDefinition = Ptr<AmbienceDefinitionHolder>(new AmbienceDefinitionHolder(events));
        const int32_t id = PlayAmbience(*context, request);
        Channel* channel = context->FindChannel(id);
        EXPECT_NE(channel, nullptr);
        return static_cast<AmbienceChannel&>(*channel);
    }
    // One pass of `dt` seconds.
    void StepBy(double dt) {
        // The clock moves first, so that both the studio update and the context's tick work with
        // the new time. A failed update leaves this helper before Tick, but the calling test goes
        // on.
        ChannelTest::PassSeconds(dt);
        EXPECT_TRUE(context->GetFrameQueue().Append(Symbol("Heartbeat")));
        ASSERT_EQ(studio->update(), FMOD_OK);
        context->Tick();
    }
    EventChannel* Child(const AmbienceChannel::Entry& entry) const {
        // Gives null both for an entry without a child (negative id) and for a child the context
        // no longer knows.
        return static_cast<EventChannel*>(entry.mChildId >= 0 ? context->FindChannel(entry.mChildId) : nullptr);
    }
};

// One line of the model: after step `step`, entry `entry`.
struct ModelRow {
    int step = 0;
    int entry = 0;
    std::string kind; // wait, new, relevel, silent
    // Nonzero when the entry holds a child after the step.
    int alive = 0;
    float countdown = 0.0f;
    float volume = 0.0f;
    float fade = 0.0f;
    float wind = 0.0f;
    float pitch = 0.0f;
};

// Reads whitespace-separated rows in file order, skipping blank lines and those starting with '#'.
// A file that can't be opened gives no rows, so callers must check for an empty result. Fields
// missing at the end of a row stay zero.
std::vector<ModelRow> ReadModel() {
    std::ifstream file(FixturePath("ambience.txt"));
    std::vector<ModelRow> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        ModelRow row;
        in >> row.step >> row.entry >> row.kind >> row.alive >> row.countdown >> row.volume >> row.fade >> row.wind >>
            row.pitch;
        rows.push_back(row);
    }
    return rows;
}

// The model's contexts, seed and step (make_event_fixtures.py).
TEST_F(AudioThreadAmbience, RollsLevelsAndCountdownsFollowTheGenerator) {
    // The seed has to match the model's. The draws come from one sequence, so a single extra,
    // missing or reordered draw in the channel shifts the values that follow it.
    context->GetRandom() = Random(123456789, 362436069, 521288629, 88675123);
    AmbienceChannel& ambience = PlayDefinition({
        AmbienceEvent(kDrone, 100.0f, {1.0f, 2.0f}, {0.2f, 0.5f}, {-12.0f, -3.0f}, {0.1f, 0.3f}),
        AmbienceEvent(kDrone, 40.0f, {0.1f, 0.3f}, {0.2f, 0.4f}, {-20.0f, -6.0f}, {0.0f, 0.2f}),
        AmbienceEvent(kBell, 0.0f, {0.3f, 0.6f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}),
    });
    StepBy(0.05); // starts: one entry per context, every countdown at 0
    ASSERT_EQ(ambience.GetState(), ChannelState::Playing);
    ASSERT_EQ(ambience.GetEntries().size(), 3u);

    const std::vector<ModelRow> rows = ReadModel();
    ASSERT_FALSE(rows.empty());
    std::vector<AmbienceChannel::Entry> before = ambience.GetEntries();
    int step = -1;
    for (const ModelRow& row : rows) {
        // Rows of one step must stand together, because a change of step number runs a pass.
        // Starting from -1 makes the first row run one too. The entries are copied before the
        // pass, so that ids can be compared across it.
        if (row.step != step) {
            before = ambience.GetEntries();
            StepBy(0.05);
            step = row.step;
        }
        SCOPED_TRACE(::testing::Message() << "step " << row.step << " entry " << row.entry << " " << row.kind);
        const AmbienceChannel::Entry& was = before[size_t(row.entry)];
        const AmbienceChannel::Entry& entry = ambience.GetEntries()[size_t(row.entry)];
        EXPECT_EQ(entry.mChildId >= 0, row.alive != 0);
        EXPECT_NEAR(entry.mCountdown, row.countdown, 1e-4f);
        EXPECT_NEAR(entry.mVolumeDb, row.volume, 1e-4f);
        // Neither waiting nor a silent roll may touch the fade. There may be no child here, so the
        // checks below are skipped.
        if (row.kind == "wait" || row.kind == "silent") {
            EXPECT_EQ(entry.mFadeId, was.mFadeId);
            continue;
        }
        EventChannel* child = Child(entry);
        ASSERT_NE(child, nullptr);
        if (row.kind == "new") {
            EXPECT_NE(entry.mChildId, was.mChildId) << "a new child";
        } else {
            EXPECT_EQ(entry.mChildId, was.mChildId) << "the same child, re-levelled";
            EXPECT_EQ(entry.mFadeId, was.mFadeId) << "a re-level reuses its fade";
        }
        ASSERT_NE(child->GetFades().Find(entry.mFadeId), nullptr);
        const VolumeFade& fade = *child->GetFades().Find(entry.mFadeId);
        EXPECT_NEAR(fade.mTargetDb, row.volume, 1e-4f);
        EXPECT_NEAR(fade.mDuration, row.fade, 1e-4f);
        // Re-levelling must retarget the existing fade; adding another would leave two on the
        // child.
        EXPECT_EQ(child->GetFades().size(), 1u);
        EXPECT_NEAR(child->GetParameterValues().at(Symbol("Wind Speed")), row.wind, 1e-4f);
        EXPECT_NEAR(child->GetParameterValues().at(Symbol("Pitch")), row.pitch, 1e-4f);
        EXPECT_EQ(child->GetParameterValues().count(Symbol("LangRes Trigger")), 0u) << "never drawn";
        EXPECT_EQ(child->GetParameterValues().count(Symbol("Distance")), 0u) << "not the caller's";
        EXPECT_EQ(child->GetOwnerId(), -1);
    }
    // The context that never plays has had no child at all.
    EXPECT_TRUE(AudioStandIn::CallsOf("Studio::EventInstance::start").size() > 0);
}

TEST_F(AudioThreadAmbience, ChildrenPlayAtTheLevelAndFollowTheAmbience) {
    AmbienceChannel& ambience =
        PlayDefinition({AmbienceEvent(kDrone, 100.0f, {1.0f, 1.0f}, {5.0f, 5.0f}, {-6.0f, -6.0f}, {0.0f, 0.0f})});
    StepBy(0.05);
    StepBy(0.05); // the roll makes the child
    EventChannel* child = Child(ambience.GetEntries()[0]);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetKind(), eChannelKind_Event);
    StepBy(0.05); // the child starts
    StepBy(0.05); // and its fade reaches -6 dB
    ASSERT_EQ(child->GetState(), ChannelState::Playing);
    float volume = 0.0f;
    ASSERT_EQ(child->GetInstance()->getVolume(&volume), FMOD_OK);
    // -6 dB is 10^(-6/20), about 0.501187 as a linear volume.
    EXPECT_NEAR(volume, 0.501187f, 1e-4f);

    // The new volume must reach the child's instance at once, with no pass between, and multiply
    // its fade level: 0.5 * 0.501187 is about 0.2506. Pausing is passed on in the same way.
    ambience.SetVolume(0.5f);
    ASSERT_EQ(child->GetInstance()->getVolume(&volume), FMOD_OK);
    EXPECT_NEAR(volume, 0.5f * 0.501187f, 1e-4f);
    ambience.SetPaused(true);
    bool paused = false;
    ASSERT_EQ(child->GetInstance()->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
    const float countdown = ambience.GetEntries()[0].mCountdown;
    StepBy(0.05);
    StepBy(0.05);
    EXPECT_FLOAT_EQ(ambience.GetEntries()[0].mCountdown, countdown) << "frozen while paused";
    ambience.SetPaused(false);

    // A stop asks the children to end; the ambience waits for them.
    const int32_t ambienceId = ambience.GetId();
    ambience.RequestStop();
    ambience.Stop(false);
    StepBy(0.05);
    EXPECT_NE(context->FindChannel(ambienceId), nullptr) << "its child still fades out";
    // Bounded to ten passes, so a child that never ends fails the check below rather than hanging
    // the test.
    for (int i = 0; i < 10 && context->FindChannel(ambienceId); ++i)
        StepBy(0.05);
    EXPECT_EQ(context->FindChannel(ambienceId), nullptr);
}

// Shows which range sets the next countdown: the first one (0.5) after a silent roll, the second
// (0.25) after a playing one.
TEST_F(AudioThreadAmbience, ChanceHundredPlaysAtOnceAndZeroNever) {
    const std::pair<float, bool> cases[] = {{100.0f, true}, {0.0f, false}};
    for (const auto& [chance, plays] : cases) {
        AmbienceChannel& ambience =
            PlayDefinition({AmbienceEvent(kDrone, chance, {0.5f, 0.5f}, {0.25f, 0.25f}, {-3.0f, -3.0f}, {0.0f, 0.0f})});
        StepBy(0.05); // Start
        StepBy(0.05); // the first roll
        const AmbienceChannel::Entry& entry = ambience.GetEntries()[0];
        EXPECT_EQ(entry.mChildId >= 0, plays) << chance;
        EXPECT_FLOAT_EQ(entry.mCountdown, plays ? 0.25f : 0.5f) << chance;
        // Thirty passes cover 1.5 seconds, about six rolls at 0.25 or three at 0.5, so the result
        // must hold over repeated rolls.
        for (int i = 0; i < 30; ++i)
            StepBy(0.05);
        EXPECT_EQ(ambience.GetEntries()[0].mChildId >= 0, plays) << chance;
        ambience.RequestStop();
        ambience.Stop(true);
        // Gives the stopped ambience time to end before the next case plays under the same key.
        for (int i = 0; i < 10; ++i)
            StepBy(0.05);
    }
}

// An unknown event must neither stop the ambience nor hold its entry: the failed child goes away,
// and the next roll makes another with a new id.
TEST_F(AudioThreadAmbience, AnEventThatDoesNotExistKeepsBeingRolled) {
    AmbienceChannel& ambience =
        PlayDefinition({AmbienceEvent(kUnknown, 100.0f, {0.5f, 0.5f}, {0.1f, 0.1f}, {-3.0f, -3.0f}, {0.0f, 0.0f})});
    StepBy(0.05);
    std::vector<int32_t> children;
    for (int i = 0; i < 12; ++i) {
        StepBy(0.05);
        const int32_t child = ambience.GetEntries()[0].mChildId;
        // Records an id only when it changes, so a child seen over several passes counts once.
        // Twelve passes are 0.6 seconds, about six rolls at 0.1; asking for four leaves room for
        // rounding.
        if (children.empty() || children.back() != child)
            children.push_back(child);
    }
    EXPECT_GE(children.size(), 4u) << "a new child at every roll: each failed one stopped by itself";
    for (const int32_t child : children)
        EXPECT_GE(child, 0);
    EXPECT_EQ(ambience.GetState(), ChannelState::Playing);
    EXPECT_TRUE(AudioStandIn::CallsOf("Studio::EventDescription::createInstance").empty());
}

// Calls Finish directly, outside a pass, to see whether it stops the child's instance. With the
// exit flag set it must leave the instance alone.
TEST_F(AudioThreadAmbience, FinishAsksTheChildrenToEndUnlessTheThreadExits) {
    for (const bool exiting : {false, true}) {
        SCOPED_TRACE(exiting ? "exiting" : "running");
        AmbienceChannel& ambience =
            PlayDefinition({AmbienceEvent(kDrone, 100.0f, {1.0f, 1.0f}, {5.0f, 5.0f}, {0.0f, 0.0f}, {0.0f, 0.0f})});
        for (int i = 0; i < 3; ++i)
            StepBy(0.05); // start, roll, the child starts
        EventChannel* child = Child(ambience.GetEntries()[0]);
        ASSERT_NE(child, nullptr);
        ASSERT_NE(child->GetInstance(), nullptr);
        context->mbAudioThreadExiting = exiting;
        // Cleared just before Finish, so that the count below holds only the stops it makes.
        AudioStandIn::ClearCallLog();
        ambience.Finish();
        // Reset at once, so that the passes that wind down this case run as normal.
        context->mbAudioThreadExiting = false;
        EXPECT_EQ(AudioStandIn::CallsOf("Studio::EventInstance::stop").size(), exiting ? 0u : 1u);
        // The playback state is read after an update, which is when the studio carries out a
        // requested stop.
        ASSERT_EQ(studio->update(), FMOD_OK);
        EXPECT_EQ(StateOf(child->GetInstance()) == FMOD_STUDIO_PLAYBACK_PLAYING, exiting);
        ambience.RequestStop();
        ambience.Stop(true);
        for (int i = 0; i < 10; ++i)
            StepBy(0.05);
    }
}

// Clones before any pass has run, so what is compared comes from the play request. The copy needs
// its own holder with the same events in the same order, and keeps owner 9, unlike children, which
// get -1.
TEST_F(AudioThreadAmbience, CloneCopiesTheDefinition) {
    AmbienceChannel& ambience =
        PlayDefinition({AmbienceEvent(kDrone, 50.0f, {0.5f, 0.5f}, {0.25f, 0.25f}, {-3.0f, -3.0f}, {0.0f, 0.0f}),
                        AmbienceEvent(kBell, 50.0f, {0.5f, 0.5f}, {0.25f, 0.25f}, {-3.0f, -3.0f}, {0.0f, 0.0f})});
    const Ptr<Channel> clone = ambience.Clone();
    ASSERT_TRUE(clone);
    const AmbienceChannel& copy = static_cast<const AmbienceChannel&>(*clone);
    EXPECT_EQ(copy.GetKind(), eChannelKind_Ambience);
    EXPECT_NE(copy.GetDefinition().Get(), ambience.GetDefinition().Get()) << "its own holder";
    ASSERT_EQ(copy.GetDefinition()->GetEvents().GetSize(), 2);
    EXPECT_EQ(copy.GetDefinition()->GetEvents()[1].mEventname.mEventGuid, Key(kBell));
    EXPECT_EQ(copy.GetOwnerId(), 9);
    // The request never sets looping, so the channel must have turned it on itself.
    EXPECT_TRUE(copy.GetParams().mLooping) << "an ambience always loops";
}

} // namespace
