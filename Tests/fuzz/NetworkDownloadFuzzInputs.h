#pragma once

// What the downloaded-document fuzzer does with one input, shared with the
// test that replays its saved inputs. The first byte picks the reader (text,
// property set from JSON, object of a property-set handle from the JSON
// meta stream), the rest is the document: written as "<Temp>/IN_fuzz" and
// listed as an incoming download of the resource manager that already
// runs over the "<Temp>/" location, then read with removal. A reader that
// succeeds takes the download and its file; one that fails leaves both.
// Text comes back as the bytes without their trailing CR and LF.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/net/NetworkResourceManager.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace NetworkDownloadFuzz {

inline bool ReadDownloadInput(const uint8_t* data, size_t size) {
    NetworkResourceManager* const manager = NetworkResourceManager::Get();
    if (!manager || !manager->GetTempLocation())
        return false;
    if (size == 0)
        return true;
    const std::string_view document(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Ptr<ResourceConcreteLocation> temp = manager->GetTempLocation();
    const String name("fuzz");
    const String file("IN_fuzz");
    {
        Ptr<DataStream> stream;
        temp->Create(stream, file, kResourceOpenWrite);
        if (!stream || !DataStreamCursor(stream).WriteExact(document.data(), uint32_t(document.size())))
            return false;
    }
    NetworkResourceInfo* const info = manager->CreateInfo(name, false, nullptr, nullptr);
    if (!info)
        return false;
    info->mAddress = temp->GetAddress().CreateChildString(file);
    manager->Add(info);

    bool read = false;
    switch (data[0] % 3) {
    case 0: {
        String text;
        read = manager->ReadText(text, name, true);
        std::string_view expected = document;
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
            expected.remove_suffix(1);
        if (read && std::string_view(text.data(), text.size()) != expected)
            return false;
        if (!read && !document.empty())
            return false;
        break;
    }
    case 1: {
        PropertySet set;
        read = manager->LoadIntoPropertySet(set, name, true);
        break;
    }
    default: {
        static int sCount = 0;
        PropertySet* const set = new PropertySet;
        const std::string objectName = "fuzz" + std::to_string(++sCount) + ".prop";
        HandleBase handle = ObjectCacheManager::Get()->AddCachedObject(
            ResourceAddress::ConstructFromSymbol(Symbol(objectName.c_str())), set, GetMetaClassDescription<PropertySet>());
        read = manager->LoadIntoObject(handle, name, true);
        ObjectCacheManager::Get()->ReleaseAndFree(handle);
        break;
    }
    }
    const bool listed = manager->HasResource(name, false);
    const bool stored = temp->HasResource(Symbol(file));
    if (read == listed || read == stored)
        return false;
    // What a failed reader left goes now, for the next input.
    if (const Ptr<NetworkResourceInfo> left = manager->Find(name, 0, false))
        manager->Remove(left.Get(), true);
    return !manager->HasResource(name, false) && !temp->HasResource(Symbol(file));
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const std::string seeds[] = {
        std::string("\0\"hi\"\r\n", 7),
        std::string("\0plain", 6),
        std::string("\0", 1),
        std::string("\1{\"v\":1}", 8),
        std::string("\1{\"v\":[1,{\"w\":\"x\"}]}", 21),
        std::string("\1{\"v\":", 6),
        std::string("\2{\"_metaVersionInfo\":[]}", 24),
        std::string("\2[1,2,3]", 8),
        std::string("\2", 1),
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& seed : seeds)
        out.emplace_back(seed.begin(), seed.end());
    return out;
}

} // namespace NetworkDownloadFuzz
