// Reading 10 MB "chore" files from memory, against fread of their bytes
// from a file. Two shapes: 50,000 small agent resources (four blocks and two
// group weights each, 1,000 agents listing 50 of them), and the shape of a
// game's chore: four agents and 40 resources, each embedding an animation
// whose bulk is a compressed skeleton pose block of about 250 KB.

#include "../support/StreamBytes.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "BenchHandles.h"
#include "PoseBlockBytes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using BenchSupport::StreamBytes;

constexpr int32_t kResourceCount = 50000;
// 50,000 resources over 1,000 agents give each agent 50.
constexpr int32_t kAgentCount = 1000;

// Builds the chore in memory and returns its written bytes, or an empty vector if the write
// failed, which ReadFile reports as an error.
std::vector<uint8_t> ChoreBytes() {
    Chore chore;
    chore.mName = "bench.chore";
    for (int32_t a = 0; a < kAgentCount; ++a)
        chore.AddAgent(String(("agent_" + std::to_string(a)).c_str()));
    for (int32_t r = 0; r < kResourceCount; ++r) {
        // AddResource returns an index, and that index is what the agent's list stores below.
        const int32_t index =
            chore.AddResource(Symbol(("resource_" + std::to_string(r)).c_str()), nullptr, Chore::eAdd_AgentResource);
        ChoreResource& resource = *chore.GetResource(index);
        // Four half-second blocks starting at 0, 1, 2 and 3. Only the last has its third field
        // set.
        for (int32_t b = 0; b < 4; ++b)
            resource.mBlocks.PushBack(ChoreResource::Block{float(b), float(b) + 0.5f, b == 3, 1.0f, false});
        resource.mResourceGroupInclude[String("body")] = 0.5f;
        resource.mResourceGroupInclude[String("head")] = 1.0f;
        // Deals the resources out in turn: agent 7 lists 7, 1007, 2007 and so on up to 49007.
        chore.GetAgent(r % kAgentCount)->AddResource(index);
    }
    MetaStream_Binary stream;
    const Ptr<DataStream> target = DataStreamMemory::Create(Symbol("bench.chore"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write) ||
        MetaSerializeFull(&stream, &chore, GetMetaClassDescription<Chore>()) != eMetaOp_Succeed)
        return {};
    return StreamBytes(target, stream.Close());
}

// ---- The game's shape ----

constexpr int32_t kEmbeddedAgentCount = 4;
// Forty resources with a pose block of about 250 KB each bring the file to about 10 MB.
constexpr int32_t kEmbeddedResourceCount = 40;
constexpr int32_t kBones = 64;
// Divided by 30 this gives the length of the animations and the chore, about 14.67 s.
constexpr int32_t kFrames = 440;
constexpr int32_t kRunLength = 9;
constexpr int32_t kCurveCount = 16;
// The key-data size is rounded up to a multiple of this.
constexpr uint32_t kKeyDataAlignment = 32;

