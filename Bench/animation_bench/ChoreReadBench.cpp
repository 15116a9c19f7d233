// Reading a 10 MB "chore" file (50,000 agent resources with four blocks and
// two group weights each, 1,000 agents listing 50 of them) from memory,
// against fread of its bytes from a file.

#include "GameEngine/chores/Chore.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "BenchHandles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int32_t kResourceCount = 50000;
constexpr int32_t kAgentCount = 1000;

std::vector<uint8_t> ChoreBytes() {
    Chore chore;
    chore.mName = "bench.chore";
    for (int32_t a = 0; a < kAgentCount; ++a)
        chore.AddAgent(String(("agent_" + std::to_string(a)).c_str()));
    for (int32_t r = 0; r < kResourceCount; ++r) {
        const int32_t index =
            chore.AddResource(Symbol(("resource_" + std::to_string(r)).c_str()), nullptr, Chore::eAdd_AgentResource);
        ChoreResource& resource = *chore.GetResource(index);
        for (int32_t b = 0; b < 4; ++b)
            resource.mBlocks.PushBack(ChoreResource::Block{float(b), float(b) + 0.5f, b == 3, 1.0f, false});
        resource.mResourceGroupInclude[String("body")] = 0.5f;
        resource.mResourceGroupInclude[String("head")] = 1.0f;
        chore.GetAgent(r % kAgentCount)->AddResource(index);
    }
    MetaStream_Binary stream;
    const Ptr<DataStream> target = DataStreamMemory::Create(Symbol("bench.chore"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write) ||
        MetaSerializeFull(&stream, &chore, GetMetaClassDescription<Chore>()) != eMetaOp_Succeed)
        return {};
    const uint64_t size = stream.Close();
    std::vector<uint8_t> bytes(size);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(size);
    if (!target->Read(op) || op.mCompleted != size)
        return {};
    return bytes;
}

const std::vector<uint8_t>& ChoreFile() {
    static const std::vector<uint8_t> file = [] {
        StartBenchHandles();
        return ChoreBytes();
    }();
    return file;
}

void BM_ChoreFileFread(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = ChoreFile();
    const std::string path = "/tmp/bench_chore_" + std::to_string(uint64_t(getpid())) + ".chore";
    if (FILE* const out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    std::vector<uint8_t> buffer(bytes.size());
    for (auto _ : state) {
        FILE* const in = std::fopen(path.c_str(), "rb");
        if (!in || std::fread(buffer.data(), 1, buffer.size(), in) != buffer.size())
            state.SkipWithError("fread failed");
        if (in)
            std::fclose(in);
        benchmark::ClobberMemory();
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void BM_ChoreFileRead(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = ChoreFile();
    const Ptr<DataStream> file = DataStreamMemory::Create(Symbol("bench.chore"));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    if (bytes.empty() || !file || !file->Write(op)) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        Chore chore;
        MetaStream_Binary stream;
        if (!stream.Open(file, MetaStream::eMetaStream_Read) ||
            MetaSerializeFull(&stream, &chore, GetMetaClassDescription<Chore>()) != eMetaOp_Succeed ||
            chore.GetNumResources() != kResourceCount)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(chore.mLength);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_ChoreFileFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChoreFileRead)->Unit(benchmark::kMillisecond);
