#pragma once

// What the voice data fuzzer does with one input, shared with the test that
// replays its saved inputs: the input is a stored voice data record. A read
// either fails, or gives a record whose packet positions lie ascending
// inside the packet bytes, which writes, whose copy writes the same, and
// which the copy leaves whole when destroyed.

#include "../metastream/MetaStreamTestSupport.h"
#include "StoredRecordFuzz.h"

#include "GameEngine/audio/VoiceData.h"
#include "GameEngine/resources/DataStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VoiceDataFuzz {

using MetaStreamTest::Bytes;

// False when a read breaks the rule above.
inline bool ReadVoiceDataInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    VoiceData voice;
    if (MetaStreamTest::ReadObject(file, voice) != eMetaOp_Succeed)
        return true;
    const Bytes packets = voice.mpPacketStream ? MetaStreamTest::BytesOf(voice.mpPacketStream) : Bytes();
    if (!voice.PacketLayoutFits(packets.size()))
        return false;
    const Bytes written = MetaStreamTest::WriteObject(voice);
    if (written.empty())
        return false;
    {
        VoiceData copy(voice);
        if (MetaStreamTest::WriteObject(copy) != written)
            return false;
    }
    return !voice.mpPacketStream || MetaStreamTest::BytesOf(voice.mpPacketStream) == packets;
}

// A record with the given positions followed by `packets`.
inline Bytes VoiceFile(const std::vector<int32_t>& positions, const Bytes& packets, int32_t total) {
    StoredRecordFuzz::RecordWriter w;
    w.U8('1').F32(2.0f).I32(total).I32(320).I32(8000).I32(1);
    StoredRecordFuzz::RecordWriter table;
    table.I32(int32_t(positions.size()));
    for (const int32_t position : positions)
        table.I32(position);
    w.Block(table.bytes);
    w.Append(packets);
    return StoredRecordFuzz::StoredFile(w.bytes, {MetaStreamTest::VersionInfoOf<VoiceData>()});
}

// No packets, one, and four.
inline std::vector<Bytes> MakeVoiceDataSeeds() {
    const Bytes packets = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    return {
        VoiceFile({}, {}, 0),
        VoiceFile({0}, {0x55, 0x66}, 2),
        VoiceFile({0, 2, 5, 9}, packets, 10),
    };
}

} // namespace VoiceDataFuzz
