// A game's bank maps are read when the engine starts: a map that loads its
// banks for every scene has them loaded within the first frames, though the
// game's locations were mounted before the sound system came up.

#include "ModuleSceneFixture.h"
#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/audio/SoundEventBankMap.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

class SoundBankMapStart : public ModuleSceneFixture {
protected:
    void BeforeStart() override {
        CopyStudioBanks();
        std::ifstream in(std::string(AUDIO_BANK_FIXTURES) + "/Extra.bank", std::ios::binary);
        WriteFile("tide.bank", std::string(std::istreambuf_iterator<char>(in), {}));
        SoundEventBankMap map;
        map.mBankMap[String("any")].PushBack(String("tide"));
        map.mbLoadAllBanksGlobally = true;
        const MetaStreamTest::Bytes bytes = MetaStreamTest::WriteObject(map);
        WriteFile("global.soundeventbankmap", std::string(bytes.begin(), bytes.end()));
    }
    void SetUp() override {
        SoundSystem::SetEngineRunsAudioThread(false);
        ModuleSceneFixture::SetUp();
    }
};

TEST_F(SoundBankMapStart, AMapsGlobalBanksLoadAtStart) {
    RunFrames(3);
    const auto& loaded = SoundSystem::Get()->GetImplementation().GetLoadedEventBanks();
    const auto global = loaded.find(Symbol(SoundSystem::Implementation::kGlobalBankOwner));
    ASSERT_NE(global, loaded.end());
    EXPECT_EQ(global->second.count(Symbol("tide.bank")), 1u);
}

} // namespace
