#pragma once

// The record of one compressed voice clip: where each packet starts within
// the packet bytes, what a packet decodes to, and the stream the packet
// bytes are read from (the rest of the stored file after the described
// members), and the Speex decoding of its packets, one frame each, into
// 16-bit samples. Every 64th packet of an encrypted voice (0, 64, ...) is
// enciphered in its whole 8-byte blocks with the shared cipher; packets of
// 8 bytes or less never are.
//
// Decoding checks what it is given: a mode outside Speex's three, an index
// past the table, positions outside the packet bytes or going backwards, a
// packet longer than the bit reader holds, a short read, a packet that does
// not decode and an output too small for the frames all fail with a console
// message. A pass's bit reader and decoder are its own; passes on one record
// may run on different threads.

#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class DataStream;
class HandleObjectInfo;
struct SpeexBits;

class VoiceData {
public:
    VoiceData();
    // The packet stream is shared, the position table and the text are the
    // copy's own; the raw block is not copied (the copy has none).
    VoiceData(const VoiceData& other);
    VoiceData& operator=(const VoiceData&) = delete;
    ~VoiceData();

    bool mbEncrypted = false;
    float mLength = 0.0f;
    void* mpRawBlock = nullptr;   // engine heap, owned
    int32_t mAllPacketsSize = 0;
    int32_t mPacketSamples = 0;
    int32_t mSampleRate = 0;
    int32_t mMode = 0;
    DArray<int> mPacketPositions;
    HandleObjectInfo* mpHandleInfo = nullptr;   // not counted
    Ptr<DataStream> mpPacketStream;
    String mText;
    uint32_t mWord = 0;

    // Reads the described members, then keeps the rest of the stream's
    // section as the packet stream. A read whose positions leave the packet
    // bytes or go backwards fails and keeps the previous packet stream; the
    // stored position table replaces the one held.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaOperation_AttachToHandle(void* object, MetaClassDescription* description,
                                                MetaMemberDescription* member, void* userData);
    static int32_t MetaOperation_TwentyNine(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);

    // True when every position lies inside the packet bytes, which lie
    // inside `available` bytes, and no position is below the one before.
    bool PacketLayoutFits(uint64_t available) const;

    static constexpr int32_t kModeCount = 3;            // narrow, wide, ultra-wide band
    static constexpr int32_t kCipherInterval = 64;      // packets 0, 64, 128, ...
    static constexpr uint32_t kMaxPacketBytes = 2000;   // the bit reader's own buffer
    static constexpr uint32_t kStackPacketBytes = 240;  // larger packets read into the heap

    // Makes the bit reader and the decoder for mMode with enhancement on,
    // and sets mPacketSamples to the decoder's frame size. On failure
    // nothing is left to end and `decoder` is null.
    bool BeginDecode(SpeexBits& bits, void*& decoder);
    // Destroys both; nothing when `decoder` is null.
    static void EndDecode(SpeexBits& bits, void* decoder);
    // One packet into a frame (the decoder's frame size) at `output`: the bytes written,
    // or -1. A packet that does not decode leaves its frame silent.
    int32_t DecodePacket(SpeexBits& bits, void* decoder, int32_t index, int16_t* output,
                         uint64_t outputBytes) const;
    // Every packet in order, then zeros to `outputBytes`: 0, or -1 when the
    // frames do not fit or a packet fails (the output is then all zero).
    // Writes nothing past `outputBytes`.
    int32_t DecodePackets(SpeexBits& bits, void* decoder, void* output, uint64_t outputBytes) const;
    // BeginDecode, DecodePackets, EndDecode; on failure the output is zero.
    bool DecodeAll(void* output, uint64_t outputBytes);
    // Packet count × frame size × 2 for the decoder of mMode (0 for a mode
    // outside the three): what DecodeAll needs at least.
    uint64_t GetDecodedBytes() const;

private:
    // The packet's place in the packet bytes, or false with a message.
    bool PacketRange(int32_t index, uint32_t& start, uint32_t& length) const;
};

ENGINE_CLASS_TYPE_NAME(VoiceData);

// Members in order: mbEncrypted, mLength, mAllPacketsSize, mPacketSamples,
// mSampleRate, mMode, mPacketPositions. Operations 74, 72 and 29.
template <>
struct MetaClassBuilder<VoiceData> {
    static void Build(MetaClassDescription& description);
};
