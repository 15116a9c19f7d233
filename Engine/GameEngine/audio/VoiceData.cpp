/*
 * Reads a compressed voice record and decodes its packets with Speex into 16-bit samples. The
 * serialize operation loads the members, checks the position table and keeps the rest of the
 * stream as the packet source. A decoding pass then runs BeginDecode, DecodePacket for the packets
 * in order, and EndDecode; DecodeAll does all three. The bit reader and decoder belong to the pass
 * and are handed from call to call, while the record supplies positions, mode and packet stream.
 * GetDecodedBytes tells a caller beforehand how large the output must be.
 */
#include "GameEngine/audio/VoiceData.h"

#include "GameEngine/audio/SpeexAllocators.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStream.h"

#include <speex/speex.h>

#include <cstddef>
#include <cstring>
#include <iterator>

VoiceData::VoiceData() = default;

// mpRawBlock is left out because the destructor frees it; a copied pointer would be freed twice.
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

// Starting from a previous position of 0 also refuses a negative first one. Equal neighbours pass
// and mean an empty packet, but a position at the very end fails: with 100 packet bytes, 0, 40, 40
// passes and 0, 40, 100 does not. An empty table passes.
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

bool VoiceData::BeginDecode(SpeexBits& bits, void*& decoder) {
    decoder = nullptr;
    if (mMode < 0 || mMode >= kModeCount) {
        ConsolePrintf("Voice data: mode %d is not a Speex mode (0 to %d)\n", mMode, kModeCount - 1);
        return false;
    }
    // Has to come before the Speex calls below, so that the bit reader's buffer and the decoder
    // come from the engine heap. From then on the realloc hook refuses to grow that buffer, so a
    // packet must fit it as made; PacketRange enforces this with kMaxPacketBytes.
    InstallSpeexAllocators();
    speex_bits_init(&bits);
    decoder = speex_decoder_init(speex_lib_get_mode(mMode));
    int32_t frameSize = 0;
    if (decoder)
        speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    // Either part may exist when the other failed, so both are released here. The decoder is set
    // back to null, which makes a later EndDecode do nothing.
    if (!decoder || !bits.chars || frameSize <= 0) {
        ConsolePrintf("Voice data: no Speex decoder for mode %d\n", mMode);
        if (decoder)
            speex_decoder_destroy(decoder);
        speex_bits_destroy(&bits);
        decoder = nullptr;
        return false;
    }
    int enhance = 1;
    speex_decoder_ctl(decoder, SPEEX_SET_ENH, &enhance);
    mPacketSamples = frameSize;
    spx_int32_t rate = mSampleRate;
    speex_decoder_ctl(decoder, SPEEX_SET_SAMPLING_RATE, &rate);
    return true;
}

void VoiceData::EndDecode(SpeexBits& bits, void* decoder) {
    // A null decoder means that BeginDecode failed and has already destroyed the bit reader.
    if (!decoder)
        return;
    speex_bits_destroy(&bits);
    speex_decoder_destroy(decoder);
}

bool VoiceData::PacketRange(int32_t index, uint32_t& start, uint32_t& length) const {
    const int32_t count = mPacketPositions.GetSize();
    if (index < 0 || index >= count) {
        ConsolePrintf("Voice data: packet %d asked for, the voice has %d\n", index, count);
        return false;
    }
    const int32_t begin = mPacketPositions[index];
    // A packet ends where the next one begins, and the last ends at mAllPacketsSize. With
    // positions 0, 40, 90 and 120 packet bytes, packet 1 starts at 40 with 50 bytes and packet 2
    // starts at 90 with 30.
    const int32_t end = index + 1 < count ? mPacketPositions[index + 1] : mAllPacketsSize;
    // The fields are public and can change after a read, so the range is checked again. A negative
    // length would become a huge one in the unsigned casts below.
    if (begin < 0 || end < begin || end > mAllPacketsSize) {
        ConsolePrintf("Voice data: packet %d runs from %d to %d, outside the %d packet bytes\n", index, begin, end,
                      mAllPacketsSize);
        return false;
    }
    if (uint32_t(end - begin) > kMaxPacketBytes) {
        ConsolePrintf("Voice data: packet %d holds %d bytes, more than the %u a frame may\n", index, end - begin,
                      kMaxPacketBytes);
        return false;
    }
    start = uint32_t(begin);
    length = uint32_t(end - begin);
    return true;
}

