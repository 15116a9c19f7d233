#pragma once

// What the synced-folder fuzzer does with one input, shared with the test
// that replays its saved inputs. The input is a stored manifest: written as
// "<SyncFs>/Meta/fuzz-input.json" of a running manager, then read by a file
// system's construction. A manifest that does not load must be deleted; one
// that loads must hold only plain names and 32-digit lower-case MD5s, and
// applying it over an empty staging folder installs nothing (it succeeds only
// for an empty list) and leaves no name the manifest does not give.

#include "GameEngine/containers/Set.h"
#include "GameEngine/net/SyncFsFileSystem.h"
#include "GameEngine/net/SyncFsManager.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SyncFsFolderFuzz {

inline bool IsLowerHexDigest(const String& text) {
    if (text.size() != 32)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

inline bool ReadManifestInput(const uint8_t* data, size_t size) {
    SyncFs::Manager& manager = SyncFs::Manager::Get();
    const Ptr<ResourceConcreteLocation> meta = manager.GetMetaLocation();
    const auto* const root = dynamic_cast<ResourceConcreteLocation_Directory*>(manager.GetDataLocation().Get());
    if (!meta || !root)
        return false;
    const String name("fuzz-input");
    const String file("fuzz-input.json");
    {
        Ptr<DataStream> stream;
        meta->Create(stream, file, kResourceOpenWrite);
        if (!stream || !DataStreamCursor(stream).WriteExact(data, uint32_t(size)))
            return false;
    }
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, Symbol("<SyncFs>/fuzz-input/"),
                                               root->GetDirectory()->GetPath() + "fuzz-input/", true);
    const auto* const folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location.Get());
    if (!folder)
        return false;
    // The staging folder is what the checks below assume: empty.
    ResourceSymbolSet staged;
    manager.GetStagingLocation()->GetResourceNames(staged, nullptr);
    for (const Symbol object : staged)
        manager.GetStagingLocation()->Delete(object);

    bool kept = true;
    {
        SyncFs::FileSystem fs(folder->GetDirectory(), location, name, &manager);
        const SyncFs::Manifest& manifest = fs.GetCurrentManifest();
        if (!manifest.IsLoaded()) {
            kept = !meta->HasResource(Symbol(file));
        } else {
            Set<String> names;
            for (const SyncFs::FileInfo* info : manifest.GetFiles()) {
                kept = kept && IsSafeResourceFileName(info->mName) && IsLowerHexDigest(info->mMd5);
                names.insert(info->mName);
            }
            SyncFs::Manifest copy;
            copy.Assign(manifest);
            kept = kept && fs.ApplyManifest(copy) == copy.GetFiles().empty();
            ResourceNameSet present;
            location->GetResourceNameStrings(present, nullptr);
            for (const String& held : present)
                kept = kept && names.count(held) != 0;
        }
        fs.RemoveAll();
    }
    if (meta->HasResource(Symbol(file)))
        meta->Delete(Symbol(file));
    return kept;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const std::string seeds[] = {
        R"({"fsk": "k", "objects": [{"name": "a.txt", "md5": "2c1743a391305fbf367df8e4f069f9f9", "url": "u", "content-length": 5}]})",
        R"({"objects": [{"name": "a", "md5": "2c1743a391305fbf367df8e4f069f9f9"}, {"name": "b", "md5": "2c1743a391305fbf367df8e4f069f9f9"}]})",
        R"({"objects": []})",
        R"({"objects": [{"name": "../up", "md5": "2c1743a391305fbf367df8e4f069f9f9"}]})",
        R"({"objects": [{"name": "x", "md5": "2C1743A391305FBF367DF8E4F069F9F9"}]})",
        R"({"objects": [)",
        R"([1, 2])",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& seed : seeds)
        out.emplace_back(seed.begin(), seed.end());
    return out;
}

} // namespace SyncFsFolderFuzz
