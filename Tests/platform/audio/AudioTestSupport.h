#pragma once

// The audio stand-in's tests: a system per test, files served from memory
// through the file callbacks, and WAV bytes assembled from the RIFF layout.

#include "../../fuzz/StandInWavFuzzInputs.h"

#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace AudioTest {

using StandInWavFuzz::Bytes;
using StandInWavFuzz::MakeWav;
using StandInWavFuzz::Ramp;
using StandInWavFuzz::WavParts;

// Files the file callbacks serve, and what the callbacks saw. The callbacks
// run on the test's thread and on the stand-in's loader thread.
struct MemoryFiles {
    struct Handle {
        const Bytes* bytes;
        unsigned int position;
    };

    std::mutex lock;
    std::map<std::string, Bytes> files;
    int opens = 0;
    int closes = 0;
    int seeks = 0;
    int reads = 0;
    std::vector<std::thread::id> readerThreads;
    FMOD_RESULT readFailure = FMOD_OK; // answered by every read when set

    static MemoryFiles& Get()
    {
        static MemoryFiles files;
        return files;
    }

    void Reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        files.clear();
        opens = closes = seeks = reads = 0;
        readerThreads.clear();
        readFailure = FMOD_OK;
    }

    void Add(const std::string& name, Bytes bytes)
    {
        std::lock_guard<std::mutex> guard(lock);
        files[name] = std::move(bytes);
    }

    static FMOD_RESULT Open(const char* name, unsigned int* size, void** handle)
    {
        MemoryFiles& self = Get();
        std::lock_guard<std::mutex> guard(self.lock);
        ++self.opens;
        const auto found = self.files.find(name);
        if (found == self.files.end())
            return FMOD_ERR_FILE_NOTFOUND;
        *size = unsigned(found->second.size());
        *handle = new Handle{&found->second, 0};
        return FMOD_OK;
    }

    static FMOD_RESULT Close(void* handle)
    {
        MemoryFiles& self = Get();
        std::lock_guard<std::mutex> guard(self.lock);
        ++self.closes;
        delete static_cast<Handle*>(handle);
        return FMOD_OK;
    }

    static FMOD_RESULT Read(void* handle, void* buffer, unsigned int size, unsigned int* read)
    {
        MemoryFiles& self = Get();
        std::lock_guard<std::mutex> guard(self.lock);
        ++self.reads;
        self.readerThreads.push_back(std::this_thread::get_id());
        *read = 0;
        if (self.readFailure != FMOD_OK)
            return self.readFailure;
        Handle* file = static_cast<Handle*>(handle);
        const size_t left = file->position < file->bytes->size() ? file->bytes->size() - file->position : 0;
        const size_t count = std::min<size_t>(left, size);
        std::copy_n(file->bytes->data() + file->position, count, static_cast<uint8_t*>(buffer));
        file->position += unsigned(count);
        *read = unsigned(count);
        return count < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
    }

    static FMOD_RESULT Seek(void* handle, unsigned int position)
    {
        MemoryFiles& self = Get();
        std::lock_guard<std::mutex> guard(self.lock);
        ++self.seeks;
        static_cast<Handle*>(handle)->position = position;
        return FMOD_OK;
    }
};

// The engine's "leave the loop and play the tail": at the next sync point
// jump to the frame kept in the user data (or stop without one), then stop
// listening. Counts its calls.
inline int gLeaveLoopCalls = 0;

inline FMOD_RESULT LeaveLoop(FMOD::ChannelControl* control, FMOD_CHANNELCONTROL_TYPE type,
                             FMOD_CHANNELCONTROL_CALLBACK_TYPE callback, void*, void*)
{
    if (type != FMOD_CHANNELCONTROL_CHANNEL || callback != FMOD_CHANNELCONTROL_CALLBACK_SYNCPOINT)
        return FMOD_OK;
    ++gLeaveLoopCalls;
    auto* channel = static_cast<FMOD::Channel*>(control);
    void* data = nullptr;
    channel->getUserData(&data);
    if (data)
        channel->setPosition(unsigned(reinterpret_cast<uintptr_t>(data)), FMOD_TIMEUNIT_PCM);
    else
        channel->stop();
    channel->setCallback(nullptr);
    return FMOD_OK;
}

// A mono 48 kHz ramp of `frames` frames.
inline WavParts Mono48k(size_t frames)
{
    WavParts parts;
    parts.rate = 48000;
    parts.samples = Ramp(frames);
    return parts;
}

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AudioStandIn::ClearInjections();
        AudioStandIn::ClearCallLog();
        AudioStandIn::ResetMemory();
        MemoryFiles::Get().Reset();
        ASSERT_EQ(FMOD::System::create(&mSystem), FMOD_OK);
        ASSERT_EQ(mSystem->init(32, 0, nullptr), FMOD_OK);
        ASSERT_EQ(mSystem->setFileSystem(&MemoryFiles::Open, &MemoryFiles::Close, &MemoryFiles::Read,
                                         &MemoryFiles::Seek, nullptr, nullptr, -1),
                  FMOD_OK);
        AudioStandIn::SetUpdateStep(mSystem, 480);
    }

    void TearDown() override
    {
        if (mSystem) {
            EXPECT_EQ(mSystem->release(), FMOD_OK);
        }
        mSystem = nullptr;
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
    }

    // Serves `parts` as the file `name` and opens it (blocking).
    FMOD::Sound* Open(const std::string& name, const WavParts& parts, FMOD_MODE mode = FMOD_DEFAULT)
    {
        MemoryFiles::Get().Add(name, MakeWav(parts));
        FMOD::Sound* sound = nullptr;
        EXPECT_EQ(mSystem->createSound(name.c_str(), mode, nullptr, &sound), FMOD_OK) << name;
        return sound;
    }

    void Step(int updates = 1)
    {
        for (int i = 0; i < updates; ++i)
            ASSERT_EQ(mSystem->update(), FMOD_OK);
    }

    FMOD::System* mSystem = nullptr;
};

} // namespace AudioTest
