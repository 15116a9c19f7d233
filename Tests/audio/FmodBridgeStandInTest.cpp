// The memory pool and the file callbacks under the audio middleware's
// stand-in: the stand-in allocates from the engine's pool, opens sounds
// through the engine's resources, and reports a failed allocation through
// the system callback.

#include "SoundFileLocation.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutU32(Bytes& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

void PutText(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + 4);
}

// A 16-bit mono PCM WAV file, laid out by hand: RIFF header, "fmt " chunk of
// 16 bytes, "data" chunk.
Bytes MonoWave(uint32_t rate, uint32_t frames) {
    Bytes data;
    for (uint32_t i = 0; i < frames; ++i)
        PutU16(data, uint16_t(int16_t(i * 37 % 2000 - 1000)));
    Bytes file;
    PutText(file, "RIFF");
    PutU32(file, uint32_t(4 + 8 + 16 + 8 + data.size()));
    PutText(file, "WAVE");
    PutText(file, "fmt ");
    PutU32(file, 16);
    PutU16(file, 1);         // PCM
    PutU16(file, 1);         // channels
    PutU32(file, rate);
    PutU32(file, rate * 2);  // bytes per second
    PutU16(file, 2);         // block align
    PutU16(file, 16);        // bits per sample
    PutText(file, "data");
    PutU32(file, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

class FmodBridgeStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        ClearFmodOutOfMemory();
    }
    void TearDown() override {
        if (mpSystem)
            mpSystem->release();
        ShutdownFileSystem();
        // The stand-in must forget the pool before it goes back to the heap.
        AudioStandIn::ResetMemory();
        ShutdownFmodMemory();
        AudioStandIn::ClearInjections();
        ClearFmodOutOfMemory();
    }

    void MakeSystem() {
        ASSERT_EQ(FMOD::System::create(&mpSystem), FMOD_OK);
        ASSERT_EQ(mpSystem->init(32, 0, nullptr), FMOD_OK);
    }

    FMOD::System* mpSystem = nullptr;
};

TEST_F(FmodBridgeStandIn, SoundsOpenThroughTheEngineResources) {
    const Ptr<ResourceConcreteLocation> location(
        new SoundTest::SoundFileLocation(0x5eed, {{0x77, MonoWave(24000, 1200)}, {0x78, Bytes{'R', 'I', 'F'}}}));
    MakeSystem();
    ASSERT_EQ(InstallFileSystem(mpSystem), FMOD_OK);

    FMOD::Sound* sound = nullptr;
    const String name = FormatSoundFileName(Symbol::FromCrc(0x5eed), Symbol::FromCrc(0x77));
    ASSERT_EQ(mpSystem->createSound(name.c_str(), FMOD_DEFAULT, nullptr, &sound), FMOD_OK);
    unsigned int frames = 0;
    unsigned int ms = 0;
    ASSERT_EQ(sound->getLength(&frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
    ASSERT_EQ(sound->getLength(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(frames, 1200u);
    EXPECT_EQ(ms, 50u);
    sound->release();

    FMOD::Sound* missing = nullptr;
    EXPECT_NE(mpSystem->createSound("5eed/79", FMOD_DEFAULT, nullptr, &missing), FMOD_OK);
    EXPECT_NE(mpSystem->createSound("5eed", FMOD_DEFAULT, nullptr, &missing), FMOD_OK);
    EXPECT_NE(mpSystem->createSound("5eed/78", FMOD_DEFAULT, nullptr, &missing), FMOD_OK) << "a cut file";
}

TEST_F(FmodBridgeStandIn, ThePoolComesFromTheEngineHeapAndFailuresRaiseTheFlag) {
    const uint64_t before = EngineHeap::GetBytesInUse();
    ASSERT_EQ(InitFmodMemory(), FMOD_OK);
    EXPECT_GE(EngineHeap::GetBytesInUse(), before + kFmodPoolSize);
    // 80 MiB on a 32-byte boundary, of which the cache may fill 77 MiB.
    const auto [pool, poolBytes] = AudioStandIn::GivenPool();
    EXPECT_EQ(poolBytes, 0x5000000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool) % 32, 0u);
    EXPECT_EQ(GetCacheBudget(), 0x4D00000u);
    MakeSystem();
    int current = -1;
    ASSERT_EQ(FMOD_Memory_GetStats(&current, nullptr), FMOD_OK);
    EXPECT_GT(current, 0) << "the system lives in the pool";
    EXPECT_LT(uint32_t(current), GetCacheBudget());

    ASSERT_EQ(mpSystem->setCallback(AudioThreadContext::DeviceCallback,
                                    FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED | FMOD_SYSTEM_CALLBACK_DEVICELOST |
                                        FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED),
              FMOD_OK);
    EXPECT_FALSE(IsFmodOutOfMemory());
    AudioStandIn::InjectResult("Memory::allocate", FMOD_ERR_MEMORY);
    FMOD::ChannelGroup* group = nullptr;
    EXPECT_NE(mpSystem->createChannelGroup("starved", &group), FMOD_OK);
    EXPECT_TRUE(IsFmodOutOfMemory());
    ClearFmodOutOfMemory();
    EXPECT_FALSE(IsFmodOutOfMemory());

    // A new device list picks the first driver again, when there is one.
    AudioStandIn::ClearCallLog();
    AudioStandIn::SetDriverCount(mpSystem, 0);
    AudioStandIn::ChangeDeviceList(mpSystem);
    EXPECT_TRUE(AudioStandIn::CallsOf("System::setDriver").empty());
    AudioStandIn::SetDriverCount(mpSystem, 2);
    AudioStandIn::LoseDevice(mpSystem);
    EXPECT_EQ(AudioStandIn::CallsOf("System::setDriver").size(), 1u);
}

} // namespace
