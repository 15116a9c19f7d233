#pragma once

// The record of one compressed voice clip: where each packet starts within
// the packet bytes, what a packet decodes to, and the stream the packet
// bytes are read from (the rest of the stored file after the described
// members). Decoding is the sound system's work.

#include "GameEngine/containers/DArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class DataStream;
class HandleObjectInfo;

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
};

ENGINE_CLASS_TYPE_NAME(VoiceData);

// Members in order: mbEncrypted, mLength, mAllPacketsSize, mPacketSamples,
// mSampleRate, mMode, mPacketPositions. Operations 74, 72 and 29.
template <>
struct MetaClassBuilder<VoiceData> {
    static void Build(MetaClassDescription& description);
};
