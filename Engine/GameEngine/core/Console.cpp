/*
 * Collects console text into a ring of lines inside one fixed block and hands each finished line
 * to listeners. Stream output gathers in a put area first, while Printf, Write and PutChar drain
 * that area and then send their own characters, so both routes meet in PutThroughLineRule. There a
 * newline stamps and hands out the current line before the ring starts the next one. The free
 * functions work on the process-wide console, which exists between Initialize and Shutdown, and on
 * a replaceable assert handler.
 */
#include "GameEngine/core/Console.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FunctionBase.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

// ---- TextBuffer -----------------------------------------------------------

static_assert(16 % alignof(TextBuffer::Line) == 0, "the block alignment must suit a line header");

bool TextBuffer::Init(uint32_t capacity) {
    Release();
    // Rounding down keeps the block end on a line boundary: with 8-byte alignment, 2050 becomes
    // 2048.
    capacity &= ~uint32_t(alignof(Line) - 1);
    if (capacity < kMinLineRoom)
        return false;
    void* block = EngineHeap::Alloc(capacity, 16);
    if (!block)
        return false;
    std::memset(block, 0, capacity);
    mpStart = static_cast<char*>(block);
    mpEnd = mpStart + capacity;
    mCapacity = capacity;
    mpCurrent = reinterpret_cast<Line*>(mpStart);
    StartLine(mpCurrent, 0, nullptr);
    return true;
}

// May be called repeatedly. Afterwards there is no current line, so PutChar and NewLine do nothing
// until Init succeeds again.
void TextBuffer::Release() {
    if (mpStart)
        EngineHeap::Free(mpStart);
    mpStart = nullptr;
    mpEnd = nullptr;
    mCapacity = 0;
    mpCurrent = nullptr;
}

void TextBuffer::StartLine(Line* line, uint32_t flags, Line* next) {
    line->length = 1;
    line->flags = flags;
    line->category = nullptr;
    line->level = 0;
    line->next = next;
    line->GetText()[0] = '\0';
}

void TextBuffer::PutChar(char c) {
    if (!mpCurrent)
        return;
    if (c == '\n')
        NewLine();
    else
        AppendChar(c);
}

void TextBuffer::AppendChar(char c) {
    Line* const line = mpCurrent;
    // Appending moves the NUL one byte on, to here.
    char* const newNul = line->GetText() + line->length;

    // Drops the oldest lines whose headers the new NUL would reach. This has to come before the
    // write, which would destroy the links being followed.
    while (line->next && reinterpret_cast<char*>(line->next) <= newNul)
        line->next = line->next->next;

    // A line that still has a successor is bounded by it, so the block end matters only without
    // one. With 2048 bytes and a 32-byte header, a line at the block start holds at most 2015
    // characters.
    if (!line->next && newNul >= mpEnd) {
        if (reinterpret_cast<char*>(line) != mpStart)
            ContinueAtBlockStart(c);
        // A line that starts at the block start and fills it drops the rest.
        return;
    }

    // Overwrites the old NUL: in an empty line the length is 1, so the character goes to index 0
    // and the new NUL to index 1.
    newNul[-1] = c;
    newNul[0] = '\0';
    ++line->length;
}

// The current line has no room before the block end: its text moves to the
// block start and continues there; the old copy stays behind, flagged.
void TextBuffer::ContinueAtBlockStart(char c) {
    Line* const old = mpCurrent;
    Line* const fresh = reinterpret_cast<Line*>(mpStart);
    const uint32_t count = old->length - 1;
    const uint32_t flags = old->flags;

    // The fresh line will hold the old text, the new character and the NUL;
    // drop the lines it covers, reading their links before the text moves.
    const char* const freshEnd = fresh->GetText() + count + 2;
    // The old line is the last in this chain, so the walk ends at null even when the moved text
    // reaches over its header.
    Line* successor = fresh->next;
    while (successor && reinterpret_cast<const char*>(successor) < freshEnd)
        successor = successor->next;

    old->flags = flags | kContinuedFlag;
    // The two ranges can overlap when a long line began near the block start, hence memmove.
    std::memmove(fresh->GetText(), old->GetText(), count);

    fresh->length = count + 1;
    fresh->flags = flags;
    fresh->category = nullptr;
    fresh->level = 0;
    fresh->next = successor;
    fresh->GetText()[count] = '\0';
    mpCurrent = fresh;
    // The old line began beyond the block start, so the moved text now has room behind it and this
    // call does not wrap again.
    AppendChar(c);
}

