#pragma once

// What the scene preload package fuzzer does with one input, shared with
// the test that replays its saved inputs: the bytes are a
// "preloadpackagerts" file. A read either fails, or gives a package that
// writes and reads back to the same bytes.
//
// The seeds are written field by field from the stored layout: a block
// holding the key count, then per key the resource name Symbol and the
// 64-bit CRC of its type's name.

#include "StoredRecordFuzz.h"

#include "GameEngine/scene/PreloadPackage.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ScenePreloadPackageFuzz {

using StoredRecordFuzz::Bytes;
using StoredRecordFuzz::RecordWriter;

inline bool ReadScenePreloadPackageInput(const uint8_t* data, size_t size) {
    return StoredRecordFuzz::ReadsBackTheSame<PreloadPackage::RuntimeDataScene>(Bytes(data, data + size));
}

// (resource name, type name) per key.
inline Bytes PackageFile(const std::vector<std::pair<const char*, const char*>>& keys) {
    RecordWriter array;
    array.U32(uint32_t(keys.size()));
    for (const auto& [resource, type] : keys)
        array.Sym(resource).Sym(type);
    RecordWriter w;
    w.Block(array.bytes);
    return StoredRecordFuzz::StoredFile(w.bytes, {MetaStreamTest::VersionInfoOf<PreloadPackage::RuntimeDataScene>(),
                                                 MetaStreamTest::VersionInfoOf<PreloadPackage::ResourceKey>()});
}

// No keys, one, and three, one of them of a type the engine does not know.
inline std::vector<Bytes> MakeSeeds() {
    return {
        PackageFile({}),
        PackageFile({{"boat.d3dtx", "class K3Texture"}}),
        PackageFile({{"harbour.scene", "class Scene"},
                     {"boat.d3dmesh", "class D3DMesh"},
                     {"gull.unknown", "class NoSuchType"}}),
    };
}

} // namespace ScenePreloadPackageFuzz
