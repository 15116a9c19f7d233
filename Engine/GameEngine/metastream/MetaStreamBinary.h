#pragma once

// The binary meta stream over a DataStream: a file header with a version
// table, four sections (header, default, debug, async), size-prefixed blocks
// and typed primitives with a fixed little-endian byte form. Writing always
// produces the current format ("5VSM"); reading accepts the older plain and
// enciphered headers too.
//
// Every count and length read from the data is checked against the bytes
// left before anything is allocated. A short or malformed stream sets the
// error flag with one console report; from then on reads change nothing, and
// the serializers report failure.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resources/DataStream.h"

#include <cstdint>

class Blowfish;
class ResourceReplacement;

// Options of Open.
struct MetaStreamParams {
    bool mbCompress = false;   // sections over 32 KiB are stored compressed at Close
};

class MetaStream_Binary : public MetaStream {
public:
    enum SectionIndex : int32_t {
        eSection_Header = 0,
        eSection_Default = 1,
        eSection_Debug = 2,
        eSection_Async = 3,
        eSection_Count = 4,
    };

    enum MessageKind : int32_t {
        eMessage_Error = 0,
        eMessage_Warning = 1,
    };

    static constexpr uint32_t kMagicVersion5 = 0x4D535635;     // "5VSM"
    static constexpr uint32_t kMagicVersion4 = 0x4D535634;     // "4VSM"
    static constexpr int32_t kCurrentVersion = 5;
    static constexpr int32_t kMaxVersionTableCount = 1000;
    static constexpr uint32_t kCompressedSectionFlag = 0x80000000;
    static constexpr uint64_t kCompressThreshold = 32768;      // larger sections are compressed when asked
    static constexpr uint32_t kContainerChunkSize = 0x10000;
    static constexpr uint64_t kSectionPageSize = 0x40000;
    static constexpr uint32_t kBufferSize = 512;

    // Holds the shared cipher.
    MetaStream_Binary();
    // Holds the given cipher instead.
    explicit MetaStream_Binary(const Ptr<Blowfish>& cipher);
    // Closes an open stream.
    ~MetaStream_Binary() override;

    int32_t GetStreamType() const override { return 0; }
    Symbol GetStreamName() const override;
    String GetStreamNameText() const override;

    // Mode 1 reads the stream; any other mode but 0 writes it at Close.
    // False for a null stream, mode 0, or a stream that cannot be read (the
    // stream is then closed with its error flag set).
    virtual bool Open(const Ptr<DataStream>& stream, Mode mode, const MetaStreamParams* params = nullptr);
    // Opens the resource the address names, in the location of its container
    // (a locator address: the location "<>" finds for the name). Reading
    // opens the resource. Writing creates a new resource, which needs its
    // name as the location spells it; an existing one is written to a
    // temporary resource that Close renames over it, so a failed write
    // leaves the old bytes. False when no location holds the container or
    // the resource cannot be opened.
    virtual bool OpenAddress(const ResourceAddress& address, Mode mode, const MetaStreamParams* params = nullptr);
    // The text form carries the name's spelling: writing can create a
    // resource that does not exist yet.
    bool OpenAddress(const ResourceAddressString& address, Mode mode, const MetaStreamParams* params = nullptr);
    // Writing with no target: the sections are taken out by CloseAndGetStream.
    virtual bool OpenForWriteToMemory(const ResourceAddress& address, const MetaStreamParams* params = nullptr);
    // Reports the messages, writes the header and copies the sections to the
    // target when writing, and closes. The total bytes of the sections; 0
    // when the stream was closed or the written stream could not be stored.
    virtual uint64_t Close();
    // As Close, but the written sections are handed out as one stream instead
    // of being copied to a target. Reading gives a null stream.
    virtual uint64_t CloseAndGetStream(Ptr<DataStream>& out);
    // A stream over the next bytes of the current section (at most the rest
    // of it); the position moves past them. False when nothing is left.
    virtual bool ReadSubStream(Ptr<DataStream>& out, uint64_t length);

    // Reported on the console (the first time).
    void SetError() override;

    const MetaVersionInfo* FindVersionInfoByCrc(uint64_t typeSymbolCrc) override;
    void RecordVersionInfo(const MetaVersionInfo& info) override;

    uint32_t ReadData(void* buffer, uint32_t length) override;
    bool StoresRawPrimitives() const override { return true; }
    bool WriteData(const void* buffer, uint32_t length) override;
    uint64_t GetSize() override;
    uint64_t GetPos() override;
    uint64_t SetPos(uint64_t position) override;
    uint64_t Advance(int32_t delta) override;

