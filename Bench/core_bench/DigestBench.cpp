/*
 * Times SHA-256, SHA-512 and MD5 over a 1 MiB buffer, between a plain memcpy as the floor and
 * OpenSSL's SHA-256 and MD5 as the reference. Each benchmark makes its own buffer before its loop,
 * and all report bytes per second through ReportThroughput.
 */
#include "GameEngine/core/Md5.h"
#include "GameEngine/core/Sha2.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t kBufferSize = 1 << 20;

// The fixed seed gives every benchmark identical bytes, so the digests compete on the same input.
std::vector<uint8_t> RandomBuffer() {
    std::vector<uint8_t> bytes(kBufferSize);
    std::mt19937 rng(1);
    for (uint8_t& b : bytes)
        b = uint8_t(rng());
    return bytes;
}

// Assumes that one iteration handles the buffer exactly once; a benchmark that did otherwise would
// report a wrong rate.
void ReportThroughput(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBufferSize));
}

// The floor: reading the buffer once.
void BM_DigestCopyFloor(benchmark::State& state) {
    const std::vector<uint8_t> bytes = RandomBuffer();
    std::vector<uint8_t> copy(kBufferSize);
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), kBufferSize);
        benchmark::ClobberMemory();
    }
    ReportThroughput(state);
}
BENCHMARK(BM_DigestCopyFloor);

void BM_Sha256OneMiB(benchmark::State& state) {
    const std::vector<uint8_t> bytes = RandomBuffer();
    uint8_t digest[kSha256DigestSize];
    for (auto _ : state) {
        sha256(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    ReportThroughput(state);
}
BENCHMARK(BM_Sha256OneMiB);

void BM_Sha512OneMiB(benchmark::State& state) {
    const std::vector<uint8_t> bytes = RandomBuffer();
    uint8_t digest[kSha512DigestSize];
    for (auto _ : state) {
        sha512(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    ReportThroughput(state);
}
BENCHMARK(BM_Sha512OneMiB);

void BM_Md5OneMiB(benchmark::State& state) {
    const std::vector<uint8_t> bytes = RandomBuffer();
    uint8_t digest[kMd5DigestSize];
    for (auto _ : state) {
        // A fresh context per iteration, because MD5Final ends the computation. Setup and finish
        // are therefore timed along with the update.
        MD5Context context;
        MD5Init(&context);
        MD5Update(&context, bytes.data(), bytes.size());
        MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    ReportThroughput(state);
}
BENCHMARK(BM_Md5OneMiB);

// The same digests through OpenSSL's EVP interface, the reference figure.
void OpenSslDigest(benchmark::State& state, const EVP_MD* type) {
    const std::vector<uint8_t> bytes = RandomBuffer();
    // Room for the largest digest OpenSSL produces, so one function serves every type passed in.
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Allocated once outside the loop and freed after it. EVP_DigestInit_ex starts it afresh on
    // each pass, so its allocation isn't timed.
    EVP_MD_CTX* const context = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(context, type, nullptr);
        EVP_DigestUpdate(context, bytes.data(), bytes.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    ReportThroughput(state);
}

void BM_OpenSslSha256OneMiB(benchmark::State& state) { OpenSslDigest(state, EVP_sha256()); }
BENCHMARK(BM_OpenSslSha256OneMiB);

void BM_OpenSslMd5OneMiB(benchmark::State& state) { OpenSslDigest(state, EVP_md5()); }
BENCHMARK(BM_OpenSslMd5OneMiB);

} // namespace
