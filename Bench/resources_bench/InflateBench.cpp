/*
 * Measures CompressRawDeflate and DecompressRawDeflate on 32 chunks of 64 KiB and on one block of
 * 16 MiB, with zlib called directly on the same bytes as the floor for all but the chunk
 * compression. The input comes from generators with fixed seeds. GetChunks and GetBlock build and
 * pack it on first use and keep it for the whole process, so preparation stays outside the timed
 * loops. The inflate benchmarks, zlib's included, therefore read what CompressRawDeflate produced.
 */
#include "GameEngine/resources/Deflate.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChunkSize = 64 * 1024;
constexpr uint32_t kChunkCount = 32;

// Script- and property-like text: words, identifiers and numbers.
std::vector<uint8_t> TextLike(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"local ", "function ", "end\n", "if ", "then ", "return ", "self", ".", "(",
                                         ") ", "= ", "true", "false", "nil", "Agent", "Scene", "Dialog", "Chore",
                                         "\"door_", "\", ", "Prop", "Set", "Key", "Value", "    ", "\n", "-- ",
                                         "the ", "player ", "walks ", "to ", "inventory"};
    // The standard fixes the output of mt19937, and plain remainders are used instead of library
    // distributions, so a seed gives the same text with every standard library.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        // About one word in five is followed by a number from 0 to 9999, which breaks up the
        // repeats.
        if (random() % 5 == 0)
            text += std::to_string(random() % 10000);
    }
    // The last word or number may run past the size, so the text is cut to exactly that many
    // bytes.
    return std::vector<uint8_t>(text.begin(), text.begin() + ptrdiff_t(size));
}

// Fixed-size records of small integers and float bits: fewer and shorter
// matches, more literals.
std::vector<uint8_t> RecordLike(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    // Only whole 16-byte records are written; a shorter tail would stay zero. The 2 MiB asked for
    // here divide evenly into 131072 records.
    for (size_t i = 0; i + 16 <= size; i += 16) {
        // The fields are a running index, a number below 64, a float and a word that is zero about
        // two times in three. 0x3F800000 is 1.0f, and adding at most 20 low bits leaves the
        // exponent alone, so the floats lie from 1.0 to just under 1.125. Braces evaluate left to
        // right, which keeps the order of the random draws fixed.
        const uint32_t words[4] = {uint32_t(i / 16), uint32_t(random() % 64),
                                   0x3F800000u + uint32_t(random() & 0xFFFFF), random() % 3 ? 0u : uint32_t(random())};
        std::memcpy(bytes.data() + i, words, 16);
    }
    return bytes;
}

// The chunks of a container: 64 KiB pieces deflated at level 1.
struct Chunks {
    // Piece i starts at i * kChunkSize in plain, and packed[i] is its deflated form, empty if
    // packing failed.
    std::vector<uint8_t> plain;
    std::vector<std::vector<uint8_t>> packed;
};

const Chunks& GetChunks(int kind) {
    static Chunks sets[2];
    Chunks& set = sets[kind];
    // An empty packed list marks a set not built yet. The kind must be 0 or 1, as it indexes the
    // two sets directly.
    if (set.packed.empty()) {
        set.plain = kind == 0 ? TextLike(size_t(kChunkSize) * kChunkCount, 7)
                              : RecordLike(size_t(kChunkSize) * kChunkCount, 8);
        for (uint32_t i = 0; i < kChunkCount; ++i) {
            std::vector<uint8_t> packed(kChunkSize);
            // Goes in as the room in the buffer and comes back as the packed size, to which the
            // vector is then cut.
            uint32_t length = kChunkSize;
            // A failed piece is still stored, with no bytes, so the indexes of packed keep
            // matching those of plain.
            if (!CompressRawDeflate(packed.data(), length, set.plain.data() + size_t(i) * kChunkSize, kChunkSize))
                length = 0;
            packed.resize(length);
            set.packed.push_back(std::move(packed));
        }
    }
    return set;
}

void SetCounters(benchmark::State& state, const Chunks& chunks) {
    size_t packedBytes = 0;
    for (const auto& packed : chunks.packed)
        packedBytes += packed.size();
    // Plain bytes are counted in both directions, so deflate and inflate rates share one unit.
    state.SetBytesProcessed(int64_t(state.iterations()) * kChunkSize * kChunkCount);
    // Packed size over plain size, so smaller is better: 512 KiB for the 2 MiB set would show as
    // 0.25.
    state.counters["ratio"] = double(packedBytes) / (double(kChunkSize) * kChunkCount);
}

