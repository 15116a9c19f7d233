// A 64 MiB download over loopback from the web stand-in, by the transport's
// GetFile against the curl command fetching the same file from the same
// server, plain and over TLS; and the digest the download computes against
// the md5sum command over the same bytes.

#include "../../Tests/support/TempFolder.h"
#include "../../Tests/support/WebFake.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Md5.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/HttpCurl.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The constant goes into the scenario's body_size and into each rate over the served file, so the
// length sent and the length counted stay the same: 64 << 20 is 67,108,864 bytes.
constexpr size_t kFileSize = 64u << 20;

// One instance serves the whole run. The constructor returns at the first failed step with mError
// set, so each benchmark tests mError before it touches anything else. mFolder is declared first
// and is therefore destroyed last, after the two servers that were started on it.
struct Setup {
    TempFolder mFolder;
    WebFake mPlain;
    WebFake mTls;
    Ptr<ResourceConcreteLocation> mpFiles;
    std::string mError;
    std::string mDigest;   // md5sum of what the server sends

    Setup() {
        ConsoleBase::Initialize();
        const std::string folder = mFolder.Create("http_bench");
        const std::string scenario =
            "{\"routes\": {\"/big\": {\"body_size\": " + std::to_string(kFileSize) + "}}}";
        // The order matters: the certificates are made before a server starts, and || stops at the
        // first failure, so no later step runs after it.
        if (!WebFake::MakeCertificates(folder, mError) ||
            !mPlain.Start(folder, "plain", scenario, WebFake::Identity::ePlain, mError) ||
            !mTls.Start(folder, "tls", scenario, WebFake::Identity::eTrusted, mError))
            return;
        std::filesystem::create_directories(folder + "files");
        ResourceConcreteLocation_Directory::Create(mpFiles, Symbol("<Http Bench>/"), String((folder + "files/").c_str()),
                                                   false);
        // This is the same authority file that Curl() passes with --cacert, so both clients judge
        // the TLS server by the same certificate.
        HttpCurl::SetCertificateAuthorityFile(String(WebFake::AuthorityFile(folder).c_str()));
        Http::Initialize();
        // The reference comes through curl rather than the engine, so the digest that BM_GetFile
        // is held to does not depend on the code being measured. One plain fetch is enough because
        // both servers run the same scenario.
        if (!Curl(mPlain, "reference.bin")) {
            mError = "curl failed";
            return;
        }
        mDigest = Md5sum(Path("reference.bin"));
    }
    // Transfers are shut down before the location they write into is released. The servers and the
    // folder go after this body, as members.
    ~Setup() {
        Http::Shutdown();
        mpFiles = nullptr;
    }

    // Names resolve inside the folder that mpFiles was created on, so curl's files and the
    // engine's land side by side.
    std::string Path(const char* name) const { return mFolder.Path() + "files/" + name; }

    // With -f an HTTP error status becomes a nonzero exit code, so it counts as a failure here
    // instead of saving the error page as the file.
    bool Curl(const WebFake& web, const char* name) const {
        const std::string command = "curl -sf --cacert '" + WebFake::AuthorityFile(mFolder.Path()) + "' -o '" +
                                    Path(name) + "' '" + web.Url("/big") + "'";
        return std::system(command.c_str()) == 0;
    }

    static std::string Md5sum(const std::string& path) {
        FILE* const pipe = popen(("md5sum '" + path + "'").c_str(), "r");
        if (!pipe)
            return {};
        // The command prints 32 hex digits and then the file name. Only the digits are read, and
        // the 33rd byte stays zero to end the string. A shorter read gives an empty string.
        char digest[33] = {};
        const size_t read = fread(digest, 1, 32, pipe);
        pclose(pipe);
        return read == 32 ? std::string(digest) : std::string();
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so starting servers
// and fetching the reference are not measured.
Setup& Get() {
    static Setup setup;
    return setup;
}

void BM_CurlCommand(benchmark::State& state) {
    Setup& setup = Get();
    if (!setup.mError.empty())
        return state.SkipWithError(setup.mError.c_str());
    // Argument 0 picks the plain server and 1 the TLS one, here and in BM_GetFile.
    const WebFake& web = state.range(0) ? setup.mTls : setup.mPlain;
    for (auto _ : state) {
        if (!setup.Curl(web, "curl.bin"))
            return state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

void BM_GetFile(benchmark::State& state) {
    Setup& setup = Get();
    if (!setup.mError.empty())
        return state.SkipWithError(setup.mError.c_str());
    const String url(((state.range(0) ? setup.mTls : setup.mPlain).Url("/big")).c_str());
    for (auto _ : state) {
        HttpResponse response;
        if (!Http::GetFile(url, setup.mpFiles, String("engine.bin"), 0, nullptr, &response))
            return state.SkipWithError(response.mError.c_str());
        // Comparing inside the loop means a fast but damaged download ends the run with an error
        // instead of reporting a rate.
        if (response.mResult != setup.mDigest.c_str())
            return state.SkipWithError("the digest differs from md5sum's");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

void BM_Md5sumCommand(benchmark::State& state) {
    Setup& setup = Get();
    if (!setup.mError.empty())
        return state.SkipWithError(setup.mError.c_str());
    for (auto _ : state) {
        if (Setup::Md5sum(setup.Path("reference.bin")) != setup.mDigest)
            return state.SkipWithError("md5sum failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFileSize));
}

// The digest as a download computes it: the engine's MD5 over the bytes,
// in the blocks a transfer delivers.
void BM_EngineMd5(benchmark::State& state) {
    Setup& setup = Get();
    if (!setup.mError.empty())
        return state.SkipWithError(setup.mError.c_str());
    std::ifstream file(setup.Path("reference.bin"), std::ios::binary);
    // The whole file is in memory before timing starts, so the loop measures hashing and no file
    // reads. The empty braces make the end iterator.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    constexpr size_t kBlock = 16384;
    for (auto _ : state) {
        MD5Context context;
        MD5Init(&context);
        // 64 MiB in blocks of 16,384 makes 4,096 updates. The minimum covers a last block that is
        // shorter.
        for (size_t at = 0; at < bytes.size(); at += kBlock)
            MD5Update(&context, bytes.data() + at, std::min(kBlock, bytes.size() - at));
        uint8_t digest[kMd5DigestSize];
        MD5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

// Real time is needed because curl and md5sum work in child processes, whose CPU time would not
// show in this process's own.
BENCHMARK(BM_CurlCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Md5sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineMd5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
