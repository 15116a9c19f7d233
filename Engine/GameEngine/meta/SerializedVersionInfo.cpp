/*
 * Computes the layout record of a registered type, reads and writes such records in streams, and
 * finds the records of older layouts by type symbol and version CRC. A type's own record is built
 * once from its member list and then published on its description through an atomic pointer. Older
 * layouts go through a cache: a miss builds up to two file names, asks the installed service to
 * fill a fresh record, and stores the result, null included. Building a record and using the cache
 * happen under one shared lock, while a published record is fetched without it.
 */
#include "GameEngine/meta/SerializedVersionInfo.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaStream.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <utility>

namespace {

// The fewest bytes one stored member takes: name length, type symbol (or the
// length of the type name in the old format), size, blocked byte, version CRC.
constexpr uint64_t kMinMemberBytes = 4 + 8 + 4 + 1 + 4;
// This comes to 17 bytes against 21 in the current format, as an empty type name still stores its
// 4-byte length where the symbol takes 8.
constexpr uint64_t kMinOldMemberBytes = 4 + 4 + 4 + 1 + 4;

using RecordPtr = std::unique_ptr<SerializedVersionInfo>;

// The types' own records being built and the cache of stored layouts share
// one lock. A null cached record marks a layout whose file is missing.
struct VersionRecords {
    Win32::CriticalSection mLock{4000};
    // Keyed by type symbol, then by version CRC. The records are held by pointer, so their
    // addresses stay the same while the maps grow.
    std::map<uint64_t, std::map<uint32_t, RecordPtr>> mStored;
};

VersionRecords& GetVersionRecords() {
    static VersionRecords records;
    return records;
}


// The flag enters the CRC as a 4-byte word, all ones or all zeros, while a member's flag enters as
// a single byte. Changing either width would change the version CRC of existing layouts.
uint32_t ContinueWithBlocked(uint32_t crc, bool blocked) {
    const uint8_t fill = blocked ? 0xFF : 0x00;
    const uint8_t word[4] = {fill, fill, fill, fill};
    return Crc32(crc, word, sizeof(word));
}

// Hashes the name without terminator or length, then the symbol low byte first whatever the host's
// byte order, then the blocked flag. The member's size is not hashed, so a change of size alone
// leaves the version CRC as it was.
uint32_t ContinueWithMember(uint32_t crc, const SerializedVersionInfo::MemberDesc& member) {
    crc = Crc32(crc, member.mName.data(), member.mName.size());
    uint8_t symbol[8];
    for (int i = 0; i < 8; ++i)
        symbol[i] = uint8_t(member.mTypeSymbolCrc >> (8 * i));
    crc = Crc32(crc, symbol, sizeof(symbol));
    const uint8_t blocked = member.mbBlocked ? 1 : 0;
    return Crc32(crc, &blocked, 1);
}

String ToBase36(uint32_t value) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The largest 32-bit value needs 7 digits in base 36, so 8 places are enough.
    char reversed[8];
    size_t count = 0;
    // Digits come out lowest first: 36 gives '0' and then '1', reversed to "10". Testing at the
    // end lets 0 produce "0" instead of an empty text.
    do {
        reversed[count++] = kDigits[value % 36];
        value /= 36;
    } while (value != 0);
    std::reverse(reversed, reversed + count);
    return String(reversed, count);
}

uint64_t BytesLeft(MetaStream& stream) {
    const uint64_t size = stream.GetSize();
    const uint64_t position = stream.GetPos();
    // Both values are unsigned, so a position past the end must not be subtracted; it would wrap
    // to a huge remainder.
    return size > position ? size - position : 0;
}

// Reports a stored count or size that cannot be right and marks the stream.
bool Refuse(MetaStream& stream, const SerializedVersionInfo& record, const char* what, int32_t value) {
    ConsolePrintf("ERROR: version record %s: %s %d does not fit the data\n", record.mFileName.c_str(), what, value);
    stream.SetError();
    return false;
}

// The old format starts with a text nobody reads; it is passed over in small
// pieces, so its stored length never sizes an allocation.
bool SkipLeadingText(MetaStream& stream, int32_t length) {
    // The sign is tested first, because a negative length cast to unsigned would become enormous.
    // A length of 600 is then read as 256, 256 and 88 bytes.
    if (length < 0 || uint64_t(length) > BytesLeft(stream))
        return false;
    char piece[256];
    while (length > 0 && !stream.HasError()) {
        const uint32_t count = uint32_t(std::min<int32_t>(length, int32_t(sizeof(piece))));
        stream.serialize_bytes(piece, count);
        length -= int32_t(count);
    }
    return !stream.HasError();
}

