#pragma once

// Reading bundle files from arbitrary bytes: the entry list, the entry table
// and the data section. A clean read must open every entry inside the data
// section, and a bundle written back from it must read again with the same
// entries and bytes.

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <cstdint>
#include <vector>

namespace BundleFuzz {

using Bytes = std::vector<uint8_t>;

inline Ptr<DataStream> StreamOver(const Bytes& bytes) {
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("fuzz.bundle"));
    DataStreamCursor(stream).WriteExact(bytes.data(), uint32_t(bytes.size()));
    return stream;
}

inline bool ReadBundle(const Bytes& bytes, ResourceBundle& bundle) {
    MetaStream_Binary stream;
    if (!stream.Open(StreamOver(bytes), MetaStream::eMetaStream_Read))
        return false;
    const bool read = MetaSerializeFull(&stream, &bundle, GetMetaClassDescription<ResourceBundle>()) == eMetaOp_Succeed;
    stream.Close();
    return read;
}

inline Bytes WriteBundle(ResourceBundle& bundle) {
    MetaStream_Binary stream;
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("fuzz.bundle"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write))
        return {};
    if (MetaSerializeFull(&stream, &bundle, GetMetaClassDescription<ResourceBundle>()) != eMetaOp_Succeed)
        return {};
    stream.Close();
    Bytes bytes(size_t(target->GetSize()));
    DataStreamCursor(target).ReadExact(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

// Every entry's bytes in entry order; false when an entry cannot be read whole.
inline bool EntryBytes(ResourceBundle& bundle, std::vector<Bytes>& out) {
    for (int32_t i = 0; i < bundle.GetEntryCount(); ++i) {
        const ResourceBundle::ResourceInfo& entry = bundle.GetEntry(i);
        Bytes bytes(entry.mStreamSize);
        const Ptr<DataStream> stream = bundle.OpenEntry(entry.mResNameSymbol);
        if (entry.mStreamSize && (!stream || !DataStreamCursor(stream).ReadExact(bytes.data(), entry.mStreamSize)))
            return false;
        out.push_back(std::move(bytes));
    }
    return true;
}

// False only when a clean read breaks the rules above.
inline bool ReadBundleInput(const uint8_t* data, size_t size) {
    ResourceBundle first;
    if (!ReadBundle(Bytes(data, data + size), first))
        return true;
    std::vector<Bytes> firstEntries;
    if (!EntryBytes(first, firstEntries))
        return false;
    const Bytes written = WriteBundle(first);
    ResourceBundle second;
    std::vector<Bytes> secondEntries;
    return !written.empty() && ReadBundle(written, second) && EntryBytes(second, secondEntries) &&
           secondEntries == firstEntries;
}

} // namespace BundleFuzz
