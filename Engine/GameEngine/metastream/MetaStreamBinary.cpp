/*
 * Reads and writes binary meta streams: a header with section sizes and a version table, then the
 * default, debug and async sections. Reading parses the header and points the sections into the
 * source; writing gathers them in memory and lays them out behind a header at close. The serialize
 * functions go through the buffer of the current section, mpSection, which MakeCurrent selects,
 * and a nested stream puts a new Context on top until it ends. The first failure sets mbError,
 * after which the serialize functions read nothing until ResumeAtEndOfBlock or a new opening
 * clears it.
 */
#include "GameEngine/metastream/MetaStreamBinary.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamLegacyEncrypted.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

static_assert(std::endian::native == std::endian::little, "stored fields are copied as they are in memory");

namespace {

// One accepted header: its magic, the format version it means, whether the
// version table names types by text, whether one unused word follows the
// magic, and whether the body after that is enciphered.
struct HeaderKind {
    uint32_t mMagic;
    int32_t mVersion;
    bool mbTypeNames;
    bool mbExtraWord;
    bool mbEnciphered;
};

// Versions 1 and 2 name the types of their version table by text, later ones by symbol CRC.
// Writing uses the version 5 magic; the other rows exist for reading.
constexpr HeaderKind kHeaderKinds[] = {
    {0x4D42494E, 1, true, false, false},    // "NIBM"
    {0x4D424553, 1, true, false, true},     // "SEBM"
    {0xFB4A1764, 2, true, false, true},
    {0xEB794091, 2, true, false, true},
    {0x64AFDEFB, 2, true, false, true},
    {0x64AFDEAA, 3, false, false, true},
    {0x64AFDEBB, 3, false, true, true},
    {0x4D545245, 3, false, false, false},   // "ERTM"
    {0x4D434F4D, 3, false, true, false},    // "MOCM"
    {MetaStream_Binary::kMagicVersion4, 4, false, false, false},
    {MetaStream_Binary::kMagicVersion5, 5, false, false, false},
};

const HeaderKind* FindHeaderKind(uint32_t magic) {
    for (const HeaderKind& kind : kHeaderKinds)
        if (kind.mMagic == magic)
            return &kind;
    return nullptr;
}

// Bytes of a version-table entry at the least: a symbol and a CRC, or an
// empty name's length and a CRC.
constexpr uint64_t kSymbolEntrySize = 12;
constexpr uint64_t kNamedEntryMinSize = 8;

// Long strings are read in pieces of this size, so the memory taken follows
// the bytes that really arrive rather than the stored length.
constexpr uint32_t kStringPiece = 0x10000;

// A failed read reports 0 bytes, and the count is capped at `length`, so callers can advance by it
// without leaving their buffer.
bool ReadAt(DataStream& stream, uint64_t offset, void* buffer, uint32_t length, uint32_t& completed) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = length;
    op.mOffset = offset;
    const bool ok = stream.Read(op);
    completed = ok ? std::min(op.mCompleted, length) : 0;
    return ok;
}

// A partial write counts as a failure. The cast is needed because one DataStreamOp type serves
// both directions.
bool WriteAt(DataStream& stream, uint64_t offset, const void* buffer, uint32_t length) {
    DataStreamOp op;
    op.mpBuffer = const_cast<void*>(buffer);
    op.mSize = length;
    op.mOffset = offset;
    return stream.Write(op) && op.mCompleted == length;
}

MetaClassDescription* FindDescription(uint64_t typeSymbolCrc) {
    return FindMetaClassDescription(Symbol::FromCrc(typeSymbolCrc));
}

// The Symbol of a type named in an old version table; when no form of the
// name is registered, the last one tried.
uint64_t TypeSymbolOfStoredName(const String& name, const MetaStream& stream) {
    // An unregistered type is a warning, not an error: its entry stays in the table, and
    // UpdateVersionsMatch then finds no description for it and reports that the versions differ.
    Symbol symbol;
    if (!FindMetaClassDescriptionByStoredName(name, &symbol))
        ConsolePrintf("WARNING: meta stream %s: type \"%s\" of the version table is not registered\n",
                      stream.GetStreamNameText().c_str(), name.c_str());
    return symbol.GetCRC();
}

} // namespace

// ---- State ----------------------------------------------------------------------

struct MetaStream_Binary::Section {
    // Reading: uncompressed sections share the source stream and differ in mBase, while a
    // compressed one has its own decoded stream with mBase 0. Writing: a memory stream made on
    // first use. Null for a section that was not used or is empty in the file.
    Ptr<DataStream> mpStream;
    uint64_t mBase = 0;          // offset of the section in mpStream
    // Reading: the length after decompression. Writing: the furthest position reached, until
    // CompressSection replaces it with the packed size.
    uint64_t mSize = 0;
    uint64_t mStoredSize = 0;    // bytes the section takes in the file
    uint64_t mBufferStart = 0;   // section position of mBuffer[0]
    uint32_t mBufferPos = 0;     // reading: next unread byte; writing: bytes pending
    uint32_t mBufferFill = 0;    // reading: valid bytes
    bool mbCompressed = false;
    // Kept per section, so a block stays open undisturbed while another section is current.
    // Entries have 32 bits, hence the 4 GiB checks in BeginBlock.
    std::vector<uint32_t> mBlockStack;   // writing: block starts; reading: block ends
    uint8_t mBuffer[kBufferSize];

    // Holds in both modes. With mBufferStart 4096 and mBufferPos 10 the position is 4106, whether
    // those 10 bytes were consumed or are waiting to be written.
    uint64_t GetPos() const { return mBufferStart + mBufferPos; }
    // Gives 0 instead of wrapping around when the position is at or past the end.
    uint64_t GetLeft() const { return mSize > GetPos() ? mSize - GetPos() : 0; }

    void Clear() {
        mpStream = nullptr;
        mBase = mSize = mStoredSize = mBufferStart = 0;
        mBufferPos = mBufferFill = 0;
        mbCompressed = false;
        mBlockStack.clear();
    }
};

// The state of one stream. Nested streams form a list through mpOuter with the innermost first,
// and each context owns its sections and version table, so ending a nested stream brings the
// enclosing one back as it was.
struct MetaStream_Binary::Context {
    Section mSections[eSection_Count];
    std::vector<MetaVersionInfo> mVersionTable;
    Context* mpOuter = nullptr;
    int32_t mCurrent = eSection_Default;
    // Number of open BeginDebugSection calls; the section is left when it falls to 0.
    int32_t mDebugDepth = 0;
    int32_t mDebugReturn = eSection_Default;   // section left for the debug section
    // Copy of the stream's mVersion, from which PopContext restores it after a nested stream of
    // another version.
    int32_t mVersion = 0;
    bool mbCompress = false;
};

