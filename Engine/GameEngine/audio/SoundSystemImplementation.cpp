#include "GameEngine/audio/SoundSystemImplementation.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/handles/HandleObjectInfo.h"

#include <utility>

using Implementation = SoundSystem::Implementation;

Implementation::ChannelHolder::ChannelHolder(int32_t ownerId, const ChannelParams& params, Ptr<SharedState> state)
    : mParams(params), mpState(std::move(state)) {
    mParams.mOwnerId = ownerId;
    mParams.mDirtyMask = 0;
}

void Implementation::ChannelHolder::Update(AudioMessageQueue& queue) {
    EvaluateValues();
    if (mParams.mDirtyMask == 0)
        return;
    PostChanges(queue);
    mParams.mDirtyMask = 0;
}

void Implementation::ChannelHolder::PostChanges(AudioMessageQueue& queue) const {
    const uint32_t mask = mParams.mDirtyMask;
    // Time, volume and the end window first, as the record numbers them.
    for (const uint32_t bit :
         {ChannelParams::kStartOffsetBit, ChannelParams::kVolumeBit, ChannelParams::kEndThresholdBit})
        mParams.SendParameterChange(queue, bit);
    if (mask & ChannelParams::kPositionBit)
        mParams.SendPosition(queue);
    if (mask & ChannelParams::kPausedBit)
        mParams.SendPaused(queue);
    if (mask & ChannelParams::kLoopingBit)
        mParams.SendLooping(queue);
    MainThreadSoundMessages::PostChannelChanges(queue, mParams.mOwnerId, mParams);
    // The stop goes last, after whatever the sound was told this frame.
    if ((mask & ChannelParams::kStopBit) && mParams.mStopFlag)
        mParams.SendStop(queue);
}

Implementation::ChannelHolder& Implementation::AddHolder(int32_t ownerId, const ChannelParams& params,
                                                         Ptr<SharedState> state) {
    std::unique_ptr<ChannelHolder>& slot = mHolders[ownerId];
    slot = std::make_unique<ChannelHolder>(ownerId, params, std::move(state));
    return *slot;
}

Implementation::ChannelHolder* Implementation::FindHolder(int32_t ownerId) const {
    const auto found = mHolders.find(ownerId);
    return found != mHolders.end() ? found->second.get() : nullptr;
}

void Implementation::PostChannelChanges(AudioMessageQueue& queue) {
    for (const auto& [ownerId, holder] : mHolders)
        holder->Update(queue);
}

void Implementation::PostBusChanges(AudioMessageQueue& queue) {
    if (mbStudioMode)
        return;
    struct BusParameter {
        uint32_t mBit;
        int32_t mNumber;
        float BusRecord::*mField;
    };
    static constexpr BusParameter kParameters[] = {
        {BusRecord::kVolumeScaleBit, 1, &BusRecord::mVolumeScale},
        {BusRecord::kReverbScaleBit, 2, &BusRecord::mReverbScale},
        {BusRecord::kLowPassAmountBit, 3, &BusRecord::mLowPassAmount},
        {BusRecord::kHighPassAmountBit, 4, &BusRecord::mHighPassAmount},
    };
    const Symbol type = SoundMessageName(SoundMessage::ChangeBusParameter);
    for (auto& [key, record] : mBusRecords) {
        for (const BusParameter& parameter : kParameters) {
            if (!(record.mChangeMask & parameter.mBit))
                continue;
            AudioThreadMessages::BusParameterPayload payload;
            payload.mBus = record.mKey;
            payload.mNumber = parameter.mNumber;
            payload.mValue = record.*parameter.mField;
            queue.PostRecord(type, payload);
        }
        record.mChangeMask = 0;
    }
}

namespace {

bool SameReverb(const SoundReverbDefinition& a, const SoundReverbDefinition& b) {
    return a.mbEnabled == b.mbEnabled && a.mfRoomEffectLevel == b.mfRoomEffectLevel &&
           a.mfRoomEffectLevelHighFrequency == b.mfRoomEffectLevelHighFrequency &&
           a.mfRoomEffectLevelLowFrequency == b.mfRoomEffectLevelLowFrequency && a.mfDecayTime == b.mfDecayTime &&
           a.mfDecayHighFrequencyRatio == b.mfDecayHighFrequencyRatio && a.mfReflections == b.mfReflections &&
           a.mfReflectionsDelay == b.mfReflectionsDelay && a.mfReverb == b.mfReverb &&
           a.mfReverbDelay == b.mfReverbDelay && a.mfHighFrequencyReference == b.mfHighFrequencyReference &&
           a.mfLowFrequencyReference == b.mfLowFrequencyReference && a.mfDiffusion == b.mfDiffusion &&
           a.mfDensity == b.mfDensity;
}

} // namespace

