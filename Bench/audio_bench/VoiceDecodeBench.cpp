// Decoding 60 seconds of wideband speech held as voice data (3000 packets
// read by position from the packet stream), against the floor: a plain
// Speex loop over the same packets in one buffer, into the same output,
// with the same tail zeroed. Every 64th packet is enciphered, and the floor
// deciphers those too. The "ratio" counter is DecodeAll's time over the
// floor's, best against best, both measured in this run.

#include "RefTiming.h"

#include "GameEngine/audio/SpeexAllocators.h"
#include "GameEngine/audio/VoiceData.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamBuffer.h"

#include <speex/speex.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kMode = 1;  // wideband, 16 kHz
constexpr int kSeconds = 60;
constexpr size_t kTailBytes = 4096;

struct CodedVoice {
    int frameSize = 0;
    std::vector<uint8_t> packets;  // as stored: every 64th enciphered
    std::vector<int32_t> positions;
};

// A voiced signal with a moving pitch and pauses, coded at the encoder's
// default quality.
CodedVoice Encode() {
    CodedVoice coded;
    void* const encoder = speex_encoder_init(speex_lib_get_mode(kMode));
    speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &coded.frameSize);
    int rate = 0;
    speex_encoder_ctl(encoder, SPEEX_GET_SAMPLING_RATE, &rate);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<int16_t> frame(static_cast<size_t>(coded.frameSize));
    double phase = 0.0;
    const int frames = kSeconds * rate / coded.frameSize;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < coded.frameSize; ++i) {
            const double t = double(f * coded.frameSize + i) / rate;
            phase += 2.0 * M_PI * (120.0 + 40.0 * std::sin(2.0 * M_PI * 0.7 * t)) / rate;
            const double envelope = std::max(0.0, std::min(1.0, std::sin(2.0 * M_PI * 1.3 * t) * 1.5 + 0.5));
            double voiced = 0.0;
            for (int k = 1; k < 10; ++k)
                voiced += std::sin(k * phase) / k;
            frame[size_t(i)] = int16_t(9000.0 * envelope * voiced);
        }
        speex_bits_reset(&bits);
        speex_encode_int(encoder, frame.data(), &bits);
        char bytes[1024];
        const int length = speex_bits_write(&bits, bytes, sizeof(bytes));
        coded.positions.push_back(int32_t(coded.packets.size()));
        if (f % VoiceData::kCipherInterval == 0 && length > int(Blowfish::kBlockSize))
            Blowfish::GetInstance()->EncryptBuffer(bytes, uint32_t(length) & ~(Blowfish::kBlockSize - 1));
        coded.packets.insert(coded.packets.end(), bytes, bytes + length);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    return coded;
}

// The floor: one decoder over the packets as they lie in memory.
void FloorDecode(const CodedVoice& coded, std::vector<uint8_t>& scratch, int16_t* output, size_t outputBytes) {
    SpeexBits bits;
    speex_bits_init(&bits);
    void* const decoder = speex_decoder_init(speex_lib_get_mode(kMode));
    int enhance = 1;
    speex_decoder_ctl(decoder, SPEEX_SET_ENH, &enhance);
    const Blowfish* const cipher = Blowfish::GetInstance();
    const size_t count = coded.positions.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t begin = size_t(coded.positions[i]);
        const size_t end = i + 1 < count ? size_t(coded.positions[i + 1]) : coded.packets.size();
        const uint8_t* packet = coded.packets.data() + begin;
        if (i % VoiceData::kCipherInterval == 0 && end - begin > Blowfish::kBlockSize) {
            std::memcpy(scratch.data(), packet, end - begin);
            cipher->DecryptBuffer(scratch.data(), uint32_t(end - begin) & ~(Blowfish::kBlockSize - 1));
            packet = scratch.data();
        }
        speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet), int(end - begin));
        speex_decode_int(decoder, &bits, output + i * size_t(coded.frameSize));
    }
    const size_t frames = count * size_t(coded.frameSize) * sizeof(int16_t);
    std::memset(reinterpret_cast<uint8_t*>(output) + frames, 0, outputBytes - frames);
    speex_decoder_destroy(decoder);
    speex_bits_destroy(&bits);
}

void BM_VoiceDecodeAll(benchmark::State& state) {
    Thread::Initialize();
    InstallSpeexAllocators();  // both sides allocate from the engine heap
    Blowfish::InitSharedKey();
    const CodedVoice coded = Encode();

    VoiceData voice;
    voice.mbEncrypted = true;
    voice.mMode = kMode;
    voice.mSampleRate = 16000;
    voice.mAllPacketsSize = int32_t(coded.packets.size());
    for (const int32_t position : coded.positions)
        voice.mPacketPositions.Append(position);
    std::vector<uint8_t> stored = coded.packets;
    voice.mpPacketStream = DataStreamBuffer::Create(Symbol("bench voice"), stored.data(), stored.size());

    const size_t outputBytes = size_t(voice.GetDecodedBytes()) + kTailBytes;
    std::vector<int16_t> decoded(outputBytes / 2), floor(outputBytes / 2);
    std::vector<uint8_t> scratch(VoiceData::kMaxPacketBytes);
    double decodeSeconds = 1e30;
    double floorSeconds = 1e30;
    for (auto _ : state) {
        decodeSeconds = std::min(decodeSeconds, AudioBench::BestSeconds(1, [&] {
            if (!voice.DecodeAll(decoded.data(), outputBytes))
                state.SkipWithError("DecodeAll failed");
        }));
        floorSeconds = std::min(floorSeconds, AudioBench::BestSeconds(1, [&] {
            FloorDecode(coded, scratch, floor.data(), outputBytes);
        }));
        benchmark::DoNotOptimize(decoded.data());
        benchmark::DoNotOptimize(floor.data());
    }
    if (decoded != floor)
        state.SkipWithError("DecodeAll and the floor disagree");
    state.SetItemsProcessed(state.iterations() * int64_t(coded.positions.size()));
    state.counters["ratio"] = decodeSeconds / floorSeconds;
    state.counters["decode_ms"] = decodeSeconds * 1e3;
    state.counters["floor_ms"] = floorSeconds * 1e3;
}
BENCHMARK(BM_VoiceDecodeAll)->Unit(benchmark::kMillisecond);

} // namespace
