// A dialog of 20,000 nodes of mixed kinds, in chains headed by the folder
// children of 200 folders, written once through the binary meta stream.
//
// BM_DialogRead reads it from memory; its reference BM_DialogOpaqueBlocks
// reads the same bytes through the same stream as opaque blocks: the
// dialog's members and each folder in one block each, then each node's
// bytes (type and body) in one block. The "vs_opaque_blocks" counter of the
// read is the ratio; "ns_per_node" is the read's time per node (the aim is
// 2,000 or less).
//
// BM_FindNode looks up every node id of the read dialog in a shuffled order;
// its reference BM_UnorderedMapFind looks up the same keys in the same order
// in a std::unordered_map<uint64_t, void*>. "vs_unordered_map" is the ratio;
// the aim is 1.5 or less.

#include "../support/HandleRuntime.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kNodeCount = 20000;
constexpr int32_t kFolderCount = 200;
constexpr int32_t kNodesPerFolder = kNodeCount / kFolderCount;

// Builds the dialog: each folder's chain is a repeating mix of kinds, mostly
// text and exchange nodes; the choices, sequences and conditionals head a
// one-node chain from each of their children.
class TreeBuilder {
public:
    explicit TreeBuilder(Dlg& dialog) : mDialog(dialog) {}

    void Build() {
        char name[32];
        for (int32_t f = 0; f < kFolderCount; ++f) {
            std::snprintf(name, sizeof(name), "folder_%d", f);
            DlgFolder* const folder = mDialog.AddFolder(Symbol(name), DlgObjID(Symbol(name)));
            std::snprintf(name, sizeof(name), "chain_%d", f);
            DlgFolderChild* const head = folder->AddFolderChild(Symbol(name));
            head->mDlgObjID = DlgObjID(Symbol(name));
            BuildChain(*head, kNodesPerFolder);
        }
        mDialog.RebuildChildOwnerIndex();
    }

private:
    enum Kind { eText, eExchange, eChoices, eSequence, eConditional, eJump };
    // Nodes of each kind with the nodes its children head.
    static int32_t NodesOf(Kind kind) {
        return kind == eChoices || kind == eConditional ? 3 : kind == eSequence ? 4 : 1;
    }

    void BuildChain(DlgChainHead& head, int32_t budget) {
        static constexpr Kind kMix[] = {eText,     eExchange, eText,        eExchange, eChoices, eExchange, eText,
                                        eSequence, eExchange, eConditional, eText,     eJump,    eExchange};
        std::vector<DlgNode*> chain;
        for (size_t i = 0; budget > 0; ++i) {
            Kind kind = kMix[i % std::size(kMix)];
            if (NodesOf(kind) > budget)
                kind = eText;
            budget -= NodesOf(kind);
            chain.push_back(MakeNode(kind));
        }
        LinkDlgChain(head, chain);
    }

    DlgNode* MakeNode(Kind kind) {
        switch (kind) {
        case eExchange: {
            auto* const exchange = Make<DlgNodeExchange>();
            if (DlgLine* const line = exchange->GetLineCollection()->AddLine(++mLangID)) {
                if (DlgNodeExchange::Entry* const entry = exchange->mEntries.AddElement())
                    *entry = {line->miUniqueID, DlgNodeExchange::Entry::eLine};
            }
            return exchange;
        }
        case eChoices: {
            auto* const choices = Make<DlgNodeChoices>();
            HeadOneNodeEach<DlgChoice>(choices->mChoices, 2, eText);
            return choices;
        }
        case eSequence: {
            auto* const sequence = Make<DlgNodeSequence>();
            HeadOneNodeEach<DlgNodeSequence::Element>(sequence->mElements, 3, eExchange);
            return sequence;
        }
        case eConditional: {
            auto* const conditional = Make<DlgNodeConditional>();
            HeadOneNodeEach<DlgConditionalCase>(conditional->mCases, 2, eText);
            return conditional;
        }
        case eJump: {
            auto* const jump = Make<DlgNodeJump>();
            jump->mJumpToName = mDialog.GetNodes()[size_t(mMade) / 2]->mName;
            return jump;
        }
        case eText:
            break;
        }
        auto* const text = Make<DlgNodeText>();
        text->mLangResProxy.mLangID = ++mLangID;
        return text;
    }

    template <class Node>
    Node* Make() {
        char name[32];
        std::snprintf(name, sizeof(name), "node_%d", mMade++);
        auto* const node = new Node();
        node->mDlgObjID = DlgObjID(Symbol(name));
        node->mName = Symbol(name);
        mDialog.AddNode(std::unique_ptr<DlgNode>(node));
        return node;
    }