uint64_t SymbolOfStoredType(const String& typeName) {
    const MetaClassDescription* const description = FindMetaClassDescriptionByStoredName(typeName);
    // 0 stands for a type that is not registered.
    return description ? description->mHash.GetCRC() : 0;
}

// Reads the record file of one layout, trying the normalised name and then
// the raw one. Null when neither is found or the file found is unreadable.
RecordPtr ReadStoredVersionInfo(VersionInfoFileService& files, RecordPtr record) {
    const uint64_t symbol = record->mTypeSymbolCrc;
    const uint32_t version = record->mVersionCrc;
    const String names[2] = {MakeVersionInfoFileName(symbol, version, false),
                             MakeVersionInfoFileName(symbol, version, true)};
    for (size_t i = 0; i < 2; ++i) {
        // A name is empty when the type is not registered, and the raw name is skipped when it
        // equals the normalised one, so no file is asked for twice.
        if (names[i].empty() || (i == 1 && names[1] == names[0]))
            continue;
        switch (files.ReadVersionInfoFile(names[i], *record)) {
        case VersionInfoFileResult::eRead:
            return record;
        // A damaged file ends the search; only a name that is not found moves on to the raw one.
        case VersionInfoFileResult::eUnreadable:
            ConsolePrintf("ERROR: version record %s cannot be read\n", names[i].c_str());
            return nullptr;
        case VersionInfoFileResult::eNotFound:
            break;
        }
    }
    return nullptr;
}

} // namespace

// ---- The record -------------------------------------------------------------------

