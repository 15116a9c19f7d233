#pragma once

// What the voice decoding fuzzer does with one input, shared with the test
// that replays its saved inputs. The input is a voice record's decoding
// fields and its packets, laid out plainly so that mutations reach the
// decoder:
//   int8 mode, uint8 flags (bit 0: encrypted), uint8 index of a packet
//   decoded alone, uint8 packet count, count × uint16 positions, uint16
//   packet byte total, then the packet bytes to the end.
// Decoding all packets either succeeds, with the decoder's frame size in
// mPacketSamples and zeros past the frames, or fails and leaves the whole
// output zero. Nothing is written past the size given (the output buffers
// are exact, so the address sanitizer sees any byte beyond), and one packet
// decodes to a whole frame or fails.

#include "GameEngine/audio/VoiceData.h"
#include "GameEngine/resources/DataStreamBuffer.h"

#include <speex/speex.h>

#include "GameEngine/resources/Blowfish.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace VoiceDecodeFuzz {

constexpr size_t kFixedBytes = 4;
constexpr uint32_t kTailBytes = 6;

inline uint16_t U16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

// The input laid out as above.
inline std::vector<uint8_t> MakeInput(int8_t mode, bool encrypted, uint8_t index, const std::vector<uint16_t>& positions,
                                      uint16_t total, const std::vector<uint8_t>& packets) {
    std::vector<uint8_t> input = {uint8_t(mode), uint8_t(encrypted ? 1 : 0), index, uint8_t(positions.size())};
    for (const uint16_t position : positions) {
        input.push_back(uint8_t(position));
        input.push_back(uint8_t(position >> 8));
    }
    input.push_back(uint8_t(total));
    input.push_back(uint8_t(total >> 8));
    input.insert(input.end(), packets.begin(), packets.end());
    return input;
}

// False when decoding breaks the rule above.
inline bool DecodeVoiceInput(const uint8_t* data, size_t size) {
    if (size < kFixedBytes)
        return true;
    const uint8_t count = data[3];
    const size_t header = kFixedBytes + 2 * size_t(count) + 2;
    if (size < header)
        return true;
    VoiceData voice;
    voice.mMode = int8_t(data[0]);
    voice.mbEncrypted = data[1] & 1;
    voice.mPacketSamples = 7;
    voice.mSampleRate = 8000;
    for (uint8_t i = 0; i < count; ++i)
        voice.mPacketPositions.Append(U16(data + kFixedBytes + 2 * i));
    voice.mAllPacketsSize = U16(data + header - 2);
    std::vector<uint8_t> packets(data + header, data + size);
    if (!packets.empty())
        voice.mpPacketStream = DataStreamBuffer::Create(Symbol("fuzz-packets"), packets.data(), packets.size());

    int frameSize = 0;
    if (voice.mMode >= 0 && voice.mMode < VoiceData::kModeCount)
        speex_mode_query(speex_lib_get_mode(voice.mMode), SPEEX_MODE_FRAME_SIZE, &frameSize);
    const uint64_t frames = voice.GetDecodedBytes();
    if (frames != uint64_t(count) * uint64_t(frameSize) * 2)
        return false;
    const uint64_t given = frames + kTailBytes;
    std::vector<uint8_t> out(given, 0xA5);
    if (voice.DecodeAll(out.data(), given)) {
        if (voice.mPacketSamples != frameSize)
            return false;
        for (uint64_t i = frames; i < given; ++i)
            if (out[i] != 0)
                return false;
    } else {
        for (const uint8_t byte : out)
            if (byte != 0)
                return false;
    }

    SpeexBits bits;
    void* decoder = nullptr;
    if (!voice.BeginDecode(bits, decoder))
        return frameSize == 0;
    std::vector<int16_t> frame(size_t(voice.mPacketSamples));
    const int32_t written = voice.DecodePacket(bits, decoder, data[2], frame.data(), frame.size() * 2);
    VoiceData::EndDecode(bits, decoder);
    return written == -1 || written == int32_t(frame.size() * 2);
}

// A tone coded by the Speex encoder in each mode, four frames each, plain
// and with packet 0 enciphered in its whole blocks.
inline std::vector<std::vector<uint8_t>> MakeVoiceDecodeSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (int mode = 0; mode < VoiceData::kModeCount; ++mode) {
        void* const encoder = speex_encoder_init(speex_lib_get_mode(mode));
        int frameSize = 0;
        speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
        SpeexBits bits;
        speex_bits_init(&bits);
        std::vector<uint16_t> positions;
        std::vector<uint8_t> packets;
        std::vector<int16_t> frame(static_cast<size_t>(frameSize));
        for (int f = 0; f < 4; ++f) {
            for (int i = 0; i < frameSize; ++i)
                frame[size_t(i)] = int16_t(8000 * std::sin(0.05 * (f * frameSize + i)));
            speex_bits_reset(&bits);
            speex_encode_int(encoder, frame.data(), &bits);
            char bytes[512];
            const int length = speex_bits_write(&bits, bytes, sizeof(bytes));
            positions.push_back(uint16_t(packets.size()));
            packets.insert(packets.end(), bytes, bytes + length);
        }
        speex_bits_destroy(&bits);
        speex_encoder_destroy(encoder);
        seeds.push_back(MakeInput(int8_t(mode), false, 2, positions, uint16_t(packets.size()), packets));
        std::vector<uint8_t> enciphered = packets;
        const uint32_t first = positions[1] / Blowfish::kBlockSize * Blowfish::kBlockSize;
        Blowfish::GetInstance()->EncryptBuffer(enciphered.data(), first);
        seeds.push_back(MakeInput(int8_t(mode), true, 0, positions, uint16_t(packets.size()), enciphered));
    }
    return seeds;
}

} // namespace VoiceDecodeFuzz