    // `count` new children in the set, each heading a chain of one node of that kind.
    template <class Child>
    void HeadOneNodeEach(DlgChildSet& set, int32_t count, Kind kind) {
        char name[32];
        for (int32_t i = 0; i < count; ++i) {
            auto* const child = new Child;
            std::snprintf(name, sizeof(name), "child_%d", mChildren++);
            child->mDlgObjID = DlgObjID(Symbol(name));
            child->mName = Symbol(name);
            set.AddChild(child);
            LinkDlgChain(*child, {MakeNode(kind)});
        }
    }

    Dlg& mDialog;
    int32_t mMade = 0;
    int32_t mChildren = 0;
    int32_t mLangID = 0;
};

// Bytes a part takes in the default section, written alone.
template <class Write>
uint32_t StoredSize(Write write) {
    MetaStream_Binary stream;
    stream.OpenForWriteToMemory(ResourceAddress());
    write(&stream);
    const uint64_t size = stream.GetPos();
    Ptr<DataStream> out;
    stream.CloseAndGetStream(out);
    return uint32_t(size);
}

struct Fixture {
    Ptr<DataStream> file;
    // The default section: the dialog's members, the folder count, the
    // folders, the node count, then the nodes.
    uint32_t memberBytes = 0;
    std::vector<uint32_t> folderBytes;
    std::vector<uint32_t> nodeBytes;
    uint32_t largestPart = 0;
    std::vector<Symbol> nodeTypes;
    // Every node id, shuffled.
    std::vector<DlgObjID> lookups;
    bool ok = false;

    Fixture() {
        BenchSupport::SetUpHandleRuntime();
        Dlg dialog;
        dialog.mName = "bench.dlog";
        TreeBuilder(dialog).Build();
        if (dialog.GetNodes().size() != size_t(kNodeCount))
            return;

        MetaStream_Binary stream;
        stream.OpenForWriteToMemory(ResourceAddress());
        const bool written = MetaSerializeFull(&stream, &dialog, GetMetaClassDescription<Dlg>()) == eMetaOp_Succeed;
        const uint64_t sectionBytes = stream.GetPos();
        stream.CloseAndGetStream(file);
        if (!written || !file)
            return;

        uint64_t partBytes = 8;
        for (const std::unique_ptr<DlgFolder>& folder : dialog.GetFolders()) {
            folderBytes.push_back(StoredSize([&](MetaStream* out) {
                SerializeDlgPart(folder.get(), folder->GetMetaClassDescription(), out);
            }));
            partBytes += folderBytes.back();
        }
        for (const std::unique_ptr<DlgNode>& node : dialog.GetNodes()) {
            nodeBytes.push_back(StoredSize([&](MetaStream* out) {
                WriteDlgTypedPart(node->GetConcreteObject(), node->GetMetaClassDescription(), out);
            }));
            partBytes += nodeBytes.back();
            nodeTypes.push_back(node->GetMetaClassDescription()->GetTypeSymbol());
            lookups.push_back(node->mDlgObjID);
        }
        if (partBytes > sectionBytes)
            return;
        memberBytes = uint32_t(sectionBytes - partBytes);
        largestPart = std::max({memberBytes, *std::max_element(folderBytes.begin(), folderBytes.end()),
                                *std::max_element(nodeBytes.begin(), nodeBytes.end())});
        std::mt19937_64 random(76);
        std::shuffle(lookups.begin(), lookups.end(), random);
        ok = PartsLineUp();
    }

