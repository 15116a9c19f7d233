#pragma once

// What the legacy dialog resource tests share: the services the streams and
// handles need, the console captured, and the fixture files.

#include "../../metastream/MetaStreamFixture.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogItem.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaStream.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace LegacyDialogTest {

using MetaStreamTest::Bytes;

inline Bytes FileBytes(const char* folder, const std::string& name) {
    std::ifstream file(std::filesystem::path(folder) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

inline Bytes Fixture(const std::string& name) { return FileBytes(ENGINE_DLG_FIXTURES, name); }

// The ids of a map, ascending.
template <class Map>
std::vector<int32_t> IdsOf(const Map& map) {
    std::vector<int32_t> ids;
    for (const auto& entry : map)
        ids.push_back(entry.first);
    return ids;
}

inline std::vector<int32_t> IdsOf(const DArray<int32_t>& list) { return std::vector<int32_t>(list.begin(), list.end()); }

// Reads the file into `read`: whether the stream was marked as changed while
// loading; `result` gets the reader's answer.
inline bool ReadMarksChanged(const Bytes& file, DialogResource& read, int32_t& result) {
    MetaStream_Binary stream;
    result = 0;
    if (!stream.Open(MetaStreamTest::StreamOf(file, "t.dlg"), MetaStream::eMetaStream_Read))
        return false;
    result = MetaSerializeFull(&stream, &read, GetMetaClassDescription<DialogResource>());
    const bool marked = (stream.GetFlags() & MetaStream::eStreamFlag_Converted) != 0;
    stream.Close();
    return marked;
}

class ResourceTest : public MetaStreamTest::MetaStreamFixture {
protected:
    void SetUp() override {
        MetaStreamFixture::SetUp();
        StartHandleRegistry();
        mpCache = new ObjectCacheManager();
        GetMetaClassDescription<DialogResource>();
    }
    void TearDown() override {
        mpCache->Shutdown();
        delete mpCache;
        StopHandleRegistry();
    }

    // Where the preferences and the default property sets live.
    ObjectCacheManager* mpCache = nullptr;
};

} // namespace LegacyDialogTest
