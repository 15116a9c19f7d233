#pragma once

// What the audio-message fuzzer does with one input, shared with the test
// that replays its saved inputs. The input is a run of messages, each a
// selector byte (the message: the frame table's 25, then the immediate
// table's 16), a length byte and that many payload bytes. They go to an
// audio-thread context over the middleware stand-in with its default buses,
// a one-second sound served from memory and a host that can take the
// middleware down and up; then the context ticks a few times.
//
// The addresses a payload carries are the sender's promise, not data: in a
// payload of the message's own size the harness puts a real reply cell, a
// counted definition or snapshot record (or null, by the byte it replaces)
// where they go; a synchronize request gets a real reply cell and no
// section. The rule checked: every reply-slot message of its own size
// is answered by the drain that takes it, except a sound length, which may
// wait for the sound to open.

#include "StandInWavFuzzInputs.h"

#include "GameEngine/audio/AudioThreadAmbienceChannel.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/SnapshotMixer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace AudioMessagesFuzz {

using namespace AudioThreadMessages;
using Bytes = std::vector<uint8_t>;

struct Message {
    const char* name;
    bool immediate;
    size_t size;          // the payload's own size
    int replyOffset;      // where a reply cell goes, -1 none
    int definitionOffset; // an ambience definition
    int snapshotOffset;   // a snapshot record
    bool mayWait;         // answered once a sound opens
};

inline const std::vector<Message>& Messages() {
    static const std::vector<Message> messages = {
        {"AdjustUserControlVolume", false, sizeof(UserVolumePayload), -1, -1, -1, false},
        {"OverrideMuteUserControlBus", false, sizeof(UserMutePayload), -1, -1, -1, false},
        {"PlaySoundData", false, sizeof(PlaySoundDataPayload), -1, -1, -1, false},
        {"PlaySoundEventData", false, sizeof(PlaySoundEventDataPayload), -1, -1, -1, false},
        {"PlayAmbience", false, sizeof(PlayAmbiencePayload), -1, int(offsetof(PlayAmbiencePayload, mpDefinition)), -1,
         false},
        {"StopChannel", false, 4, -1, -1, -1, false},
        {"PauseChannel", false, 8, -1, -1, -1, false},
        {"SetChannelLooped", false, 8, -1, -1, -1, false},
        {"ChangeChannelEffectEnabled", false, sizeof(ChannelEffectPayload), -1, -1, -1, false},
        {"ChangeChannelParameter", false, 12, -1, -1, -1, false},
        {"ChangeChannelEventParameter", false, sizeof(ChannelEventParameterPayload), -1, -1, -1, false},
        {"ChangeBusParameter", false, sizeof(BusParameterPayload), -1, -1, -1, false},
        {"ChangeChannel3dPostion", false, 16, -1, -1, -1, false},
        {"UpdateListener", false, sizeof(ListenerPayload), -1, -1, -1, false},
        {"ChangeReverb", false, 56, -1, -1, -1, false},
        {"UnloadSoundData", false, sizeof(UnloadSoundDataPayload), -1, -1, -1, false},
        {"LoadEventBank", false, sizeof(EventBankPayload), -1, -1, -1, false},
        {"UnloadEventBank", false, sizeof(EventBankPayload), -1, -1, -1, false},
        {"LoadDialogSoundBank", false, sizeof(DialogBankPayload), -1, -1, -1, false},
        {"UnloadDialogSoundBank", false, sizeof(DialogBankPayload), -1, -1, -1, false},
        {"ChangeChannelBus", false, sizeof(ChannelBusPayload), -1, -1, -1, false},
        {"ChangeChannelSnapshot", false, sizeof(ChannelSnapshotPayload), -1, -1,
         int(offsetof(ChannelSnapshotPayload, mpSnapshot)), false},
        {"QueryAsyncSoundDataLength", false, sizeof(AsyncSoundLengthRequest), -1, -1, -1, false},
        {"PreloadEventFolders", false, 0, -1, -1, -1, false},
        {"Heartbeat", false, 0, -1, -1, -1, false},
        {"QueueSoundEventDataForPreload", true, 0, -1, -1, -1, false},
        {"QueueSoundDataForPreload", true, 0, -1, -1, -1, false},
        {"WaitForPreloads", true, sizeof(ReplyOnlyRequest), 0, -1, -1, false},
        {"MuteSystem", true, 1, -1, -1, -1, false},
        {"PauseSystem", true, 1, -1, -1, -1, false},
        {"LoadEventBank", true, sizeof(EventBankPayload), -1, -1, -1, false},
        {"UnloadEventBank", true, sizeof(EventBankPayload), -1, -1, -1, false},
        {"LoadDialogSoundBank", true, sizeof(DialogBankPayload), -1, -1, -1, false},
        {"UnloadDialogSoundBank", true, sizeof(DialogBankPayload), -1, -1, -1, false},
        {"ChannelTimelinePosition", true, sizeof(TimelinePositionRequest), 0, -1, -1, false},
        {"SoundLength", true, sizeof(SoundLengthRequest), 0, -1, -1, true},
        {"SoundEventLength", true, sizeof(SymbolRequest), 0, -1, -1, false},
        {"SoundEventGuidFromDisplayName", true, sizeof(SymbolRequest), 0, -1, -1, false},
        {"ShutdownTemporarily", true, sizeof(ReplyOnlyRequest), 0, -1, -1, false},
        {"RestartFromTemporaryShutdown", true, sizeof(ReplyOnlyRequest), 0, -1, -1, false},
        {"Synchronize", true, sizeof(void*), -1, -1, -1, false},
    };
    return messages;
}