void* SerializedVersionInfo::operator new(size_t size) noexcept {
    // The heap takes a 32-bit size. As this operator is noexcept, a null result makes the whole
    // new expression null without running the constructor, which is what the null checks after
    // `new` rely on.
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void SerializedVersionInfo::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

uint32_t SerializedVersionInfo::GetMemberCount() const {
    return uint32_t(mMembers.size());
}

MetaStoredMember SerializedVersionInfo::GetMember(uint32_t index) const {
    // An index out of range gets an empty member. Otherwise the name and record pointers lead into
    // mMembers, so they last only as long as this record and its list stay unchanged.
    if (index >= mMembers.size())
        return {"", 0, 0, false, nullptr};
    const MemberDesc& member = mMembers[index];
    return {member.mName.c_str(), member.mTypeSymbolCrc, uint32_t(member.mSize), member.mbBlocked, &member};
}

bool SerializedVersionInfo::Read(MetaStream& stream) {
    mMembers.clear();
    int32_t first = 0;
    stream.serialize_int(&first);
    uint32_t format = 0;
    // The first word tells the formats apart: the marker is -1, which cannot be the length of a
    // text, and any other value is taken as the length of the old format's leading text.
    if (first == kFileMarker) {
        stream.serialize_uint(&format);
        if (stream.HasError())
            return false;
        if (format != kFileFormat) {
            ConsolePrintf("ERROR: version record %s has the unknown format %u\n", mFileName.c_str(), format);
            return false;
        }
    } else if (!stream.HasError() && !SkipLeadingText(stream, first)) {
        return Refuse(stream, *this, "leading text length", first);
    }
    const bool symbols = format == kFileFormat;
    if (symbols) {
        stream.serialize_uint64(&mTypeSymbolCrc);
    } else {
        String typeName;
        stream.serialize_String(&typeName);
        // An unregistered type must not overwrite the symbol with 0, since the caller may have set
        // it from the layout it asked for.
        if (const uint64_t symbol = SymbolOfStoredType(typeName))
            mTypeSymbolCrc = symbol;
    }
    stream.serialize_uint(&mVersionCrc);
    stream.serialize_int(&mSize);
    stream.serialize_bool(&mbBlocked);
    int32_t count = 0;
    stream.serialize_int(&count);
    if (stream.HasError())
        return false;
    // Bounds the count by what the rest of the stream could hold. With 100 bytes left, the current
    // format allows 100 / 21 = 4 members and the old one 100 / 17 = 5. Dividing the bytes left
    // avoids a product of count and size.
    if (count < 0 || uint64_t(count) > BytesLeft(stream) / (symbols ? kMinMemberBytes : kMinOldMemberBytes))
        return Refuse(stream, *this, "member count", count);

    for (int32_t i = 0; i < count; ++i) {
        MemberDesc member;
        stream.serialize_String(&member.mName);
        if (symbols) {
            stream.serialize_uint64(&member.mTypeSymbolCrc);
        } else {
            stream.serialize_String(&member.mTypeName);
            member.mTypeSymbolCrc = SymbolOfStoredType(member.mTypeName);
        }
        stream.serialize_int(&member.mSize);
        stream.serialize_bool(&member.mbBlocked);
        stream.serialize_uint(&member.mMemberVersionCrc);
        if (stream.HasError())
            return false;
        // Members of unregistered types are skipped by this size.
        if (member.mSize < 0)
            return Refuse(stream, *this, "member size", member.mSize);
        mMembers.push_back(std::move(member));
    }
    // The type names form an optional block after the last member, one for each member in the same
    // order. A file that ends before it is still accepted.
    if (stream.GetPos() < stream.GetSize()) {
        for (MemberDesc& member : mMembers)
            stream.serialize_String(&member.mTypeName);
    }
    return !stream.HasError();
}

bool SerializedVersionInfo::Write(MetaStream& stream) const {
    // The stream calls take pointers to writable values, so this const method passes them local
    // copies. The order of the calls must match Read.
    int32_t marker = kFileMarker;
    uint32_t format = kFileFormat;
    uint64_t symbol = mTypeSymbolCrc;
    uint32_t version = mVersionCrc;
    int32_t size = mSize;
    bool blocked = mbBlocked;
    int32_t count = int32_t(mMembers.size());
    stream.serialize_int(&marker);
    stream.serialize_uint(&format);
    stream.serialize_uint64(&symbol);
    stream.serialize_uint(&version);
    stream.serialize_int(&size);
    stream.serialize_bool(&blocked);
    stream.serialize_int(&count);
    for (const MemberDesc& member : mMembers) {
        MemberDesc copy = member;
        stream.serialize_String(&copy.mName);
        stream.serialize_uint64(&copy.mTypeSymbolCrc);
        stream.serialize_int(&copy.mSize);
        stream.serialize_bool(&copy.mbBlocked);
        stream.serialize_uint(&copy.mMemberVersionCrc);
    }
    // The names follow all the members instead of sitting inside them, because Read looks for them
    // only once its member loop is done.
    for (const MemberDesc& member : mMembers) {
        String typeName = member.mTypeName;
        stream.serialize_String(&typeName);
    }
    return !stream.HasError();
}

// ---- A type's own record ------------------------------------------------------------

int32_t BuildVersionInfoFromMembers(void*, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* userData) {
    auto* const record = static_cast<SerializedVersionInfo*>(userData);
    if (!description || !record)
        return eMetaOp_Fail;
    // Leaves before touching the record, so a type that is not serialised keeps the default record
    // with version CRC 0 and no members.
    if ((description->mFlags & MetaFlag_NotSerialized) || (member && (member->mFlags & MemberFlag_NotSerialized)))
        return eMetaOp_Invalid;
    record->mTypeSymbolCrc = description->mHash.GetCRC();
    record->mSize = int32_t(description->mClassSize);
    record->mbBlocked = !(description->mFlags & MetaFlag_NoBlock);
    // Continues from the CRC already in the record, so a type's own function can mix in something
    // first and then call this one. A fresh record starts at 0.
    uint32_t crc = ContinueWithBlocked(record->mVersionCrc, record->mbBlocked);
    for (const MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember) {
        const MetaClassDescription* const type = m->mpMemberDesc;
        // Skipped members do not reach the CRC, so adding or removing one keeps the version. For
        // the others name, type, blocked state and order all count.
        if (!type || (m->mFlags & MemberFlag_NotSerialized) || (type->mFlags & MetaFlag_NotSerialized))
            continue;
        SerializedVersionInfo::MemberDesc stored;
        stored.mName = m->mpName;
        stored.mTypeName = type->mpTypeInfoName;
        stored.mTypeSymbolCrc = type->mHash.GetCRC();
        // Either side can switch blocking off: the member's own flag or its type's.
        stored.mbBlocked = !(m->mFlags & MemberFlag_NoBlock) && !(type->mFlags & MetaFlag_NoBlock);
        stored.mSize = int32_t(type->mClassSize);
        crc = ContinueWithMember(crc, stored);
        record->mMembers.push_back(std::move(stored));
    }
    record->mVersionCrc = crc;
    return eMetaOp_Succeed;
}

SerializedVersionInfo* GetSerializedVersionInfo(MetaClassDescription* description) {
    if (!description)
        return nullptr;
    // Published records never change, so a built one is read without the lock.
    SerializedVersionInfo* record =
        __atomic_load_n(&description->mpCompiledVersionSerializedVersionInfo, __ATOMIC_ACQUIRE);
    if (record)
        return record;
    Win32::ScopedLock lock(GetVersionRecords().mLock);
    // Another thread may have built the record while this one waited for the lock. A plain read is
    // enough here because the pointer is set under the same lock.
    record = description->mpCompiledVersionSerializedVersionInfo;
    if (record)
        return record;
    record = new SerializedVersionInfo();
    if (!record)
        return nullptr;
    // Runs the type's own GetVersionInfo function if it has one, else the default. The result is
    // not looked at: the record is published even when the type is not serialised.
    PerformMetaOperation(nullptr, description, nullptr, eMetaOpGetVersionInfo, BuildVersionInfoFromMembers, record);
    // The release store pairs with the acquire load above, so a thread that sees the pointer also
    // sees the filled record. Publishing before the fill would expose a half-built one.
    __atomic_store_n(&description->mpCompiledVersionSerializedVersionInfo, record, __ATOMIC_RELEASE);
    return record;
}

void FreeSerializedVersionInfo(SerializedVersionInfo* record) {
    delete record;
}

// ---- Stored layouts ------------------------------------------------------------------

String MakeVersionInfoFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, bool rawName) {
    const MetaClassDescription* const description = FindMetaClassDescription(Symbol::FromCrc(typeSymbolCrc));
    if (!description)
        return String();
    String typeText;
    if (rawName)
        typeText = description->mpTypeInfoName;
    else
        description->GetTypeName(typeText);
    String name = typeText + "(" + ToBase36(versionCrc) + ").vers";
    // "class " has to go before the spaces do, or "class Scene" would become "classScene" and no
    // longer match. With CRC 36, "class Scene(10).vers" ends as "Scene(10).vers".
    name.ReplaceAll("class ", "");
    name.RemoveCharacters(":\"<> *?");
    return name;
}

