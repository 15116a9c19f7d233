#pragma once

// Opening an archive: reading and checking its header and entry table, and
// for format 2 rebuilding its names into pages. Shared by the opener's files.

#include "GameEngine/resources/QBArchive2.h"

#include <memory>

class QBArchive2::Opener {
public:
    Opener(const Ptr<DataStream>& file, const Ptr<DataStream>& container) : mpFile(file), mpContainer(container) {}

    std::unique_ptr<QBArchive2> Run();

private:
    // Refuses the archive with the reason; false.
    bool Fail(const char* reason);
    // The archive file's address, for messages.
    String FileName() const;
    bool ReadHeader();
    bool ReadEntries(uint32_t* nameOffsets);
    bool CheckEntryRanges();
    bool RebuildNamePages(const uint32_t* nameOffsets);
    void SortEntries();

    Ptr<DataStream> mpFile;
    Ptr<DataStream> mpContainer;
    std::unique_ptr<QBArchive2> mpArchive;
    uint64_t mStreamSize = 0;
    uint32_t mHeaderSize = 0;
    uint32_t mNameTableSize = 0;
    uint32_t mEntryCount = 0;
    uint64_t mNameTableStart = 0;
    uint64_t mDataStart = 0;
};
