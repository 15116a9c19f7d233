// Writes the starting corpora of the container and inflater fuzzers: valid
// containers of each form made by the container writer, with reads over
// whole chunks, partial chunks and the end, and raw deflate streams of each
// block type.
//   container_fuzz_seeds <container corpus dir> <inflate corpus dir>

#include "ContainerFuzzInputs.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamContainerCache.h"

#include <cstdio>
#include <random>
#include <string>

using namespace ContainerFuzz;

namespace {

using Bytes = std::vector<uint8_t>;

void Save(const std::string& path, const Bytes& bytes) {
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
}

Bytes Pattern(size_t size, uint32_t seed = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i / 7) * 13 + (i % 5) + seed);
    return bytes;
}

Bytes Noise(size_t size, uint32_t seed = 1) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

enum class Mode { Plain, Compressed, Encrypted };

Bytes WriteAs(const Bytes& payload, Mode mode, uint32_t chunkSize) {
    ContainerWriteRequest request;
    request.mpSrc = MemoryStreamOf(payload.data(), payload.size());
    request.mpDest = DataStreamMemory::Create(Symbol("seed-out"));
    request.mChunkSize = chunkSize;
    request.mbCompress = mode != Mode::Plain;
    request.mbEncipher = mode == Mode::Encrypted;
    if (!WriteContainer(request))
        return {};
    return BytesOf(request.mpDest);
}

// zlib raw deflate with the given level and strategy (level 0: stored blocks).
Bytes Deflate(const Bytes& data, int level, int strategy) {
    Bytes out(compressBound(uLong(data.size())) + 64);
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 1;
    const std::string containerDir = argv[1];
    const std::string inflateDir = argv[2];
    if (!AsyncHeap::Initialize() || !JobScheduler::Initialize(2) || !DataStreamContainerCache::Initialize())
        return 1;
    Blowfish::InitSharedKey();

    const struct {
        const char* name;
        uint32_t chunkSize;
        Bytes payload;
    } payloads[] = {
        {"empty", 1024, {}},
        {"short", 1024, Pattern(3000)},
        // A chunk of noise is stored as it is.
        {"mixed", 512, Concat(Concat(Pattern(512), Noise(512)), Pattern(300, 3))},
        // Not a multiple of the cipher block.
        {"odd", 1003, Pattern(1003 * 2 + 77, 5)},
        {"wide", 0x10000, Pattern(0x10000 + 4000, 7)},
    };
    const struct {
        const char* name;
        Mode mode;
    } modes[] = {{"plain", Mode::Plain}, {"compressed", Mode::Compressed}, {"encrypted", Mode::Encrypted}};
    const uint8_t flagSets[] = {0, kFlagAsync | kFlagSubStream, kFlagMemoryCopy | kFlagEstimate | kFlagOnWorker,
                                kFlagAsync | kFlagSubStream | kFlagMemoryCopy | kFlagEstimate,
                                kFlagOnWorker | kFlagSubStream};
    uint32_t index = 0;
    for (const auto& p : payloads) {
        for (const auto& m : modes) {
            // Large plain containers add nothing the small ones do not.
            if (m.mode == Mode::Plain && p.payload.size() > 0x8000)
                continue;
            const Bytes container = WriteAs(p.payload, m.mode, p.chunkSize);
            if (container.empty())
                return 1;
            const uint32_t c = p.chunkSize;
            const uint32_t decoded = m.mode == Mode::Plain || p.payload.empty()
                                         ? uint32_t(p.payload.size())
                                         : uint32_t((p.payload.size() + c - 1) / c * c);
            // Everything; a partial chunk into the next; one whole chunk; over the end.
            const ReadRequest reads[kReadCount] = {
                {0, decoded}, {c / 2, c}, {c, c}, {decoded > 10 ? decoded - 10 : 0, 100}};
            const uint8_t flags = flagSets[index++ % std::size(flagSets)];
            Save(containerDir + "/" + p.name + "_" + m.name, MakeContainerInput(flags, reads, container));
        }
    }

    const struct {
        const char* name;
        Bytes data;
        int level;
        int strategy;
    } streams[] = {
        {"empty", {}, 1, Z_DEFAULT_STRATEGY},
        {"stored", Pattern(700), 0, Z_DEFAULT_STRATEGY},
        {"fixed", Pattern(900, 2), 6, Z_FIXED},
        {"dynamic", Pattern(20000, 4), 9, Z_DEFAULT_STRATEGY},
        {"huffman_only", Concat(Pattern(400), Noise(200)), 6, Z_HUFFMAN_ONLY},
        {"runs", Bytes(3000, 0x41), 6, Z_RLE},
        {"noise", Noise(1500, 3), 1, Z_DEFAULT_STRATEGY},
    };
    for (const auto& s : streams) {
        const Bytes stream = Deflate(s.data, s.level, s.strategy);
        Save(inflateDir + "/" + s.name, MakeInflateInput(uint32_t(s.data.size()), stream));
        // Outputs that end just short of the data, or with room to spare.
        for (const int16_t delta : {-1, -15, -270, 1})
            Save(inflateDir + "/" + s.name + "_" + std::to_string(delta), MakeRelativeInflateInput(delta, stream));
    }
    // The same data as the engine's own deflate writes it.
    const Bytes chunk = Pattern(0x10000, 9);
    Bytes engine(ContainerStoredChunkBound(chunk.size()));
    uint32_t length = uint32_t(engine.size());
    if (CompressRawDeflate(engine.data(), length, chunk.data(), uint32_t(chunk.size()))) {
        engine.resize(length);
        Save(inflateDir + "/engine_chunk", MakeInflateInput(uint32_t(chunk.size()), engine));
    }

    DataStreamContainerCache::Shutdown();
    JobScheduler::Shutdown();
    AsyncHeap::Shutdown();
    return 0;
}