// Messages wait here until the stream is closed, when ReportMessages prints them.
struct MetaStream_Binary::MessageList {
    struct Message {
        int32_t mKind;
        String mText;
    };
    std::vector<Message> mMessages;
};

// ---- Construction ---------------------------------------------------------------

// Streams read older layouts through version record files.
MetaStream_Binary::MetaStream_Binary() : mpCipher(Blowfish::GetInstance()) {}

MetaStream_Binary::MetaStream_Binary(const Ptr<Blowfish>& cipher) : mpCipher(cipher) {}

// The message list goes last because Close still prints from it.
MetaStream_Binary::~MetaStream_Binary() {
    Close();
    SettleReplacement(0);  // an unfinished replacement leaves the resource alone
    delete mpMessages;
}

Symbol MetaStream_Binary::GetStreamName() const {
    return mAddress.GetResourceName();
}

String MetaStream_Binary::GetStreamNameText() const {
    return GetResourceNameText(mAddress);
}

// Prints the first failure only, as later ones tend to follow from it. The text is cut at 511
// characters; mbError stays set until an opening or ResumeAtEndOfBlock clears it.
void MetaStream_Binary::Fail(const char* format, ...) {
    if (!mbError) {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        ConsolePrintf("ERROR: meta stream %s: %s\n", GetStreamNameText().c_str(), text);
    }
    mbError = true;
}

void MetaStream_Binary::SetError() {
    Fail("a stored count or size does not fit the data");
}

// Drops the contexts, nested ones included, without writing anything. mbError and the stream flags
// are kept, so a caller can still ask for them after a close.
void MetaStream_Binary::Reset() {
    while (mpContext)
        PopContext();
    mpSection = nullptr;
    mMode = eMetaStream_Closed;
    mVersion = 0;
    mAddress.Clear();
    mpTargetStream = nullptr;
}

// Deletes the innermost context, so references into its sections or version table end here. The
// section, the version and, when reading, the versions-match flag describe the innermost stream
// and are set again from the one that is now on top.
void MetaStream_Binary::PopContext() {
    Context* const context = mpContext;
    mpContext = context->mpOuter;
    delete context;
    if (!mpContext) {
        mpSection = nullptr;
        return;
    }
    mpSection = &mpContext->mSections[mpContext->mCurrent];
    mVersion = mpContext->mVersion;
    if (mMode == eMetaStream_Read)
        UpdateVersionsMatch(*mpContext);
}

int32_t MetaStream_Binary::GetCurrentSection() const {
    return mpContext ? mpContext->mCurrent : -1;
}

uint32_t MetaStream_Binary::GetVersionInfoCount() const {
    return mpContext ? uint32_t(mpContext->mVersionTable.size()) : 0;
}

// A closed stream has a count of 0, so the bounds check also covers a null context. The pointer
// lasts until the table grows or its context is popped.
const MetaVersionInfo* MetaStream_Binary::GetVersionInfo(uint32_t index) const {
    return index < GetVersionInfoCount() ? &mpContext->mVersionTable[index] : nullptr;
}

// ---- Sections -------------------------------------------------------------------

bool MetaStream_Binary::CreateSectionStream(Section& section) {
    // Made on demand, so a section that nothing entered costs no stream.
    if (!section.mpStream)
        section.mpStream = DataStreamMemory::Create(mAddress, kSectionPageSize);
    if (!section.mpStream)
        Fail("no memory for a section");
    return section.mpStream;
}

// Needs a context. When the stream for a written section cannot be made, the old section stays
// current. Positions live in the sections, so coming back to one continues where it was left.
bool MetaStream_Binary::MakeCurrent(int32_t index) {
    Section& section = mpContext->mSections[index];
    if (mMode == eMetaStream_Write && !CreateSectionStream(section))
        return false;
    mpContext->mCurrent = index;
    mpSection = &section;
    return true;
}

// Starts from the default section alone, so it cannot be entered twice or from inside the debug
// section. Reading a stream without async data also succeeds here, but the section is empty and
// the first read fails; HasAsyncSection tells the two apart.
bool MetaStream_Binary::BeginAsyncSection() {
    if (!mpContext || mpContext->mCurrent != eSection_Default)
        return false;
    return MakeCurrent(eSection_Async);
}

void MetaStream_Binary::EndAsyncSection() {
    if (mpContext && mpContext->mCurrent == eSection_Async)
        MakeCurrent(eSection_Default);
}

bool MetaStream_Binary::HasAsyncSection() {
    return mpContext && mpContext->mSections[eSection_Async].mpStream;
}

// Calls may be nested: the first one switches sections and the others just raise the depth. Each
// call that returned true needs its EndDebugSection, and one that returned false must not have
// one.
bool MetaStream_Binary::BeginDebugSection() {
    if (!mpContext)
        return false;
    if (mpContext->mCurrent == eSection_Debug) {
        ++mpContext->mDebugDepth;
        return true;
    }
    // Open clears the debug section of an outermost stream it reads, so callers get false there
    // and skip their debug data. A nested stream keeps the section it has.
    if (mMode == eMetaStream_Read && !mpContext->mSections[eSection_Debug].mpStream)
        return false;
    // Noted before MakeCurrent overwrites mCurrent, and stored only after the switch has
    // succeeded.
    const int32_t previous = mpContext->mCurrent;
    if (!MakeCurrent(eSection_Debug))
        return false;
    mpContext->mDebugReturn = previous;
    mpContext->mDebugDepth = 1;
    return true;
}

void MetaStream_Binary::EndDebugSection() {
    if (!mpContext || mpContext->mCurrent != eSection_Debug || mpContext->mDebugDepth <= 0)
        return;
    if (--mpContext->mDebugDepth == 0)
        MakeCurrent(mpContext->mDebugReturn);
}

bool MetaStream_Binary::HasDebugSection() {
    return mpContext && mpContext->mSections[eSection_Debug].mpStream;
}

// Refuses to start from the async section, which BeginDebugSection itself would allow.
bool MetaStream_Binary::EnterSecondarySection() {
    if (!mpContext || (mpContext->mCurrent != eSection_Default && mpContext->mCurrent != eSection_Debug))
        return false;
    return BeginDebugSection();
}

void MetaStream_Binary::LeaveSecondarySection() {
    EndDebugSection();
}

// ---- Raw data -------------------------------------------------------------------

