/*
 * Keeps a meta stream as a JSON document, with a tree of nodes and values between the serializers
 * and the text. Reading loads and parses the whole document in Open, then uses the tree up: values
 * are taken from the front of the current object, and an object's node is removed when it ends.
 * Writing only grows the tree; the text is made and sent to the target in Close. Both directions
 * share State, whose stack of open objects relies on begin and end calls that balance. A versioned
 * document starts with a table of type version CRCs, while a plain one is taken to match the
 * current types.
 */
#include "GameEngine/metastream/MetaStreamJSON.h"

#include "GameEngine/core/Base64.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/JsonScanner.h"
#include "GameEngine/metastream/JsonTextWriter.h"
#include "GameEngine/metastream/JsonTree.h"
#include "GameEngine/metastream/JsonTreeBuilder.h"
#include "GameEngine/metastream/JsonValueRead.h"
#include "GameEngine/metastream/MetaStreamJSONState.h"
#include "GameEngine/resources/DataStreamBuffer.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// A sub-stream's bytes, alive as long as any stream over them.
class JSONBuffer final : public DataStreamBuffer::Owner {
public:
    // A failed allocation leaves mpData null with mByteCount still set, so ReadSubStream checks
    // mpData before it fills the buffer.
    explicit JSONBuffer(uint32_t size) : mByteCount(size), mpData(static_cast<uint8_t*>(EngineHeap::Alloc(size, 16))) {}
    ~JSONBuffer() override {
        if (mpData)
            EngineHeap::Free(mpData);
    }
    uint32_t mByteCount;
    uint8_t* mpData;
};

// Pages of the memory streams the text goes to, from the blocks kept
// between documents: their pages outlive the meta stream, and come back to
// the blocks kept when their stream goes.
class TextPageAllocator final : public QBAllocator {
public:
    // Null for an alignment stricter than the kept blocks have, as for a failed allocation.
    void* Alloc(uint32_t size, uint32_t alignment) override {
        return alignment <= kJSONBlockAlignment ? JSONBlockAlloc(size) : nullptr;
    }
    void Free(void* block) override { JSONBlockFree(block); }
};

// Never destroyed: a memory stream written may live as long as the process.
QBAllocator* TextPages() {
    static TextPageAllocator* const allocator = new TextPageAllocator;
    return allocator;
}

} // namespace

// ---- State ----------------------------------------------------------------------

void MetaStream_JSON::State::Reset() {
    // The tree goes before the document block, because its strings point into that text.
    mTree.Release();
    JSONBlockFree(mpDocument);
    mpDocument = nullptr;
    mOpen.clear();
    mCurrent = JSONTree::kRoot;
    // The highest position written so far; -1 means none, so that the first value, at position 0,
    // is appended.
    mValueIndex = -1;
    mPosition = mRemainingValues = mRemainingNodes = 0;
    // ReadVersionBlock may have switched the variant for one document; the next one starts from
    // the constructed variant again.
    mVariant = mConstructedVariant;
    mVersionTable.clear();
    mpTarget = nullptr;
    mStreamAddress = ResourceAddress();
    mStreamName = Symbol();
    mMessageCount = 0;
}

// The root's entry stays at the bottom of mOpen while a document is open, so that mOpen.back() is
// valid in every begin and end call.
bool MetaStream_JSON::State::StartTree(bool writing) {
    mOpen.assign(1, {JSONTree::kRoot, 0, 0, 0});
    mCurrent = JSONTree::kRoot;
    return mTree.Start(writing);
}

// Nesting starts at 1, so one end call leaves the object. Opening it again under the same key and
// index raises the count instead of adding an entry.
void MetaStream_JSON::State::Enter(uint32_t node, int32_t index) {
    mOpen.push_back({node, index, 1, 0});
    mCurrent = node;
}

// Must not be called at the root: the line after the pop needs an entry to return to.
// EndObjectSymbol returns early there.
void MetaStream_JSON::State::Leave() {
    mOpen.pop_back();
    mCurrent = mOpen.back().mNode;
}

// Drops the entries of open objects but leaves their nodes in the tree; the root's own entry is
// kept as it is.
void MetaStream_JSON::State::ToRoot() {
    mOpen.resize(1);
    mCurrent = JSONTree::kRoot;
}

