// Events in the captured mix, against the plain-Python model of the same
// sources that make_banks.py writes (banks/chime_theme.mix): Chime through
// the SFX bus at fader 0.5, Theme through the Music bus under the "Quiet
// Music" snapshot at intensity 50, eight 960-frame steps.

#include "StudioTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using namespace StudioTest;

using StudioMix = StudioFixture;

TEST_F(StudioMix, EventsMixAsTheModelSays) {
    LoadMaster();
    ASSERT_EQ(AudioStandIn::UpdateStep(lowLevel), 960u);
    ASSERT_EQ(Bus(kSfxBus)->setFaderLevel(0.5f), FMOD_OK);
    FMOD::Studio::EventInstance* chime = Instance(kChime);
    FMOD::Studio::EventInstance* theme = Instance(kTheme);
    FMOD::Studio::EventInstance* quiet = Instance(kQuiet);
    ASSERT_EQ(quiet->setParameterValue("Intensity", 50.0f), FMOD_OK);
    for (FMOD::Studio::EventInstance* instance : {chime, theme, quiet})
        ASSERT_EQ(instance->start(), FMOD_OK);
    AudioStandIn::StartCapture(lowLevel);
    Updates(8);
    AudioStandIn::StopCapture(lowLevel);
    const std::vector<int16_t> mixed = AudioStandIn::CapturedSamples(lowLevel);

    std::ifstream file(BankPath("chime_theme.mix"), std::ios::binary);
    ASSERT_TRUE(file);
    const std::vector<char> bytes(std::istreambuf_iterator<char>(file), {});
    ASSERT_EQ(bytes.size(), mixed.size() * 2);
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < mixed.size(); ++i) {
        const int expected = int16_t(uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
        const int error = std::abs(expected - mixed[i]);
        if (error > worst) {
            worst = error;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, 2) << "at frame " << worstAt / 2 << (worstAt % 2 ? " right" : " left");
}

} // namespace