    // The counts are where they should be, each node's block starts with its
    // kind's type and the last ends the section.
    bool PartsLineUp() const {
        MetaStream_Binary stream;
        if (!stream.Open(file, MetaStream::eMetaStream_Read))
            return false;
        std::vector<uint8_t> block(largestPart);
        stream.serialize_bytes(block.data(), memberBytes);
        int32_t count = 0;
        stream.serialize_int32(&count);
        if (count != kFolderCount)
            return false;
        for (const uint32_t bytes : folderBytes)
            stream.serialize_bytes(block.data(), bytes);
        stream.serialize_int32(&count);
        if (count != kNodeCount)
            return false;
        for (size_t i = 0; i < nodeBytes.size(); ++i) {
            Symbol type;
            stream.serialize_Symbol(&type);
            if (type != nodeTypes[i])
                return false;
            stream.serialize_bytes(block.data(), nodeBytes[i] - 8);
        }
        return !stream.HasError() && stream.GetPos() == stream.GetSize();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the dialog whole; false when the read fails or misses nodes.
bool ReadDialog(const Fixture& fixture, Dlg& dialog) {
    MetaStream_Binary stream;
    return stream.Open(fixture.file, MetaStream::eMetaStream_Read) &&
           MetaSerializeFull(&stream, &dialog, GetMetaClassDescription<Dlg>()) == eMetaOp_Succeed &&
           dialog.GetNodes().size() == size_t(kNodeCount);
}

double gOpaqueSeconds = 0.0;
double gUnorderedMapSeconds = 0.0;

void BM_DialogOpaqueBlocks(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    if (!fixture.ok) {
        state.SkipWithError("dialog not built");
        return;
    }
    std::vector<uint8_t> block(fixture.largestPart);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MetaStream_Binary stream;
        if (!stream.Open(fixture.file, MetaStream::eMetaStream_Read)) {
            state.SkipWithError("open failed");
            break;
        }
        stream.serialize_bytes(block.data(), fixture.memberBytes);
        int32_t folders = 0;
        stream.serialize_int32(&folders);
        for (const uint32_t bytes : fixture.folderBytes)
            stream.serialize_bytes(block.data(), bytes);
        int32_t nodes = 0;
        stream.serialize_int32(&nodes);
        for (const uint32_t bytes : fixture.nodeBytes) {
            stream.serialize_bytes(block.data(), bytes);
            benchmark::ClobberMemory();
        }
        seconds += SecondsSince(start);
        if (stream.HasError() || folders != kFolderCount || nodes != kNodeCount) {
            state.SkipWithError("opaque read failed");
            break;
        }
    }
    gOpaqueSeconds = seconds / double(state.iterations());
    state.counters["ns_per_node"] = gOpaqueSeconds / kNodeCount * 1e9;
    state.SetBytesProcessed(state.iterations() * int64_t(fixture.file->GetSize()));
}

// The dialog's deletion stays out of the figure.
void BM_DialogRead(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    if (!fixture.ok) {
        state.SkipWithError("dialog not built");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            Dlg dialog;
            if (!ReadDialog(fixture, dialog)) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(dialog.FindNode(fixture.lookups.front()));
            seconds += SecondsSince(start);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    const double perRead = seconds / double(state.iterations());
    state.counters["ns_per_node"] = perRead / kNodeCount * 1e9;
    if (gOpaqueSeconds > 0.0)
        state.counters["vs_opaque_blocks"] = perRead / gOpaqueSeconds;
    state.SetBytesProcessed(state.iterations() * int64_t(fixture.file->GetSize()));
}

void BM_UnorderedMapFind(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    Dlg dialog;
    if (!fixture.ok || !ReadDialog(fixture, dialog)) {
        state.SkipWithError("dialog not read");
        return;
    }
    // The keys go in in file order, as the dialog indexes its nodes.
    std::unordered_map<uint64_t, void*> map;
    for (const std::unique_ptr<DlgNode>& node : dialog.GetNodes())
        map[node->mDlgObjID.mID.GetCRC()] = node.get();
    std::vector<uint64_t> keys;
    for (const DlgObjID& id : fixture.lookups)
        keys.push_back(id.mID.GetCRC());
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t found = 0;
        for (const uint64_t key : keys) {
            const auto hit = map.find(key);
            found += hit != map.end() && hit->second;
        }
        seconds += SecondsSince(start);
        if (found != keys.size()) {
            state.SkipWithError("key missing");
            break;
        }
    }
    gUnorderedMapSeconds = seconds / double(state.iterations());
    state.counters["ns_per_lookup"] = gUnorderedMapSeconds / double(keys.size()) * 1e9;
}

void BM_FindNode(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    Dlg dialog;
    if (!fixture.ok || !ReadDialog(fixture, dialog)) {
        state.SkipWithError("dialog not read");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t found = 0;
        for (const DlgObjID& id : fixture.lookups)
            found += dialog.FindNode(id) != nullptr;
        seconds += SecondsSince(start);
        if (found != fixture.lookups.size()) {
            state.SkipWithError("node missing");
            break;
        }
    }
    const double perPass = seconds / double(state.iterations());
    state.counters["ns_per_lookup"] = perPass / double(fixture.lookups.size()) * 1e9;
    if (gUnorderedMapSeconds > 0.0)
        state.counters["vs_unordered_map"] = perPass / gUnorderedMapSeconds;
}

} // namespace

// Each reference runs before the benchmark that reports its ratio to it.
BENCHMARK(BM_DialogOpaqueBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindNode)->Unit(benchmark::kMicrosecond);