void Implementation::PostReverbChange(AudioMessageQueue& queue, const Handle<SoundReverbDefinition>& reverb) {
    if (mbBusDescriptionPresent) {
        if (reverb.IsEmpty() || reverb == mCurrentReverbHandle)
            return;
        const SoundReverbDefinition* const object = reverb.Get();
        mCurrentReverb = object ? *object : SoundReverbDefinition();
        mCurrentReverbHandle = reverb;
    } else {
        if (SameReverb(mGlobalDefaultReverb, mCurrentReverb))
            return;
        mCurrentReverb = mGlobalDefaultReverb;
    }
    queue.PostRecord(SoundMessageName(SoundMessage::ChangeReverb), mCurrentReverb);
}

void Implementation::ClearBuses() {
    mBusRecords.clear();
    for (Symbol& slot : mStandardBuses)
        slot = Symbol();
}

bool Implementation::HandleReply(const AudioMessage& reply) {
    using Handler = void (Implementation::*)(const AudioMessage&);
    struct Entry {
        Symbol mType;
        Handler mHandler;
    };
    static const Entry kReplies[] = {
        {SoundMessageName(SoundMessage::InitComplete), &Implementation::OnInitComplete},
        {SoundMessageName(SoundMessage::CreateBus), &Implementation::OnCreateBus},
        {SoundKeys::kChannelPlayed, &Implementation::OnChannelPlayed},
        {SoundKeys::kChannelStopped, &Implementation::OnChannelStopped},
        {SoundMessageName(SoundMessage::AsyncSoundDataLengthResult), &Implementation::OnSoundLengthResult},
        {SoundMessageName(SoundMessage::Synchronize), &Implementation::OnSynchronize},
    };
    for (const Entry& entry : kReplies) {
        if (entry.mType == reply.mType) {
            (this->*entry.mHandler)(reply);
            return true;
        }
    }
    return false;
}

void Implementation::OnInitComplete(const AudioMessage& message) {
    InitCompletePayload payload;
    if (!message.ReadPayload(payload))
        return;
    mbAudioFailed = payload.mFailed != 0;
    mbBusDescriptionPresent = payload.mBusDescriptionPresent != 0;
    mbStudioMode = payload.mStudioMode != 0;
    mbAudioInitialised = true;
}

void Implementation::OnCreateBus(const AudioMessage& message) {
    SoundSystemInternal::AudioThread::CreateBusMessage report;
    if (!message.ReadPayload(report))
        return;
    report.mName[sizeof(report.mName) - 1] = 0;
    BusRecord record;
    record.mName = report.mName;
    record.mKey = record.mName.empty() ? report.mKey : Symbol(record.mName);
    record.mParentKey = report.mParentKey;
    record.mIndex = report.mIndex;
    record.mbHasLowPass = report.mbHasLowPass != 0;
    record.mbHasHighPass = report.mbHasHighPass != 0;
    if (record.mIndex >= 0 && record.mIndex < 5)
        mStandardBuses[record.mIndex] = record.mKey;
    mBusRecords[record.mKey] = record;
}

void Implementation::OnChannelPlayed(const AudioMessage& message) {
    ChannelFlagPayload payload;
    if (!message.ReadPayload(payload))
        return;
    if (ChannelHolder* const holder = FindHolder(payload.mOwnerId))
        holder->SetPlayReport(payload.mFlag != 0);
}

void Implementation::OnChannelStopped(const AudioMessage& message) {
    ChannelFlagPayload payload;
    if (message.ReadPayload(payload))
        RemoveHolder(payload.mOwnerId);
}

void Implementation::OnSoundLengthResult(const AudioMessage& message) {
    AudioThreadMessages::AsyncSoundLengthResult result;
    if (!message.ReadPayload(result))
        return;
    const Handle<SoundData> sound(result.mKey);
    // Only a sound that is here takes the length: the answer loads nothing.
    const HandleObjectInfo* const info = sound.GetHandleObjectInfo();
    if (SoundData* const object = info ? static_cast<SoundData*>(info->GetObject()) : nullptr) {
        object->mLength = result.mLength;
        mbSoundLengthArrived = true;
    }
}

void Implementation::OnSynchronize(const AudioMessage& message) {
    SoundSyncRecord* record = nullptr;
    if (message.ReadPayload(record) && record)
        record->Signal();
}
