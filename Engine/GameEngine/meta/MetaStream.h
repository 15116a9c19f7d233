#pragma once

// The serialisation stream interface that the Serialize and SerializeFinish
// meta operations work on. The binary and JSON streams implement it; they
// add their own opening and closing, sections and data-stream plumbing.
//
// The typed primitives read into the value in read mode and write it in write
// mode; in the closed state they do nothing. A stream that meets a short read
// or bad data sets its error flag, and the serializers then report failure.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class String;
class MetaClassDescription;
class MetaMemberDescription;
struct MetaStoredMember;

// One entry of a stream's version table.
struct MetaVersionInfo {
    uint64_t mTypeSymbolCrc;  // the type name's Symbol
    uint32_t mVersionCrc;     // the type's serialised version CRC

    // Exactly the two members above.
    static void BuildMetaClassDescription(MetaClassDescription& description);
};

ENGINE_STRUCT_TYPE_NAME(MetaVersionInfo);

class MetaStream {
public:
    enum Mode : int32_t {
        eMetaStream_Closed = 0,
        eMetaStream_Read = 1,
        eMetaStream_Write = 2,
    };

    enum StreamFlags : uint32_t {
        eStreamFlag_Converted = 0x1,       // a member was converted from an older type while reading
        eStreamFlag_VersionsMatch = 0x2,   // every version-table entry matches the running types
    };

    // (stream, stored member record, user data) -> true when it consumed the member's data.
    using MissingMemberCallback = bool (*)(MetaStream* stream, const MetaStoredMember& member, void* userData);
    static constexpr uint32_t kMaxMissingMemberHandlers = 16;

    MetaStream() = default;
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;
    virtual ~MetaStream() = default;

    // 0 binary, 1 JSON.
    virtual int32_t GetStreamType() const = 0;
    // Name Symbol of the resource the stream belongs to.
    virtual Symbol GetStreamName() const = 0;
    // The resource's name for messages: its text where a location knows it
    // (the streams over resources), else the Symbol in decimal.
    virtual String GetStreamNameText() const;