// An animation's members, then its value block as the version-5 reader
// takes it: the count, the key-data size, one type entry per run of one
// class, the values (a pose block's size and bytes; keyframed curves by
// their descriptions), a flag word per value, the name marker and names.
void WriteEmbeddedAnimation(MetaStream& stream, int32_t index) {
    Animation animation;
    animation.mName = Symbol(("embedded_" + std::to_string(index) + ".anm").c_str());
    animation.mLength = float(kFrames) / 30.0f;
    // Set by hand, because the members are written directly here and the version has to be among
    // them for the reader.
    animation.mVersion = Animation::kWrittenVersion;
    MetaOperation_Serialize(&animation, GetMetaClassDescription<Animation>(), nullptr, &stream);
    // The last argument differs for each animation, running from 1 to 40.
    const std::vector<uint8_t> pose = MakePoseBlockBytes(kBones, kFrames, kRunLength, uint32_t(index) + 1).bytes;
    // One pose and 16 curves, 17 values. The type entries, the flags and the names below must all
    // add up to this number.
    int32_t count = 1 + kCurveCount;
    // Rounds up to the next multiple of 32. A pose of 100 bytes gives 131 / 32 = 4, so 128, and
    // one of 96 bytes stays at 96.
    int32_t keyData = int32_t((pose.size() + kKeyDataAlignment - 1) / kKeyDataAlignment * kKeyDataAlignment);
    int32_t types = 2;
    // Everything up to EndBlock lies in one block, so the two calls must stay paired around the
    // whole value data.
    stream.BeginBlock();
    stream.serialize_int32(&count);
    stream.serialize_int32(&keyData);
    stream.serialize_int32(&types);
    // Copies each item into a local first, because the serialize calls take a pointer to something
    // they can change.
    const auto typeEntry = [&stream](MetaClassDescription* type, uint16_t values) {
        Symbol name = type->GetTypeSymbol();
        uint16_t format = 0;
        stream.serialize_Symbol(&name);
        stream.serialize_uint16(&values);
        stream.serialize_uint16(&format);
    };
    // The entries carry only a type and a count, so their order must be the order of the values
    // that follow: first the pose, then the curves.
    typeEntry(GetMetaClassDescription<CompressedSkeletonPoseKeys>(), 1);
    typeEntry(GetMetaClassDescription<KeyframedValue<float>>(), kCurveCount);
    // The exact size, not the rounded one, since exactly this many bytes follow.
    int32_t poseSize = int32_t(pose.size());
    stream.serialize_int32(&poseSize);
    stream.WriteData(pose.data(), uint32_t(pose.size()));
    for (int32_t c = 0; c < kCurveCount; ++c) {
        KeyframedValue<float> curve;
        // Eight keys, half a second apart, rising by 1 from the curve's index: curve 2 runs from 2
        // to 9.
        for (int32_t k = 0; k < 8; ++k)
            curve.AddSample(float(k) * 0.5f, float(c + k), eTangentKnot);
        PerformMetaOperation(&curve, GetMetaClassDescription<KeyframedValue<float>>(), nullptr, eMetaOpSerialize,
                             &MetaOperation_Serialize, &stream);
    }
    // One word per value for all 17, written after the last value and not beside each.
    for (int32_t v = 0; v < count; ++v) {
        uint32_t flags = AnimationValueInterfaceBase::kFlagAnimationValue;
        stream.serialize_uint32(&flags);
    }
    // The zero marker goes directly in front of the names.
    uint16_t namesFollow = 0;
    stream.serialize_uint16(&namesFollow);
    // Names come in the order of the values: "pose" for the first, then "curve_1" to "curve_16".
    for (int32_t v = 0; v < count; ++v) {
        Symbol name((v == 0 ? std::string("pose") : "curve_" + std::to_string(v)).c_str());
        stream.serialize_Symbol(&name);
    }
    stream.EndBlock();
}

// The chore's members, its resources (each with its embedded animation
// after its members) and its agents, each listing ten resources.
std::vector<uint8_t> EmbeddedChoreBytes() {
    GetMetaClassDescription<KeyframedValue<float>>();
    Chore chore;
    chore.mName = "embedded.chore";
    chore.mLength = float(kFrames) / 30.0f;
    for (int32_t a = 0; a < kEmbeddedAgentCount; ++a)
        chore.AddAgent(String(("agent_" + std::to_string(a)).c_str()));
    for (int32_t r = 0; r < kEmbeddedResourceCount; ++r) {
        // The resource gets the same name that WriteEmbeddedAnimation gives the animation of this
        // index.
        const int32_t index = chore.AddResource(Symbol(("embedded_" + std::to_string(r) + ".anm").c_str()), nullptr,
                                                Chore::eAdd_AgentResource);
        ChoreResource& resource = *chore.GetResource(index);
        // One block over the whole length of the chore.
        resource.mBlocks.PushBack(ChoreResource::Block{0.0f, chore.mLength, false, 1.0f, false});
        // With four agents, agent 0 lists resources 0, 4, 8 and so on up to 36, ten in all.
        chore.GetAgent(r % kEmbeddedAgentCount)->AddResource(index);
    }
    // The counts are members that go out with the chore below, while the resources and agents are
    // written separately afterwards. They must be set before that write, or the reader would not
    // know how many of each follow.
    chore.mNumResources = chore.GetNumResources();
    chore.mNumAgents = chore.GetNumAgents();
    MetaStream_Binary stream;
    const Ptr<DataStream> target = DataStreamMemory::Create(Symbol("embedded.chore"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write) ||
        MetaOperation_Serialize(&chore, GetMetaClassDescription<Chore>(), nullptr, &stream) != eMetaOp_Succeed)
        return {};
    Symbol animationType = GetMetaClassDescription<Animation>()->GetTypeSymbol();
    for (int32_t r = 0; r < chore.GetNumResources(); ++r) {
        ChoreResource& resource = *chore.GetResource(r);
        resource.mVersion = ChoreResource::kWrittenVersion;
        resource.mbIsAgentResource = false;
        // The file has to say that an animation follows, although the resource in memory was added
        // without an object. The flag is on just while the members are written.
        resource.mbEmbedded = true;
        if (MetaOperation_Serialize(&resource, GetMetaClassDescription<ChoreResource>(), nullptr, &stream) !=
            eMetaOp_Succeed)
            return {};
        resource.mbEmbedded = false;
        // Two type symbols stand between the resource's members and the animation. Both name the
        // animation type here.
        Symbol concrete = animationType, declared = animationType;
        stream.serialize_Symbol(&concrete);
        stream.serialize_Symbol(&declared);
        WriteEmbeddedAnimation(stream, r);
    }
    // The agents come after all the resources and their animations, in the same order as the
    // counts set above.
    for (int32_t a = 0; a < chore.GetNumAgents(); ++a)
        if (PerformMetaOperation(chore.GetAgent(a), GetMetaClassDescription<ChoreAgent>(), nullptr, eMetaOpSerialize,
                                 &MetaOperation_Serialize, &stream) != eMetaOp_Succeed)
            return {};
    // The results of the single serialize calls are not looked at, so the stream's error state is
    // asked once here for all of them.
    if (stream.HasError())
        return {};
    return StreamBytes(target, stream.Close());
}

