#pragma once

// What the archive fuzzer does with one input, shared with the regression
// test that replays its saved inputs. The input is the decoded archive: it is
// wrapped in a plain container, so that mutations reach the archive's own
// header, tables and names rather than the container's. ReadArchiveInput
// answers false when the reader gave an inconsistent result; crashes and
// sanitizer reports are findings on their own.

#include "../resources/ArchiveWriter.h"

#include "GameEngine/resources/QBArchive2.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ArchiveFuzz {

// Entries whose names and bytes are read, and bytes read of each, so that
// one input stays cheap.
constexpr int32_t kMaxEntriesVisited = 256;
constexpr uint32_t kMaxBytesRead = 4096;

inline bool ReadEntry(QBArchive2& archive, const QBArchive2::ResourceEntry& entry) {
    const Symbol name = Symbol::FromCrc(entry.mNameCRC);
    const QBArchive2::ResourceEntry* const found = archive.Find(name);
    if (!found || found->mNameCRC != entry.mNameCRC)
        return false;
    ConcreteResourceInfo info;
    if (!archive.GetResourceInfo(name, &info))
        return false;
    const String text = archive.GetResourceName(name);
    if (text.size() > QBArchive2::kMaxNameLength)
        return false;
    archive.GetStoredSize(name);

    // The entry found may be another with the same CRC: read that one.
    const Ptr<DataStream> stream = archive.OpenResource(name);
    if (!stream)
        return false;
    if (stream->GetSize() != found->mSize)
        return false;
    std::vector<uint8_t> bytes(std::min(found->mSize, kMaxBytesRead));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    op.mOffset = found->mSize - op.mSize;  // the resource's last bytes
    return stream->Read(op) && op.mCompleted == op.mSize;
}

inline bool ReadArchiveInput(const uint8_t* data, size_t size) {
    const ArchiveTest::Bytes archiveBytes(data, data + size);
    const Ptr<DataStream> file =
        ArchiveTest::MemoryStreamOf(ArchiveTest::WrapInContainer(archiveBytes), "fuzz-archive");
    if (!file)
        return true;
    const std::unique_ptr<QBArchive2> archive = QBArchive2::Open(file);
    if (!archive)
        return true;

    const DCArray<QBArchive2::ResourceEntry>& entries = archive->GetEntries();
    const int32_t count = entries.GetSize();
    if (uint32_t(count) > QBArchive2::kMaxEntryCount)
        return false;
    for (int32_t i = 1; i < count; ++i)
        if (entries[i - 1].mNameCRC > entries[i].mNameCRC)
            return false;
    for (int32_t i = 0; i < count && i < kMaxEntriesVisited; ++i)
        if (!ReadEntry(*archive, entries[i]))
            return false;

    ResourceNameSet strings;
    archive->GetResourceNameStrings(strings, nullptr);
    ResourceSymbolSet symbols;
    const String pattern("*a?*");
    archive->GetResourceNames(symbols, &pattern);
    return strings.size() <= size_t(count) && symbols.size() <= size_t(count);
}

} // namespace ArchiveFuzz