    Mode GetMode() const { return mMode; }
    bool IsReading() const { return mMode == eMetaStream_Read; }
    bool IsWriting() const { return mMode == eMetaStream_Write; }
    uint32_t GetFlags() const { return mStreamFlags; }
    void SetFlags(uint32_t flags) { mStreamFlags |= flags; }
    void ClearFlags(uint32_t flags) { mStreamFlags &= ~flags; }
    bool HasError() const { return mbError; }
    // Marks the data as short or damaged; a stream may also report it.
    virtual void SetError() { mbError = true; }
    // Refuses stored data: reports "ERROR: <what> <resource>: <text>",
    // marks the stream in error and answers a failed meta operation.
    int32_t RefuseRead(const char* what, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Version table.
    virtual const MetaVersionInfo* FindVersionInfo(const MetaClassDescription* description);
    virtual const MetaVersionInfo* FindVersionInfoByCrc(uint64_t typeSymbolCrc) = 0;
    // Appends unless the type symbol is already present.
    virtual void RecordVersionInfo(const MetaVersionInfo& info) = 0;

    // Raw data of the current section.
    virtual uint32_t ReadData(void* buffer, uint32_t length) = 0;
    // Whether each typed primitive is stored as its little-endian bytes in
    // the raw data (bools as one byte '0' or '1', or in an older form of
    // four), so that runs of them can be read with ReadData.
    virtual bool StoresRawPrimitives() const { return false; }
    virtual bool WriteData(const void* buffer, uint32_t length) = 0;
    virtual uint64_t GetSize() = 0;
    virtual uint64_t GetPos() = 0;
    virtual uint64_t SetPos(uint64_t position) = 0;
    virtual uint64_t Advance(int32_t delta) { return SetPos(GetPos() + int64_t(delta)); }
    // Whether `count` stored elements can follow in what the stream still
    // holds, so that a damaged count fails before elements are made for it.
    // Streams whose reads fail once their data runs out answer true.
    virtual bool CountFits(uint64_t count) { (void)count; return true; }
    // Whether `count` records of at least `recordBytes` bytes each can follow
    // in a binary stream's bytes left; other streams answer CountFits.
    bool RecordsFit(uint64_t count, uint64_t recordBytes);

    // Sections.
    virtual bool BeginAsyncSection() { return false; }
    virtual void EndAsyncSection() {}
    virtual bool HasAsyncSection() { return false; }
    virtual bool BeginDebugSection() { return false; }
    virtual void EndDebugSection() {}
    virtual bool HasDebugSection() { return false; }
    // The secondary section holds what only editing tools keep. Entering from
    // the main section at depth 0 switches to it and counts one level; inside
    // it, entering counts one more; from any other section it answers false
    // and changes nothing. Leaving counts down and switches back to the main
    // section at 0; outside the secondary section it does nothing.
    virtual bool EnterSecondarySection() { return false; }
    virtual void LeaveSecondarySection() {}

    // Size-prefixed blocks.
    virtual void BeginBlock() = 0;
    virtual void EndBlock() = 0;
    virtual void SkipToEndOfBlock() = 0;
    // After a read inside the current block failed, clears the error and
    // moves to the block's end, so that what was read before it can stand;
    // false, with the error kept, where the stream cannot.
    virtual bool ResumeAtEndOfBlock() { return false; }
    // BeginBlock/EndBlock unless the type or the member has the no-block flag.
    virtual int32_t BeginObjectBlock(void* object, MetaClassDescription* description, MetaMemberDescription* member);
    virtual void EndObjectBlock(void* object, MetaClassDescription* description, MetaMemberDescription* member);

    // Object structure (keys of the JSON stream; nothing in the binary one).
    virtual void BeginObject(const char* name, int32_t reserved) { (void)name; (void)reserved; }
    virtual void BeginObjectSymbol(Symbol name, int32_t reserved) { (void)name; (void)reserved; }
    virtual void EndObject(const char* name) { (void)name; }
    virtual void EndObjectSymbol(Symbol name) { (void)name; }
    virtual void* BeginAnonObject(void* reserved) { (void)reserved; return nullptr; }
    virtual void EndAnonObject(void* token) { (void)token; }
    virtual void SetObjectAsArrayType() {}

    // Typed primitives.
    virtual void serialize_float(float* value) = 0;
    virtual void serialize_double(double* value) = 0;
    virtual void serialize_int(int32_t* value) = 0;
    virtual void serialize_uint(uint32_t* value) = 0;
    virtual void serialize_int8(int8_t* value) = 0;
    virtual void serialize_uint8(uint8_t* value) = 0;
    virtual void serialize_int16(int16_t* value) = 0;
    virtual void serialize_uint16(uint16_t* value) = 0;
    virtual void serialize_int32(int32_t* value) = 0;
    virtual void serialize_uint32(uint32_t* value) = 0;
    virtual void serialize_int64(int64_t* value) = 0;
    virtual void serialize_uint64(uint64_t* value) = 0;
    virtual void serialize_String(String* value) = 0;
    virtual void serialize_Symbol(Symbol* value) = 0;
    virtual void serialize_bool(bool* value) = 0;
    virtual void serialize_bytes(void* buffer, uint32_t length) = 0;

    // Missing-member handlers: a type's serializer pushes one before running
    // the member-by-member default and pops it after. Push fails when full.
    bool PushMissingMemberHandler(MissingMemberCallback callback, void* userData);
    void PopMissingMemberHandler();
    // The top handler's answer; false with no handler.
    bool CallMissingMemberHandler(const MetaStoredMember& member);

protected:
    Mode mMode = eMetaStream_Closed;
    uint32_t mStreamFlags = 0;
    bool mbError = false;

private:
    struct MissingMemberHandler {
        MissingMemberCallback mpCallback;
        void* mpUserData;
    };
    MissingMemberHandler mMissingMemberHandlers[kMaxMissingMemberHandlers] = {};
    uint32_t mMissingMemberHandlerCount = 0;
};