struct ChoreShape {
    std::vector<uint8_t> mBytes;
    // The number of resources a correct read must give. ReadFile compares the chore it has read
    // with it.
    int32_t mResources;
};

const ChoreShape& SmallResources() {
    static const ChoreShape file = [] {
        // The handle services must run before a chore is built. The bytes are made on the first
        // call and then shared by the fread and the read benchmark.
        StartBenchHandles();
        return ChoreShape{ChoreBytes(), kResourceCount};
    }();
    return file;
}

const ChoreShape& EmbeddedAnimations() {
    static const ChoreShape file = [] {
        StartBenchHandles();
        return ChoreShape{EmbeddedChoreBytes(), kEmbeddedResourceCount};
    }();
    return file;
}

void FreadFile(benchmark::State& state, const ChoreShape& shape) {
    const std::vector<uint8_t>& bytes = shape.mBytes;
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // file.
    const std::string path = "/tmp/bench_chore_" + std::to_string(uint64_t(getpid())) + ".chore";
    // If the file can't be created, nothing is written, and the loop below reports the failure
    // when it tries to open it.
    if (FILE* const out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    // Allocated before the loop, so the floor is the cost of opening, reading and closing alone.
    std::vector<uint8_t> buffer(bytes.size());
    for (auto _ : state) {
        FILE* const in = std::fopen(path.c_str(), "rb");
        // Testing the pointer first keeps fread from a null file. A short read counts as a failure
        // too.
        if (!in || std::fread(buffer.data(), 1, buffer.size(), in) != buffer.size())
            state.SkipWithError("fread failed");
        if (in)
            std::fclose(in);
        benchmark::ClobberMemory();
    }
    // Done after the loop, so that every iteration finds the file.
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

// Fills one memory stream before the loop and reads a new chore from it in each iteration.
// Building and destroying the chore are part of the time.
void ReadFile(benchmark::State& state, const ChoreShape& shape) {
    const std::vector<uint8_t>& bytes = shape.mBytes;
    const Ptr<DataStream> file = DataStreamMemory::Create(Symbol("bench.chore"));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    // Empty bytes mean that the chore could not be written when the shape was made.
    if (bytes.empty() || !file || !file->Write(op)) {
        state.SkipWithError("the file could not be made");
        return;
    }
    for (auto _ : state) {
        Chore chore;
        MetaStream_Binary stream;
        // The three tests run in order and stop at the first that fails, so the count is compared
        // only after a successful read.
        if (!stream.Open(file, MetaStream::eMetaStream_Read) ||
            MetaSerializeFull(&stream, &chore, GetMetaClassDescription<Chore>()) != eMetaOp_Succeed ||
            chore.GetNumResources() != shape.mResources)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(chore.mLength);
    }
    // Decimal megabytes, to show that a shape really has the size the figures are meant for.
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

// Each shape has an fread and a read benchmark over the same bytes, so their times can be compared
// directly.
void BM_ChoreFileFread(benchmark::State& state) { FreadFile(state, SmallResources()); }
void BM_ChoreFileRead(benchmark::State& state) { ReadFile(state, SmallResources()); }
void BM_ChoreEmbeddedFread(benchmark::State& state) { FreadFile(state, EmbeddedAnimations()); }
void BM_ChoreEmbeddedRead(benchmark::State& state) { ReadFile(state, EmbeddedAnimations()); }

} // namespace

BENCHMARK(BM_ChoreFileFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChoreFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChoreEmbeddedFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChoreEmbeddedRead)->Unit(benchmark::kMillisecond);