uint32_t MetaStream_Binary::ReadBytes(void* buffer, uint32_t length) {
    // Returns the number of bytes delivered, which is below `length` at the end of the section or
    // after a failed read. It does not set mbError; callers decide whether a short read is an
    // error. With 3 bytes buffered and 10 asked for, the 3 are copied first and the loop then
    // fetches the rest.
    Section& section = *mpSection;
    auto* const out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const uint32_t buffered = section.mBufferFill - section.mBufferPos;
        if (buffered) {
            const uint32_t count = std::min(buffered, length - done);
            memcpy(out + done, section.mBuffer + section.mBufferPos, count);
            section.mBufferPos += count;
            done += count;
            continue;
        }
        const uint64_t position = section.GetPos();
        const uint64_t left = section.GetLeft();
        if (!left || !section.mpStream)
            break;
        const uint32_t wanted = length - done;
        uint32_t completed = 0;
        // The buffer is empty at this point, so reading straight into the caller's memory skips
        // nothing.
        if (wanted >= kBufferSize) {
            // Large reads skip the buffer.
            const uint32_t count = uint32_t(std::min<uint64_t>(wanted, left));
            if (!ReadAt(*section.mpStream, section.mBase + position, out + done, count, completed))
                break;
            // An empty buffer that starts behind the bytes just read keeps GetPos right.
            section.mBufferStart = position + completed;
            section.mBufferPos = section.mBufferFill = 0;
            done += completed;
            if (completed < count)
                break;
            continue;
        }
        // Limited to what is left of the section, since the same stream goes on with the next
        // section's bytes.
        const uint32_t count = uint32_t(std::min<uint64_t>(kBufferSize, left));
        if (!ReadAt(*section.mpStream, section.mBase + position, section.mBuffer, count, completed) || !completed)
            break;
        section.mBufferStart = position;
        section.mBufferPos = 0;
        section.mBufferFill = completed;
    }
    return done;
}

// Leaves the position as it was: a start of 100 with 20 pending bytes becomes a start of 120 with
// none, and GetPos is 120 both times. The buffer is emptied even when the write fails.
bool MetaStream_Binary::FlushWrites(Section& section) {
    if (!section.mBufferPos)
        return true;
    const bool ok = section.mpStream &&
                    WriteAt(*section.mpStream, section.mBase + section.mBufferStart, section.mBuffer, section.mBufferPos);
    section.mBufferStart += section.mBufferPos;
    section.mBufferPos = 0;
    if (!ok)
        Fail("writing a section failed");
    return ok;
}

bool MetaStream_Binary::WriteBytes(const void* buffer, uint32_t length) {
    Section& section = *mpSection;
    // Written as a subtraction because mBufferPos + length could overflow 32 bits, while
    // mBufferPos never exceeds kBufferSize.
    if (length <= kBufferSize - section.mBufferPos) {
        memcpy(section.mBuffer + section.mBufferPos, buffer, length);
        section.mBufferPos += length;
    } else {
        if (!FlushWrites(section))
            return false;
        // After the flush the buffer is empty. Data smaller than the buffer waits in it; anything
        // larger or equal goes straight to the stream at mBufferStart.
        if (length < kBufferSize) {
            memcpy(section.mBuffer, buffer, length);
            section.mBufferPos = length;
        } else {
            if (!WriteAt(*section.mpStream, section.mBase + section.mBufferStart, buffer, length)) {
                Fail("writing a section failed");
                return false;
            }
            section.mBufferStart += length;
        }
    }
    // Rewriting earlier bytes after a SetPos must not shrink the section, hence the maximum.
    section.mSize = std::max(section.mSize, section.GetPos());
    return true;
}

// Overwrites bytes written earlier without moving the position; EndBlock uses it to fill in block
// sizes.
void MetaStream_Binary::PatchBytes(Section& section, uint64_t position, const void* bytes, uint32_t length) {
    // Only bytes still pending in the buffer are patched there.
    if (position >= section.mBufferStart && position - section.mBufferStart <= section.mBufferPos &&
        length <= section.mBufferPos - (position - section.mBufferStart)) {
        memcpy(section.mBuffer + (position - section.mBufferStart), bytes, length);
        return;
    }
    // The flush has to come first. If part of the range were still pending, a later flush would
    // put the old bytes back over the patch.
    if (FlushWrites(section) && !WriteAt(*section.mpStream, section.mBase + position, bytes, length))
        Fail("writing a section failed");
}

uint64_t MetaStream_Binary::BytesLeft() const {
    return mpSection ? mpSection->GetLeft() : 0;
}

// A short read shows in the returned count and is not flagged as an error, unlike in
// serialize_bytes.
uint32_t MetaStream_Binary::ReadData(void* buffer, uint32_t length) {
    if (mMode != eMetaStream_Read || !mpSection)
        return 0;
    return ReadBytes(buffer, length);
}

bool MetaStream_Binary::WriteData(const void* buffer, uint32_t length) {
    if (mMode != eMetaStream_Write || !mpSection)
        return false;
    return WriteBytes(buffer, length);
}

uint64_t MetaStream_Binary::GetSize() {
    return mpSection ? mpSection->mSize : 0;
}

uint64_t MetaStream_Binary::GetPos() {
    return mpSection ? mpSection->GetPos() : 0;
}

// Writing accepts a position past the end and grows the section to it, with FinishWriting
// extending the stream if nothing follows. Reading treats such a position as an error and stops at
// the end.
uint64_t MetaStream_Binary::SetPos(uint64_t position) {
    if (!mpSection)
        return 0;
    Section& section = *mpSection;
    if (mMode == eMetaStream_Write) {
        // Pending bytes belong to the old position, so they must leave the buffer before its start
        // moves.
        FlushWrites(section);
        section.mBufferStart = position;
        section.mSize = std::max(section.mSize, position);
        return position;
    }
    if (position > section.mSize) {
        Fail("position %llu is beyond the end of section %d (%llu bytes)", static_cast<unsigned long long>(position),
             mpContext->mCurrent, static_cast<unsigned long long>(section.mSize));
        position = section.mSize;
    }
    // Moves inside the buffered range keep the buffer. With a start of 1000 and 200 valid bytes,
    // position 1200 still qualifies and the next read refills from there; 1201 drops the buffer.
    if (position >= section.mBufferStart && position - section.mBufferStart <= section.mBufferFill) {
        section.mBufferPos = uint32_t(position - section.mBufferStart);
    } else {
        section.mBufferStart = position;
        section.mBufferPos = section.mBufferFill = 0;
    }
    return position;
}

