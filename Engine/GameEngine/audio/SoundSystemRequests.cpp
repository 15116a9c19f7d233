#include "GameEngine/audio/SoundSystemRequests.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/SoundKeys.h"

#include <cstring>

namespace SoundSystemRequests {

namespace {

// A question the audio side answers in its handler: the drain after the
// publish settles it, one more finds nothing left.
constexpr uint32_t kDrainsPerQuestion = 2;

// Posts the request with a cell for the answer and waits for it: on the
// audio thread's answer when it has one (nothing is asked while sound is
// unavailable), otherwise handling the immediate queue here as that thread
// would. `answer` keeps its value when the request found no handler or
// could not be sent.
template <class Request, class Answer>
Answer Ask(SoundSystem& system, Symbol type, Request request, Answer answer) {
    AudioThreadContext& context = system.GetAudioThreadContext();
    if (context.HasThread()) {
        if (!system.IsAudioAvailable())
            return answer;
        // Kept alive past a wait that gives up, for an answer still owed.
        struct Reply {
            Answer mValue;
            ReplyCell mCell{&mValue};
        };
        auto* const reply = new Reply{answer};
        request.mpReply = &reply->mCell;
        AudioBackOff backOff;
        PostAndWait(context.GetImmediateQueue(), type, &request, uint32_t(sizeof(request)), &reply->mCell,
                    [&backOff] { return backOff.Wait(); }, [&context] { context.Wake(); });
        if (!reply->mCell.IsAnswered()) {
            system.ReportUnanswered(type);
            return answer;
        }
        answer = reply->mValue;
        delete reply;
        return answer;
    }
    ReplyCell cell(&answer);
    request.mpReply = &cell;
    uint32_t drains = 0;
    const auto drain = [&] {
        if (drains++ >= kDrainsPerQuestion)
            return false;
        context.DrainImmediateQueue();
        return true;
    };
    // The message has left the queue either way: nothing refers to the
    // cell once this returns.
    PostAndWait(context.GetImmediateQueue(), type, &request, uint32_t(sizeof(request)), &cell, drain, [] {});
    return answer;
}

} // namespace

ChannelHolder* FindControllerChannel(SoundSystem& system, const PlaybackController* controller) {
    if (!controller)
        return nullptr;
    const SoundSystem::Implementation::HolderMap& holders = system.GetImplementation().GetHolders();
    for (auto holder = holders.rbegin(); holder != holders.rend(); ++holder)
        if (holder->second->HasState() && holder->second->GetState().mpController.Get() == controller)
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
    // The kind is taken in any case, as the path after it is.
    for (const char* kind : {"event:", "snapshot:"}) {
        const size_t length = std::strlen(kind);
        if (path.StartsWithNoCase(String(kind))) {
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

bool LoadEventBank(SoundSystem& system, Symbol bank, const String& name, Symbol owner) {
    return !bank.IsEmpty() && system.GetImplementation().CheckBankLoadable(bank, name) &&
           system.LoadEventBank(bank, owner);
}

bool UnloadEventBank(SoundSystem& system, Symbol bank, Symbol owner) { return system.UnloadEventBank(bank, owner); }

bool ShutdownTemporarily(SoundSystem& system) {
    return system.IsAudioAvailable() &&
           Ask(system, SoundKeys::kShutdownTemporarily, AudioThreadMessages::ReplyOnlyRequest(), int32_t(0)) != 0;
}

bool RestartFromTemporaryShutdown(SoundSystem& system) {
    return system.IsAudioAvailable() &&
           Ask(system, SoundKeys::kRestartFromTemporaryShutdown, AudioThreadMessages::ReplyOnlyRequest(),
               int32_t(0)) != 0;
}

bool WaitForPreloads(SoundSystem& system) { return system.WaitForPreloads(); }

void SetAudioThreadPauseThreshold(SoundSystem& system, float seconds) {
    // Written while the audio thread is parked.
    AudioThreadContext& context = system.GetAudioThreadContext();
    system.Synchronize([&context, seconds] { context.GetHeartbeatWatch().SetPauseThreshold(double(seconds)); });
}

} // namespace SoundSystemRequests
