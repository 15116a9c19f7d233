#pragma once

// What the manifest fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are read as a synced file system's
// manifest, then the result is checked whether it loaded or not. Every file
// kept has a name that stays in its folder, an MD5 of 32 lower-case
// hexadecimal digits and a length that is not negative; the total is their
// sum; each MD5's chain runs from its last-listed file back to its first
// through exactly the files of that MD5; a second load of the same bytes and
// an assigned copy equal the first; and a loaded document handed to the
// reader event by event through the JSON event parser gives the same files.

#include "GameEngine/metastream/JsonEvent.h"
#include "GameEngine/net/SyncFsManifest.h"
#include "GameEngine/net/SyncFsManifestParser.h"
#include "GameEngine/resources/DataStreamBuffer.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace SyncFsManifestFuzz {

inline bool IsMd5Text(const String& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == String::npos;
}

inline bool Load(SyncFs::Manifest& manifest, std::vector<uint8_t>& bytes) {
    return manifest.LoadFromStream(DataStreamBuffer::Create(Symbol("fuzz.json"), bytes.data(), bytes.size()));
}

inline bool KeepsTheRules(const SyncFs::Manifest& manifest) {
    uint64_t total = 0;
    std::map<std::string, std::vector<const SyncFs::FileInfo*>> byMd5;
    for (const SyncFs::FileInfo* file : manifest.GetFiles()) {
        if (!IsSafeResourceFileName(file->mName) || !IsMd5Text(file->mMd5) || file->mContentLength < 0)
            return false;
        total += uint64_t(file->mContentLength);
        byMd5[file->mMd5.ToStdString()].push_back(file);
    }
    if (total != manifest.GetTotalContentLength())
        return false;
    for (const auto& [md5, files] : byMd5) {
        const SyncFs::FileInfo* link = manifest.FindByMd5(String(md5.c_str()));
        for (auto it = files.rbegin(); it != files.rend(); ++it, link = link->mpNext) {
            if (link != *it)
                return false;
        }
        if (link)
            return false;
    }
    return true;
}

inline bool SameFiles(const SyncFs::Manifest& a, const SyncFs::Manifest& b) {
    if (a.GetFiles().size() != b.GetFiles().size())
        return false;
    for (size_t i = 0; i < a.GetFiles().size(); ++i) {
        const SyncFs::FileInfo& x = *a.GetFiles()[i];
        const SyncFs::FileInfo& y = *b.GetFiles()[i];
        if (x.mName != y.mName || x.mMd5 != y.mMd5 || x.mUrl != y.mUrl || x.mContentLength != y.mContentLength)
            return false;
    }
    return a.GetFsk() == b.GetFsk() && a.GetTotalContentLength() == b.GetTotalContentLength();
}

inline bool ReadManifestInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    SyncFs::Manifest manifest;
    const bool loaded = Load(manifest, bytes);
    if (loaded != manifest.IsLoaded() || (size == 0 && loaded) || !KeepsTheRules(manifest))
        return false;

    SyncFs::Manifest again;
    if (Load(again, bytes) != loaded || again.GetFiles().size() != manifest.GetFiles().size() ||
        !again.Equals(manifest))
        return false;

    if (loaded) {
        SyncFs::Manifest byEvents;
        SyncFs::ManifestParser parser(byEvents);
        if (!JsonEvent::Parse(parser, bytes.data(), bytes.size()) || !SameFiles(byEvents, manifest) ||
            !KeepsTheRules(byEvents))
            return false;
    }

    SyncFs::Manifest copy;
    copy.Assign(manifest);
    return copy.IsLoaded() == loaded && copy.Equals(manifest) && KeepsTheRules(copy) &&
           copy.GetTotalContentLength() == manifest.GetTotalContentLength() && copy.GetFsk() == manifest.GetFsk();
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const char* const seeds[] = {
        R"({"fsk":"k","objects":[{"name":"a.pack","md5":"0123456789abcdef0123456789abcdef",)"
        R"("url":"http://files.example/a","content-length":5}]})",
        R"({"objects":[{"name":"a","md5":"0123456789abcdef0123456789abcdef","content-length":1},)"
        R"({"name":"b","md5":"0123456789abcdef0123456789abcdef","content-length":2.5},)"
        R"({"name":"c","md5":"fedcba9876543210fedcba9876543210","content-length":"3"}]})",
        R"(/* c */ {"inner":{"objects":[{"name":"x"}]},"objects":[],"fsk":null} // end)",
        R"({"objects":[{"name":"a","md5":"0123456789abcdef0123456789abcdef","content-length":2147483648}]})",
        R"([{"objects":[1,[2],{"name":"../up"}]},])",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const char* seed : seeds) {
        const std::string_view text(seed);
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

} // namespace SyncFsManifestFuzz