uint64_t MetaStream_Binary::Advance(int32_t delta) {
    const uint64_t position = GetPos();
    // Negated in 64 bits because the negative of INT32_MIN does not fit in 32. A move before the
    // start ends at 0 in both modes, but is an error only when reading.
    if (delta < 0 && uint64_t(-int64_t(delta)) > position) {
        if (mMode == eMetaStream_Read)
            Fail("advance by %d before the start of the section", delta);
        return SetPos(0);
    }
    return SetPos(position + int64_t(delta));
}

// Hands out a view of the bytes at the current position and moves past them. A length beyond the
// end is cut to what is left, and false is returned when nothing is.
bool MetaStream_Binary::ReadSubStream(Ptr<DataStream>& out, uint64_t length) {
    out = nullptr;
    if (!mpSection || !mpSection->mpStream)
        return false;
    Section& section = *mpSection;
    // The view is taken from the stream, which does not have the pending bytes until they are
    // flushed.
    if (mMode == eMetaStream_Write && !FlushWrites(section))
        return false;
    const uint64_t position = section.GetPos();
    const uint64_t count = std::min(length, section.GetLeft());
    if (!count)
        return false;
    out = section.mpStream->GetSubStream(section.mBase + position, count);
    SetPos(position + count);
    return out;
}

// The buffered case inline, so that each primitive copies its fixed size;
// the rest (refills, short reads, full write buffers) out of line.
__attribute__((always_inline)) inline void MetaStream_Binary::Transfer(void* value, uint32_t length) {
    if (mMode == eMetaStream_Read) {
        Section& section = *mpSection;
        // After an error the fast path is closed as well, so values keep what they held before the
        // read.
        if (!mbError && section.mBufferFill - section.mBufferPos >= length) {
            memcpy(value, section.mBuffer + section.mBufferPos, length);
            section.mBufferPos += length;
            return;
        }
    } else if (mMode == eMetaStream_Write) {
        Section& section = *mpSection;
        if (length <= kBufferSize - section.mBufferPos) {
            memcpy(section.mBuffer + section.mBufferPos, value, length);
            section.mBufferPos += length;
            if (section.GetPos() > section.mSize)
                section.mSize = section.GetPos();
            return;
        }
    }
    // A closed stream also arrives here, and TransferSlow does nothing for it.
    TransferSlow(value, length);
}

// `length` is at most 8, the size of the largest primitive. Reading through a local copy leaves
// the value untouched when the section ends in the middle of it.
void MetaStream_Binary::TransferSlow(void* value, uint32_t length) {
    if (mMode == eMetaStream_Read) {
        if (mbError)
            return;
        uint8_t bytes[8];
        if (ReadBytes(bytes, length) == length)
            memcpy(value, bytes, length);
        else
            Fail("read of %u bytes past the end of section %d", length, mpContext->mCurrent);
    } else if (mMode == eMetaStream_Write) {
        WriteBytes(value, length);
    }
}

// ---- Blocks ---------------------------------------------------------------------

void MetaStream_Binary::BeginBlock() {
    if (!mpSection)
        return;
    Section& section = *mpSection;
    // Taken before the size field is transferred, because a block's size counts its own 4 bytes. A
    // block at 100 with 20 bytes of content stores 24 and ends at 124.
    const uint64_t start = section.GetPos();
    if (mMode == eMetaStream_Write) {
        if (start > UINT32_MAX) {
            Fail("block at %llu is beyond 4 GiB", static_cast<unsigned long long>(start));
            return;
        }
        // The start only fills the space; EndBlock writes the size over it.
        uint32_t placeholder = uint32_t(start);
        section.mBlockStack.push_back(placeholder);
        WriteBytes(&placeholder, 4);
        return;
    }
    uint32_t size = 0;
    Transfer(&size, 4);
    const uint64_t end = start + size;
    // Anything under 4 could not even hold the size field. The end must lie inside the section,
    // which lets later jumps to it succeed.
    if (!mbError && (size < 4 || end > section.mSize || end > UINT32_MAX)) {
        Fail("block of %u bytes at %llu does not fit section %d (%llu bytes)", size,
             static_cast<unsigned long long>(start), mpContext->mCurrent, static_cast<unsigned long long>(section.mSize));
    }
    // A bad block ends where it starts; nothing is read from it anyway.
    section.mBlockStack.push_back(mbError ? uint32_t(std::min<uint64_t>(start, UINT32_MAX)) : uint32_t(end));
}

// Closes the innermost block of the current section, so the section must be the one in which the
// block began. Writing takes the current position as the block's end. Reading jumps to the stored
// end, which skips fields the reader did not ask for.
void MetaStream_Binary::EndBlock() {
    if (!mpSection || mpSection->mBlockStack.empty())
        return;
    Section& section = *mpSection;
    const uint32_t mark = section.mBlockStack.back();
    section.mBlockStack.pop_back();
    if (mMode == eMetaStream_Write) {
        // Possible when SetPos or Advance moved back in front of the block; the subtraction below
        // would wrap around.
        if (section.GetPos() < mark) {
            Fail("block at %u ends before it starts (at %llu)", mark,
                 static_cast<unsigned long long>(section.GetPos()));
            return;
        }
        const uint32_t size = uint32_t(section.GetPos() - mark);
        PatchBytes(section, mark, &size, 4);
    } else if (mMode == eMetaStream_Read && section.GetPos() != mark && !mbError) {
        SetPos(mark);
    }
}

// The block stays on the stack, so EndBlock is still due.
void MetaStream_Binary::SkipToEndOfBlock() {
    if (mMode != eMetaStream_Read || !mpSection || mpSection->mBlockStack.empty() || mbError)
        return;
    SetPos(mpSection->mBlockStack.back());
}

// The block's end was checked against the section when the block began.
bool MetaStream_Binary::ResumeAtEndOfBlock() {
    // Lets a caller give up on one damaged block and go on with what follows it. The block must
    // still be open, and EndBlock is still due afterwards.
    if (mMode != eMetaStream_Read || !mpSection || mpSection->mBlockStack.empty())
        return false;
    // Cleared before SetPos, so that a failure of the jump itself is what the result reports.
    mbError = false;
    SetPos(mpSection->mBlockStack.back());
    return !mbError;
}

// ---- Primitives -----------------------------------------------------------------

