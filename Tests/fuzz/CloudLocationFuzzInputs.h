#pragma once

// What the location-document fuzzer does with one input, shared with the
// test that replays its saved inputs. The first byte picks the reading:
// bits 0-1 the request's sync action, bit 2 a local manifest, bit 3 a
// current request id of 7, bit 4 the name pattern "*.save"; the rest is the
// document, read into the location "saves" that already lists "a.save".
// A refused document changes nothing; a taken one leaves only plain file
// names and digests that are empty or 32 lower-case hex digits, and what
// the writer makes of the location reads back under a local manifest's
// rules with the same file names.

#include "GameEngine/net/NetworkCloudSync.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CloudLocationFuzz {

inline CloudLocation MakeLocation(uint8_t selector) {
    CloudLocation location;
    location.mName = "saves";
    location.mSyncAction = selector & 3;
    location.mRequestId = (selector & 8) ? 7 : 0;
    if (selector & 16)
        location.mNamePatterns.insert(String("*.save"));
    NetworkCloudSyncFileManager::CloudFileInfo& file = location.mFiles[String("a.save")];
    file.mFileName = "a.save";
    file.mAction = eCloudFileAction_Upload;
    return location;
}

inline bool ReadDocumentInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const uint8_t selector = data[0];
    const String text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CloudLocation location = MakeLocation(selector);
    const String before = NetworkCloudSync::WriteLocationDocument(location);
    if (!NetworkCloudSync::ParseLocationDocument(location, text, (selector & 4) != 0))
        return NetworkCloudSync::WriteLocationDocument(location) == before && location.mType == eCloudLocation_None;
    if (location.mType < eCloudLocation_UserDataSync || location.mType > eCloudLocation_ToolSync)
        return false;
    for (const auto& [name, file] : location.mFiles)
        if (!IsSafeResourceFileName(name) || name != file.mFileName ||
            !(file.mServerHash.empty() || IsCloudDigest(file.mServerHash)))
            return false;

    CloudLocation readBack;
    readBack.mName = location.mName;
    readBack.mSyncAction = eCloudSyncAction_Commit;
    if (!NetworkCloudSync::ParseLocationDocument(readBack, NetworkCloudSync::WriteLocationDocument(location), true))
        return false;
    if (readBack.mType != location.mType || readBack.mFiles.size() != location.mFiles.size())
        return false;
    for (const auto& [name, file] : location.mFiles)
        if (readBack.mFiles.find(name) == readBack.mFiles.end())
            return false;
    return true;
}

inline std::vector<uint8_t> Input(uint8_t selector, const std::string& text) {
    std::vector<uint8_t> bytes{selector};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const std::string head = "{\"type\":\"userdatasync\",\"location\":\"saves\",\"status\":\"success\",";
    return {
        Input(1, head + "\"numfiles\":2,\"conflicts\":0,\"errors\":0,\"files\":["
                        "{\"filename\":\"a.save\",\"action\":\"download\","
                        "\"serverhash\":\"0123456789abcdef0123456789abcdef\",\"serversize\":3},"
                        "{\"filename\":\"b.save\",\"action\":\"conflict\",\"serverhash\":\"unknown\"}]}"),
        Input(3 | 4, head + "\"numfiles\":1,\"conflicts\":0,\"errors\":0,\"files\":[{\"filename\":\"a.save\","
                            "\"action\":\"noaction\",\"hash\":\"\",\"size\":0}]}"),
        Input(8 | 1, head + "\"requestid\":7,\"numfiles\":0,\"conflicts\":1,\"errors\":2,\"files\":null}"),
        Input(16 | 1, head + "\"numfiles\":1,\"conflicts\":0,\"errors\":0,\"files\":[{\"filename\":\"../x.save\"}]}"),
        Input(2, head + "\"numfiles\":2,\"conflicts\":0,\"errors\":0,\"files\":[{\"filename\":\"a.save\"}]}"),
    };
}

} // namespace CloudLocationFuzz
