/*
 * Reads and writes type version records through the binary meta stream, and offers the reading
 * side as services. One object without state of its own answers both services: file reads go to
 * the free ReadVersionInfoFile, stored layouts come from RetrieveCompiledVersionInfo. Writing goes
 * through memory first, so a record that fails to serialize creates no file in the location.
 */
#include "GameEngine/metastream/VersionInfoFiles.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace {

class VersionInfoFiles final : public VersionInfoFileService, public MetaStoredLayoutService {
public:
    VersionInfoFileResult ReadVersionInfoFile(const String& fileName, SerializedVersionInfo& record) override {
        // The leading :: picks the free function; the plain name would find this method again and
        // recurse without end.
        return ::ReadVersionInfoFile(fileName, record);
    }
    const MetaStoredLayout* RetrieveStoredLayout(uint64_t typeSymbolCrc, uint32_t versionCrc) override {
        return RetrieveCompiledVersionInfo(typeSymbolCrc, versionCrc);
    }
};

VersionInfoFiles gVersionInfoFiles;

}  // namespace

void InstallMetaStreamServices() {
    Service<VersionInfoFileService>::Install(gVersionInfoFiles);
    Service<MetaStoredLayoutService>::Install(gVersionInfoFiles);
}

void RemoveMetaStreamServices() {
    Service<MetaStoredLayoutService>::Remove(gVersionInfoFiles);
    Service<VersionInfoFileService>::Remove(gVersionInfoFiles);
}

// No location for the name gives eNotFound; a file that is located but fails to open or to read
// gives eUnreadable.
VersionInfoFileResult ReadVersionInfoFile(const String& fileName, SerializedVersionInfo& record) {
    const Symbol name(fileName);
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, name);
    if (!location)
        return VersionInfoFileResult::eNotFound;
    Ptr<DataStream> data;
    location->OpenResource(data, name, kResourceOpenRead, 0);
    MetaStream_Binary stream;
    if (!data || !stream.Open(data, MetaStream::eMetaStream_Read))
        return VersionInfoFileResult::eUnreadable;
    record.mFileName = fileName;
    const bool read = record.Read(stream);
    stream.Close();
    return read ? VersionInfoFileResult::eRead : VersionInfoFileResult::eUnreadable;
}

bool WriteVersionInfoFile(ResourceConcreteLocation& location, const SerializedVersionInfo& record) {
    const String name = MakeVersionInfoFileName(record.mTypeSymbolCrc, record.mVersionCrc, false);
    if (name.empty())
        return false;
    const Ptr<DataStream> bytes = DataStreamMemory::Create(Symbol(name));
    MetaStream_Binary stream;
    if (!bytes || !stream.Open(bytes, MetaStream::eMetaStream_Write))
        return false;
    const bool written = record.Write(stream);
    const uint64_t size = stream.Close();
    // The size is known only after Close, and all of it must be in the memory stream before the
    // target is created.
    if (!written || size == 0 || size != bytes->GetSize())
        return false;
    Ptr<DataStream> target;
    location.Create(target, name, kResourceOpenWrite);
    if (!target || bytes->CopyStream(target, 0, 0, size) != size)
        return false;
    // Only a complete file ends the remembered miss; the early returns above leave it in place.
    ForgetMissingVersionInfo(record.mTypeSymbolCrc, record.mVersionCrc);
    return true;
}
