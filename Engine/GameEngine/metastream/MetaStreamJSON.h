#pragma once

// The meta stream as a JSON document. Serializers read and write it through
// the same operations as the binary stream: member objects become JSON
// members keyed by the decimal text of the member name's Symbol, primitive
// values become JSON values, raw bytes and 64-bit integers become Base64
// text. Strings that are not valid UTF-8 are written with their stray bytes
// as escaped code points that reading turns back into the same bytes.
//
// Reading parses the whole document at Open into a tree of nodes that the
// serializer's reads then walk and consume; a document that is not well-formed
// JSON fails Open. Writing builds the same kind of tree and turns it into text
// at Close, handed to the target in chunks as it is made.
//
// Two variants: versioned documents carry the version table in a
// "_metaVersionInfo" member and keep several values of one node in a
// "Stream Data" array; plain documents have no version table and write only
// the nodes that hold a single value (values of other nodes are left out,
// with a warning at Close).

#include "GameEngine/metastream/MetaStreamBinary.h"

#include <cstdint>

struct JSONValue;

class MetaStream_JSON : public MetaStream_Binary {
public:
    enum Variant : int32_t {
        eVariant_Versioned = 1,
        eVariant_Plain = 2,
    };

    static constexpr const char* kVersionBlockName = "_metaVersionInfo";
    static constexpr const char* kStreamDataKey = "Stream Data";
    static constexpr const char* kMissingDataMessage = "stream data is missing. Assuming it is corrupt";
    // Deeper documents are refused: nothing the engine writes comes close.
    static constexpr uint32_t kMaxDepth = 1024;
    // At most this many messages are kept for Close; later ones are dropped.
    static constexpr uint32_t kMaxMessages = 64;

    // Any variant but 1 is plain.
    explicit MetaStream_JSON(int32_t variant = eVariant_Versioned);
    ~MetaStream_JSON() override;

    int32_t GetStreamType() const override { return 1; }
    Symbol GetStreamName() const override;
    String GetStreamNameText() const override;
    int32_t GetVariant() const;

    // Mode 1 parses the whole stream; false (with a console error) when it is
    // empty, cannot be read, is not well-formed JSON or holds a damaged
    // version table. Other modes but 0 write the text to the stream at Close.
    bool Open(const Ptr<DataStream>& stream, Mode mode, const MetaStreamParams* params = nullptr) override;
    // Writing into a memory stream, handed out by CloseAndGetStream.
    bool OpenForWriteToMemory(const ResourceAddress& address, const MetaStreamParams* params = nullptr) override;
    // Reports the messages and, when writing, writes the text. The length of
    // the text; 0 when reading, and when the text could not be made or
    // stored (a console error says why, and the error flag is set).
    uint64_t Close() override;
    // As Close, but the text is handed out as a new memory stream instead of
    // being written to a target. Null when reading or on failure.
    uint64_t CloseAndGetStream(Ptr<DataStream>& out) override;
    // A stream over the next `length` decoded bytes of the current node's
    // values. False, with nothing consumed, when fewer are stored.
    bool ReadSubStream(Ptr<DataStream>& out, uint64_t length) override;

    // Adds an error message for Close (once).
    void SetError() override;

    const MetaVersionInfo* FindVersionInfoByCrc(uint64_t typeSymbolCrc) override;
    void RecordVersionInfo(const MetaVersionInfo& info) override;
    uint32_t GetVersionInfoCount() const;
    const MetaVersionInfo* GetVersionInfo(uint32_t index) const;

    // The next value's decoded bytes, at most `length` of them; the count
    // copied. The value is consumed whole.
    uint32_t ReadData(void* buffer, uint32_t length) override;
    // Primitives are text values, not raw bytes.
    bool StoresRawPrimitives() const override { return false; }
    bool WriteData(const void* buffer, uint32_t length) override;
    // The value position, and while reading the position after the last value
    // still stored, so that a count read from the document can be checked
    // against what remains.
    uint64_t GetSize() override;
    uint64_t GetPos() override;
    // No more elements than values and objects left unread in the document.
    bool CountFits(uint64_t count) override;
    uint64_t SetPos(uint64_t position) override;
    uint64_t Advance(int32_t delta) override;

    bool BeginAsyncSection() override { return false; }
    void EndAsyncSection() override {}
    bool HasAsyncSection() override { return false; }
    bool BeginDebugSection() override { return false; }
    void EndDebugSection() override {}
    bool HasDebugSection() override { return false; }
    // The document has one section: what the secondary section holds stays
    // in place with the rest, so entering always succeeds and leaving has
    // nothing to switch back.
    bool EnterSecondarySection() override { return true; }
    void LeaveSecondarySection() override {}

    void BeginBlock() override {}
    void EndBlock() override {}
    int32_t BeginObjectBlock(void* object, MetaClassDescription* description, MetaMemberDescription* member) override;
    void EndObjectBlock(void* object, MetaClassDescription* description, MetaMemberDescription* member) override;

    void BeginObject(const char* name, int32_t index) override;
    void BeginObjectSymbol(Symbol name, int32_t index) override;
    void EndObject(const char* name) override;
    void EndObjectSymbol(Symbol name) override;
    void* BeginAnonObject(void* reserved) override;
    void EndAnonObject(void* token) override;
    void SetObjectAsArrayType() override;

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

    struct State;

private:
    bool ReadVersionBlock();
    void WriteVersionBlock();
    bool WriteText(uint64_t& length);
    // An error on the console now; sets the error flag.
    void Failure(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A message for Close, up to kMaxMessages of them.
    void AddLimitedMessage(int32_t kind, const char* text);
    // The Base64 text of a value into `buffer` (at most `length` bytes);
    // `stored` gets the count the text holds. False, with an error, for a
    // value that is not Base64 text.
    bool DecodeBytes(const JSONValue* value, void* buffer, uint32_t length, uint64_t& stored);
    template <class T>
    void SerializeInteger(T* value);
    template <class T>
    void SerializeFloating(T* value);
    void Serialize64(uint64_t* bits, bool isSigned);

    State* mpState;
};