void MetaStream_Binary::serialize_float(float* value) { Transfer(value, 4); }
void MetaStream_Binary::serialize_double(double* value) { Transfer(value, 8); }
void MetaStream_Binary::serialize_int(int32_t* value) { Transfer(value, 4); }
void MetaStream_Binary::serialize_uint(uint32_t* value) { Transfer(value, 4); }
void MetaStream_Binary::serialize_int8(int8_t* value) { Transfer(value, 1); }
void MetaStream_Binary::serialize_uint8(uint8_t* value) { Transfer(value, 1); }
void MetaStream_Binary::serialize_int16(int16_t* value) { Transfer(value, 2); }
void MetaStream_Binary::serialize_uint16(uint16_t* value) { Transfer(value, 2); }
void MetaStream_Binary::serialize_int32(int32_t* value) { Transfer(value, 4); }
void MetaStream_Binary::serialize_uint32(uint32_t* value) { Transfer(value, 4); }
void MetaStream_Binary::serialize_int64(int64_t* value) { Transfer(value, 8); }
void MetaStream_Binary::serialize_uint64(uint64_t* value) { Transfer(value, 8); }

// Stored as a 32-bit length and the bytes, with no terminator. When reading fails, `value` keeps
// its old text, since the new one is built in a local string.
void MetaStream_Binary::serialize_String(String* value) {
    if (mMode == eMetaStream_Write) {
        if (value->size() > UINT32_MAX) {
            Fail("string of %zu bytes is too long to store", value->size());
            return;
        }
        uint32_t length = uint32_t(value->size());
        Transfer(&length, 4);
        WriteBytes(value->data(), length);
        return;
    }
    if (mMode != eMetaStream_Read || mbError)
        return;
    uint32_t length = 0;
    Transfer(&length, 4);
    if (mbError)
        return;
    // Checked before any memory is taken for the text.
    if (length > BytesLeft()) {
        Fail("string of %u bytes is longer than the %llu bytes left", length,
             static_cast<unsigned long long>(BytesLeft()));
        return;
    }
    String text;
    for (uint32_t done = 0; done < length;) {
        // A string of 150000 bytes arrives in pieces of 65536, 65536 and 18928.
        const uint32_t piece = std::min(length - done, kStringPiece);
        text.resize(done + piece);
        if (ReadBytes(text.data() + done, piece) != piece) {
            Fail("string of %u bytes ends early", length);
            return;
        }
        done += piece;
    }
    *value = std::move(text);
}

// The 8-byte CRC goes to the current section. From version 4 on, the text length goes to the debug
// section; in older streams it follows the CRC directly.
void MetaStream_Binary::serialize_Symbol(Symbol* value) {
    if (mMode == eMetaStream_Closed || (mMode == eMetaStream_Read && mbError))
        return;
    if (mMode == eMetaStream_Write) {
        // The table of a written stream lists Symbol as soon as one is stored.
        MetaClassDescription* const symbolType = GetMetaClassDescription<Symbol>();
        RecordVersionInfo({symbolType->mHash.GetCRC(), GetMetaVersionCrc(symbolType)});
    }
    uint64_t crc = value->GetCRC();
    Transfer(&crc, 8);
    if (mMode == eMetaStream_Read && !mbError)
        value->SetCRC(crc);

    // The name text that follows is never kept: the length is 0 when writing
    // and the text is skipped when reading.
    const bool inDebugSection = mVersion >= 4;
    // A read stream without a debug section has no length to skip, so the CRC is all there is.
    if (inDebugSection && !BeginDebugSection())
        return;
    uint32_t length = 0;
    Transfer(&length, 4);
    if (mMode == eMetaStream_Read && !mbError) {
        if (length > BytesLeft())
            Fail("symbol text of %u bytes is longer than the %llu bytes left", length,
                 static_cast<unsigned long long>(BytesLeft()));
        else
            SetPos(GetPos() + length);
    }
    // Returns to the section the CRC came from, which may be the async one.
    if (inDebugSection)
        EndDebugSection();
}

void MetaStream_Binary::serialize_bool(bool* value) {
    if (mMode == eMetaStream_Write) {
        uint8_t raw;
        // Looks at the raw byte because a bool holding something other than 0 or 1 may not be read
        // as a bool. The value is also normalized in the caller's variable.
        memcpy(&raw, value, 1);
        const bool truth = raw != 0;
        uint8_t stored = truth ? '1' : '0';
        Transfer(&stored, 1);
        *value = truth;
        return;
    }
    if (mMode != eMetaStream_Read || mbError)
        return;
    uint8_t bytes[4] = {};
    Transfer(bytes, 1);
    if (mbError)
        return;
    // The current form is one character. A first byte of 01, as in 01 00 00 00, is neither '0' nor
    // '1', so three more bytes are read and the result is true.
    if (bytes[0] == '1' || bytes[0] == '0') {
        *value = bytes[0] == '1';
        return;
    }
    // The older form: four bytes, true when any is set.
    Transfer(bytes + 1, 3);
    if (!mbError)
        *value = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
}

// A length beyond the section fails before anything is copied. If the stream itself ends early,
// the buffer may already hold the first part.
void MetaStream_Binary::serialize_bytes(void* buffer, uint32_t length) {
    if (mMode == eMetaStream_Write) {
        WriteBytes(buffer, length);
    } else if (mMode == eMetaStream_Read && !mbError) {
        if (length > BytesLeft())
            Fail("%u bytes asked for, %llu left", length, static_cast<unsigned long long>(BytesLeft()));
        else if (ReadBytes(buffer, length) != length)
            Fail("read of %u bytes ends early", length);
    }
}

// ---- Version table ----------------------------------------------------------------

const MetaVersionInfo* MetaStream_Binary::FindVersionInfoByCrc(uint64_t typeSymbolCrc) {
    if (!mpContext)
        return nullptr;
    for (const MetaVersionInfo& info : mpContext->mVersionTable)
        if (info.mTypeSymbolCrc == typeSymbolCrc)
            return &info;
    return nullptr;
}

// One entry per type: the first record stays, and later ones for the same type are ignored.
void MetaStream_Binary::RecordVersionInfo(const MetaVersionInfo& info) {
    if (mpContext && !FindVersionInfoByCrc(info.mTypeSymbolCrc))
        mpContext->mVersionTable.push_back(info);
}

// The flag is set when each listed type is registered with the stored version CRC. One unknown or
// changed type clears it, and an empty table counts as a match.
void MetaStream_Binary::UpdateVersionsMatch(const Context& context) {
    bool match = true;
    for (const MetaVersionInfo& info : context.mVersionTable) {
        MetaClassDescription* const description = FindDescription(info.mTypeSymbolCrc);
        if (!description || GetMetaVersionCrc(description) != info.mVersionCrc) {
            match = false;
            break;
        }
    }
    if (match)
        SetFlags(eStreamFlag_VersionsMatch);
    else
        ClearFlags(eStreamFlag_VersionsMatch);
}

