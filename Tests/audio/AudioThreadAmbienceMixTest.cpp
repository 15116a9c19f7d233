// A seeded ambience heard through the stand-in's captured mix against
// ambience_mix_model.py, which writes the bank (a long 2D bed and a short
// one-shot) and mixes the same run: the rolls, levels, re-level fades and
// countdowns drawn from xorshift128 with the same seed, each child's sound at
// the volume its ticks gave it. Sample by sample within 2 LSB.

#include "CapturedMixCheck.h"
#include "EventChannelTestSupport.h"

#include "GameEngine/audio/AudioThreadAmbienceChannel.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace AmbienceMixTest {

using namespace EventTest;

constexpr unsigned kRain = 60;
constexpr unsigned kDrip = 61;
constexpr int kSteps = 60;                 // as the model runs
constexpr uint32_t kStepFrames = 480;      // one update: 10 ms at 48 kHz
constexpr double kTickSeconds = 0.01;

class AudioThreadAmbienceMix : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = ::testing::TempDir() + "ambience_mix/";
        std::filesystem::create_directories(mFolder);
        const std::string command = "python3 '" AMBIENCE_MIX_MODEL "' '" + mFolder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "the model did not run";

        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        ASSERT_EQ(FMOD::Studio::System::create(&studio), FMOD_OK);
        ASSERT_EQ(studio->getLowLevelSystem(&lowLevel), FMOD_OK);
        ASSERT_EQ(lowLevel->setFileSystem(StudioHostFiles::Open, StudioHostFiles::Close, StudioHostFiles::Read,
                                          StudioHostFiles::Seek, nullptr, nullptr, -1),
                  FMOD_OK);
        ASSERT_EQ(studio->initialize(32, FMOD_STUDIO_INIT_NORMAL, 4, nullptr), FMOD_OK);
        AudioStandIn::SetUpdateStep(lowLevel, kStepFrames);
        FMOD::Studio::Bank* bank = nullptr;
        ASSERT_EQ(studio->loadBankFile((mFolder + "Bed.bank").c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), FMOD_OK);

        context = std::make_unique<AudioThreadContext>();
        context->mpStudioSystem = studio;
        context->mpLowLevelSystem = lowLevel;
        context->mbStudioMode = true;
        context->GetGuidTables().Add(Id(kRain), String("event:/Bed/Rain"));
        context->GetGuidTables().Add(Id(kDrip), String("event:/Bed/Drip"));
    }

    void TearDown() override {
        context.reset();
        AudioStandIn::ClearInjections();
        if (studio)
            EXPECT_EQ(studio->release(), FMOD_OK);
    }

    ChannelTest::SteppedClock clock;
    std::string mFolder;
    FMOD::Studio::System* studio = nullptr;
    FMOD::System* lowLevel = nullptr;
    std::unique_ptr<AudioThreadContext> context;
};

TEST_F(AudioThreadAmbienceMix, SeededBedMatchesTheModel) {
    context->GetRandom() = Random(123456789, 362436069, 521288629, 88675123);
    DCArray<SoundAmbience::EventContext> events;
    *events.AddElement() = AmbienceEvent(kRain, 100.0f, {0.1f, 0.2f}, {0.05f, 0.12f}, {-18.0f, -2.0f}, {0.02f, 0.08f});
    *events.AddElement() = AmbienceEvent(kDrip, 50.0f, {0.05f, 0.15f}, {0.15f, 0.25f}, {-9.0f, 0.0f}, {0.0f, 0.0f});
    AmbiencePlayRequest request;
    request.mOwnerId = 3;
    request.mKey = Symbol("bed");
    request.mParams.mVolume = 0.8f;
    request.mpDefinition = Ptr<AmbienceDefinitionHolder>(new AmbienceDefinitionHolder(events));
    const int32_t ambienceId = PlayAmbience(*context, request);
    ASSERT_GE(ambienceId, 0);

    AudioStandIn::StartCapture(lowLevel);
    std::set<int32_t> children;
    for (int step = 0; step < kSteps; ++step) {
        ChannelTest::PassSeconds(kTickSeconds);
        EXPECT_TRUE(context->GetFrameQueue().Append(Symbol("Heartbeat")));
        ASSERT_EQ(studio->update(), FMOD_OK);
        context->Tick();
        // The model starts every child in the tick after the one that made
        // it; a child that waited would shift its sound.
        for (const auto& [id, channel] : context->GetActiveChannels()) {
            if (id == ambienceId || children.count(id))
                continue;
            SCOPED_TRACE(::testing::Message() << "step " << step << " child " << id);
            EXPECT_EQ(channel->GetKind(), eChannelKind_Event);
            if (channel->GetState() != ChannelState::Created) {
                EXPECT_EQ(channel->GetState(), ChannelState::Playing);
                children.insert(id);
            }
        }
    }
    AudioStandIn::StopCapture(lowLevel);
    EXPECT_EQ(children.size(), 3u) << "the bed and two drips";

    MixCheck::ExpectWithinTwoLsb(AudioStandIn::CapturedSamples(lowLevel),
                                 MixCheck::ReadSampleLines(mFolder + "bed_mix.txt"), kStepFrames,
                                 "; the model's rolls are in " + mFolder + "bed_plan.txt");
}

} // namespace AmbienceMixTest
