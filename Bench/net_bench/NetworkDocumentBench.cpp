// A 10 MiB multi-document response of 1,000 documents split by the
// document collection, against a memchr scan of the same bytes for every
// quote (and that scan with one copy of the bytes, which a split into files
// cannot avoid): once into a "<Temp>/" held in memory (the parser's own cost), once
// into a folder in /dev/shm (with the file system's cost of 1,000 files).

#include "GameEngine/core/Thread.h"
#include "GameEngine/net/NetworkDocumentCollection.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

namespace {

constexpr int kDocuments = 1000;
constexpr size_t kResponseBytes = size_t(10) << 20;
// Response() puts this in front of every document name, and Parse() hands the same text to
// ParseResponse, so the two must agree.
const char kItemKey[] = "QBN-7f3a-";

// Each document an array of numbers, so that the texts hold no quotes and
// the floor scans long runs.
const String& Response() {
    // Built once, on the first call. The benchmarks call it before their loops, so making the text
    // is not timed.
    static const String body = [] {
        // This gives 10,485 - 64 = 10,421 bytes for a document's text. The 64 leave room for what
        // else a document adds: 20 bytes of key, quotes, colon and comma, and 37 bytes of manifest
        // entry.
        const size_t perDocument = kResponseBytes / kDocuments - 64;
        std::string text = "{";
        std::string manifest = "{\"doclist\":[";
        for (int i = 0; i < kDocuments; ++i) {
            char name[16];
            snprintf(name, sizeof(name), "doc%04d", i);
            std::string document = "[";
            // Every number has seven digits, so each step adds exactly 8 bytes with its comma.
            // From the 1 byte of "[" the loop stops after 1,302 numbers at 10,417 bytes, since
            // 10,425 would pass the limit.
            while (document.size() + 8 < perDocument)
                document += std::to_string(1000000 + (i * 7919 + int(document.size())) % 9000000) + ",";
            // The last number was followed by a comma, so a closing 0 keeps the array valid JSON.
            document += "0]";
            text += std::string(i ? "," : "") + "\"" + kItemKey + name + "\":" + document;
            manifest += std::string(i ? "," : "") + "{\"doc\":\"" + name + "\",\"status\":\"success\"}";
        }
        // The manifest is collected beside the documents and goes in last, under the same key
        // prefix. The closing "]}}" ends the doclist, the manifest and the whole response.
        text += ",\"" + std::string(kItemKey) + "manifest\":" + manifest + "]}}";
        return String(text.c_str(), text.size());
    }();
    return body;
}

// A resource in memory: one buffer that keeps its room between responses.
class BufferStream final : public DataStream {
public:
    // Holds a reference, not a copy: the string belongs to MemoryTemp::mFiles, and the stream must
    // not be used after that entry is deleted.
    BufferStream(const ResourceAddress& address, std::string& bytes) : DataStream(address), mBytes(bytes) {}

    bool ReadData(DataStreamOp& op) override {
        // The test comes before the subtraction because the sizes are unsigned and would wrap.
        // Reading 32 bytes at offset 90 of 100 completes 10; reading past the end completes 0 and
        // still returns true.
        const uint64_t available = op.mOffset < mBytes.size() ? mBytes.size() - op.mOffset : 0;
        op.mCompleted = uint32_t(std::min<uint64_t>(op.mSize, available));
        memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mCompleted);
        return true;
    }
    bool WriteData(DataStreamOp& op) override {
        // Appending, as a file grows, without filling the room first.
        if (op.mOffset == mBytes.size())
            mBytes.append(static_cast<const char*>(op.mpBuffer), op.mSize);
        else {
            // Covers overwriting and gaps. With 10 bytes held, writing 4 at offset 12 grows the
            // string to 16 and leaves bytes 10 and 11 zero.
            if (mBytes.size() < op.mOffset + op.mSize)
                mBytes.resize(op.mOffset + op.mSize);
            memcpy(mBytes.data() + op.mOffset, op.mpBuffer, op.mSize);
        }
        op.mCompleted = op.mSize;
        return true;
    }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mBytes.size();
        info.mKind = DataStreamInfo::kKindMemory;
    }

private:
    std::string& mBytes;
};

// "<Temp>/" held in memory.
class MemoryTemp final : public ResourceConcreteLocation {
public:
    // Parse() is never handed this object. What ties the two together is the kTempFolder name
    // given to the base class.
    MemoryTemp()
        : ResourceConcreteLocation(Symbol(NetworkDocumentCollection::kTempFolder)),
          mAddress(eResourceAddress_File, Symbol("///bench temp/")) {}