bool MetaStream_Binary::ReadVersionTable(Context& context, bool withNames) {
    int32_t count = 0;
    Transfer(&count, 4);
    if (mbError)
        return false;
    if (count < 0 || count > kMaxVersionTableCount) {
        Fail("version table count %d is out of range", count);
        return false;
    }
    const uint64_t entrySize = withNames ? kNamedEntryMinSize : kSymbolEntrySize;
    // Compared before the reserve, so the memory taken is bounded by the bytes present. A table of
    // 1000 symbol entries needs at least 12000 bytes.
    if (uint64_t(count) * entrySize > BytesLeft()) {
        Fail("version table of %d entries is longer than the stream", count);
        return false;
    }
    context.mVersionTable.reserve(size_t(count));
    for (int32_t i = 0; i < count && !mbError; ++i) {
        MetaVersionInfo info = {};
        if (withNames) {
            String name;
            serialize_String(&name);
            if (mbError)
                break;
            info.mTypeSymbolCrc = TypeSymbolOfStoredName(name, *this);
        } else {
            Transfer(&info.mTypeSymbolCrc, 8);
        }
        Transfer(&info.mVersionCrc, 4);
        context.mVersionTable.push_back(info);
    }
    return !mbError;
}

// ---- Opening --------------------------------------------------------------------

bool MetaStream_Binary::ParseHeader(Context& context, uint64_t available) {
    // Expects the header section to be current at position 0. The order is the magic, an optional
    // extra word, the section sizes from version 4 on, and the version table; the section data
    // follows.
    Section& header = context.mSections[eSection_Header];
    if (available < 4) {
        Fail("a stream of %llu bytes has no header", static_cast<unsigned long long>(available));
        return false;
    }
    uint32_t magic = 0;
    Transfer(&magic, 4);
    const HeaderKind* const kind = FindHeaderKind(magic);
    if (!kind) {
        Fail("unknown header %08x", magic);
        return false;
    }
    mVersion = context.mVersion = kind->mVersion;
    if (kind->mbExtraWord) {
        uint32_t unused = 0;
        Transfer(&unused, 4);
    }
    if (mbError)
        return false;
    // The magic and the extra word are stored in the clear, so deciphering starts only after both
    // have been read.
    if (kind->mbEnciphered && !DecipherHeader(header, kind->mVersion))
        return false;

    // Sizes that a version does not store stay 0, and PlaceSections works out the default
    // section's size for versions before 5.
    uint32_t declared[eSection_Count] = {};
    if (kind->mVersion >= 5)
        Transfer(&declared[eSection_Default], 4);
    if (kind->mVersion >= 4) {
        Transfer(&declared[eSection_Debug], 4);
        Transfer(&declared[eSection_Async], 4);
    }
    if (mbError || !ReadVersionTable(context, kind->mbTypeNames))
        return false;
    // Comes after the version table because the position reached there is the header's size and
    // the offset of the first section.
    if (!PlaceSections(context, declared, available))
        return false;
    UpdateVersionsMatch(context);
    return true;
}

bool MetaStream_Binary::DecipherHeader(Section& header, int32_t version) {
    // 4, or 8 when an extra word follows the magic.
    const uint64_t start = header.GetPos();
    Ptr<DataStream> deciphered =
        DataStreamLegacyEncrypted::Create(header.mpStream, mAddress, mpCipher, version, uint32_t(start));
    if (!deciphered) {
        Fail("cannot decipher the stream");
        return false;
    }
    // Reading goes on at the first unread byte, now of the deciphered view.
    header.mpStream = deciphered;
    header.mBufferStart = start;
    // The buffer was filled from the enciphered stream, so its bytes are dropped.
    // OpenStoredSection later takes header.mpStream, which gives the sections the deciphered view
    // too.
    header.mBufferPos = header.mBufferFill = 0;
    return true;
}

// Lays the sections end to end behind the header. With a header of 100 bytes and sections of 1000,
// 50 and 200, the offsets are 100, 1100 and 1150, and 1350 bytes are needed.
bool MetaStream_Binary::PlaceSections(Context& context, const uint32_t* declared, uint64_t available) {
    Section& header = context.mSections[eSection_Header];
    const uint64_t headerSize = header.GetPos();
    uint64_t stored[eSection_Count] = {headerSize, 0, 0, 0};
    bool compressed[eSection_Count] = {};
    for (int32_t i = eSection_Default; i < eSection_Count; ++i) {
        // The compression flag shares the 32-bit word with the stored size, so it is split off
        // before any arithmetic.
        compressed[i] = (declared[i] & kCompressedSectionFlag) != 0;
        stored[i] = declared[i] & ~kCompressedSectionFlag;
    }
    const uint64_t needed = headerSize + stored[eSection_Default] + stored[eSection_Debug] + stored[eSection_Async];
    if (needed > available) {
        Fail("the header asks for %llu bytes, the stream holds %llu", static_cast<unsigned long long>(needed),
             static_cast<unsigned long long>(available));
        return false;
    }
    // Older streams: the default section is whatever the others leave.
    if (context.mVersion < 5) {
        // `needed` has no default size in it for these versions. With 1350 bytes available, a
        // header of 100 and sections of 50 and 200, it is 350 and the default section gets 1000.
        stored[eSection_Default] = available - needed;
        compressed[eSection_Default] = false;
    }

    uint64_t offset = headerSize;
    for (int32_t i = eSection_Default; i < eSection_Count; ++i) {
        Section& section = context.mSections[i];
        section.mStoredSize = stored[i];
        section.mbCompressed = compressed[i];
        // Empty sections get no stream, which is what HasAsyncSection and HasDebugSection look at.
        if (stored[i] && !OpenStoredSection(context, i, offset))
            return false;
        offset += stored[i];
    }
    // Until now the header section spanned the whole source so that parsing could read on; from
    // here it covers the header alone.
    header.mSize = header.mStoredSize = headerSize;
    return true;
}

bool MetaStream_Binary::OpenStoredSection(Context& context, int32_t index, uint64_t offset) {
    const Section& header = context.mSections[eSection_Header];
    Section& section = context.mSections[index];
    if (!section.mbCompressed) {
        section.mpStream = header.mpStream;
        section.mBase = offset;
        section.mSize = section.mStoredSize;
        return true;
    }
    Ptr<DataStream> decoded;
    // The container presents the decoded bytes from 0, so mBase and mSize change to that view
    // while mStoredSize keeps the length in the file.
    DataStream_Container::Open(decoded, header.mpStream->GetSubStream(offset, section.mStoredSize));
    if (!decoded) {
        Fail("compressed section %d cannot be read", index);
        return false;
    }
    section.mpStream = decoded;
    section.mBase = 0;
    section.mSize = decoded->GetSize();
    return true;
}

