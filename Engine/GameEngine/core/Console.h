#pragma once

// The engine console: an output stream whose characters are collected into a
// ring of lines. Every completed line is stamped with the console's level and
// category and handed to the console's listeners.
//
// Two ways to report through it:
//   - formatted printing (ConsolePrintf, ConsoleBase::Printf) always keeps text;
//   - stream-style messages (SetStatus, then operator<<) only change the level
//     and category: streamed values are discarded in this build.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/String.h"

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <streambuf>

#if defined(__GNUC__)
#define ENGINE_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define ENGINE_PRINTF_FORMAT(formatIndex, firstArg)
#endif

// A fixed block holding lines one after another; writing wraps around to the
// block start and overwrites the oldest lines.
//
// Ring order: the current line's `next` is the oldest line still kept; lines
// follow each other through `next` up to a null, and the newest ones are
// reached from the block start through `next` up to the current line.
class TextBuffer {
public:
    // Header of one line; the NUL-terminated text follows it directly.
    // Lines start at multiples of the header's alignment.
    struct Line {
        uint32_t length;            // characters plus the NUL (1 when empty)
        uint32_t flags;
        const char* category;       // stamped when the line is completed
        int32_t level;
        Line* next;

        char* GetText() { return reinterpret_cast<char*>(this) + sizeof(Line); }
        const char* GetText() const { return reinterpret_cast<const char*>(this) + sizeof(Line); }
    };

    static constexpr uint32_t kConsoleCapacity = 2048;
    // Marks the old copy of a line that continues at the block start.
    static constexpr uint32_t kContinuedFlag = 0x1000;
    static constexpr uint32_t kHeaderSize = sizeof(Line);
    // A new line starts only where at least this much room is left.
    static constexpr uint32_t kMinLineRoom = kHeaderSize + 4;

    TextBuffer() = default;
    ~TextBuffer() { Release(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Takes a zeroed block from the engine heap; false when the capacity is
    // too small for one line or the heap is out of memory.
    bool Init(uint32_t capacity);
    void Release();

    // '\n' starts a new line; any other character is appended to the current one.
    void PutChar(char c);
    void NewLine();

    Line* GetCurrentLine() { return mpCurrent; }
    const Line* GetCurrentLine() const { return mpCurrent; }
    const Line* GetFirstLine() const { return reinterpret_cast<const Line*>(mpStart); }
    const char* GetBlockStart() const { return mpStart; }
    const char* GetBlockEnd() const { return mpEnd; }
    uint32_t GetCapacity() const { return mCapacity; }

private:
    static void StartLine(Line* line, uint32_t flags, Line* next);
    void AppendChar(char c);
    void ContinueAtBlockStart(char c);

    char* mpStart = nullptr;
    char* mpEnd = nullptr;
    uint32_t mCapacity = 0;
    Line* mpCurrent = nullptr;
};

class ConsoleBase : public std::ostream {
public:
    // A plain listener with its user data, which is also its target in the
    // listener list.
    using Listener = void (*)(const TextBuffer::Line& line, void* userData);

    class ConsoleStreamBuf : public std::streambuf {
    public:
        static constexpr int kPutAreaSize = 4096;

        explicit ConsoleStreamBuf(ConsoleBase* console);
        bool HasPending() const { return pptr() != pbase(); }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;
        int_type underflow() override;
        void imbue(const std::locale& locale) override;

    private:
        ConsoleBase* mpConsole;
        char mPutArea[kPutAreaSize];
    };

    static constexpr int kPrintfBufferSize = 8192;

    ConsoleBase();
    ~ConsoleBase() override;
    ConsoleBase(const ConsoleBase&) = delete;
    ConsoleBase& operator=(const ConsoleBase&) = delete;

    // The process-wide console, made by engine initialisation.
    static void Initialize();
    static void Shutdown();
    static ConsoleBase* GetConsole();

    // Formatted text is cut to kPrintfBufferSize - 1 characters; a cut text
    // ends its line.
    void VPrintf(const char* format, va_list args);
    void Printf(const char* format, ...) ENGINE_PRINTF_FORMAT(2, 3);
    void Write(const char* text);
    bool PutChar(char c);
    // Stamps and hands out the current line without ending it.
    void FlushLine();
    // Copies the text of the line not ended yet (at most `capacity` bytes,
    // no NUL added) and answers its length. Signal-safe: it only reads the
    // buffer, whatever state a crash left it in, and never past its block.
    size_t CopyUnfinishedLine(char* out, size_t capacity) const;

    // Level and category stamped on the lines completed from now on.
    void SetStatus(int32_t level, const char* category) { mLevel = level; mpCategory = category; }
    int32_t GetLevel() const { return mLevel; }
    const char* GetCategory() const { return mpCategory; }

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    int32_t GetVerbosity() const { return mVerbosity; }
    void SetVerbosity(int32_t verbosity) { mVerbosity = verbosity; }
    bool IsEnabled() const { return mbEnabled; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }

    // Every completed line goes to the listeners in the order they were
    // added, as one (line, line description) argument: callbacks taking a
    // constant reference to a TextBuffer::Line. The list may change while it
    // is being called (see CallbackList).
    CallbackList& GetListeners() { return mListeners; }
    bool AddListener(Listener listener, void* userData);
    // Removes the first listener with this function and user data.
    bool RemoveListener(Listener listener, void* userData);
    uint32_t GetListenerCount() const { return mListeners.Count(); }

    // The description passed with every line; null until one is installed.
    static void SetLineDescription(MetaClassDescription* description) { spLineDescription = description; }

    const TextBuffer& GetText() const { return mText; }

private:
    void PutThroughLineRule(char c);
    void SyncStream();

    CallbackList mListeners;
    ConsoleStreamBuf mStreamBuf;
    TextBuffer mText;
    String mName;
    int32_t mVerbosity = 0;
    int32_t mLevel = 0;
    const char* mpCategory = nullptr;
    bool mbEnabled = true;

    static ConsoleBase* spConsole;
    static MetaClassDescription* spLineDescription;
};

// Stream-style messages keep no text in this build: streaming a value into
// the console changes nothing. Set the level and category with SetStatus.
template <class T>
inline ConsoleBase& operator<<(ConsoleBase& console, const T&) {
    return console;
}
inline ConsoleBase& operator<<(ConsoleBase& console, std::ostream& (*)(std::ostream&)) {
    return console;
}

// Sets the global console's level to 0 and category to null, then prints.
// Does nothing when there is no console.
void ConsolePrintf(const char* format, ...) ENGINE_PRINTF_FORMAT(1, 2);
// Sets the global console's level and category, when there is a console.
void ConsoleSetStatus(int32_t level, const char* category);
// Level 2 or 1 with no category; the text is not kept.
void ConsoleReportSuccess(const char* text);
void ConsoleReportFailure(const char* text);

// Answers 1 to continue. Replaceable so that a tool or a test can see asserts.
using AssertHandlerFunction = int (*)(const char* title, const char* message, const char* file, int line);
int AssertHandler(const char* title, const char* message, const char* file, int line);
// Installs a handler (null restores the default); returns the previous one.
AssertHandlerFunction SetAssertHandler(AssertHandlerFunction handler);

inline constexpr int kAssertBufferSize = 4096;
inline constexpr const char* kAssertTitle = "Enountered Assert";

// Formats the message and asks the assert handler; returns its answer.
int ReportAssert(const char* file, int line, const char* format, ...) ENGINE_PRINTF_FORMAT(3, 4);
// Called where a numeric conversion overflows; nothing to do in this build.
void ReportException(const void* exception);
void ProfileMark(const char* name);
