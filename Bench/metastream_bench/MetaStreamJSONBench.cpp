// The JSON meta stream against its floor: writing and reading a document of
// about 10 MB (an array of small records), compared with RapidJSON parsing
// the same text into its document and writing that document out again.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/JsonArena.h"
#include "GameEngine/metastream/MetaStreamJSON.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace JSONBench {
// Declared ahead of its definition because the type name macro below is used at global scope and
// needs the type to exist; the namespace is closed and reopened around it.
struct Record;
}
ENGINE_STRUCT_TYPE_NAME(JSONBench::Record);

namespace JSONBench {

// One record mixes a 32-bit integer, a string, a float, a 64-bit integer and a nested array, so
// the document exercises several value types and not just one.
struct Record {
    int32_t mId = 0;
    String mName;
    float mWeight = 0.0f;
    uint64_t mStamp = 0;
    DCArray<int32_t> mTags;

    // Describes the five fields by name, offset and type, which is what lets MetaSerializeFull
    // walk a Record. A field added to the struct is not serialized until it is added here too, and
    // the size of m must grow with it.
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static because AddMember is given the address of each entry, and those addresses must
        // stay valid after this function returns.
        static MetaMemberDescription m[5];
        const auto add = [&d](MetaMemberDescription& member, const char* name, size_t offset, MetaClassDescription* type) {
            member = {};
            member.mpName = name;
            member.mOffset = uint32_t(offset);
            member.mpMemberDesc = type;
            d.AddMember(&member);
        };
        // Offsets are measured on a real object as the distance in bytes from its start to the
        // field, so mId gives 0. This avoids offsetof, which the language guarantees only for
        // standard-layout types.
        static const Record probe;
        const auto offset = [](const void* field) {
            return size_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(&probe));
        };
        add(m[0], "mId", offset(&probe.mId), GetMetaClassDescription<int32_t>());
        add(m[1], "mName", offset(&probe.mName), GetMetaClassDescription<String>());
        add(m[2], "mWeight", offset(&probe.mWeight), GetMetaClassDescription<float>());
        add(m[3], "mStamp", offset(&probe.mStamp), GetMetaClassDescription<uint64_t>());
        add(m[4], "mTags", offset(&probe.mTags), GetMetaClassDescription<DCArray<int32_t>>());
    }
};

} // namespace JSONBench

namespace {

using JSONBench::Record;

constexpr int32_t kRecordCount = 48000;   // about 10 MB of text

const DCArray<Record>& Records() {
    static DCArray<Record> records = [] {
        DCArray<Record> a;
        char text[32];
        // Every field is derived from i, so each run produces the same document. The largest mId
        // is 47999 * 7919 = 380104081, which still fits an int32_t.
        for (int32_t i = 0; i < kRecordCount; ++i) {
            Record r;
            r.mId = i * 7919;
            snprintf(text, sizeof(text), "record name %d", i);
            r.mName = text;
            // Weights run from 0 to 124.875 in steps of one eighth, which a float holds exactly;
            // record 1001 gets 0.125 again.
            r.mWeight = float(i % 1000) * 0.125f;
            // The product wraps modulo 2^64, so most stamps are large numbers with many digits.
            // Record 0 has stamp 0, and record 2 has 0x3C6EF372FE94F82A after the wrap.
            r.mStamp = uint64_t(i) * 0x9E3779B97F4A7C15ull;
            // Four consecutive tags: record 10 gets 10, 11, 12 and 13.
            for (int32_t j = 0; j < 4; ++j)
                r.mTags.PushBack(i + j);
            a.PushBack(r);
        }
        return a;
    }();
    return records;
}

// Returns the JSON text as a string. The length reported by CloseAndGetStream sizes the string
// first, and the read then fills it in place through op. Without an output stream nothing is read
// and the string keeps its zero characters.
std::string Write(const DCArray<Record>& records) {
    MetaStream_JSON stream;
    stream.OpenForWriteToMemory(ResourceAddress());
    MetaSerializeFull(&stream, const_cast<DCArray<Record>*>(&records), GetMetaClassDescription<DCArray<Record>>());
    Ptr<DataStream> out;
    const uint64_t length = stream.CloseAndGetStream(out);
    std::string text(size_t(length), '\0');
    DataStreamOp op;
    op.mpBuffer = text.data();
    op.mSize = uint32_t(length);
    if (out)
        out->Read(op);
    return text;
}

// The text is produced once by the meta stream itself and then shared, so the RapidJSON benchmarks
// parse the same bytes that the stream writes and reads.
const std::string& Document() {
    static const std::string text = Write(Records());
    return text;
}

void BM_JSONMetaStreamWrite(benchmark::State& state) {
    const DCArray<Record>& records = Records();
    for (auto _ : state) {
        MetaStream_JSON stream;
        stream.OpenForWriteToMemory(ResourceAddress());
        MetaSerializeFull(&stream, const_cast<DCArray<Record>*>(&records), GetMetaClassDescription<DCArray<Record>>());
        Ptr<DataStream> out;
        // A returned length of zero counts as a failed write.
        if (!stream.CloseAndGetStream(out))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out.Get());
    }
    // If no earlier benchmark has asked for the document, it is built here, after the timed loop
    // and before the memory baseline below, so building it disturbs neither.
    state.SetBytesProcessed(state.iterations() * int64_t(Document().size()));
    // What the stream holds just before Close, per byte of the text it makes
    // (blocks kept from the documents before would hide it).
    JSONReleaseCachedBlocks();
    const uint64_t before = EngineHeap::GetBytesInUse();
    // This stream is deliberately left open: the counter is the growth in heap use while it still
    // holds everything. 20 MB held for 10 MB of text would give 2.0.
    MetaStream_JSON stream;
    stream.OpenForWriteToMemory(ResourceAddress());
    MetaSerializeFull(&stream, const_cast<DCArray<Record>*>(&records), GetMetaClassDescription<DCArray<Record>>());
    state.counters["held_per_text_byte"] = double(EngineHeap::GetBytesInUse() - before) / double(Document().size());
}