// An open stream is closed first, and so finished if it was being written. The error and flags are
// cleared even when the call then returns false.
bool MetaStream_Binary::Open(const Ptr<DataStream>& stream, Mode mode, const MetaStreamParams* params) {
    if (mMode != eMetaStream_Closed)
        Close();
    mbError = false;
    mStreamFlags = 0;
    if (!stream || mode == eMetaStream_Closed)
        return false;
    if (mode != eMetaStream_Read) {
        // Close copies the finished stream here. StartWriting leaves it in place unless it fails.
        mpTargetStream = stream;
        return StartWriting(stream->GetResourceAddress(), params);
    }
    mAddress = stream->GetResourceAddress();

    mMode = eMetaStream_Read;
    mpContext = new (std::nothrow) Context;
    if (!mpContext) {
        Fail("no memory for a stream");
        Reset();
        return false;
    }
    Section& header = mpContext->mSections[eSection_Header];
    header.mpStream = stream;
    // The size of the header is not known yet, so its section covers the entire source until
    // PlaceSections narrows it.
    header.mSize = stream->GetSize();
    MakeCurrent(eSection_Header);
    if (!ParseHeader(*mpContext, header.mSize)) {
        Reset();
        mbError = true;
        return false;
    }
    // Readers never read debug data.
    mpContext->mSections[eSection_Debug].Clear();
    MakeCurrent(eSection_Default);
    return true;
}

// Leaves no target stream, so Close just returns the size and the bytes are to be had through
// CloseAndGetStream.
bool MetaStream_Binary::OpenForWriteToMemory(const ResourceAddress& address, const MetaStreamParams* params) {
    if (mMode != eMetaStream_Closed)
        Close();
    return StartWriting(address, params);
}

// Output is in the current version whatever the target held before. Without params nothing is
// compressed.
bool MetaStream_Binary::StartWriting(const ResourceAddress& address, const MetaStreamParams* params) {
    mbError = false;
    mStreamFlags = 0;
    mAddress = address;
    mMode = eMetaStream_Write;
    mVersion = kCurrentVersion;
    mpContext = new (std::nothrow) Context;
    if (!mpContext) {
        Fail("no memory for a stream");
        Reset();
        return false;
    }
    mpContext->mVersion = kCurrentVersion;
    mpContext->mbCompress = params && params->mbCompress;
    if (MakeCurrent(eSection_Default))
        return true;
    Reset();
    return false;
}

// ---- Closing --------------------------------------------------------------------

bool MetaStream_Binary::CompressSection(Section& section) {
    // The section changes only after the container has been written completely, so on false it can
    // still be stored uncompressed.
    Ptr<DataStream> packed = DataStreamMemory::Create(mAddress, kSectionPageSize);
    if (!packed)
        return false;
    ContainerWriteRequest request;
    request.mpDest = packed;
    request.mpSrc = section.mpStream->GetSubStream(section.mBase, section.mSize);
    request.mChunkSize = kContainerChunkSize;
    request.mbCompress = true;
    const uint64_t written = WriteContainer(request);
    if (!written)
        return false;
    section.mpStream = packed;
    section.mBase = 0;
    // From here on the section is just bytes to copy out, so both sizes are the packed one.
    section.mSize = section.mStoredSize = written;
    section.mbCompressed = true;
    return true;
}

// Completes the innermost context. The header is made last, since section sizes and the version
// table are final only then, and it goes to a section of its own that is copied out first.
bool MetaStream_Binary::FinishWriting() {
    Context& context = *mpContext;
    for (int32_t i = eSection_Default; i < eSection_Count && !mbError; ++i) {
        Section& section = context.mSections[i];
        section.mStoredSize = section.mSize;
        section.mbCompressed = false;
        if (!section.mSize || !FlushWrites(section))
            continue;
        // A position set past the last byte written still counts: the gap reads as zeros.
        const uint8_t zero = 0;
        // Writing the last byte alone is enough to give the stream its full length.
        if (section.mpStream->GetSize() < section.mBase + section.mSize &&
            !WriteAt(*section.mpStream, section.mBase + section.mSize - 1, &zero, 1))
            Fail("writing a section failed");
        if (context.mbCompress && section.mSize > kCompressThreshold && !CompressSection(section))
            ConsolePrintf("WARNING: meta stream %s: section %d is stored uncompressed\n", GetStreamNameText().c_str(), i);
        // A larger size would run into the flag bit that shares its word in the header.
        if (section.mStoredSize >= kCompressedSectionFlag)
            Fail("section %d of %llu bytes is too large to store", i,
                 static_cast<unsigned long long>(section.mStoredSize));
    }
    if (context.mVersionTable.size() > size_t(kMaxVersionTableCount))
        Fail("%zu types are more than a version table holds", context.mVersionTable.size());
    if (mbError)
        return false;

    if (!MakeCurrent(eSection_Header))
        return false;
    // The mirror of ParseHeader for version 5. With two types the header takes 4 + 3 * 4 + 4 + 2 *
    // 12 = 44 bytes.
    uint32_t magic = kMagicVersion5;
    Transfer(&magic, 4);
    for (int32_t i = eSection_Default; i < eSection_Count; ++i) {
        const Section& section = context.mSections[i];
        uint32_t declared = uint32_t(section.mStoredSize) | (section.mbCompressed ? kCompressedSectionFlag : 0);
        Transfer(&declared, 4);
    }
    int32_t count = int32_t(context.mVersionTable.size());
    Transfer(&count, 4);
    for (MetaVersionInfo& info : context.mVersionTable) {
        Transfer(&info.mTypeSymbolCrc, 8);
        Transfer(&info.mVersionCrc, 4);
    }
    Section& header = context.mSections[eSection_Header];
    FlushWrites(header);
    header.mStoredSize = header.mSize;
    return !mbError;
}

// Prints the collected messages, empties the list and tells whether an error was among them. This
// does not touch mbError.
bool MetaStream_Binary::ReportMessages() {
    if (!mpMessages)
        return false;
    bool hadError = false;
    for (const MessageList::Message& message : mpMessages->mMessages) {
        hadError |= message.mKind == eMessage_Error;
        ConsolePrintf("%s%s\n", message.mKind == eMessage_Error ? "ERROR: " : "WARNING: ", message.mText.c_str());
    }
    mpMessages->mMessages.clear();
    return hadError;
}