// The sound every input may play: name "clip" in location "sounds".
inline const Bytes& Clip() {
    static const Bytes wav = [] {
        StandInWavFuzz::WavParts parts;
        parts.rate = 8000;
        parts.samples.assign(8000, 0);
        for (size_t i = 0; i < parts.samples.size(); ++i)
            parts.samples[i] = int16_t((i * 37) % 2000 - 1000);
        return StandInWavFuzz::MakeWav(parts);
    }();
    return wav;
}

struct OpenFile {
    size_t position = 0;
};

inline FMOD_RESULT OpenClip(const char* name, unsigned int* size, void** handle) {
    if (std::string(name) != std::string(FormatSoundFileName(Symbol("sounds"), Symbol("clip")).c_str()))
        return FMOD_ERR_FILE_NOTFOUND;
    *size = unsigned(Clip().size());
    *handle = new OpenFile;
    return FMOD_OK;
}
inline FMOD_RESULT CloseClip(void* handle) {
    delete static_cast<OpenFile*>(handle);
    return FMOD_OK;
}
inline FMOD_RESULT ReadClip(void* handle, void* buffer, unsigned int size, unsigned int* read) {
    OpenFile* file = static_cast<OpenFile*>(handle);
    const Bytes& clip = Clip();
    const size_t left = file->position < clip.size() ? clip.size() - file->position : 0;
    const size_t count = std::min<size_t>(left, size);
    std::memcpy(buffer, clip.data() + file->position, count);
    file->position += count;
    *read = unsigned(count);
    return count < size ? FMOD_ERR_FILE_EOF : FMOD_OK;
}
inline FMOD_RESULT SeekClip(void* handle, unsigned int position) {
    static_cast<OpenFile*>(handle)->position = position;
    return FMOD_OK;
}

inline FMOD::System* MakeSystem() {
    FMOD::System* system = nullptr;
    if (FMOD::System::create(&system) != FMOD_OK)
        return nullptr;
    if (system->init(16, 0, nullptr) != FMOD_OK ||
        system->setFileSystem(OpenClip, CloseClip, ReadClip, SeekClip, nullptr, nullptr, -1) != FMOD_OK) {
        system->release();
        return nullptr;
    }
    return system;
}

class Host : public MiddlewareHost {
public:
    bool CreateSystem(AudioThreadContext& context) override {
        context.mpLowLevelSystem = MakeSystem();
        return context.mpLowLevelSystem != nullptr;
    }
    void ReleaseSystem(AudioThreadContext& context) override { context.mpLowLevelSystem->release(); }
    String BankFileName(const char* bank) override { return String(bank); }
};

inline int64_t StillCounter() { return 1000; }

