#pragma once

// Low-level channels on the audio middleware's stand-in: a system with the
// default bus tree, WAV files served from memory under the names the sound
// cache opens ("<location>/<name>" in hexadecimal), the performance counter
// held still (no fade moves, the heartbeat is never lost), and one step of
// the audio thread = the context's tick, then one middleware update.

#include "../fuzz/StandInWavFuzzInputs.h"
#include "StoredAudioMessage.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadLowLevelChannel.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace LowLevelTest {

using SoundSystemInternal::AudioThread::Bus;
using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::ChannelState;
using SoundSystemInternal::AudioThread::LowLevelChannel;
using SoundSystemInternal::AudioThread::LowLevelSoundRequest;
using StandInWavFuzz::Bytes;
using StandInWavFuzz::MakeWav;
using StandInWavFuzz::WavParts;

constexpr uint32_t kStepFrames = 480;  // 10 ms of the 48 kHz mix per update

inline int64_t StillCounter() { return 1000; }

// WAV files by the name the middleware asks for; the callbacks also run on
// the stand-in's loader thread.
class ServedFiles {
public:
    static ServedFiles& Get() {
        static ServedFiles files;
        return files;
    }

    void Clear() {
        std::lock_guard<std::mutex> guard(mLock);
        mFiles.clear();
    }
    void Add(const std::string& name, Bytes bytes) {
        std::lock_guard<std::mutex> guard(mLock);
        mFiles[name] = std::move(bytes);
    }

    static FMOD_RESULT Open(const char* name, unsigned int* size, void** handle) {
        ServedFiles& self = Get();
        std::lock_guard<std::mutex> guard(self.mLock);
        const auto found = self.mFiles.find(name);
        if (found == self.mFiles.end())
            return FMOD_ERR_FILE_NOTFOUND;
        *size = unsigned(found->second.size());
        *handle = new Reader{&found->second, 0};
        return FMOD_OK;
    }
    static FMOD_RESULT Close(void* handle) {
        delete static_cast<Reader*>(handle);
        return FMOD_OK;
    }
    static FMOD_RESULT Read(void* handle, void* buffer, unsigned int size, unsigned int* read) {
        std::lock_guard<std::mutex> guard(Get().mLock);
        Reader* file = static_cast<Reader*>(handle);
        const size_t left = file->position < file->bytes->size() ? file->bytes->size() - file->position : 0;
        const size_t count = std::min<size_t>(left, size);
        std::copy_n(file->bytes->data() + file->position, count, static_cast<uint8_t*>(buffer));
        file->position += count;
        *read = unsigned(count);
        return count < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
    }
    static FMOD_RESULT Seek(void* handle, unsigned int position) {
        static_cast<Reader*>(handle)->position = position;
        return FMOD_OK;
    }

private:
    struct Reader {
        const Bytes* bytes;
        size_t position;
    };
    std::mutex mLock;
    std::map<std::string, Bytes> mFiles;
};

// The middleware's name of a sound: location and name in hexadecimal.
inline std::string FileNameOf(const SoundCacheKey& key) {
    char text[48];
    std::snprintf(text, sizeof text, "%llx/%llx", (unsigned long long)key.mLocation.GetCRC(),
                  (unsigned long long)key.mName.GetCRC());
    return text;
}

// Deterministic noise, so every sample differs from its neighbours.
inline std::vector<int16_t> Noise(size_t count, uint32_t seed) {
    std::vector<int16_t> samples(count);
    for (int16_t& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = int16_t(int32_t(seed >> 16) - 32768);
    }
    return samples;
}

inline size_t CallCount(const char* call) { return AudioStandIn::CallsOf(call).size(); }

class LowLevelChannelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PerformanceTimer::SetCounterSource(&StillCounter);
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        ServedFiles::Get().Clear();
        ASSERT_EQ(FMOD::System::create(&mSystem), FMOD_OK);
        ASSERT_EQ(mSystem->init(32, 0, nullptr), FMOD_OK);
        ASSERT_EQ(mSystem->setFileSystem(&ServedFiles::Open, &ServedFiles::Close, &ServedFiles::Read,
                                         &ServedFiles::Seek, nullptr, nullptr, -1),
                  FMOD_OK);
        AudioStandIn::SetUpdateStep(mSystem, kStepFrames);
        mContext = std::make_unique<AudioThreadContext>();
        mContext->mpLowLevelSystem = mSystem;
        SoundSystemInternal::AudioThread::CreateBuses(*mContext);
        AudioStandIn::ClearCallLog();
    }

    void TearDown() override {
        mContext.reset();  // channels, cache and buses go while the system exists
        if (mSystem)
            EXPECT_EQ(mSystem->release(), FMOD_OK);
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        PerformanceTimer::SetCounterSource(nullptr);
    }

    // A fresh system and context, for the next row of a table.
    void Restart() {
        TearDown();
        SetUp();
    }

    // Serves a WAV file as the sound {name, location}.
    SoundCacheKey Serve(const char* name, const WavParts& parts) {
        const SoundCacheKey key{Symbol(name), Symbol("sounds"), false};
        ServedFiles::Get().Add(FileNameOf(key), MakeWav(parts));
        return key;
    }

    // Opens the sound in the cache ahead of the channel, so that the channel
    // starts in its first tick; the entry stays open for it.
    void Warm(const SoundCacheKey& key) {
        SoundResourceCache& cache = mContext->GetSoundCache();
        cache.RequestLoad(key, SoundResourceCache::Form::Sample);
        for (int i = 0; i < 8 && !cache.GetSound(key); ++i)
            ASSERT_EQ(mSystem->update(), FMOD_OK);
        ASSERT_NE(cache.GetSound(key), nullptr);
        cache.Release(key, false);
    }

    static LowLevelSoundRequest RequestFor(const SoundCacheKey& key, const ChannelParams& params = {}) {
        LowLevelSoundRequest request;
        request.mKey = key.mName;
        request.mKey2 = key.mLocation;
        request.mParams = params;
        return request;
    }

    // Enters a channel in the context; it lives until the tick that stops it.
    LowLevelChannel* Play(const LowLevelSoundRequest& request) {
        const int32_t id = mContext->PlayChannel([&](int32_t audioId) {
            return Ptr<Channel>(new LowLevelChannel(*mContext, audioId, request));
        });
        return static_cast<LowLevelChannel*>(mContext->FindChannel(id));
    }

    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            mContext->Tick();
            ASSERT_EQ(mSystem->update(), FMOD_OK);
        }
    }

    Bus* BusNamed(const char* name) const { return mContext->FindBus(Symbol(name)); }

    // The "ChannelPlayed" reports sent so far, as {owner, flag}.
    std::vector<std::pair<int32_t, bool>> PlayedReports() {
        const std::vector<StoredMessage> messages = TakeAllReports(*mContext);
        std::vector<std::pair<int32_t, bool>> reports;
        for (const StoredMessage& message : messages) {
            ChannelFlagPayload payload;
            if (message.mType == SoundKeys::kChannelPlayed && message.ReadPayload(payload))
                reports.emplace_back(payload.mOwnerId, payload.mFlag != 0);
        }
        return reports;
    }

    FMOD::System* mSystem = nullptr;
    std::unique_ptr<AudioThreadContext> mContext;
};

} // namespace LowLevelTest
