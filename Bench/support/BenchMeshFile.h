#pragma once

// A mesh stored into memory and read back from there, as the mesh
// benchmarks time it.

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/render/resources/D3DMesh.h"

#include <cstdint>
#include <memory>
#include <vector>

// Writes the mesh into a memory stream, handed out in `file`, and copies
// its bytes into `bytes`; false when either fails.
inline bool WriteBenchMesh(D3DMesh& mesh, Ptr<DataStream>& file, std::vector<uint8_t>& bytes) {
    MetaStream_Binary stream;
    if (!stream.OpenForWriteToMemory(ResourceAddress()) ||
        MetaSerializeFull(&stream, &mesh, GetMetaClassDescription<D3DMesh>()) != eMetaOp_Succeed ||
        stream.CloseAndGetStream(file) == 0 || !file)
        return false;
    bytes.resize(size_t(file->GetSize()));
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mSize = uint32_t(bytes.size());
    return file->Read(read) && read.mCompleted == read.mSize;
}

// A new mesh read from the stored one; null when the read fails.
inline std::unique_ptr<D3DMesh> ReadBenchMesh(const Ptr<DataStream>& file) {
    auto mesh = std::make_unique<D3DMesh>();
    MetaStream_Binary stream;
    if (!stream.Open(file, MetaStream::eMetaStream_Read) ||
        MetaSerializeFull(&stream, mesh.get(), GetMetaClassDescription<D3DMesh>()) != eMetaOp_Succeed)
        return nullptr;
    return mesh;
}
