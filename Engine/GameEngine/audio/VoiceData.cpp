#include "GameEngine/audio/VoiceData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStream.h"

#include <cstddef>
#include <iterator>

VoiceData::VoiceData() = default;

VoiceData::VoiceData(const VoiceData& other)
    : mbEncrypted(other.mbEncrypted), mLength(other.mLength), mAllPacketsSize(other.mAllPacketsSize),
      mPacketSamples(other.mPacketSamples), mSampleRate(other.mSampleRate), mMode(other.mMode),
      mPacketPositions(other.mPacketPositions), mpHandleInfo(other.mpHandleInfo),
      mpPacketStream(other.mpPacketStream), mText(other.mText), mWord(other.mWord) {}

VoiceData::~VoiceData() {
    if (mpRawBlock)
        MetaDetail::HeapFree(mpRawBlock);
    mpRawBlock = nullptr;
}

bool VoiceData::PacketLayoutFits(uint64_t available) const {
    if (mAllPacketsSize < 0 || uint64_t(mAllPacketsSize) > available)
        return false;
    int32_t previous = 0;
    for (int32_t i = 0; i < mPacketPositions.GetSize(); ++i) {
        const int32_t position = mPacketPositions[i];
        if (position < previous || position >= mAllPacketsSize)
            return false;
        previous = position;
    }
    return true;
}

int32_t VoiceData::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData) {
    auto* const voice = static_cast<VoiceData*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    // The stored table replaces the one held, it does not extend it.
    if (stream->IsReading())
        voice->mPacketPositions.Clear();
    const int32_t result = ::MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed || !stream->IsReading())
        return result;
    const uint64_t size = stream->GetSize();
    const uint64_t position = stream->GetPos();
    const uint64_t left = size > position ? size - position : 0;
    if (!voice->PacketLayoutFits(left))
        return stream->RefuseRead("voice data",
                                  "%d packet bytes at %d positions, the stream holds %llu after the header",
                                  voice->mAllPacketsSize, voice->mPacketPositions.GetSize(),
                                  static_cast<unsigned long long>(left));
    Ptr<DataStream> packets;
    if (auto* const binary = dynamic_cast<MetaStream_Binary*>(stream))
        binary->ReadSubStream(packets, left);
    voice->mpPacketStream = packets;
    return eMetaOp_Succeed;
}

int32_t VoiceData::MetaOperation_AttachToHandle(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    static_cast<VoiceData*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(userData);
    return eMetaOp_Succeed;
}

int32_t VoiceData::MetaOperation_TwentyNine(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return eMetaOp_Succeed;
}

void MetaClassBuilder<VoiceData>::Build(MetaClassDescription& description) {
    static MetaOperationDescription operations[3]{};
    static MetaMemberDescription members[7];
    const ContainerMeta::MemberLayout layout[] = {
        {"mbEncrypted", uint32_t(offsetof(VoiceData, mbEncrypted)), 0, GetMetaClassDescription<bool>()},
        {"mLength", uint32_t(offsetof(VoiceData, mLength)), 0, GetMetaClassDescription<float>()},
        {"mAllPacketsSize", uint32_t(offsetof(VoiceData, mAllPacketsSize)), 0, GetMetaClassDescription<int32_t>()},
        {"mPacketSamples", uint32_t(offsetof(VoiceData, mPacketSamples)), 0, GetMetaClassDescription<int32_t>()},
        {"mSampleRate", uint32_t(offsetof(VoiceData, mSampleRate)), 0, GetMetaClassDescription<int32_t>()},
        {"mMode", uint32_t(offsetof(VoiceData, mMode)), 0, GetMetaClassDescription<int32_t>()},
        {"mPacketPositions", uint32_t(offsetof(VoiceData, mPacketPositions)), 0,
         GetMetaClassDescription<DArray<int>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &VoiceData::MetaOperation_Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpAttachToHandle,
                           &VoiceData::MetaOperation_AttachToHandle);
    ContainerMeta::Install(description, operations[2], eMetaOpTwentyNine, &VoiceData::MetaOperation_TwentyNine);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