void BM_JSONMetaStreamRead(benchmark::State& state) {
    const std::string& text = Document();
    // One memory file is filled before the loop and opened again by each iteration, so only
    // opening, parsing and reading into records are timed.
    Ptr<DataStream> file = DataStreamMemory::Create(Symbol("bench.json"), 0x100000);
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(text.data());
    op.mSize = uint32_t(text.size());
    file->Write(op);
    for (auto _ : state) {
        MetaStream_JSON stream;
        DCArray<Record> read;
        // The checks run in order and stop at the first failure, so a stream that did not open is
        // not read. The record count catches a read that reports success but returns a different
        // number of records.
        if (!stream.Open(file, MetaStream::eMetaStream_Read) ||
            MetaSerializeFull(&stream, &read, GetMetaClassDescription<DCArray<Record>>()) != eMetaOp_Succeed ||
            read.mSize != kRecordCount)
            state.SkipWithError("read failed");
        stream.Close();
        benchmark::DoNotOptimize(read.mpStorage);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    // What the stream holds once the document is open (the text too), per byte of it.
    JSONReleaseCachedBlocks();
    // The file exists before this baseline is taken, so its own storage is not in the difference;
    // what Open allocates is. No records are read here, which keeps their memory out of the
    // counter.
    const uint64_t before = EngineHeap::GetBytesInUse();
    MetaStream_JSON stream;
    stream.Open(file, MetaStream::eMetaStream_Read);
    state.counters["held_per_text_byte"] = double(EngineHeap::GetBytesInUse() - before) / double(text.size());
}

void BM_RapidJSONParse(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        // A new document per iteration puts allocating and freeing its memory into the timing, as
        // the stream's read does with its own.
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        if (document.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(&document);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void BM_RapidJSONWrite(benchmark::State& state) {
    const std::string& text = Document();
    rapidjson::Document document;
    // Parsed once outside the loop, so only writing the finished document is timed.
    document.Parse(text.data(), text.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    // Uses the size of the source text, as the stream's write does, so both rates share one
    // denominator.
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    state.counters["document_bytes"] = double(text.size());
}

} // namespace

// Each stream benchmark is registered next to its RapidJSON counterpart, so the two appear
// together in the report.
BENCHMARK(BM_JSONMetaStreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJSONWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONMetaStreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJSONParse)->Unit(benchmark::kMillisecond);