namespace {

// What the decoder writes per frame; the record's stored count may differ.
uint64_t FrameBytes(void* decoder) {
    int32_t frameSize = 0;
    if (decoder)
        speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    return uint64_t(frameSize > 0 ? frameSize : 0) * sizeof(int16_t);
}

} // namespace

// The returns before the packet is read leave the output untouched; from the read on, a failure
// zeroes the whole frame.
int32_t VoiceData::DecodePacket(SpeexBits& bits, void* decoder, int32_t index, int16_t* output,
                                uint64_t outputBytes) const {
    const uint64_t frameBytes = FrameBytes(decoder);
    if (frameBytes == 0) {
        ConsolePrintf("Voice data: packet %d decoded without a decoder\n", index);
        return -1;
    }
    if (!output || outputBytes < frameBytes) {
        ConsolePrintf("Voice data: packet %d needs %llu output bytes, %llu given\n", index,
                      static_cast<unsigned long long>(frameBytes), static_cast<unsigned long long>(outputBytes));
        return -1;
    }
    uint32_t start = 0;
    uint32_t length = 0;
    if (!PacketRange(index, start, length))
        return -1;
    if (!mpPacketStream) {
        ConsolePrintf("Voice data: packet %d asked for, the voice has no packet bytes\n", index);
        return -1;
    }

    // Whole blocks, so the cipher never reaches past the packet's own bytes.
    const uint32_t rounded = (length + Blowfish::kBlockSize - 1) & ~(Blowfish::kBlockSize - 1);
    // A packet of 13 bytes is rounded to (13 + 7) & ~7 = 16. One of 240 bytes still fits on the
    // stack, while 241 rounds to 248 and goes to the heap.
    alignas(16) unsigned char stackBuffer[kStackPacketBytes];
    void* heapBuffer = nullptr;
    unsigned char* buffer = stackBuffer;
    if (rounded > kStackPacketBytes) {
        heapBuffer = EngineHeap::AllocTagged(eAudio, rounded, 16);
        if (!heapBuffer) {
            ConsolePrintf("Voice data: no memory for packet %d (%u bytes)\n", index, length);
            return -1;
        }
        buffer = static_cast<unsigned char*>(heapBuffer);
    }

    // From here on a failure only clears ok, so control still reaches the release of the heap
    // buffer below.
    bool ok = true;
    DataStreamOp read;
    read.mpBuffer = buffer;
    read.mSize = length;
    read.mOffset = start;
    // An empty packet skips the read. A read that completes with fewer bytes counts as failed,
    // since the rest of the buffer was never filled.
    if (length && (!mpPacketStream->Read(read) || read.mCompleted != length)) {
        ConsolePrintf("Voice data: packet %d read %u of its %u bytes at %u\n", index, read.mCompleted, length,
                      start);
        ok = false;
    }
    // Must happen before the bit reader takes the bytes. Packet 128 with 45 bytes has its first 40
    // deciphered and the last 5 used as they stand; packet 1 is not deciphered at all.
    if (ok && mbEncrypted && index % kCipherInterval == 0 && length > Blowfish::kBlockSize) {
        const Blowfish* const cipher = Blowfish::GetInstance();
        if (!cipher || !cipher->IsInitialized()) {
            ConsolePrintf("Voice data: packet %d is enciphered and the cipher is not keyed\n", index);
            ok = false;
        } else {
            cipher->DecryptBuffer(buffer, length & ~(Blowfish::kBlockSize - 1));
        }
    }
    if (ok) {
        // Loading the bit reader drops whatever the packet before left in it, so each packet
        // starts at its own first bit.
        speex_bits_read_from(&bits, reinterpret_cast<char*>(buffer), int(length));
        if (speex_decode_int(decoder, &bits, output) != 0) {
            ConsolePrintf("Voice data: packet %d (%u bytes) does not decode\n", index, length);
            ok = false;
        }
    }
    if (heapBuffer)
        EngineHeap::Free(heapBuffer);
    if (!ok) {
        std::memset(output, 0, frameBytes);
        return -1;
    }
    return int32_t(frameBytes);
}