inline bool CheckInput(const uint8_t* data, size_t size) {
    PerformanceTimer::SetCounterSource(&StillCounter);
    AudioStandIn::ClearInjections();
    Host host;
    bool kept = true;
    {
        auto context = std::make_unique<AudioThreadContext>();
        context->mpLowLevelSystem = MakeSystem();
        if (!context->mpLowLevelSystem)
            return false;
        context->mpMiddlewareHost = &host;
        SoundSystemInternal::AudioThread::CreateBuses(*context);

        // Room for any answer; the slots must outlive the pending queries.
        struct Reply {
            uint8_t answer[16] = {};
            std::unique_ptr<ReplyCell> slot;
            bool mayWait = false;
        };
        std::vector<std::unique_ptr<Reply>> replies;
        DCArray<SoundAmbience::EventContext> events;
        events.Resize(1);
        const Ptr<SoundSystemInternal::AudioThread::AmbienceDefinitionHolder> definition(
            new SoundSystemInternal::AudioThread::AmbienceDefinitionHolder(events));

        for (size_t at = 0; at + 2 <= size;) {
            const Message& message = Messages()[data[at] % Messages().size()];
            const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
            Bytes payload(data + at + 2, data + at + 2 + length);
            at += 2 + length;
            if (payload.size() == message.size) {
                auto put = [&](int offset, const void* pointer) {
                    std::memcpy(payload.data() + offset, &pointer, sizeof(pointer));
                };
                if (message.replyOffset >= 0) {
                    auto& reply = replies.emplace_back(std::make_unique<Reply>());
                    reply->slot = std::make_unique<ReplyCell>(reply->answer);
                    reply->mayWait = message.mayWait;
                    put(message.replyOffset, reply->slot.get());
                }
                // The low bit of the pointer's first byte chooses an object.
                if (message.definitionOffset >= 0)
                    put(message.definitionOffset,
                        payload[size_t(message.definitionOffset)] & 1 ? PassReference(definition.Get()) : nullptr);
                if (message.snapshotOffset >= 0)
                    put(message.snapshotOffset,
                        payload[size_t(message.snapshotOffset)] & 1 ? PassReference(new SnapshotRecord) : nullptr);
            } else if (std::strcmp(message.name, "Synchronize") == 0 && payload.size() == sizeof(SynchronizeRequest)) {
                // Its other form, a request: a real reply cell and no section.
                auto& reply = replies.emplace_back(std::make_unique<Reply>());
                reply->slot = std::make_unique<ReplyCell>(reply->answer);
                SynchronizeRequest request;
                request.mpReply = reply->slot.get();
                std::memcpy(payload.data(), &request, sizeof(request));
            }
            AudioCommandQueue& queue = message.immediate ? context->GetImmediateQueue() : context->GetFrameQueue();
            // A message that does not fit is dropped, as a sender would see.
            const bool appended = queue.Append(Symbol(message.name), payload.data(), uint32_t(payload.size()));
            static_cast<void>(appended);
        }
        context->DrainQueues();
        for (const auto& reply : replies)
            if (!reply->mayWait && !reply->slot->IsAnswered())
                kept = false;
        for (int i = 0; i < 4; ++i) {
            context->Tick();
            if (context->mpLowLevelSystem)
                context->mpLowLevelSystem->update();
        }
        FMOD::System* system = context->mpLowLevelSystem;
        context.reset();
        if (system)
            system->release();
    }
    PerformanceTimer::SetCounterSource(nullptr);
    return kept;
}

inline std::vector<Bytes> MakeSeeds() {
    auto message = [](const char* name, const Bytes& payload) {
        const std::vector<Message>& messages = Messages();
        for (size_t i = 0; i < messages.size(); ++i)
            if (std::string(messages[i].name) == name) {
                Bytes record{uint8_t(i), uint8_t(payload.size())};
                record.insert(record.end(), payload.begin(), payload.end());
                return record;
            }
        return Bytes();
    };
    auto bytesOf = [](const auto& record) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
        return Bytes(p, p + sizeof(record));
    };
    PlaySoundDataPayload play;
    play.mOwnerId = 1;
    play.mKey = Symbol("clip");
    play.mKey2 = Symbol("sounds");
    play.mParams.mIs3D = 1;
    ChannelParameterPayload volume;
    volume.mOwnerId = 1;
    volume.mNumber = 2;
    volume.mValue = 0.5f;
    TimelinePositionRequest position;
    position.mOwnerId = 1;
    ListenerPayload listener;
    listener.mUsePlayerOrigin = 1;
    listener.mPlayerPosition = Vector3(0.0f, 0.0f, 5.0f);
    PlayAmbiencePayload ambience;
    ambience.mOwnerId = 2;
    ambience.mpDefinition = reinterpret_cast<SoundSystemInternal::AudioThread::AmbienceDefinitionHolder*>(uintptr_t(1));
    SoundLengthRequest length;
    length.mKey = Symbol("clip");
    length.mKey2 = Symbol("sounds");

    std::vector<Bytes> seeds;
    Bytes played = message("PlaySoundData", bytesOf(play));
    for (const Bytes& next : {message("ChangeChannelParameter", bytesOf(volume)),
                              message("ChannelTimelinePosition", bytesOf(position)),
                              message("UpdateListener", bytesOf(listener)), message("StopChannel", Bytes{1, 0, 0, 0}),
                              message("ShutdownTemporarily", Bytes(8, 0)),
                              message("RestartFromTemporaryShutdown", Bytes(8, 0))})
        played.insert(played.end(), next.begin(), next.end());
    seeds.push_back(played);
    seeds.push_back(message("PlayAmbience", bytesOf(ambience)));
    seeds.push_back(message("SoundLength", bytesOf(length)));
    seeds.push_back(message("PauseSystem", Bytes{1}));
    return seeds;
}

} // namespace AudioMessagesFuzz
