#include "GameEngine/audio/SoundSystemRequests.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstring>

namespace SoundSystemRequests {

namespace {

// Posts the request with a slot for the answer and handles the immediate
// queue; `answer` keeps its value when the request found no handler.
template <class Request, class Answer>
Answer Ask(SoundSystem& system, Symbol type, Request request, Answer answer) {
    ReplySlot slot(&answer);
    request.mpReply = &slot;
    AudioThreadContext& context = system.GetAudioThreadContext();
    context.GetImmediateQueue().PostRecord(type, request);
    // The message has left the queue either way: nothing refers to the
    // slot once this returns.
    context.DrainImmediateQueue();
    return answer;
}

void PostEventBank(SoundSystem& system, Symbol type, Symbol bank, Symbol location, Symbol owner) {
    AudioThreadMessages::EventBankPayload payload;
    payload.mKey = bank;
    payload.mKey2 = location;
    payload.mBankName = owner;
    system.GetAudioThreadContext().GetFrameQueue().PostRecord(type, payload);
}

} // namespace

ChannelHolder* FindControllerChannel(SoundSystem& system, const PlaybackController* controller) {
    if (!controller)
        return nullptr;
    const SoundSystem::Implementation::HolderMap& holders = system.GetImplementation().GetHolders();
    for (auto holder = holders.rbegin(); holder != holders.rend(); ++holder)
        if (holder->second->GetState().mpController.Get() == controller)
            return holder->second.get();
    return nullptr;
}

float GetChannelTime(SoundSystem& system, int32_t ownerId) {
    AudioThreadMessages::TimelinePositionRequest request;
    request.mOwnerId = ownerId;
    return Ask(system, SoundKeys::kChannelTimelinePosition, request, 0.0f);
}

void SetChannelTime(ChannelHolder& holder, float seconds) { holder.GetState().mPendingSeekTime = seconds; }

void SetChannelPitch(ChannelHolder& holder, float pitch) { holder.GetState().mBasePitch = pitch; }

void StopChannelWithCoda(ChannelHolder& holder) { holder.Stop(); }

Symbol GetEventKeyFromDisplayName(SoundSystem& system, const String& displayName) {
    String path = displayName;
    for (const char* kind : {"event:", "snapshot:"}) {
        const size_t length = std::strlen(kind);
        if (path.compare(0, length, kind) == 0) {
            path = path.substr(length);
            break;
        }
    }
    if (path.empty())
        return Symbol();
    AudioThreadMessages::SymbolRequest request;
    request.mSymbol = Symbol(path.c_str());
    return Ask(system, SoundKeys::kSoundEventGuidFromDisplayName, request, Symbol());
}

void LoadEventBank(SoundSystem& system, Symbol bank, Symbol owner) {
    if (bank.IsEmpty())
        return;
    // The audio side opens the bank where the resource locations hold it.
    Symbol location;
    const Handle<SoundEventBankDummy> handle(bank);
    if (const SoundEventBankDummy* const found = handle.Get(); found && found->mpLocation)
        location = found->mpLocation->GetName();
    PostEventBank(system, SoundKeys::kLoadEventBank, bank, location, owner);
}

void UnloadEventBank(SoundSystem& system, Symbol bank, Symbol owner) {
    if (!bank.IsEmpty())
        PostEventBank(system, SoundKeys::kUnloadEventBank, bank, Symbol(), owner);
}

void SetAudioThreadPauseThreshold(SoundSystem& system, float seconds) {
    system.GetAudioThreadContext().GetHeartbeatWatch().SetPauseThreshold(double(seconds));
}

} // namespace SoundSystemRequests