void TextBuffer::NewLine() {
    if (!mpCurrent)
        return;
    Line* const line = mpCurrent;
    constexpr uintptr_t kAlignMask = alignof(Line) - 1;
    // The length includes the NUL, so this is the first free byte; the next header starts there,
    // rounded up to its alignment.
    const uintptr_t textEnd = reinterpret_cast<uintptr_t>(line->GetText() + line->length);
    char* const lineEnd = reinterpret_cast<char*>((textEnd + kAlignMask) & ~kAlignMask);

    Line* fresh;
    Line* successor;
    if (lineEnd > mpEnd || mpEnd - lineEnd < ptrdiff_t(kMinLineRoom)) {
        // Wrap: the new line replaces the one at the block start and keeps
        // its successor.
        line->next = nullptr;
        fresh = reinterpret_cast<Line*>(mpStart);
        successor = fresh->next;
    } else {
        fresh = reinterpret_cast<Line*>(lineEnd);
        successor = line->next;
        line->next = fresh;
    }
    // Links are read before the new header may cover the successor's.
    if (successor && reinterpret_cast<char*>(successor) < reinterpret_cast<char*>(fresh) + kMinLineRoom)
        successor = successor->next;
    // Skipping one successor is enough: a header, its NUL and the alignment padding take more than
    // kMinLineRoom, so the line after it starts beyond the room needed here.
    StartLine(fresh, 0, successor);
    mpCurrent = fresh;
}

// ---- ConsoleStreamBuf -----------------------------------------------------

ConsoleBase::ConsoleStreamBuf::ConsoleStreamBuf(ConsoleBase* console) : mpConsole(console) {
    setp(mPutArea, mPutArea + kPutAreaSize);
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::overflow(int_type c) {
    // Drains the full put area first, so that `c`, which goes directly to the console, stays
    // behind the earlier characters.
    if (HasPending() && sync() != 0)
        return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    mpConsole->PutThroughLineRule(traits_type::to_char_type(c));
    return 0;
}

int ConsoleBase::ConsoleStreamBuf::sync() {
    const char* const end = pptr();
    // Empty the put area first: a listener may write to the stream again.
    setp(mPutArea, mPutArea + kPutAreaSize);
    // Works from a copy, because a listener that writes to the stream during the loop would
    // overwrite the put area.
    char pending[kPutAreaSize];
    const size_t count = size_t(end - mPutArea);
    std::memcpy(pending, mPutArea, count);
    for (size_t i = 0; i < count; ++i)
        mpConsole->PutThroughLineRule(pending[i]);
    return 0;
}

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::underflow() {
    return 0;
}

void ConsoleBase::ConsoleStreamBuf::imbue(const std::locale&) {}

// ---- ConsoleBase ----------------------------------------------------------

namespace {

// A plain listener and its user data as a node of the listener list.
class ConsoleListenerFunction final : public FunctionBase {
public:
    ConsoleListenerFunction(ConsoleBase::Listener listener, void* userData)
        : mListener(listener), mpUserData(userData) {}

    // The list may hold other kinds of node, for which the cast gives null and the answer is
    // false. Function and user data must both match, so one function can be registered with
    // several user data pointers.
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const ConsoleListenerFunction*>(other);
        return same && same->mListener == mListener && same->mpUserData == mpUserData;
    }
    void* GetTarget() const override { return mpUserData; }

    using FunctionBase::Call;
    // `value` has to be a line, as FlushLine passes it; the cast does not check the type.
    void Call(void* value, MetaClassDescription*) override {
        mListener(*static_cast<const TextBuffer::Line*>(value), mpUserData);
    }

private:
    ConsoleBase::Listener mListener;
    void* mpUserData;
};

} // namespace

ConsoleBase* ConsoleBase::spConsole = nullptr;
MetaClassDescription* ConsoleBase::spLineDescription = nullptr;

ConsoleBase::ConsoleBase() : std::ostream(nullptr), mStreamBuf(this), mName("Unnamed console") {
    // The base class is built before mStreamBuf exists and so starts with no buffer and in a bad
    // state; setting the buffer here also clears that state.
    rdbuf(&mStreamBuf);
    // If this fails there is no current line, and console text is dropped without reaching the
    // listeners.
    mText.Init(TextBuffer::kConsoleCapacity);
}

ConsoleBase::~ConsoleBase() {
    mText.Release();
    mListeners.Clear();
}

void ConsoleBase::Initialize() {
    if (!spConsole)
        spConsole = new ConsoleBase();
}

void ConsoleBase::Shutdown() {
    delete spConsole;
    spConsole = nullptr;
}

ConsoleBase* ConsoleBase::GetConsole() {
    return spConsole;
}

// Characters still waiting in the stream's put area go first, so text keeps
// its order whichever way it was written.
void ConsoleBase::SyncStream() {
    if (mStreamBuf.HasPending())
        mStreamBuf.pubsync();
}

// The flush comes before the newline is stored, because PutChar then makes a fresh, empty line
// current and the stamp would land on that one.
void ConsoleBase::PutThroughLineRule(char c) {
    if (c == '\n')
        FlushLine();
    mText.PutChar(c);
}

