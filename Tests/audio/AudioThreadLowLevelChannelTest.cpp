// Low-level channels against the middleware stand-in's state and call log:
// what a start sets on the voice, what the steering setters apply, routing
// to buses, the effects, stopping with and without a loop tail, failed and
// refused starts, suspension and the bus snapshot a channel drives.

#include "LowLevelChannelTestSupport.h"

#include "GameEngine/audio/SnapshotMixer.h"

#include <functional>

namespace LowLevelTest {
namespace {

using SoundSystemInternal::AudioThread::LowLevelBus;
using Effect = LowLevelChannel::Effect;

// The default of 4800 frames at 48000 Hz is 0.1 s of sound. Several tests rely on the exact
// length: 9600 frames give 0.2 s for the start offset, and 48000 give a full second that outlasts
// a suspension.
WavParts ShortMono(size_t frames = 4800) {
    WavParts parts;
    parts.rate = 48000;
    parts.samples = Noise(frames, 7);
    return parts;
}

// Walks the voice's DSP slots from index 0, the head, and leaves out the fader, which FMOD puts on
// every channel itself. An empty result therefore means that no effect was added, and the order of
// the result is the order of the chain.
std::vector<FMOD_DSP_TYPE> ChainOf(FMOD::Channel* voice) {
    std::vector<FMOD_DSP_TYPE> chain;
    int count = 0;
    voice->getNumDSPs(&count);
    for (int i = 0; i < count; ++i) {
        FMOD::DSP* dsp = nullptr;
        FMOD_DSP_TYPE type = FMOD_DSP_TYPE_FADER;
        if (voice->getDSP(i, &dsp) == FMOD_OK && dsp->getType(&type) == FMOD_OK && type != FMOD_DSP_TYPE_FADER)
            chain.push_back(type);
    }
    return chain;
}

// Gives the first unit of the wanted type, still owned by the voice's side, or null when the chain
// has none. FloatParameter turns such a null into a recorded test failure.
FMOD::DSP* EffectOf(FMOD::Channel* voice, FMOD_DSP_TYPE wanted) {
    int count = 0;
    voice->getNumDSPs(&count);
    for (int i = 0; i < count; ++i) {
        FMOD::DSP* dsp = nullptr;
        FMOD_DSP_TYPE type = FMOD_DSP_TYPE_FADER;
        if (voice->getDSP(i, &dsp) == FMOD_OK && dsp->getType(&type) == FMOD_OK && type == wanted)
            return dsp;
    }
    return nullptr;
}

// The start value of -12345 matches nothing the tests expect, so a null unit or a read that writes
// nothing cannot pass by accident. A null is recorded with EXPECT because googletest's fatal
// ASSERT macros do not compile in a function that returns a value.
float FloatParameter(FMOD::DSP* dsp, int index) {
    float value = -12345.0f;
    EXPECT_NE(dsp, nullptr);
    if (dsp)
        dsp->getParameterFloat(index, &value);
    return value;
}

class LowLevelChannelTest : public LowLevelChannelFixture {
protected:
    // A started channel over a short mono sound.
    LowLevelChannel* Started(const ChannelParams& params) {
        // The sound is warmed before the channel asks for it, so the single tick below is expected
        // to bring the channel all the way to Playing. Tests that need a channel before its start
        // call Play themselves and leave the tick out.
        const SoundCacheKey key = Serve("clip", ShortMono());
        Warm(key);
        LowLevelChannel* channel = Play(RequestFor(key, params));
        mContext->Tick();
        EXPECT_EQ(channel->GetState(), ChannelState::Playing);
        EXPECT_NE(channel->GetVoice(), nullptr);
        return channel;
    }
};

TEST_F(LowLevelChannelTest, StartSetsModeLoopPanVolumeAndEffectsFromItsParameters) {
    // Each row gives the channel's parameters first and then what the voice must report. The count
    // of pan calls is needed beside the pan itself: a voice nobody panned also reads 0, so only
    // the count tells "never set" from "set to 0".
    const struct Row {
        const char* name;
        bool looping, is3D;
        float pan;
        bool panner, lowPass, highPass;
        FMOD_MODE mode;
        int loopCount;
        float voicePan;
        size_t panCalls;
        std::vector<FMOD_DSP_TYPE> chain;  // head first
    } rows[] = {
        {"2D one-shot, panned", false, false, 0.5f, false, false, false, FMOD_LOOP_OFF | FMOD_2D, 0, 0.5f, 1, {}},
        {"2D centred: no pan call", false, false, 0.0f, false, false, false, FMOD_LOOP_OFF | FMOD_2D, 0, 0.0f, 0, {}},
        {"the panner takes over the pan", false, false, 0.5f, true, false, false, FMOD_LOOP_OFF | FMOD_2D, 0, 0.0f,
         0, {FMOD_DSP_TYPE_PAN}},
        {"3D ignores the pan", false, true, 0.5f, false, false, false,
         FMOD_LOOP_OFF | FMOD_3D | FMOD_3D_LINEARSQUAREROLLOFF, 0, 0.0f, 0, {}},
        {"looping, every effect, the last made first", true, false, 0.0f, true, true, true,
         FMOD_LOOP_NORMAL | FMOD_2D, -1, 0.0f, 0,
         {FMOD_DSP_TYPE_PAN, FMOD_DSP_TYPE_HIGHPASS_SIMPLE, FMOD_DSP_TYPE_LOWPASS_SIMPLE}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The call counts below are absolute. The second row expects no setPan call after the
        // first row made one, so every row needs a fresh context and an empty call log.
        Restart();
        ChannelParams params;
        params.mLooping = row.looping;
        params.mIs3D = row.is3D;
        params.mPan = row.pan;
        params.mSurroundPanEnabled = row.panner;
        params.mLowPassEnabled = row.lowPass;
        params.mHighPassEnabled = row.highPass;
        // Cutoffs, surround values and distances are filled in for every row, even where the
        // effect or 3D is off. The rows with an empty chain thereby show that a value alone
        // creates no effect; its enable flag does.
        params.mLowPassCutoff = 2000.0f;
        params.mHighPassCutoff = 300.0f;
        params.mSurroundDirection = 45.0f;
        params.mSurroundExtent = 90.0f;
        params.mLfeSend = 0.25f;
        params.mMinDistance = 1.0f;
        params.mMaxDistance = 10.0f;
        params.mVolume = 0.7f;
        params.mPitch = 1.25f;
        FMOD::Channel* voice = Started(params)->GetVoice();

        // Every output starts at a value that no row expects, such as loop count 99, pan 99 or
        // paused true. A getter that fails and writes nothing then shows up as a mismatch.
        FMOD_MODE mode = 0;
        int loopCount = 99;
        float pan = 99.0f, volume = 0.0f, pitch = 0.0f;
        bool paused = true;
        voice->getMode(&mode);
        voice->getLoopCount(&loopCount);
        voice->getPan(&pan);
        voice->getVolume(&volume);
        voice->getPitch(&pitch);
        voice->getPaused(&paused);
        EXPECT_EQ(mode, row.mode);
        EXPECT_EQ(loopCount, row.loopCount);
        EXPECT_FLOAT_EQ(pan, row.voicePan);
        EXPECT_EQ(CallCount("Channel::setPan"), row.panCalls);
        EXPECT_FLOAT_EQ(volume, 0.7f);
        EXPECT_FLOAT_EQ(pitch, 1.25f);
        EXPECT_FALSE(paused);
        EXPECT_EQ(ChainOf(voice), row.chain);
        // Parameter 0 is the cutoff in Hz for both of FMOD's simple filters, which is why the same
        // index serves the low-pass and the high-pass check.
        if (row.lowPass)
            EXPECT_FLOAT_EQ(FloatParameter(EffectOf(voice, FMOD_DSP_TYPE_LOWPASS_SIMPLE), 0), 2000.0f);
        if (row.highPass)
            EXPECT_FLOAT_EQ(FloatParameter(EffectOf(voice, FMOD_DSP_TYPE_HIGHPASS_SIMPLE), 0), 300.0f);
        if (row.panner) {
            FMOD::DSP* panner = EffectOf(voice, FMOD_DSP_TYPE_PAN);
            // Starting from -1, outside the valid modes, proves that the 0 was really read from
            // the unit. In FMOD, 0 is the distributed stereo mode.
            int stereoMode = -1;
            panner->getParameterInt(FMOD_DSP_PAN_2D_STEREO_MODE, &stereoMode);
            EXPECT_EQ(stereoMode, 0);
            EXPECT_FLOAT_EQ(FloatParameter(panner, FMOD_DSP_PAN_2D_DIRECTION), 45.0f);
            EXPECT_FLOAT_EQ(FloatParameter(panner, FMOD_DSP_PAN_2D_EXTENT), 90.0f);
            EXPECT_FLOAT_EQ(FloatParameter(panner, FMOD_DSP_PAN_2D_LFE_LEVEL), 0.25f);
        }
        float nearest = 0.0f, farthest = 0.0f;
        voice->get3DMinMaxDistance(&nearest, &farthest);
        // The parameters carry distances 1 and 10 in all rows, but a 2D voice must not be handed
        // them, so its expected count is 0. The values themselves are compared for 3D voices
        // alone.
        EXPECT_EQ(CallCount("Channel::set3DMinMaxDistance"), row.is3D ? 1u : 0u);
        if (row.is3D)
            EXPECT_EQ(std::make_pair(nearest, farthest), std::make_pair(1.0f, 10.0f));
    }
}

TEST_F(LowLevelChannelTest, OffsetPausedStartAndThreeDimensionalPlacement) {
    ChannelParams params;
    params.mIs3D = 1;
    params.mPosition = Vector3(3.0f, 4.0f, 0.0f);
    params.mMinDistance = 2.0f;
    params.mMaxDistance = 20.0f;
    params.mStartOffset = 0.05f;  // below the window: from the start
    // Started also insists on the Playing state, so a channel that starts paused counts as
    // playing; the pause shows on the voice and not in the channel's state.
    params.mPaused = 1;
    LowLevelChannel* channel = Started(params);
    FMOD::Channel* voice = channel->GetVoice();
    FMOD_VECTOR at;
    voice->get3DAttributes(&at, nullptr);
    EXPECT_EQ(std::make_tuple(at.x, at.y, at.z), std::make_tuple(3.0f, 4.0f, 0.0f));
    bool paused = false;
    voice->getPaused(&paused);
    EXPECT_TRUE(paused);
    // An offset that is not honoured has to cost no seek at all, rather than a seek to frame 0.
    EXPECT_EQ(CallCount("Channel::setPosition"), 0u);

    // On a channel that already has a voice the new position goes straight through: the voice is
    // read back here without another tick.
    channel->SetPosition(Vector3(-1.0f, 0.0f, 2.0f));
    voice->get3DAttributes(&at, nullptr);
    EXPECT_EQ(std::make_tuple(at.x, at.y, at.z), std::make_tuple(-1.0f, 0.0f, 2.0f));

    // The refused offset is cleared in the stored parameters too, so they read 0 and no longer the
    // 0.05 that was asked for.
    EXPECT_EQ(channel->GetParams().mStartOffset, 0.0f);

    // A longer sound starts 150 ms in (past 0.1 s and the 10 ms window).
    const SoundCacheKey key = Serve("long", ShortMono(9600));
    Warm(key);
    ChannelParams offset;
    offset.mStartOffset = 0.15f;
    offset.mEndThreshold = 0.01f;
    LowLevelChannel* second = Play(RequestFor(key, offset));
    mContext->Tick();
    unsigned int frame = 0;
    second->GetVoice()->getPosition(&frame, FMOD_TIMEUNIT_PCM);
    // 0.15 s at 48000 Hz is frame 7200. No mix step has run since the start, so the position is
    // still exactly the offset; the length is 9600 / 48000 = 0.2 s.
    EXPECT_EQ(frame, 7200u);
    EXPECT_NEAR(second->GetPosition(), 0.15f, 1e-6f);
    EXPECT_NEAR(second->GetLength(), 0.2f, 1e-6f);
}

TEST_F(LowLevelChannelTest, SettersStoreAlwaysAndApplyOnlyToWhatExists) {
    using Apply = std::function<void(LowLevelChannel&)>;
    using Check = std::function<void(LowLevelChannel&, FMOD::Channel*)>;
    // The three flags decide what exists on the started voice: 3D placement, a low-pass, a panner.
    // Then `apply` calls the setters and `check` looks at the stored parameters, the voice or the
    // call log, depending on whether the value should have gone through or just been kept.
    const struct Row {
        const char* name;
        bool is3D;
        bool lowPass, panner;
        Apply apply;
        Check check;
    } rows[] = {
        {"pitch", false, false, false, [](LowLevelChannel& c) { c.SetPitch(2.0f); },
         [](LowLevelChannel& c, FMOD::Channel* v) {
             float pitch = 0.0f;
             v->getPitch(&pitch);
             EXPECT_FLOAT_EQ(pitch, 2.0f);
             EXPECT_FLOAT_EQ(c.GetParams().mPitch, 2.0f);
         }},
        {"pan in 2D", false, false, false, [](LowLevelChannel& c) { c.SetPan(-0.5f); },
         [](LowLevelChannel&, FMOD::Channel* v) {
             float pan = 0.0f;
             v->getPan(&pan);
             EXPECT_FLOAT_EQ(pan, -0.5f);
         }},
        {"pan in 3D is only stored", true, false, false, [](LowLevelChannel& c) { c.SetPan(-0.5f); },
         [](LowLevelChannel& c, FMOD::Channel*) {
             EXPECT_FLOAT_EQ(c.GetParams().mPan, -0.5f);
             EXPECT_EQ(CallCount("Channel::setPan"), 0u);
         }},
        {"distances in 3D keep the other bound", true, false, false,
         [](LowLevelChannel& c) {
             // FMOD takes both distances in one call, so each setter has to pass the other bound
             // as it stands. From 1 and 10 the voice goes to (4, 10) and then to (4, 40); a setter
             // that forgot the other bound would fail the pair below.
             c.SetMinDistance(4.0f);
             c.SetMaxDistance(40.0f);
         },
         [](LowLevelChannel&, FMOD::Channel* v) {
             float nearest = 0.0f, farthest = 0.0f;
             v->get3DMinMaxDistance(&nearest, &farthest);
             EXPECT_EQ(std::make_pair(nearest, farthest), std::make_pair(4.0f, 40.0f));
         }},
        {"distances in 2D are only stored", false, false, false, [](LowLevelChannel& c) { c.SetMaxDistance(40.0f); },
         [](LowLevelChannel& c, FMOD::Channel*) {
             EXPECT_FLOAT_EQ(c.GetParams().mMaxDistance, 40.0f);
             EXPECT_EQ(CallCount("Channel::set3DMinMaxDistance"), 0u);
         }},
        {"low-pass cutoff", false, true, false, [](LowLevelChannel& c) { c.SetLowPassCutoff(900.0f); },
         [](LowLevelChannel&, FMOD::Channel* v) {
             EXPECT_FLOAT_EQ(FloatParameter(EffectOf(v, FMOD_DSP_TYPE_LOWPASS_SIMPLE), 0), 900.0f);
         }},
        {"a cutoff without its effect is only stored", false, false, false,
         [](LowLevelChannel& c) { c.SetHighPassCutoff(900.0f); },
         [](LowLevelChannel& c, FMOD::Channel* v) {
             // The cutoff is kept for a later enabling of the effect, but it must neither create
             // the filter nor write to any other unit.
             EXPECT_FLOAT_EQ(c.GetParams().mHighPassCutoff, 900.0f);
             EXPECT_TRUE(ChainOf(v).empty());
             EXPECT_EQ(CallCount("DSP::setParameterFloat"), 0u);
         }},
        {"panner parameters", false, false, true,
         [](LowLevelChannel& c) {
             c.SetSurroundDirection(30.0f);
             c.SetSurroundExtent(120.0f);
             c.SetLfeSend(0.5f);
         },
         [](LowLevelChannel&, FMOD::Channel* v) {
             FMOD::DSP* panner = EffectOf(v, FMOD_DSP_TYPE_PAN);
             EXPECT_FLOAT_EQ(FloatParameter(panner, FMOD_DSP_PAN_2D_DIRECTION), 30.0f);
             EXPECT_FLOAT_EQ(FloatParameter(panner, FMOD_DSP_PAN_2D_EXTENT), 120.0f);
             EXPECT_FLOAT_EQ(FloatParameter(panner, FMOD_DSP_PAN_2D_LFE_LEVEL), 0.5f);
         }},
        {"looping on keeps 2D", false, false, false, [](LowLevelChannel& c) { c.SetLooping(true); },
         [](LowLevelChannel& c, FMOD::Channel* v) {
             FMOD_MODE mode = 0;
             int count = 0;
             v->getMode(&mode);
             v->getLoopCount(&count);
             // Switching the loop replaces just the loop bit. The 2D bit has to be carried along,
             // and FMOD's loop count of -1 means looping without end.
             EXPECT_EQ(mode, FMOD_LOOP_NORMAL | FMOD_2D);
             EXPECT_EQ(count, -1);
             EXPECT_TRUE(c.IsLooping());
         }},
        {"looping off keeps 3D", true, false, false,
         [](LowLevelChannel& c) {
             // Looping is turned on first so that turning it off has something to undo. The 3D and
             // rolloff bits must survive both changes of mode.
             c.SetLooping(true);
             c.SetLooping(false);
         },
         [](LowLevelChannel&, FMOD::Channel* v) {
             FMOD_MODE mode = 0;
             int count = 5;
             v->getMode(&mode);
             v->getLoopCount(&count);
             EXPECT_EQ(mode, FMOD_LOOP_OFF | FMOD_3D | FMOD_3D_LINEARSQUAREROLLOFF);
             EXPECT_EQ(count, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        ChannelParams params;
        params.mIs3D = row.is3D;
        params.mLowPassEnabled = row.lowPass;
        params.mSurroundPanEnabled = row.panner;
        params.mMinDistance = 1.0f;
        params.mMaxDistance = 10.0f;
        LowLevelChannel* channel = Started(params);
        // Clearing the log after the start keeps the start's own calls, such as the distances of a
        // 3D voice, out of the counts that the checks make. What they count was caused by `apply`
        // alone.
        AudioStandIn::ClearCallLog();
        row.apply(*channel);
        row.check(*channel, channel->GetVoice());
    }
}

TEST_F(LowLevelChannelTest, ValuesSetBeforeTheStartAreWhatTheStartApplies) {
    const SoundCacheKey key = Serve("clip", ShortMono());
    Warm(key);
    LowLevelChannel* channel = Play(RequestFor(key));
    // No tick has run, so the channel has no voice yet and these setters can do no more than store
    // their values.
    channel->SetPitch(0.5f);
    // The cutoff is set before its effect is enabled. The 700 read at the end must therefore come
    // from the stored parameters when the start makes the filter.
    channel->SetLowPassCutoff(700.0f);
    channel->SetEffectEnabled(Effect::LowPass, true);
    channel->SetLooping(true);
    // The sum of both counts is 0 only if neither call was made, which shows that nothing reached
    // the middleware before the start.
    EXPECT_EQ(CallCount("Channel::setPitch") + CallCount("System::createDSPByType"), 0u);
    mContext->Tick();
    FMOD::Channel* voice = channel->GetVoice();
    float pitch = 0.0f;
    int loopCount = 0;
    voice->getPitch(&pitch);
    voice->getLoopCount(&loopCount);
    EXPECT_FLOAT_EQ(pitch, 0.5f);
    EXPECT_EQ(loopCount, -1);
    EXPECT_FLOAT_EQ(FloatParameter(EffectOf(voice, FMOD_DSP_TYPE_LOWPASS_SIMPLE), 0), 700.0f);
}

TEST_F(LowLevelChannelTest, EffectsAreMadeOnceAndReleasedWhenDisabledOrFinished) {
    LowLevelChannel* channel = Started(ChannelParams());
    FMOD::Channel* voice = channel->GetVoice();
    AudioStandIn::ClearCallLog();
    channel->SetEffectEnabled(Effect::LowPass, true);
    // Enabling an effect that is on already must not create a second unit, hence one creation and
    // a chain of one below.
    channel->SetEffectEnabled(Effect::LowPass, true);
    EXPECT_EQ(CallCount("System::createDSPByType"), 1u);
    EXPECT_EQ(ChainOf(voice), std::vector<FMOD_DSP_TYPE>{FMOD_DSP_TYPE_LOWPASS_SIMPLE});
    EXPECT_TRUE(channel->GetParams().mLowPassEnabled);

    channel->SetEffectEnabled(Effect::LowPass, false);
    EXPECT_TRUE(ChainOf(voice).empty());
    EXPECT_EQ(CallCount("DSP::release"), 1u);

    channel->SetEffectEnabled(Effect::HighPass, true);
    channel->SetEffectEnabled(Effect::Panner, true);
    // Each new effect goes to the head of the chain, so the panner, enabled last, stands before
    // the high-pass.
    EXPECT_EQ(ChainOf(voice), (std::vector<FMOD_DSP_TYPE>{FMOD_DSP_TYPE_PAN, FMOD_DSP_TYPE_HIGHPASS_SIMPLE}));
    channel->Stop(true);
    // Two steps let the channel stop and then be dropped from the context. The `channel` pointer
    // must not be used after this; the lookup of id 0, the first channel of this context, says
    // whether it is gone.
    Step(2);
    EXPECT_EQ(mContext->FindChannel(0), nullptr);
    // The log was not cleared in between: one release came from disabling the low-pass, and two
    // more come from the high-pass and the panner when the channel finishes.
    EXPECT_EQ(CallCount("DSP::release"), 3u);
}

TEST_F(LowLevelChannelTest, RoutesByNameOrDescriptionAndFallsBackToSfx) {
    using Setup = std::function<void(AudioThreadContext&)>;
    // A setup changes the context before the channel starts, since the start is where the bus is
    // chosen. Rows with an empty name test the description's map, which is keyed by the sound's
    // name, here the "clip" that Started serves.
    const struct Row {
        const char* name;
        const char* bus;  // the parameter
        Setup setup;
        const char* routedTo;
    } rows[] = {
        {"a bus by name", "music", nullptr, "music"},
        {"an unknown bus", "nowhere", nullptr, "sfx"},
        {"no bus and no description", "", nullptr, "sfx"},
        {"no bus: the description's bus of the sound", "",
         [](AudioThreadContext& c) {
             c.mLoadedBusDescription.emplace();
             c.mLoadedBusDescription->soundBusMap[Symbol("clip")] = "voice";
         },
         "voice"},
        {"no bus: a description naming a missing bus", "",
         [](AudioThreadContext& c) {
             c.mLoadedBusDescription.emplace();
             c.mLoadedBusDescription->soundBusMap[Symbol("clip")] = "gone";
         },
         "sfx"},
        {"an unknown bus under a bus description: its SFX slot is the master bus", "nowhere",
         [](AudioThreadContext& c) {
             // The buses have to be made anew once a description is present, because it changes
             // which bus CreateBuses puts in the SFX slot. Just adding the description would leave
             // the old slots in place.
             SoundSystemInternal::AudioThread::ReleaseBuses(c);
             c.mLoadedBusDescription.emplace();
             SoundSystemInternal::AudioThread::CreateBuses(c);
         },
         "master"},
        {"a Studio bus path, through the GUID table", "/Music",
         [](AudioThreadContext& c) {
             FMOD_GUID guid;
             guid.Data1 = 0x1234;
             ASSERT_TRUE(c.GetGuidTables().Add(guid, "bus:/Music"));
             // The music bus is entered a second time under the key of its GUID. The parameter
             // "/Music" lacks the "bus:" prefix of the table's path, and the channel has to get
             // from one to the other and then to this entry.
             c.mBuses[AudioGuidTables::GuidKey(guid)] = c.mBuses[Symbol("music")];
             c.mbStudioMode = true;
         },
         "music"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        if (row.setup)
            row.setup(*mContext);
        ChannelParams params;
        params.mBus = Symbol(row.bus);
        LowLevelChannel* channel = Started(params);
        FMOD::ChannelGroup* group = nullptr;
        channel->GetVoice()->getChannelGroup(&group);
        EXPECT_EQ(group, BusNamed(row.routedTo)->GetChannelGroup());
        // The buses are compared and not their keys, so an applied key that differs from the bus's
        // plain name is fine as long as it leads to the same bus.
        EXPECT_EQ(mContext->FindBus(channel->GetAppliedBus()), BusNamed(row.routedTo));
    }
}

TEST_F(LowLevelChannelTest, TheSameBusAgainMakesNoCall) {
    LowLevelChannel* channel = Started(ChannelParams());
    AudioStandIn::ClearCallLog();
    channel->SetBus(Symbol("nowhere"));  // the SFX bus, where it plays already
    EXPECT_EQ(CallCount("Channel::setChannelGroup"), 0u);
    channel->SetBus(Symbol("music"));
    channel->SetBus(Symbol("music"));
    // Two requests for the music bus make one call: the second finds the voice there already.
    EXPECT_EQ(CallCount("Channel::setChannelGroup"), 1u);
    EXPECT_EQ(channel->GetParams().mBus, Symbol("music"));
}

TEST_F(LowLevelChannelTest, AnEmptySfxSlotFallsBackToMasterAndNoSlotToNoCall) {
    // Emptying the slot takes away the fallback only. The sfx bus itself stays in the context's
    // map of buses.
    mContext->mBusSlots[SoundSystemInternal::AudioThread::eBusSlot_SFX] = nullptr;
    ChannelParams params;
    params.mBus = Symbol("nowhere");
    LowLevelChannel* channel = Started(params);
    FMOD::ChannelGroup* group = nullptr;
    channel->GetVoice()->getChannelGroup(&group);
    EXPECT_EQ(group, BusNamed("master")->GetChannelGroup());

    mContext->mBusSlots[SoundSystemInternal::AudioThread::eBusSlot_Master] = nullptr;
    // The voice is first moved to a bus that exists, so that the failing request after it has an
    // applied bus to clear.
    channel->SetBus(Symbol("music"));
    AudioStandIn::ClearCallLog();
    channel->SetBus(Symbol("elsewhere"));
    EXPECT_EQ(CallCount("Channel::setChannelGroup"), 0u);
    // With no bus to fall back on, the voice is left in its group, while the channel no longer
    // claims to be on any bus.
    EXPECT_TRUE(channel->GetAppliedBus().IsEmpty());
}

TEST_F(LowLevelChannelTest, ReverbSendIsTheLevelTimesTheRoutedBusScale) {
    ChannelParams params;
    params.mReverbLevel = 0.8f;
    params.mBus = Symbol("music");
    LowLevelChannel* channel = Started(params);
    float wet = 0.0f;
    channel->GetVoice()->getReverbProperties(0, &wet);
    EXPECT_FLOAT_EQ(wet, 0.8f);

    dynamic_cast<LowLevelBus*>(BusNamed("music"))->SetReverbScale(0.5f);
    // A new scale on the bus concerns voices that are already playing. The flag makes the next
    // step send their reverb levels again: 0.8 * 0.5 = 0.4.
    mContext->mbReverbChanged = true;
    Step();
    channel->GetVoice()->getReverbProperties(0, &wet);
    EXPECT_FLOAT_EQ(wet, 0.4f);
    // The channel's own setter applies the bus scale at once, without a step: 0.5 * 0.5 = 0.25.
    channel->SetReverbLevel(0.5f);
    channel->GetVoice()->getReverbProperties(0, &wet);
    EXPECT_FLOAT_EQ(wet, 0.25f);
}

TEST_F(LowLevelChannelTest, AGentleStopPlaysTheTailOnlyWhenTheLoopLeavesOne) {
    // Loop points name the first and the last frame, both included, so 0 to 4799 covers all of the
    // 4800 frames and leaves no tail. The cue at 2000 lies inside the loop from 1000 to 2999,
    // whose tail would be frames 3000 to 4799.
    const struct Row {
        const char* name;
        uint32_t loopStart, loopEnd;
        std::vector<uint32_t> cues;
        bool playsOn;
        bool loopEndKnown;
    } rows[] = {
        {"a loop inside the sound, with a sync point", 1000, 2999, {2000}, true, true},
        {"a loop over the whole file", 0, 4799, {2000}, false, true},
        {"a loop without sync points", 1000, 2999, {}, false, true},
        {"a loop whose end could not be read stops at the sync point", 1000, 2999, {2000}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        WavParts parts = ShortMono();
        parts.withLoop = true;
        parts.loopStart = row.loopStart;
        parts.loopEnd = row.loopEnd;
        parts.cues = row.cues;
        const SoundCacheKey key = Serve("looped", parts);
        Warm(key);
        ChannelParams params;
        params.mLooping = 1;
        if (!row.loopEndKnown)
            AudioStandIn::InjectResult("Sound::getLoopPoints", FMOD_ERR_INJECTED);
        LowLevelChannel* channel = Play(RequestFor(key, params));
        Step(2);
        FMOD::Channel* voice = channel->GetVoice();
        channel->Stop(false);
        // Starts at false, so a stopped voice whose handle is no longer valid counts as not
        // playing, whether or not the call writes a result.
        bool playing = false;
        voice->isPlaying(&playing);
        EXPECT_EQ(playing, row.playsOn);
        if (!row.playsOn)
            continue;
        FMOD_MODE mode = 0;
        voice->getMode(&mode);
        // The mask leaves the 2D bit and the rest of the mode out of the comparison; what matters
        // is that the loop has been switched off so playback can run out of it.
        EXPECT_EQ(mode & (FMOD_LOOP_OFF | FMOD_LOOP_NORMAL), FMOD_LOOP_OFF);
        if (!row.loopEndKnown) {
            Step(3);  // from frame 960 past the point at 2000, not round again
            voice->isPlaying(&playing);
            EXPECT_FALSE(playing);
        }
        // The tail ends the sound; the channel then stops by itself.
        channel->RequestStop();
        // At 480 frames a step, 20 steps cover 9600 frames, twice the whole file, which is ample
        // for the tail to end and the channel to be dropped.
        Step(20);
        EXPECT_EQ(mContext->FindChannel(0), nullptr);
    }
}

TEST_F(LowLevelChannelTest, FailedAndRefusedStartsAreReportedAndStop) {
    // `times` says how many calls the injected result lasts. Each report pairs an owner with
    // whether its sound played. For the row that is refused twice, two failures and one success
    // make the three play calls.
    const struct Row {
        const char* name;
        bool served;
        const char* injectCall;
        FMOD_RESULT injected;
        int times;
        bool played;
        size_t playCalls;
        std::vector<std::pair<int32_t, bool>> reports;
    } rows[] = {
        // A load that fails while the channel waits for it stops unreported.
        {"a missing file", false, nullptr, FMOD_OK, 0, false, 0, {}},
        {"the cache cannot open it", true, "System::createSound", FMOD_ERR_MEMORY, 1, false, 0, {{7, false}}},
        {"not ready twice, then played", true, "System::playSound", FMOD_ERR_NOTREADY, 2, true, 3, {{7, true}}},
        {"never ready: bounded", true, "System::playSound", FMOD_ERR_NOTREADY, AudioStandIn::kAlways, false,
         size_t(LowLevelChannel::kMaxNotReadyStarts), {{7, false}}},
        {"refused outright", true, "System::playSound", FMOD_ERR_MEMORY, 1, false, 1, {{7, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        const SoundCacheKey key = row.served ? Serve("clip", ShortMono()) : SoundCacheKey{Symbol("clip"), Symbol("sounds"), false};
        if (row.injectCall)
            AudioStandIn::InjectResult(row.injectCall, row.injected, row.times);
        ChannelParams params;
        params.mOwnerId = 7;
        params.mImmediateStop = 1;
        Play(RequestFor(key, params));
        // The bound is the channel's own limit of refused starts plus 8 steps for loading, so even
        // the row that never becomes ready has time to give up. The loop ends early once the
        // channel plays or is gone.
        for (int i = 0; i < LowLevelChannel::kMaxNotReadyStarts + 8; ++i) {
            const Channel* channel = mContext->FindChannel(0);
            if (!channel || channel->GetState() == ChannelState::Playing)
                break;
            Step();
        }
        // The row with kAlways would otherwise go on refusing starts in the rows after it.
        AudioStandIn::ClearInjections();
        if (row.played) {
            ASSERT_NE(mContext->FindChannel(0), nullptr);
            EXPECT_TRUE(mContext->FindChannel(0)->IsPlaying());
        } else {
            EXPECT_EQ(mContext->FindChannel(0), nullptr);
        }
        EXPECT_EQ(PlayedReports(), row.reports);
        EXPECT_EQ(CallCount("System::playSound"), row.playCalls);
    }
}

TEST_F(LowLevelChannelTest, LengthOfASoundThatStaysNotReadyIsZeroAfterBoundedQueries) {
    LowLevelChannel* channel = Started(ChannelParams());
    EXPECT_NEAR(channel->GetLength(), 0.1f, 1e-6f);
    AudioStandIn::InjectResult("Sound::getLength", FMOD_ERR_NOTREADY, AudioStandIn::kAlways);
    AudioStandIn::ClearCallLog();
    // The 0.1 s read above is not remembered: each call asks the sound again, and a sound that
    // stays not ready yields 0 when the tries run out. The bound keeps the audio thread from
    // waiting here for ever.
    EXPECT_EQ(channel->GetLength(), 0.0f);
    EXPECT_EQ(CallCount("Sound::getLength"), size_t(LowLevelChannel::kMaxNotReadyLengthQueries));
}

TEST_F(LowLevelChannelTest, SuspendLetsSoundAndVoiceGoAndResumePlaysOnItsBusAgain) {
    // A full second of sound, so the voice is still far from its end when the suspension comes
    // after two steps.
    const SoundCacheKey key = Serve("clip", ShortMono(48000));
    Warm(key);
    LowLevelSoundRequest request = RequestFor(key);
    // With this set, the cache lets the sound go as soon as the suspended channel releases it. The
    // resume then cannot reuse the open sound and has to load it anew.
    request.mbUnloadWhenUnused = true;
    request.mParams.mBus = Symbol("music");
    request.mParams.mLowPassEnabled = 1;
    LowLevelChannel* channel = Play(request);
    Step(2);
    FMOD::Channel* oldVoice = channel->GetVoice();
    AudioStandIn::ClearCallLog();

    mContext->SuspendChannels();
    EXPECT_EQ(channel->GetState(), ChannelState::Suspended);
    EXPECT_EQ(channel->GetVoice(), nullptr);
    bool playing = true;
    oldVoice->isPlaying(&playing);
    EXPECT_FALSE(playing);
    EXPECT_EQ(CallCount("DSP::release"), 1u);
    EXPECT_EQ(CallCount("Sound::release"), 1u);  // the last holder asked to unload
    EXPECT_EQ(mContext->GetSoundCache().GetSound(key), nullptr);

    mContext->ResumeChannels();
    // Loading the sound again takes a number of steps that is not fixed, so the test waits for the
    // voice, for 12 steps at most.
    for (int i = 0; i < 12 && !channel->GetVoice(); ++i)
        Step();
    ASSERT_NE(channel->GetVoice(), nullptr);
    FMOD::ChannelGroup* group = nullptr;
    channel->GetVoice()->getChannelGroup(&group);
    EXPECT_EQ(group, BusNamed("music")->GetChannelGroup());
    // The new voice starts without effects, so the low-pass must have been made again from the
    // stored parameters, just like the routing to the music bus.
    EXPECT_EQ(ChainOf(channel->GetVoice()), std::vector<FMOD_DSP_TYPE>{FMOD_DSP_TYPE_LOWPASS_SIMPLE});
}

TEST_F(LowLevelChannelTest, DrivesOneSnapshotAtATimeUntilItIsDestroyed) {
    LowLevelChannel* channel = Started(ChannelParams());
    SnapshotMixer& mixer = mContext->GetSnapshotMixer();
    const Ptr<SnapshotRecord> first(new SnapshotRecord());
    const Ptr<SnapshotRecord> second(new SnapshotRecord());

    channel->SetSnapshotIntensity(0.9f);  // none yet: nothing to set
    EXPECT_TRUE(mixer.GetEntries().empty());
    channel->SetSnapshot(first, 0.5f);
    const int32_t firstId = channel->GetSnapshotId();
    channel->SetSnapshotIntensity(0.8f);
    EXPECT_FLOAT_EQ(mixer.GetEntries().at(firstId).mIntensity, 0.8f);

    channel->SetSnapshot(second, 0.3f);
    const int32_t secondId = channel->GetSnapshotId();
    EXPECT_NE(secondId, firstId);
    // A replaced snapshot stays in the mixer's entries with its removed flag set, so it can still
    // be looked up by its old id here.
    EXPECT_TRUE(mixer.GetEntries().at(firstId).mbRemoved);
    EXPECT_EQ(mixer.GetEntries().at(secondId).mpRecord.Get(), second.Get());
    EXPECT_FLOAT_EQ(mixer.GetEntries().at(secondId).mIntensity, 0.3f);

    // A null record ends the channel's snapshot, whatever intensity comes with it; -1 is the id of
    // a channel that drives none.
    channel->SetSnapshot(nullptr, 1.0f);
    EXPECT_EQ(channel->GetSnapshotId(), -1);
    EXPECT_TRUE(mixer.GetEntries().at(secondId).mbRemoved);

    channel->SetSnapshot(first, 1.0f);
    const int32_t lastId = channel->GetSnapshotId();
    channel->Stop(true);
    Step(2);  // stops and drops the channel
    EXPECT_EQ(mContext->FindChannel(0), nullptr);
    // Either outcome counts as removed: the mixer may have kept the flagged entry, or dropped it
    // during the two steps.
    ASSERT_TRUE(mixer.GetEntries().count(lastId) == 0 || mixer.GetEntries().at(lastId).mbRemoved);
}

TEST_F(LowLevelChannelTest, CloneIsTheSameRequestUnderANewId) {
    ChannelParams params;
    params.mOwnerId = 3;
    params.mPitch = 0.75f;
    params.mBus = Symbol("music");
    LowLevelChannel* channel = Started(params);
    const Ptr<Channel> clone = channel->Clone();
    // A borrowed view of the clone, good for as long as `clone` holds its reference.
    auto* copy = dynamic_cast<LowLevelChannel*>(clone.Get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetId(), channel->GetId());
    // The clone copies the request with its owner and parameters, but none of the playback: the
    // original is playing, while the copy is merely created and has no voice.
    EXPECT_EQ(copy->GetState(), ChannelState::Created);
    EXPECT_EQ(copy->GetCacheKey(), channel->GetCacheKey());
    EXPECT_EQ(copy->GetOwnerId(), 3);
    EXPECT_FLOAT_EQ(copy->GetParams().mPitch, 0.75f);
    EXPECT_EQ(copy->GetVoice(), nullptr);
}

} // namespace
} // namespace LowLevelTest