// Output bytes per second; argument 0 is text, 1 is records.
void BM_DecompressRawDeflateChunks(benchmark::State& state) {
    const Chunks& chunks = GetChunks(int(state.range(0)));
    std::vector<uint8_t> out(kChunkSize);
    for (auto _ : state) {
        for (const auto& packed : chunks.packed) {
            if (!DecompressRawDeflate(out.data(), kChunkSize, packed.data(), uint32_t(packed.size())))
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    SetCounters(state, chunks);
}
BENCHMARK(BM_DecompressRawDeflateChunks)->Arg(0)->Arg(1);

// zlib's own raw inflate of the same chunks, the floor to compare with.
void BM_ZlibInflateRaw(benchmark::State& state) {
    const Chunks& chunks = GetChunks(int(state.range(0)));
    std::vector<uint8_t> out(kChunkSize);
    z_stream stream{};
    // Negative window bits select raw deflate, without zlib header or checksum, and 15 means a 32
    // KiB window. The stream is set up once, so its allocation is not timed.
    inflateInit2(&stream, -15);
    for (auto _ : state) {
        for (const auto& packed : chunks.packed) {
            // Makes the stream ready for the next chunk without allocating again, and zeroes
            // total_out, which the check below reads as the size of this chunk alone.
            inflateReset(&stream);
            stream.next_in = const_cast<Bytef*>(packed.data());
            stream.avail_in = uInt(packed.size());
            stream.next_out = out.data();
            stream.avail_out = kChunkSize;
            // The output has room for the whole chunk, so one call must reach the end of the
            // stream. The size test also catches a stream that ends early.
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != kChunkSize)
                state.SkipWithError("zlib inflate failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    inflateEnd(&stream);
    SetCounters(state, chunks);
}
BENCHMARK(BM_ZlibInflateRaw)->Arg(0)->Arg(1);

void BM_CompressRawDeflateChunks(benchmark::State& state) {
    const Chunks& chunks = GetChunks(int(state.range(0)));
    std::vector<uint8_t> out(kChunkSize);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kChunkCount; ++i) {
            // Set again for each chunk, because the call overwrites it; otherwise the packed size
            // of one chunk would become the room for the next.
            uint32_t length = kChunkSize;
            benchmark::DoNotOptimize(
                CompressRawDeflate(out.data(), length, chunks.plain.data() + size_t(i) * kChunkSize, kChunkSize));
        }
    }
    // The ratio comes from the chunks stored by GetChunks, not from the output of this loop.
    SetCounters(state, chunks);
}
BENCHMARK(BM_CompressRawDeflateChunks)->Arg(0)->Arg(1);

// ---- One 16 MiB block, the wrappers against zlib called directly ----------

constexpr uint32_t kBlockSize = 16u << 20;

struct Block {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
};

const Block& GetBlock() {
    static Block block;
    // An empty plain buffer marks the block as not built yet; later calls return the same one.
    if (block.plain.empty()) {
        block.plain = TextLike(kBlockSize, 9);
        block.packed.resize(kBlockSize);
        uint32_t length = kBlockSize;
        if (!CompressRawDeflate(block.packed.data(), length, block.plain.data(), kBlockSize))
            length = 0;
        block.packed.resize(length);
    }
    return block;
}

void BM_CompressRawDeflate16MiB(benchmark::State& state) {
    const Block& block = GetBlock();
    std::vector<uint8_t> out(kBlockSize);
    for (auto _ : state) {
        uint32_t length = kBlockSize;
        if (!CompressRawDeflate(out.data(), length, block.plain.data(), kBlockSize))
            state.SkipWithError("deflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlockSize);
}
BENCHMARK(BM_CompressRawDeflate16MiB)->Unit(benchmark::kMillisecond);

// zlib's deflate with the same settings and its own allocator: the floor.
void BM_ZlibDeflateLevel1_16MiB(benchmark::State& state) {
    const Block& block = GetBlock();
    std::vector<uint8_t> out(kBlockSize);
    for (auto _ : state) {
        // Setup and teardown stay inside the loop because CompressRawDeflate takes only buffers,
        // with no stream to reuse between calls.
        z_stream stream{};
        // Level 1 is zlib's fastest compressing level, -15 again means raw data with a 32 KiB
        // window, and 9 is the highest memory level.
        deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        stream.next_in = const_cast<Bytef*>(block.plain.data());
        stream.avail_in = kBlockSize;
        stream.next_out = out.data();
        stream.avail_out = kBlockSize;
        // The output room equals the input size, so Z_STREAM_END also shows that the packed block
        // came out no larger than the plain one.
        if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("zlib deflate failed");
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlockSize);
}
BENCHMARK(BM_ZlibDeflateLevel1_16MiB)->Unit(benchmark::kMillisecond);

void BM_DecompressRawDeflate16MiB(benchmark::State& state) {
    const Block& block = GetBlock();
    std::vector<uint8_t> out(kBlockSize);
    for (auto _ : state) {
        if (!DecompressRawDeflate(out.data(), kBlockSize, block.packed.data(), uint32_t(block.packed.size())))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlockSize);
}
BENCHMARK(BM_DecompressRawDeflate16MiB)->Unit(benchmark::kMillisecond);

// zlib's raw inflate of the same block.
void BM_ZlibInflateRaw16MiB(benchmark::State& state) {
    const Block& block = GetBlock();
    std::vector<uint8_t> out(kBlockSize);
    for (auto _ : state) {
        // Unlike the chunk benchmark, this one sets up a stream per iteration, so zlib's
        // allocation is timed, though spread over 16 MiB of output.
        z_stream stream{};
        inflateInit2(&stream, -15);
        stream.next_in = const_cast<Bytef*>(block.packed.data());
        stream.avail_in = uInt(block.packed.size());
        stream.next_out = out.data();
        stream.avail_out = kBlockSize;
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != kBlockSize)
            state.SkipWithError("zlib inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlockSize);
}
BENCHMARK(BM_ZlibInflateRaw16MiB)->Unit(benchmark::kMillisecond);

} // namespace