const SerializedVersionInfo* RetrieveCompiledVersionInfo(uint64_t typeSymbolCrc, uint32_t versionCrc) {
    VersionRecords& records = GetVersionRecords();
    // Held while the file is read too, so two threads asking for the same layout do not both load
    // it.
    Win32::ScopedLock lock(records.mLock);
    std::map<uint32_t, RecordPtr>& versions = records.mStored[typeSymbolCrc];
    const auto found = versions.find(versionCrc);
    // A remembered null is also a hit, so a layout known to be missing does not go back to the
    // files.
    if (found != versions.end())
        return found->second.get();
    // Without a way to the files, or without memory, nothing is remembered.
    VersionInfoFileService* const files = Service<VersionInfoFileService>::Get();
    if (!files)
        return nullptr;
    RecordPtr record(new SerializedVersionInfo());
    if (!record)
        return nullptr;
    // The file names are made from these two values, so they must be set before the read.
    record->mTypeSymbolCrc = typeSymbolCrc;
    record->mVersionCrc = versionCrc;
    record = ReadStoredVersionInfo(*files, std::move(record));
    // Taken before the move empties `record`. The pointer stays good for the caller because the
    // map entry then owns the same object.
    SerializedVersionInfo* const result = record.get();
    versions.emplace(versionCrc, std::move(record));
    return result;
}

void ForgetMissingVersionInfo(uint64_t typeSymbolCrc, uint32_t versionCrc) {
    VersionRecords& records = GetVersionRecords();
    Win32::ScopedLock lock(records.mLock);
    const auto type = records.mStored.find(typeSymbolCrc);
    if (type == records.mStored.end())
        return;
    const auto found = type->second.find(versionCrc);
    // Only null entries are erased: callers may still hold pointers to a record that was read.
    if (found != type->second.end() && !found->second)
        type->second.erase(found);
}