    // The filter argument is ignored, so every name is added, and what out already holds stays.
    bool GetResourceNames(ResourceSymbolSet& out, const String*) override {
        for (const auto& [name, bytes] : mFiles)
            out.insert(name);
        return true;
    }
    const ResourceAddress& GetAddress() const override { return mAddress; }
    bool HasResource(Symbol name) override { return mFiles.count(name) != 0; }
    uint32_t GetResourceState(Symbol name) override { return HasResource(name) ? kResourceStateReadable : 0; }
    bool SetResourceState(Symbol, uint32_t) override { return false; }
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo*) override { return HasResource(name); }
    // The map keeps symbols and no original texts, so the name comes back as the symbol's CRC
    // text.
    void GetResourceName(String& out, Symbol name) override { out = String(name.AsCrcText()); }
    // A missing name gives a null stream; opening never creates an entry.
    void OpenResource(Ptr<DataStream>& out, Symbol name, uint32_t, uint32_t) override {
        const auto found = mFiles.find(name);
        out = found != mFiles.end() ? new BufferStream(mAddress, found->second) : nullptr;
    }
    bool Delete(Symbol name) override { return mFiles.erase(name) != 0; }
    void CreateResource(Ptr<DataStream>& out, const String& name, uint32_t) override {
        // Finds the entry or makes an empty one. Clearing an old entry drops its content but not
        // its room, so rewriting the same name can append without growing the string again.
        std::string& bytes = mFiles[Symbol(name)];
        bytes.clear();
        out = new BufferStream(mAddress, bytes);
    }

private:
    ResourceAddress mAddress;
    // A std::map does not move its elements when others are added, which keeps the references in
    // open BufferStreams valid. A container that relocates its strings would break them.
    std::map<Symbol, std::string> mFiles;
};

// Shared by the memory and folder runs; the caller must keep its "<Temp>/" location alive
// throughout. Each pass builds and destroys a fresh collection, so both costs are timed. Success
// is an empty result from ParseResponse together with all 1,000 documents counted.
void Parse(benchmark::State& state) {
    const String& body = Response();
    for (auto _ : state) {
        NetworkDocumentCollection collection;
        if (!collection.ParseResponse(body, String(kItemKey)).empty() || collection.GetDocumentCount() != kDocuments)
            state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(body.size()));
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

// The floor: every byte looked at once, stopping at each quote.
size_t CountQuotes(const String& body) {
    size_t quotes = 0;
    const char* at = body.data();
    const char* const end = at + body.size();
    // Each hit moves one past the quote, so the remaining length shrinks until memchr finds
    // nothing, at the latest with length 0. This response holds 10,004 quotes: ten per document,
    // plus four around the manifest key and "doclist".
    while ((at = static_cast<const char*>(memchr(at, '"', size_t(end - at)))) != nullptr) {
        ++quotes;
        ++at;
    }
    return quotes;
}

void BM_ResponseMemchrScan(benchmark::State& state) {
    const String& body = Response();
    for (auto _ : state) {
        const size_t quotes = CountQuotes(body);
        benchmark::DoNotOptimize(quotes);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(body.size()));
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

// What any split must also do: the scan and one copy of every byte.
void BM_ResponseMemchrScanAndCopy(benchmark::State& state) {
    const String& body = Response();
    // Allocated once outside the loop, so the measured copy writes into memory that is already
    // there.
    std::string copy(body.size(), '\0');
    for (auto _ : state) {
        const size_t quotes = CountQuotes(body);
        memcpy(copy.data(), body.data(), body.size());
        benchmark::DoNotOptimize(quotes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(body.size()));
    state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_ResponseParseIntoMemory(benchmark::State& state) {
    Thread::Initialize();
    // Nothing reads this variable; it keeps the location alive until Parse() returns.
    Ptr<ResourceConcreteLocation> temp = new MemoryTemp();
    Parse(state);
}

void BM_ResponseParseIntoFolder(benchmark::State& state) {
    Thread::Initialize();
    // /dev/shm is memory-backed on Linux, which keeps disk speed out of the result; elsewhere the
    // system's temporary folder is used. The process id keeps runs at the same time apart.
    const std::string folder =
        (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string()) +
        "/network_document_bench_" + std::to_string(getpid()) + "/";
    {
        // The inner scope releases the location before its folder is removed below.
        Ptr<ResourceConcreteLocation> temp;
        ResourceConcreteLocation_Directory::Create(temp, Symbol(NetworkDocumentCollection::kTempFolder),
                                                   String(folder.c_str()), true);
        if (!temp)
            state.SkipWithError("no folder");
        else
            Parse(state);
    }
    // With an error code remove_all reports failure instead of throwing, so a failed cleanup does
    // not end the run.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_ResponseMemchrScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponseMemchrScanAndCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponseParseIntoMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponseParseIntoFolder)->Unit(benchmark::kMillisecond);

} // namespace