    bool BeginAsyncSection() override;
    void EndAsyncSection() override;
    bool HasAsyncSection() override;
    bool BeginDebugSection() override;
    void EndDebugSection() override;
    bool HasDebugSection() override;
    // The secondary section is the debug section, with its one nesting count,
    // entered only from the default section. A stream opened for reading by
    // Open has dropped it (entering answers false); a nested stream keeps it.
    bool EnterSecondarySection() override;
    void LeaveSecondarySection() override;

    void BeginBlock() override;
    void EndBlock() override;
    void SkipToEndOfBlock() override;
    bool ResumeAtEndOfBlock() override;

    void serialize_float(float* value) override;
    void serialize_double(double* value) override;
    void serialize_int(int32_t* value) override;
    void serialize_uint(uint32_t* value) override;
    void serialize_int8(int8_t* value) override;
    void serialize_uint8(uint8_t* value) override;
    void serialize_int16(int16_t* value) override;
    void serialize_uint16(uint16_t* value) override;
    void serialize_int32(int32_t* value) override;
    void serialize_uint32(uint32_t* value) override;
    void serialize_int64(int64_t* value) override;
    void serialize_uint64(uint64_t* value) override;
    void serialize_String(String* value) override;
    void serialize_Symbol(Symbol* value) override;
    void serialize_bool(bool* value) override;
    void serialize_bytes(void* buffer, uint32_t length) override;

    // A meta stream of its own inside the current section. Writing: an
    // uncompressed stream copied into the section at End. Reading: the header
    // at the current position is parsed (the debug section is kept) and End
    // moves past the whole nested stream. False when it cannot start.
    bool BeginNestedStream();
    bool EndNestedStream();

    // Messages collected for Close: written to the console as "ERROR: " or
    // "WARNING: " lines and cleared. True when one was an error.
    bool ReportMessages();
    void AddMessage(int32_t kind, const String& text);

    int32_t GetVersion() const { return mVersion; }
    const ResourceAddress& GetAddress() const { return mAddress; }
    int32_t GetCurrentSection() const;
    // Version table of the innermost stream.
    uint32_t GetVersionInfoCount() const;
    const MetaVersionInfo* GetVersionInfo(uint32_t index) const;

protected:
    // Close's last step for a stream opened by address over an existing
    // resource: the written bytes replace it when `written` is non-zero and
    // the rename succeeds, else the temporary goes. Answers what Close
    // answers then (0 when the resource could not be replaced).
    uint64_t SettleReplacement(uint64_t written);

    // Sets the error flag and reports the first failure on the console.
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    struct Section;
    struct Context;
    struct MessageList;

    void Reset();
    // OpenAddress: `nameText` is the spelling a new resource is created under.
    bool OpenResourceAt(const ResourceAddress& address, const String& nameText, Mode mode,
                        const MetaStreamParams* params);
    bool MakeCurrent(int32_t index);
    bool CreateSectionStream(Section& section);
    bool ParseHeader(Context& context, uint64_t available);
    // Continues reading the header through a deciphering view of its stream.
    bool DecipherHeader(Section& header, int32_t version);
    // Places the sections after a header of `available` bytes whose declared
    // section sizes (with their compressed flags) were read.
    bool PlaceSections(Context& context, const uint32_t* declared, uint64_t available);
    // Points a section with stored bytes at them, `offset` bytes into the
    // header's stream; a compressed one is read through a container stream.
    bool OpenStoredSection(Context& context, int32_t index, uint64_t offset);
    bool ReadVersionTable(Context& context, bool withNames);
    void UpdateVersionsMatch(const Context& context);
    bool StartWriting(const ResourceAddress& address, const MetaStreamParams* params);
    // Stores the innermost context's sections and writes its header.
    bool FinishWriting();
    bool CompressSection(Section& section);
    void PopContext();

    // Raw bytes of the current section (no error handling).
    uint32_t ReadBytes(void* buffer, uint32_t length);
    bool WriteBytes(const void* buffer, uint32_t length);
    bool FlushWrites(Section& section);
    // A primitive's bytes in either direction; a short read sets the error.
    void Transfer(void* value, uint32_t length);
    void TransferSlow(void* value, uint32_t length);
    void PatchBytes(Section& section, uint64_t position, const void* bytes, uint32_t length);
    uint64_t BytesLeft() const;

    Ptr<Blowfish> mpCipher;
    ResourceAddress mAddress;
    Ptr<DataStream> mpTargetStream;
    ResourceReplacement* mpReplacement = nullptr;  // while writing over an existing resource by address
    Context* mpContext = nullptr;       // innermost; each links to the one it is nested in
    Section* mpSection = nullptr;       // current section of the innermost context
    MessageList* mpMessages = nullptr;
    int32_t mVersion = 0;
};