void ConsoleBase::FlushLine() {
    TextBuffer::Line* const line = mText.GetCurrentLine();
    if (!line)
        return;
    line->level = mLevel;
    line->category = mpCategory;
    // Listeners get a pointer into the ring, whose bytes are reused later, so one that keeps the
    // text must copy it. After a flush in mid-line, the same line is handed out again when it
    // ends.
    mListeners.Call(line, spLineDescription);
}

size_t ConsoleBase::CopyUnfinishedLine(char* out, size_t capacity) const {
    const TextBuffer::Line* const line = mText.GetCurrentLine();
    const char* const blockEnd = mText.GetBlockEnd();
    const char* const at = reinterpret_cast<const char*>(line);
    // Checks that a whole header lies inside the block before reading any of its fields.
    if (!line || at < mText.GetBlockStart() || blockEnd - at < ptrdiff_t(TextBuffer::kHeaderSize))
        return 0;
    const char* const text = line->GetText();
    // The stored length is not relied on alone: the block end and the caller's capacity also limit
    // the copy, and the loop stops at the first NUL.
    const size_t length = std::min({size_t(line->length > 0 ? line->length - 1 : 0), size_t(blockEnd - text), capacity});
    size_t count = 0;
    for (; count < length && text[count] != '\0'; ++count)
        out[count] = text[count];
    return count;
}

void ConsoleBase::VPrintf(const char* format, va_list args) {
    char buffer[kPrintfBufferSize];
    const int result = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (result <= 0)
        return;
    // vsnprintf answers the length the full text needs without its NUL, so 8191 characters fit and
    // 8192 are cut by one.
    const bool cut = result >= kPrintfBufferSize;
    const int count = cut ? kPrintfBufferSize - 1 : result;
    SyncStream();
    for (int i = 0; i < count; ++i)
        PutThroughLineRule(buffer[i]);
    // A cut text may have lost its line end: the line ends here, or the next
    // text would be taken into it.
    if (cut && buffer[count - 1] != '\n')
        PutThroughLineRule('\n');
}

void ConsoleBase::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void ConsoleBase::Write(const char* text) {
    if (!text)
        return;
    SyncStream();
    for (; *text; ++text)
        PutThroughLineRule(*text);
}

bool ConsoleBase::PutChar(char c) {
    SyncStream();
    PutThroughLineRule(c);
    return true;
}

bool ConsoleBase::AddListener(Listener listener, void* userData) {
    if (!listener)
        return false;
    FunctionBase* const node = new ConsoleListenerFunction(listener, userData);
    if (!node)
        return false;
    // The list owns the node but not the user data, which must outlive the registration. Adding
    // the same pair twice makes two nodes, and both are called.
    return mListeners.Add(node);
}

bool ConsoleBase::RemoveListener(Listener listener, void* userData) {
    // Serves only for comparison through Equals; the list deletes its own matching node, not this
    // one.
    const ConsoleListenerFunction key(listener, userData);
    return mListeners.Remove(&key);
}

// ---- Global console and hooks ---------------------------------------------

void ConsolePrintf(const char* format, ...) {
    ConsoleBase* const console = ConsoleBase::GetConsole();
    if (!console)
        return;
    // The reset stays in force after printing, so later lines carry level 0 and no category until
    // the status is set again.
    console->SetStatus(0, nullptr);
    va_list args;
    va_start(args, format);
    console->VPrintf(format, args);
    va_end(args);
}

void ConsoleSetStatus(int32_t level, const char* category) {
    if (ConsoleBase* const console = ConsoleBase::GetConsole())
        console->SetStatus(level, category);
}

void ConsoleReportSuccess(const char*) {
    ConsoleSetStatus(2, nullptr);
}

void ConsoleReportFailure(const char*) {
    ConsoleSetStatus(1, nullptr);
}

int AssertHandler(const char*, const char*, const char*, int) {
    return 1;
}

namespace {
// Is never null, since SetAssertHandler replaces null with the default; ReportAssert therefore
// calls it unchecked.
AssertHandlerFunction gAssertHandler = &AssertHandler;
}

AssertHandlerFunction SetAssertHandler(AssertHandlerFunction handler) {
    const AssertHandlerFunction previous = gAssertHandler;
    gAssertHandler = handler ? handler : &AssertHandler;
    return previous;
}

int ReportAssert(const char* file, int line, const char* format, ...) {
    char message[kAssertBufferSize];
    // Gives the handler an empty string when `format` is null. Longer messages are cut to 4095
    // characters plus the NUL.
    message[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof(message), format, args);
        va_end(args);
    }
    return gAssertHandler(kAssertTitle, message, file, line);
}

void ReportException(const void*) {}

void ProfileMark(const char*) {}
