#pragma once

// Version records: the serialised layout of one type (its symbol, size,
// blocked state and its serialisable members in order) and the 32-bit layout
// CRC, the version CRC, that names that layout in meta streams.
//
// A type's own record is built from its description on first use. Records of
// older layouts are kept as small resource files named "Type(crc).vers", the
// CRC in base 36; they are read through the reader the stream layer installs
// and cached by (type symbol, version CRC). A layout whose file is missing or
// damaged is remembered as missing, so every later call fails too.
//
// One lock guards the records being built and the cache. Records are never
// changed once handed out, so callers read them without the lock.

#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MetaStream;

class SerializedVersionInfo final : public MetaStoredLayout {
public:
    // One stored member, handed to missing-member handlers as the record
    // behind MetaStoredMember::mpRecord.
    struct MemberDesc {
        String mName;
        String mTypeName;              // as its description was initialised ("class Scene")
        uint64_t mTypeSymbolCrc = 0;
        bool mbBlocked = false;
        int32_t mSize = 0;
        uint32_t mMemberVersionCrc = 0;   // as stored; 0 when built in memory
    };

    // First word of a current-format file, then its format number.
    static constexpr int32_t kFileMarker = -1;
    static constexpr uint32_t kFileFormat = 1;

    String mFileName;                  // set when read from a file
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
    int32_t mSize = 0;
    bool mbBlocked = false;
    std::vector<MemberDesc> mMembers;

    // Records live on the engine heap; new gives null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) noexcept;

    uint32_t GetMemberCount() const override;
    MetaStoredMember GetMember(uint32_t index) const override;

    // Reads a record file's body (either format) from a stream open for
    // reading. False, with the stream's error set, when the format is
    // unknown or a stored count or size does not fit the data. An old-format
    // file whose type is not registered keeps the type symbol set before.
    bool Read(MetaStream& stream);
    // Writes the body in the current format, member type names included.
    bool Write(MetaStream& stream) const;
};

ENGINE_CLASS_TYPE_NAME(SerializedVersionInfo);

// The description's own record, built on first use through the type's
// GetVersionInfo (21) function or BuildVersionInfoFromMembers. Null only for
// a null description or when no memory is left.
SerializedVersionInfo* GetSerializedVersionInfo(MetaClassDescription* description);

// The default of GetVersionInfo: fills the record given as user data from the
// description's serialisable members and continues its CRC. 2 for a type or
// member that is not serialised, else 1.
int32_t BuildVersionInfoFromMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* record);

// Frees a record made by GetSerializedVersionInfo (registry shutdown).
void FreeSerializedVersionInfo(SerializedVersionInfo* record);

// "Type(crc).vers" for a registered type: its normalised name, or with
// `rawName` the name its description was initialised with, cleaned of
// "class " and of characters no file name may hold. Empty for a type symbol
// nobody registered.
String MakeVersionInfoFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, bool rawName);

// The stored layout of that type and version, read from its record file on
// the first call and cached; null when the file is missing or unreadable,
// now and on every later call.
const SerializedVersionInfo* RetrieveCompiledVersionInfo(uint64_t typeSymbolCrc, uint32_t versionCrc);

// Drops a remembered "missing" for a layout whose record file has just been
// written. A record already read stays.
void ForgetMissingVersionInfo(uint64_t typeSymbolCrc, uint32_t versionCrc);

// How record files are reached; the stream layer, which sees resource
// locations, installs the reader service. Without one nothing is found, and
// nothing is remembered as missing.
enum class VersionInfoFileResult {
    eNotFound,     // no location holds the name: the next name is tried
    eUnreadable,   // found, but it does not open or read as a record
    eRead,
};
class VersionInfoFileService {
public:
    static constexpr const char* kServiceName = "VersionInfoFileService";

    virtual VersionInfoFileResult ReadVersionInfoFile(const String& fileName, SerializedVersionInfo& record) = 0;

protected:
    ~VersionInfoFileService() = default;
};