// The list is made for the first message; without memory for it the message is dropped.
void MetaStream_Binary::AddMessage(int32_t kind, const String& text) {
    if (!mpMessages)
        mpMessages = new (std::nothrow) MessageList;
    if (mpMessages)
        mpMessages->mMessages.push_back({kind, text});
}

// Returns the bytes written, or the total of the section sizes when reading; 0 means already
// closed or failed. SettleReplacement gets the same total, so a failed write settles as 0.
uint64_t MetaStream_Binary::Close() {
    if (mMode == eMetaStream_Closed)
        return 0;
    ReportMessages();
    uint64_t total = 0;
    if (mMode == eMetaStream_Write) {
        while (mpContext->mpOuter) {
            // Fail makes FinishWriting return false, so nothing of an unbalanced stream is copied
            // out.
            Fail("closed with a nested stream still open");
            PopContext();
        }
        if (FinishWriting()) {
            uint64_t destination = 0;
            // The array order is the file order that PlaceSections relies on. Sizes of 44, 1000, 0
            // and 200 go to offsets 0, 44 and 1044, with the empty section taking no room.
            for (const Section& section : mpContext->mSections) {
                if (!section.mSize)
                    continue;
                if (mpTargetStream &&
                    section.mpStream->CopyStream(mpTargetStream, destination, section.mBase, section.mSize) != section.mSize) {
                    Fail("writing the stream failed");
                    break;
                }
                destination += section.mSize;
            }
            // A copy may have failed halfway, so the bytes already copied are not counted.
            total = mbError ? 0 : destination;
        }
    } else {
        while (mpContext->mpOuter)
            PopContext();
        for (const Section& section : mpContext->mSections)
            total += section.mSize;
    }
    Reset();
    return SettleReplacement(total);
}

// Hands the finished bytes to the caller without copying them to a target stream. A stream that is
// not being written is just closed, and `out` stays null.
uint64_t MetaStream_Binary::CloseAndGetStream(Ptr<DataStream>& out) {
    out = nullptr;
    if (mMode != eMetaStream_Write)
        return Close();
    SettleReplacement(0);  // the bytes go to the caller, not the resource
    ReportMessages();
    while (mpContext->mpOuter) {
        Fail("closed with a nested stream still open");
        PopContext();
    }
    uint64_t total = 0;
    if (FinishWriting()) {
        Ptr<DataStream> joined;
        for (const Section& section : mpContext->mSections) {
            if (!section.mSize)
                continue;
            // The section is cut to its exact size, so the joined stream has the same layout that
            // Close would write.
            Ptr<DataStream> part = section.mpStream->GetSubStream(section.mBase, section.mSize);
            if (joined) {
                Ptr<DataStream> longer;
                joined->Concatenate(longer, part);
                joined = longer;
            } else {
                joined = part;
            }
            total += section.mSize;
        }
        if (joined) {
            out = joined;
        } else {
            Fail("no memory for the written stream");
            total = 0;
        }
    }
    // Drops the sections; `out` holds its own reference to the result.
    Reset();
    return total;
}

// ---- Nested streams ---------------------------------------------------------------

bool MetaStream_Binary::BeginNestedStream() {
    // Starts a complete stream, with its own header and sections, at the current position of the
    // current section. A call that returned true needs its EndNestedStream before the enclosing
    // stream can go on.
    if (mMode == eMetaStream_Closed || !mpSection || mbError)
        return false;
    // Taken before MakeCurrent points mpSection into the new context. The outer context stays
    // allocated, so the reference remains valid.
    Section& enclosing = *mpSection;
    auto* const nested = new (std::nothrow) Context;
    if (!nested) {
        Fail("no memory for a nested stream");
        return false;
    }
    nested->mpOuter = mpContext;
    mpContext = nested;
    if (mMode == eMetaStream_Write) {
        // mbCompress keeps its default here, so the sections of a nested stream are not compressed
        // on their own.
        nested->mVersion = mVersion = kCurrentVersion;
        if (MakeCurrent(eSection_Default))
            return true;
        PopContext();
        return false;
    }

    const uint64_t position = enclosing.GetPos();
    const uint64_t left = enclosing.GetLeft();
    Section& header = nested->mSections[eSection_Header];
    // The view starts at the nested header, so nested positions count from 0. The enclosing
    // position stays at the start of the nested stream until EndNestedStream moves it.
    header.mpStream = left ? enclosing.mpStream->GetSubStream(enclosing.mBase + position, left) : nullptr;
    header.mSize = left;
    MakeCurrent(eSection_Header);
    if (!header.mpStream || !ParseHeader(*nested, left)) {
        Fail("nested stream at %llu cannot be read", static_cast<unsigned long long>(position));
        PopContext();
        return false;
    }
    MakeCurrent(eSection_Default);
    return true;
}

bool MetaStream_Binary::EndNestedStream() {
    if (!mpContext || !mpContext->mpOuter)
        return false;
    Context& nested = *mpContext;
    Section& enclosing = nested.mpOuter->mSections[nested.mpOuter->mCurrent];
    if (mMode == eMetaStream_Write) {
        // The copies below go straight to the enclosing stream, so its pending bytes must be
        // written first to keep the order.
        bool ok = FinishWriting() && FlushWrites(enclosing);
        const uint64_t start = enclosing.GetPos();
        uint64_t total = 0;
        for (const Section& section : nested.mSections) {
            if (!ok)
                break;
            if (!section.mSize)
                continue;
            if (section.mpStream->CopyStream(enclosing.mpStream, enclosing.mBase + start + total, section.mBase,
                                             section.mSize) != section.mSize) {
                Fail("writing a nested stream failed");
                ok = false;
            }
            total += section.mSize;
        }
        PopContext();
        if (ok) {
            // The copies bypassed the enclosing buffer, which is empty after the flush, so the
            // position and size are moved on by hand. After a failure the position stays at the
            // start of the nested stream.
            enclosing.mBufferStart = start + total;
            enclosing.mSize = std::max(enclosing.mSize, enclosing.mBufferStart);
        }
        return ok;
    }
    // Uses stored sizes, as the enclosing data holds the compressed form: a 44-byte header and a
    // section of 1000 bytes packed into 300 move the position by 344. Before version 5 the default
    // section takes all that is left, so this ends at the end of the enclosing section.
    uint64_t total = 0;
    for (const Section& section : nested.mSections)
        total += section.mStoredSize;
    // Must come after the sum, which reads the nested context, and before SetPos, which has to act
    // on the enclosing section.
    PopContext();
    SetPos(GetPos() + total);
    return !mbError;
}