int32_t VoiceData::DecodePackets(SpeexBits& bits, void* decoder, void* output, uint64_t outputBytes) const {
    const int32_t count = mPacketPositions.GetSize();
    // A null output is treated as one of zero bytes, which keeps the failure path below from
    // writing through it.
    if (!output)
        outputBytes = 0;
    const uint64_t frameBytes = FrameBytes(decoder);
    // For 3 packets of 160 samples, frameBytes is 320 and needed is 960; an output of 1000 bytes
    // then ends in 40 zero bytes.
    const uint64_t needed = uint64_t(count) * frameBytes;
    if (frameBytes == 0 || outputBytes < needed) {
        if (frameBytes == 0)
            ConsolePrintf("Voice data: packets decoded without a decoder\n");
        else
            ConsolePrintf("Voice data: %d packets need %llu output bytes, %llu given\n", count,
                          static_cast<unsigned long long>(needed), static_cast<unsigned long long>(outputBytes));
        if (outputBytes)
            std::memset(output, 0, outputBytes);
        return -1;
    }
    auto* const bytes = static_cast<unsigned char*>(output);
    // One decoder takes the packets in order because Speex carries state from frame to frame. A
    // single failure gives up the whole output, including the frames already decoded.
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(i) * frameBytes;
        if (DecodePacket(bits, decoder, i, reinterpret_cast<int16_t*>(bytes + at), outputBytes - at) < 0) {
            std::memset(output, 0, outputBytes);
            return -1;
        }
    }
    std::memset(bytes + needed, 0, outputBytes - needed);
    return 0;
}

bool VoiceData::DecodeAll(void* output, uint64_t outputBytes) {
    SpeexBits bits;
    void* decoder = nullptr;
    if (!BeginDecode(bits, decoder)) {
        if (output)
            std::memset(output, 0, outputBytes);
        return false;
    }
    // The result is held until EndDecode has run, so a failed pass releases its decoder too.
    const bool ok = DecodePackets(bits, decoder, output, outputBytes) == 0;
    EndDecode(bits, decoder);
    return ok;
}

// Asks the mode itself for the frame size, so no decoder is made and the allocators are not
// switched. 50 packets of 320 samples give 50 * 320 * 2 = 32000 bytes.
uint64_t VoiceData::GetDecodedBytes() const {
    if (mMode < 0 || mMode >= kModeCount)
        return 0;
    int frameSize = 0;
    if (speex_mode_query(speex_lib_get_mode(mMode), SPEEX_MODE_FRAME_SIZE, &frameSize) != 0 || frameSize <= 0)
        return 0;
    return uint64_t(mPacketPositions.GetSize()) * uint64_t(frameSize) * sizeof(int16_t);
}

int32_t VoiceData::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData) {
    auto* const voice = static_cast<VoiceData*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    // The stored table replaces the one held, it does not extend it.
    if (stream->IsReading())
        voice->mPacketPositions.Clear();
    // The global function handles the described members; without the leading :: this method would
    // call itself.
    const int32_t result = ::MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed || !stream->IsReading())
        return result;
    // The packet bytes are what follows the members, so the sizes just read are checked against
    // what the stream still holds before the packet stream is replaced.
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
    // For a stream that is not binary this stores null, and DecodePacket then reports that the
    // voice has no packet bytes.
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
    // The raw block, the handle info, the packet stream, mText and mWord are not described here,
    // so they are not among the members handed to AddMembers.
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
    // AddMembers gets one count for both arrays, so they must stay the same length when a member
    // is added.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &VoiceData::MetaOperation_Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpAttachToHandle,
                           &VoiceData::MetaOperation_AttachToHandle);
    ContainerMeta::Install(description, operations[2], eMetaOpTwentyNine, &VoiceData::MetaOperation_TwentyNine);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