// Adds a value to the current object at mPosition and moves the position on by one. Source bytes
// are copied into the tree, so the caller's buffer may go afterwards. Without source bytes the
// caller fills mData through the returned pointer. Null means the failure was already reported.
JSONValue* MetaStream_JSON::State::PutValue(JSONValueType type, const void* source, uint64_t byteCount) {
    char* bytes = nullptr;
    // The value keeps its length in 32 bits, so a longer one is refused before the cast below.
    // Zero bytes need no storage and are not a failure, though the pointer stays null.
    if (byteCount > UINT32_MAX || (byteCount && !(bytes = mTree.NewBytes(byteCount)))) {
        mOwner.Failure("no memory for a value of %llu bytes", static_cast<unsigned long long>(byteCount));
        return nullptr;
    }
    // After values at positions 0, 1 and 2, SetPos(1) makes the next write replace the value at 1,
    // and mValueIndex stays 2. The write after that replaces the one at 2, and the next is
    // appended at 3.
    const int64_t index = int64_t(mPosition);
    // A value written again at a position it was written at before takes the old one's place.
    JSONValue* value = index <= mValueIndex ? mTree.FindValue(index) : nullptr;
    // Also reached for a position below mValueIndex that SetPos once jumped over, where there is
    // no old value to replace.
    if (!value)
        value = mTree.AppendValue(mCurrent, index);
    if (!value) {
        mOwner.Failure("no memory for a value of %llu bytes", static_cast<unsigned long long>(byteCount));
        return nullptr;
    }
    *value = JSONValue();
    value->mType = type;
    value->mByteCount = uint32_t(byteCount);
    if (bytes) {
        memcpy(bytes, source, byteCount);
        value->mData.mpBytes = bytes;
    }
    mValueIndex = std::max(mValueIndex, index);
    ++mPosition;
    return value;
}

// Takes the first unread value out of the current object, so each value is read once and in stored
// order. In an object the document lacks, the answer is null without an error, and the caller's
// variable keeps its value. In an object that exists but has run out of values, the error flag is
// set.
const JSONValue* MetaStream_JSON::State::TakeValue() {
    if (Current().mbMissing)
        return nullptr;
    const JSONValue* const value = mTree.TakeFirstValue(mCurrent);
    if (!value) {
        ValueError(kMissingDataMessage);
        return nullptr;
    }
    // One less remaining and one more passed: the sum GetSize reports stays the same while values
    // are read.
    --mRemainingValues;
    ++mPosition;
    return value;
}

Symbol MetaStream_JSON::State::NameSymbol(const char* name) {
    if (!name)
        return Symbol();
    // The same text may come back at another address, and other text at
    // this one. A serializer opens its members in the same order each time:
    // the entry after the last one found is looked at first.
    for (uint32_t n = 0; n < kNameCacheSize; ++n) {
        // The search starts one past the last hit and wraps around. With three names in slots 0, 1
        // and 2, a hit on slot 0 makes slot 1 the first one tried for the next name.
        const uint32_t i = (mLastName + 1 + n) % kNameCacheSize;
        if (mNamePointers[i] != name)
            continue;
        const char* cached = mNames[i].mText;
        const char* text = name;
        while (*cached && *cached == *text)
            ++cached, ++text;
        // The loop stops at the cached text's end or at the first difference, so equal characters
        // here can only be the two terminators.
        if (*cached == *text) {
            mLastName = i;
            return mNames[i].mSymbol;
        }
    }
    // The terminator has to fit too, so a name exactly as long as the entry already bypasses the
    // cache.
    const size_t length = strlen(name);
    if (length >= sizeof(NameEntry::mText))
        return Symbol(name);
    // Entries are taken in turn: a serializer cycles through a few names.
    const uint32_t slot = mNextName++ % kNameCacheSize;
    memcpy(mNames[slot].mText, name, length + 1);
    mNamePointers[slot] = name;
    mLastName = slot;
    mNames[slot].mSymbol = Symbol(name);
    return mNames[slot].mSymbol;
}

// For faults in the document's data. The message waits for ReportMessages, while the error flag is
// set even when the message limit drops the text.
void MetaStream_JSON::State::ValueError(const char* text) {
    mOwner.AddLimitedMessage(eMessage_Error, text);
    mOwner.mbError = true;
}

// ---- Construction -----------------------------------------------------------------

MetaStream_JSON::MetaStream_JSON(int32_t variant)
    : mpState(new State(*this, variant == eVariant_Versioned ? eVariant_Versioned : eVariant_Plain)) {}

// A stream still open for writing is written out here. Close works on the state, so the state is
// deleted after it.
MetaStream_JSON::~MetaStream_JSON() {
    Close();
    delete mpState;
}

Symbol MetaStream_JSON::GetStreamName() const {
    return mpState->mStreamName;
}

String MetaStream_JSON::GetStreamNameText() const {
    return GetResourceNameText(mpState->mStreamAddress);
}

int32_t MetaStream_JSON::GetVariant() const {
    return mpState->mVariant;
}

// Prints at once, unlike AddLimitedMessage, and cuts the text at 511 characters. The line names
// the stream by the address in the state, so Open calls this before State::Reset clears it.
void MetaStream_JSON::Failure(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ConsolePrintf("ERROR: JSON meta stream %s: %s\n", GetStreamNameText().c_str(), text);
    mbError = true;
}

// Past kMaxMessages further texts are dropped, so a badly damaged document does not flood the
// console. The count starts over in State::Reset, not when the messages are reported.
void MetaStream_JSON::AddLimitedMessage(int32_t kind, const char* text) {
    if (mpState->mMessageCount >= kMaxMessages)
        return;
    ++mpState->mMessageCount;
    AddMessage(kind, String(text));
}

// Only the change from good to failed adds a message; repeated calls stay silent.
void MetaStream_JSON::SetError() {
    if (!mbError)
        AddLimitedMessage(eMessage_Error, "a stored count or size does not fit the document");
    mbError = true;
}

// ---- Opening and closing --------------------------------------------------------------

bool MetaStream_JSON::Open(const Ptr<DataStream>& stream, Mode mode, const MetaStreamParams*) {
    // A document still being written goes to its old target before the state is cleared for the
    // new one.
    if (mMode != eMetaStream_Closed)
        Close();
    mpState->Reset();
    mbError = false;
    mStreamFlags = 0;
    if (!stream || mode == eMetaStream_Closed)
        return false;
    State& state = *mpState;
    state.mStreamAddress = stream->GetResourceAddress();
    state.mStreamName = state.mStreamAddress.GetResourceName();
    if (!state.StartTree(mode != eMetaStream_Read)) {
        Failure("no memory for a document");
        state.Reset();
        return false;
    }
    // Any mode other than closed and read is taken as writing. The target is only remembered here;
    // it gets its first bytes in WriteText.
    if (mode != eMetaStream_Read) {
        state.mpTarget = stream;
        mMode = eMetaStream_Write;
        return true;
    }

    const uint64_t size = stream->GetSize();
    if (size == 0) {
        Failure("the document is empty");
        return false;
    }
    if (size > JSONOutput::kLimit) {
        Failure("a document of %llu bytes is too large", static_cast<unsigned long long>(size));
        return false;
    }
    // Zero bytes after the text for the scanner; strings of the tree point into the text.
    // Rounded up, so that a document of about the same size can take the block again.
    constexpr uint64_t kDocumentGrain = 0x10000;
    // Rounds text plus padding up to whole 64 KiB steps: a document of 100,000 bytes with a small
    // padding takes 131,072 bytes.
    uint64_t blockSize = (size + JSONScanner::kPadding + kDocumentGrain - 1) & ~(kDocumentGrain - 1);
    // Close to the limit the rounding alone could pass it, so the exact size is used instead.
    if (blockSize > JSONOutput::kLimit)
        blockSize = size + JSONScanner::kPadding;
    state.mpDocument = static_cast<char*>(JSONBlockAlloc(blockSize));
    if (!state.mpDocument) {
        Failure("no memory for a document of %llu bytes", static_cast<unsigned long long>(size));
        state.Reset();
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = state.mpDocument;
    op.mSize = uint32_t(size);
    // A read that succeeds but delivers fewer bytes counts as a failure, since the rest of the
    // block would hold leftover content.
    if (!stream->Read(op) || op.mCompleted != op.mSize) {
        Failure("reading the document failed");
        state.Reset();
        return false;
    }
    // A block taken again may still hold another document's text, so the padding has to be cleared
    // each time.
    memset(state.mpDocument + size, 0, JSONScanner::kPadding);

    String reason;
    if (!BuildJsonTree(state, state.mpDocument, size_t(size), reason)) {
        Failure("malformed JSON: %s", reason.c_str());
        state.Reset();
        return false;
    }
    // Serializing starts at the root, whichever object was entered last while the tree was built.
    state.ToRoot();
    // The mode has to be set before the version table is read, because the begin and serialize
    // calls do nothing on a closed stream.
    mMode = eMetaStream_Read;
    if (!ReadVersionBlock()) {
        // The queued messages say which value was wrong, so they are printed before the general
        // failure.
        ReportMessages();
        Failure("the version table is damaged");
        mMode = eMetaStream_Closed;
        mpState->Reset();
        return false;
    }
    return true;
}

bool MetaStream_JSON::OpenForWriteToMemory(const ResourceAddress& address, const MetaStreamParams* params) {
    Ptr<DataStream> target = DataStreamMemory::Create(address, kSectionPageSize, TextPages());
    if (!target) {
        // Open would have closed the previous document; without a target it is done here, so a
        // failure leaves the stream closed either way.
        if (mMode != eMetaStream_Closed)
            Close();
        Failure("no memory for a stream");
        return false;
    }
    return Open(target, eMetaStream_Write, params);
}

uint64_t MetaStream_JSON::Close() {
    if (mMode == eMetaStream_Closed)
        return 0;
    uint64_t length = 0;
    if (mMode == eMetaStream_Write) {
        // A length of 0 tells SettleReplacement to drop the temporary resource and keep the old
        // one.
        if (!WriteText(length))
            length = 0;
    } else {
        ReportMessages();
    }
    mMode = eMetaStream_Closed;
    // The state's reference to the target is given up before the replacement is settled. The
    // length survives as a local.
    mpState->Reset();
    return SettleReplacement(length);
}

uint64_t MetaStream_JSON::CloseAndGetStream(Ptr<DataStream>& out) {
    out = nullptr;
    if (mMode != eMetaStream_Write)
        return Close();
    SettleReplacement(0);  // the text goes to the caller, not the resource
    Ptr<DataStream> memory = DataStreamMemory::Create(ResourceAddress::ConstructFromSymbolAndType(
                                                          mpState->mStreamName, eResourceAddress_Memory),
                                                      kSectionPageSize, TextPages());
    if (!memory) {
        Failure("no memory for the written stream");
        // Failure has set the error flag, so this Close sends no text to the old target and only
        // resets the stream.
        Close();
        return 0;
    }
    // Close writes to whatever target the state holds, so swapping it here redirects the whole
    // text to memory.
    mpState->mpTarget = memory;
    const uint64_t length = Close();
    // After a failed write `out` stays null, and the partly filled memory stream goes.
    if (length)
        out = memory;
    return length;
}

// Runs at the end of writing, because the table is complete only when every object has been
// serialized and has recorded its type.
void MetaStream_JSON::WriteVersionBlock() {
    State& state = *mpState;
    state.ToRoot();
    // ReadVersionBlock looks at the root's first child only, so the block, though made last, has
    // to go in front of the other members.
    state.Root().mbInsertAtTail = false;
    BeginObject(kVersionBlockName, 0);
    int32_t count = int32_t(state.mVersionTable.size());
    serialize_int(&count);
    BeginObject("DCArray", 0);
    SetObjectAsArrayType();
    // Each entry is a copy, because the serialize calls take pointers to non-const values.
    for (MetaVersionInfo info : state.mVersionTable) {
        void* const token = BeginAnonObject(nullptr);
        serialize_uint64(&info.mTypeSymbolCrc);
        serialize_uint32(&info.mVersionCrc);
        EndAnonObject(token);
    }
    EndObject("DCArray");
    EndObject(kVersionBlockName);
    state.Root().mbInsertAtTail = true;
}

// Reads the version table if the document's first member is one. A document without it is no error
// and keeps the variant the stream was constructed with.
bool MetaStream_JSON::ReadVersionBlock() {
    State& state = *mpState;
    const uint32_t firstChild = state.Root().FirstChild();
    static const uint64_t blockKey = Symbol(kVersionBlockName).GetCRC();
    if (!firstChild)
        return true;
    const JSONNode& first = state.mTree.Node(firstChild);
    if (!(first.mKeyKind == JSONKeyKind::VersionBlockName || first.KeyIs(blockKey)))
        return true;
    // The document decides: a stream constructed as plain still uses the stored table once one is
    // found.
    state.mVariant = eVariant_Versioned;
    BeginObject(kVersionBlockName, 0);
    int32_t count = 0;
    serialize_int(&count);
    BeginObject("DCArray", 0);
    SetObjectAsArrayType();
    const uint32_t stored = state.mTree.CountChildren(state.mCurrent);
    // The stored count has to agree with the elements really there: a count of 3 with 2 elements
    // is an error. Negative counts are caught before the unsigned comparison, where they would
    // look huge.
    if (!mbError && (count < 0 || count > kMaxVersionTableCount || uint32_t(count) > stored)) {
        state.ValueError("the version table's count does not match its entries");
        count = 0;
    }
    for (int32_t i = 0; i < count && !mbError; ++i) {
        void* const token = BeginAnonObject(nullptr);
        MetaVersionInfo info = {};
        serialize_uint64(&info.mTypeSymbolCrc);
        serialize_uint32(&info.mVersionCrc);
        EndAnonObject(token);
        // An entry whose reading failed halfway is not added to the table.
        if (!mbError)
            state.mVersionTable.push_back(info);
    }
    // Ending the objects removes the block from the tree, so the serializers meet their own
    // members first and the remaining counts no longer include the table.
    EndObject("DCArray");
    EndObject(kVersionBlockName);
    state.ToRoot();
    return !mbError;
}

// Turns the tree into text and sends it to the target. `length` is set only when all of it was
// passed on.
bool MetaStream_JSON::WriteText(uint64_t& length) {
    State& state = *mpState;
    if (state.mVariant == eVariant_Versioned)
        WriteVersionBlock();
    // The text goes to the target as it is made, unless the stream already
    // failed and nothing is to be written.
    DataStream* const target = mbError ? nullptr : state.mpTarget.Get();
    JSONOutput out(target);
    // With a target the buffer holds one chunk at a time; without one it has to hold the whole
    // text, so it starts at the estimated size.
    out.Prepare(target ? JSONOutput::kTargetChunk : size_t(state.mTree.EstimateTextSize()));
    const uint64_t droppedValues = WriteJsonDocument(out, state.mTree, state.mVariant == eVariant_Versioned);
    const bool passedOn = out.Finish();
    if (droppedValues && !out.Failed()) {
        char text[160];
        snprintf(text, sizeof(text), "%llu values of objects holding several are not kept in a plain JSON document",
                 static_cast<unsigned long long>(droppedValues));
        AddLimitedMessage(eMessage_Warning, text);
    }
    ReportMessages();
    // An earlier error has its own message already, and the target was left out because of it, so
    // the checks below would only report a consequence.
    if (mbError)
        return false;
    if (out.Failed()) {
        if (out.TooLarge())
            Failure("the document is larger than %llu bytes", static_cast<unsigned long long>(JSONOutput::kLimit));
        else
            Failure("no memory for the document (%zu bytes so far)", out.GetSize());
        return false;
    }
    if (!target || !passedOn) {
        Failure("writing the document of %zu bytes failed", out.GetSize());
        return false;
    }
    length = out.GetSize();
    return true;
}

// ---- Version table ------------------------------------------------------------------

const MetaVersionInfo* MetaStream_JSON::FindVersionInfoByCrc(uint64_t typeSymbolCrc) {
    // The result is valid for a short time only. In a versioned document it points into the table,
    // which RecordVersionInfo may reallocate; in a plain one it points to a single slot that the
    // next call overwrites.
    State& state = *mpState;
    if (state.mVariant == eVariant_Versioned) {
        for (const MetaVersionInfo& info : state.mVersionTable)
            if (info.mTypeSymbolCrc == typeSymbolCrc)
                return &info;
        return nullptr;
    }
    // Plain documents are taken to be up to date.
    MetaClassDescription* const description = FindMetaClassDescription(Symbol::FromCrc(typeSymbolCrc));
    if (!description)
        return nullptr;
    state.mCurrentVersion = {typeSymbolCrc, GetMetaVersionCrc(description)};
    return &state.mCurrentVersion;
}

// The first entry recorded for a type stays; later ones for the same type are ignored.
void MetaStream_JSON::RecordVersionInfo(const MetaVersionInfo& info) {
    for (const MetaVersionInfo& entry : mpState->mVersionTable)
        if (entry.mTypeSymbolCrc == info.mTypeSymbolCrc)
            return;
    mpState->mVersionTable.push_back(info);
}

uint32_t MetaStream_JSON::GetVersionInfoCount() const {
    return uint32_t(mpState->mVersionTable.size());
}

const MetaVersionInfo* MetaStream_JSON::GetVersionInfo(uint32_t index) const {
    return index < mpState->mVersionTable.size() ? &mpState->mVersionTable[index] : nullptr;
}

// ---- Raw data and positions -------------------------------------------------------------

bool MetaStream_JSON::DecodeBytes(const JSONValue* value, void* buffer, uint32_t length, uint64_t& stored) {
    // Decodes up to `length` bytes into the buffer, while `stored` gets the full decoded size so
    // that callers can see a mismatch. With 12 bytes stored and 8 asked for, the first 8 are
    // copied and `stored` is 12.
    stored = 0;
    size_t count = 0;
    if (value->mType != JSONValueType::Text || !Base64DecodedLength(value->Bytes(), value->mByteCount, &count)) {
        mpState->ValueError("raw data is not stored as Base64 text");
        return false;
    }
    stored = count;
    bool ok = true;
    // Base64DecodeTo is given no limit and writes the whole value, so one longer than the buffer
    // is decoded into a temporary block first.
    if (count <= length) {
        ok = Base64DecodeTo(value->Bytes(), value->mByteCount, buffer);
    } else {
        uint8_t* const whole = static_cast<uint8_t*>(EngineHeap::Alloc(uint32_t(count), 16));
        ok = whole && Base64DecodeTo(value->Bytes(), value->mByteCount, whole);
        if (ok)
            memcpy(buffer, whole, length);
        if (whole)
            EngineHeap::Free(whole);
        if (!whole) {
            Failure("no memory for %zu bytes of raw data", count);
            return false;
        }
    }
    if (!ok)
        mpState->ValueError("raw data is not valid Base64");
    return ok;
}

// Takes one whole value whatever the length: reading 8 bytes of a 12-byte value answers 8, and the
// other 4 are gone. The next read starts at the next value.
uint32_t MetaStream_JSON::ReadData(void* buffer, uint32_t length) {
    if (mMode != eMetaStream_Read)
        return 0;
    const JSONValue* const value = mpState->TakeValue();
    uint64_t stored = 0;
    if (!value || !DecodeBytes(value, buffer, length, stored))
        return 0;
    return uint32_t(std::min<uint64_t>(stored, length));
}

// The bytes become one value, so they have to be read back in the same portions they were written
// in.
bool MetaStream_JSON::WriteData(const void* buffer, uint32_t length) {
    if (mMode != eMetaStream_Write)
        return false;
    return mpState->PutValue(JSONValueType::Bytes, buffer, length) != nullptr;
}

bool MetaStream_JSON::ReadSubStream(Ptr<DataStream>& out, uint64_t length) {
    out = nullptr;
    State& state = *mpState;
    if (mMode != eMetaStream_Read || state.Current().mbMissing || length == 0 || mbError)
        return false;
    // What the node's values hold, before anything is allocated or consumed.
    uint64_t available = 0;
    // Adds up decoded sizes until there is enough or a value is not Base64 text. Nothing is
    // consumed, so a refused request leaves the values in place.
    state.mTree.VisitValues(state.mCurrent, [&available, length](const JSONValue& value) {
        size_t count = 0;
        if (value.mType != JSONValueType::Text || !Base64DecodedLength(value.Bytes(), value.mByteCount, &count))
            return false;
        available += count;
        return available < length;
    });
    // A damaged length is refused here, before it can lead to a large allocation.
    if (length > available || length > JSONOutput::kLimit) {
        state.ValueError("a sub-stream is longer than the data stored for it");
        return false;
    }
    Ptr<JSONBuffer> buffer(new (std::nothrow) JSONBuffer(uint32_t(length)));
    if (!buffer || !buffer->mpData) {
        Failure("no memory for a sub-stream of %llu bytes", static_cast<unsigned long long>(length));
        return false;
    }
    uint32_t filled = 0;
    // One sub-stream may span several values. For 10 bytes from values of 4, 4 and 4 bytes,
    // `filled` goes 4, 8, 10, and the last 2 bytes are dropped with their value.
    while (filled < buffer->mByteCount) {
        const JSONValue* const value = state.TakeValue();
        uint64_t stored = 0;
        if (!value || !DecodeBytes(value, buffer->mpData + filled, buffer->mByteCount - filled, stored))
            return false;
        filled += uint32_t(std::min<uint64_t>(stored, buffer->mByteCount - filled));
    }
    // The stream shares ownership of the buffer, so the bytes outlive this call and the meta
    // stream.
    out = DataStreamBuffer::CreateShared(
        ResourceAddress::ConstructFromSymbolAndType(state.mStreamName, eResourceAddress_Memory), buffer, buffer->mpData,
        buffer->mByteCount);
    return out != nullptr;
}

// Sizes and positions count values, not bytes: with 3 values read and 7 left the size is 10.
// Unread values of an object that ends drop out of it.
uint64_t MetaStream_JSON::GetSize() {
    return mpState->mPosition + (mMode == eMetaStream_Read ? mpState->mRemainingValues : 0);
}

// Lets a container check a stored count before it allocates. With 5 values and 2 objects left, a
// count of 7 passes and 8 does not. When writing, every count passes.
bool MetaStream_JSON::CountFits(uint64_t count) {
    // Every element the writer stores leaves at least a value or an object.
    return mMode != eMetaStream_Read || count <= mpState->mRemainingValues + mpState->mRemainingNodes;
}

uint64_t MetaStream_JSON::GetPos() {
    return mpState->mPosition;
}

// In writing, this selects the value the next write replaces. In reading, it changes only what
// GetPos and GetSize report, since TakeValue takes the first unread value regardless.
uint64_t MetaStream_JSON::SetPos(uint64_t position) {
    mpState->mPosition = position;
    return position;
}

// A byte distance has no meaning among whole values, so the position stays where it is.
uint64_t MetaStream_JSON::Advance(int32_t) {
    return mpState->mPosition;
}

int32_t MetaStream_JSON::BeginObjectBlock(void*, MetaClassDescription*, MetaMemberDescription*) {
    return 0;
}

void MetaStream_JSON::EndObjectBlock(void*, MetaClassDescription*, MetaMemberDescription*) {}

// ---- Objects -----------------------------------------------------------------------------

void MetaStream_JSON::BeginObject(const char* name, int32_t index) {
    BeginObjectSymbol(mpState->NameSymbol(name), index);
}

// The name is not compared: the innermost open object is the one that ends, so calls have to be
// nested properly.
void MetaStream_JSON::EndObject(const char*) {
    EndObjectSymbol(Symbol());
}

// Enters the child with the given key. Reading looks it up among the children left and makes an
// empty placeholder if there is none; writing always makes a new node.
void MetaStream_JSON::BeginObjectSymbol(Symbol name, int32_t index) {
    if (mMode == eMetaStream_Closed)
        return;
    State& state = *mpState;
    JSONTree& tree = state.mTree;
    const uint64_t key = name.GetCRC();
    const JSONNode& current = state.Current();
    // The serializer opens a member once around its value and once inside it.
    if (state.mCurrent != JSONTree::kRoot && current.KeyIs(key) && state.mOpen.back().mIndex == index) {
        // Begin "a", begin "a", end, end enters the node once: nesting goes 1, 2, 1, 0, and only
        // the last end leaves it.
        ++state.mOpen.back().mNesting;
        return;
    }
    uint32_t child = 0;
    if (mMode == eMetaStream_Read && !current.mbMissing) {
        // Finished members are removed, so with the members in the expected order the first child
        // already matches.
        for (uint32_t node = current.FirstChild(); node; node = tree.Node(node).mNextSibling) {
            if (tree.Node(node).KeyIs(key)) {
                child = node;
                break;
            }
        }
        // A member out of order is still read, and a missing one is no error; both only leave a
        // line on the console. Inside a missing object the search is skipped, so its members add
        // no further lines.
        if (child && child != current.FirstChild())
            ConsolePrintf("meta stream %s: member %s is out of order\n", GetStreamNameText().c_str(), KeyOf(key).mText);
        if (!child)
            ConsolePrintf("meta stream %s: member %s is missing\n", GetStreamNameText().c_str(), KeyOf(key).mText);
    }
    // A node of the document is entered as if opened at index 0.
    int32_t openedAt = 0;
    if (!child) {
        child = tree.NewNode({key, JSONKeyKind::Crc});
        const bool front = mMode == eMetaStream_Read || !current.mbInsertAtTail;
        if (!child || !(front ? tree.PrependChild(state.mCurrent, child) : tree.AppendChild(state.mCurrent, child))) {
            // Nothing to descend into: the matching end comes back here.
            Failure("no memory for an object");
            ++state.mOpen.back().mNesting;
            return;
        }
        // Marks the placeholder, so that reads inside it leave the caller's values unchanged
        // instead of failing.
        tree.Node(child).mbMissing = mMode == eMetaStream_Read;
        openedAt = index;
    }
    state.Enter(child, openedAt);
}

void MetaStream_JSON::EndObjectSymbol(Symbol) {
    if (mMode == eMetaStream_Closed)
        return;
    State& state = *mpState;
    int32_t& nesting = state.mOpen.back().mNesting;
    // The root starts at 0, so a surplus end call there neither makes the count negative nor
    // removes its entry.
    if (nesting > 0)
        --nesting;
    if (nesting > 0 || state.mCurrent == JSONTree::kRoot)
        return;
    const uint32_t done = state.mCurrent;
    state.Leave();
    if (mMode == eMetaStream_Read) {
        // The member is done with: its node and whatever was left unread in it go.
        state.mTree.RemoveChild(state.mCurrent, done);
        // Unread content is taken off the remaining counts, so CountFits compares later counts
        // with what can still be read. The node count stops at 0, since it is unsigned and would
        // wrap to a huge number.
        uint64_t nodes = 0;
        state.mRemainingValues -= state.mTree.CountContent(done, nodes);
        state.mRemainingNodes -= std::min(nodes, state.mRemainingNodes);
    }
}

// Opens the next numbered element of the current object. The token is the element's number,
// starting at 1, so null is free to mean that nothing was entered and EndAnonObject has nothing to
// end.
void* MetaStream_JSON::BeginAnonObject(void*) {
    if (mMode == eMetaStream_Closed)
        return nullptr;
    State& state = *mpState;
    const JSONNode& current = state.Current();
    // An empty object not marked as an array gets no element objects; its content goes directly
    // into the object itself.
    if (!current.mbArray && !current.HasChildren() && !current.HasValues())
        return nullptr;
    uint32_t& counter = state.mOpen.back().mElementCounter;
    const uint32_t number = ++counter;
    if (mMode == eMetaStream_Write) {
        BeginObjectSymbol(Symbol::FromCrc(ElementKey(number)), 0);
        return reinterpret_cast<void*>(uintptr_t(number));
    }
    const uint32_t first = current.FirstChild();
    if (!first)
        return nullptr;
    // Elements read before are already removed, so after elements 1 and 2 the first child has to
    // carry the key of 3. On a mismatch the counter steps back, and the next call expects the same
    // number again.
    if (!state.mTree.Node(first).KeyIs(ElementKey(number))) {
        // Not an element: the object's members are read where they are.
        --counter;
        return nullptr;
    }
    state.Enter(first, 0);
    return reinterpret_cast<void*>(uintptr_t(number));
}

void MetaStream_JSON::EndAnonObject(void* token) {
    if (token)
        EndObjectSymbol(Symbol());
}

// Has to come before the first element: BeginAnonObject opens nothing in an object that is empty
// and not marked.
void MetaStream_JSON::SetObjectAsArrayType() {
    if (mMode != eMetaStream_Closed)
        mpState->Current().mbArray = true;
}

// ---- Values ------------------------------------------------------------------------------

namespace {

// The general case serves int32_t; the other integer types of up to 32 bits have their own entries
// below, and 64-bit ones go through Serialize64.
template <class T>
constexpr JSONValueType kIntegerType = JSONValueType::Int32;
template <> constexpr JSONValueType kIntegerType<int8_t> = JSONValueType::Int8;
template <> constexpr JSONValueType kIntegerType<uint8_t> = JSONValueType::UInt8;
template <> constexpr JSONValueType kIntegerType<int16_t> = JSONValueType::Int16;
template <> constexpr JSONValueType kIntegerType<uint16_t> = JSONValueType::UInt16;
template <> constexpr JSONValueType kIntegerType<uint32_t> = JSONValueType::UInt32;

} // namespace

// The value is widened to 64 bits under a tag for its own type, so a uint32_t of 4294967295 does
// not turn negative. When there is nothing to read, the variable keeps its value.
template <class T>
void MetaStream_JSON::SerializeInteger(T* value) {
    if (mMode == eMetaStream_Write) {
        if (JSONValue* const entry = mpState->PutValue(kIntegerType<T>))
            entry->mData.mInt = int64_t(*value);
    } else if (mMode == eMetaStream_Read) {
        if (const JSONValue* const entry = mpState->TakeValue())
            ToInteger(*entry, *value);
    }
}

template <class T>
void MetaStream_JSON::SerializeFloating(T* value) {
    if (mMode == eMetaStream_Write) {
        JSONValue* const entry = mpState->PutValue(sizeof(T) == 4 ? JSONValueType::Float : JSONValueType::Double);
        if (entry && sizeof(T) == 4)
            entry->mData.mFloat = float(*value);
        else if (entry)
            entry->mData.mDouble = double(*value);
    } else if (mMode == eMetaStream_Read) {
        if (const JSONValue* const entry = mpState->TakeValue())
            ToFloating(*entry, *value);
    }
}

// Handles both signs as raw bits; the sign only selects the tag when writing. Reading expects
// Base64 text of 8 bytes, which is 12 characters with padding.
void MetaStream_JSON::Serialize64(uint64_t* bits, bool isSigned) {
    if (mMode == eMetaStream_Write) {
        if (JSONValue* const entry = mpState->PutValue(isSigned ? JSONValueType::Int64 : JSONValueType::UInt64))
            entry->mData.mBits = *bits;
    } else if (mMode == eMetaStream_Read) {
        const JSONValue* const entry = mpState->TakeValue();
        if (entry && !To64Bits(*entry, *bits))
            mpState->ValueError("a 64-bit value is not stored as Base64 text of 8 bytes");
    }
}

void MetaStream_JSON::serialize_float(float* value) { SerializeFloating(value); }
void MetaStream_JSON::serialize_double(double* value) { SerializeFloating(value); }
void MetaStream_JSON::serialize_int(int32_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_uint(uint32_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_int8(int8_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_uint8(uint8_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_int16(int16_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_uint16(uint16_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_int32(int32_t* value) { SerializeInteger(value); }
void MetaStream_JSON::serialize_uint32(uint32_t* value) { SerializeInteger(value); }

void MetaStream_JSON::serialize_int64(int64_t* value) {
    // Starts from the current value, so when nothing is read the same number is put back.
    uint64_t bits = uint64_t(*value);
    Serialize64(&bits, true);
    *value = int64_t(bits);
}

void MetaStream_JSON::serialize_uint64(uint64_t* value) {
    Serialize64(value, false);
}

void MetaStream_JSON::serialize_Symbol(Symbol* value) {
    // Only the CRC is stored, not the symbol's text. It starts as the current one, so a missing
    // value leaves the symbol the same.
    uint64_t crc = value->GetCRC();
    serialize_uint64(&crc);
    value->SetCRC(crc);
}

void MetaStream_JSON::serialize_String(String* value) {
    if (mMode == eMetaStream_Write) {
        mpState->PutValue(JSONValueType::Text, value->data(), value->size());
    } else if (mMode == eMetaStream_Read) {
        const JSONValue* const entry = mpState->TakeValue();
        // A value of another type is used up, but the string stays as it was and no error is set.
        if (entry && entry->mType == JSONValueType::Text)
            value->assign(entry->Bytes(), entry->mByteCount);
    }
}

void MetaStream_JSON::serialize_bool(bool* value) {
    if (mMode == eMetaStream_Write) {
        // The byte is copied out because a bool holding something other than 0 or 1 must not be
        // read as a bool. A byte of 2 is written as true.
        uint8_t raw;
        memcpy(&raw, value, 1);
        if (JSONValue* const entry = mpState->PutValue(JSONValueType::Bool))
            entry->mData.mBool = raw != 0;
    } else if (mMode == eMetaStream_Read) {
        if (const JSONValue* const entry = mpState->TakeValue())
            ToBool(*entry, *value);
    }
}

void MetaStream_JSON::serialize_bytes(void* buffer, uint32_t length) {
    if (mMode == eMetaStream_Write) {
        WriteData(buffer, length);
        return;
    }
    if (mMode != eMetaStream_Read)
        return;
    const JSONValue* const value = mpState->TakeValue();
    uint64_t stored = 0;
    // Unlike ReadData, this needs the exact size. With 4 bytes stored and 8 asked for, the first 4
    // are already in the buffer when the error is set.
    if (value && DecodeBytes(value, buffer, length, stored) && stored != length)
        mpState->ValueError("raw data does not have the size asked for");
}
