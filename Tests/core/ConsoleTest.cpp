/*
 * Tests the console, the ring of text lines under it and the assert reporter. Text from the printf
 * calls, Write or the standard stream collects in the ring's current line; a '\n' or FlushLine
 * hands that line to the listeners, which here are mostly recorders that copy it. The fixture sets
 * up a shared console around each of its tests. The ring tests skip the console, feed TextBuffer
 * one character at a time and follow its links to check that the kept lines are whole, disjoint
 * and the newest. The assert test swaps a global handler and must put the default back.
 */
#include "GameEngine/core/Console.h"

#include "GameEngine/core/FunctionBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Owns copies of what a listener was given. The line itself lives in the ring, where later writes
// extend or overwrite it, so keeping the pointer would not do.
struct ReceivedLine {
    std::string text;
    int32_t level;
    std::string category;   // "<null>" for no category
    uint32_t flags;
};

// The void pointer given to AddListener comes back as user, so one static function can serve
// several recorders, and the pair of function and pointer identifies the registration.
struct LineRecorder {
    std::vector<ReceivedLine> lines;

    static void Listen(const TextBuffer::Line& line, void* user) {
        // A null category is stored as "<null>", because building a std::string from a null
        // pointer is undefined.
        static_cast<LineRecorder*>(user)->lines.push_back(
            {line.GetText(), line.level, line.category ? line.category : "<null>", line.flags});
    }
};

// The most of one line the console's ring keeps.
constexpr size_t kKeptLineLength = TextBuffer::kConsoleCapacity - TextBuffer::kHeaderSize - 1;

// googletest makes a new fixture object for each test, so both recorders start empty. The first
// recorder is registered ahead of the second, an order that the removal test relies on.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Initialize has to come before GetConsole, which returns null while no console exists.
        ConsoleBase::Initialize();
        console = ConsoleBase::GetConsole();
        ASSERT_NE(console, nullptr);
        console->AddListener(&LineRecorder::Listen, &first);
        console->AddListener(&LineRecorder::Listen, &second);
    }
    // Runs before the recorder members are destroyed, so the console is gone before the objects
    // its listeners point to.
    void TearDown() override { ConsoleBase::Shutdown(); }

    // Borrowed from ConsoleBase and invalid after Shutdown, so a test that shuts down early must
    // not use it any more.
    ConsoleBase* console = nullptr;
    LineRecorder first;
    LineRecorder second;
};

// Lines in ring order: from the current line's successor (the oldest kept)
// to the end of its chain, then from the block start to the current line.
std::vector<const TextBuffer::Line*> RingLines(const TextBuffer& text) {
    std::vector<const TextBuffer::Line*> lines;
    // Needs a buffer whose Init succeeded; after a refused Init the current line is null and the
    // next access would crash.
    const TextBuffer::Line* const current = text.GetCurrentLine();
    // Adds nothing when the current line is the last of its chain; the whole list then comes from
    // the block start.
    for (const TextBuffer::Line* line = current->next; line; line = line->next) {
        lines.push_back(line);
        // A line takes more than one byte, so more entries than the capacity has bytes means that
        // the links form a loop. The empty result makes the callers' size checks fail instead of
        // hanging the test.
        if (lines.size() > text.GetCapacity())
            return {};
    }
    for (const TextBuffer::Line* line = text.GetFirstLine(); line; line = line->next) {
        lines.push_back(line);
        // The current line is added before this check and so ends the list. Callers count on that:
        // back() is the current line and the entry before it is the newest older one.
        if (line == current)
            return lines;
        if (lines.size() > text.GetCapacity())
            return {};
    }
    return {};  // the chain from the block start missed the current line
}

// The lines lie inside the block and do not overlap.
void ExpectDisjoint(const TextBuffer& text, const std::vector<const TextBuffer::Line*>& lines) {
    std::vector<std::pair<const char*, const char*>> spans;
    for (const TextBuffer::Line* line : lines) {
        const char* const begin = reinterpret_cast<const char*>(line);
        // The length includes the closing NUL, so end lies one past the NUL and the span is
        // half-open.
        const char* const end = line->GetText() + line->length;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_GE(begin, text.GetBlockStart());
        ASSERT_LE(end, text.GetBlockEnd());
        ASSERT_EQ(line->GetText()[line->length - 1], '\0');
        // Compares with the spans seen so far. Lines that merely touch, one ending where the next
        // begins, are accepted.
        for (const auto& span : spans)
            ASSERT_TRUE(end <= span.first || begin >= span.second) << "lines overlap";
        spans.emplace_back(begin, end);
    }
}

TEST_F(ConsoleTest, ListenersAreCalledOncePerCompletedLine) {
    ConsolePrintf("hello %d", 5);
    // No '\n' has arrived yet, so the text waits in the current line and "hello 5" joins the next
    // print.
    EXPECT_TRUE(first.lines.empty());
    EXPECT_TRUE(second.lines.empty());

    ConsolePrintf(" world\n");
    for (const LineRecorder* recorder : {&first, &second}) {
        ASSERT_EQ(recorder->lines.size(), 1u);
        EXPECT_EQ(recorder->lines[0].text, "hello 5 world");
    }

    // A '\n' on its own completes an empty line, and the listeners are called for that too.
    ConsolePrintf("\n");
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[1].text, "");
}

TEST_F(ConsoleTest, StatusIsStampedOnCompletedLines) {
    struct Case {
        // Lambdas without captures convert to this pointer type, so a case can use either the
        // member or the free functions.
        void (*setStatus)(ConsoleBase*);
        int32_t level;
        const char* category;
    };
    const Case cases[] = {
        {[](ConsoleBase*) { ConsoleReportFailure("could not load"); }, 1, "<null>"},
        {[](ConsoleBase*) { ConsoleReportSuccess("loaded"); }, 2, "<null>"},
        {[](ConsoleBase* c) { c->SetStatus(1, "Cache"); }, 1, "Cache"},
        {[](ConsoleBase*) { ConsoleSetStatus(3, "Dlg System"); }, 3, "Dlg System"},
    };
    for (const Case& c : cases) {
        first.lines.clear();
        // Leaves a level and category behind that the case must replace. The "<null>" rows thereby
        // show that the report functions clear the category and not just the level.
        ConsoleSetStatus(7, "stale");
        c.setStatus(console);
        // The member Printf keeps the status that was set, unlike the free ConsolePrintf used
        // below.
        console->Printf("status line\n");
        ASSERT_EQ(first.lines.size(), 1u);
        EXPECT_EQ(first.lines[0].level, c.level);
        EXPECT_EQ(first.lines[0].category, c.category);

        // ConsolePrintf resets them before it writes.
        c.setStatus(console);
        ConsolePrintf("plain line\n");
        ASSERT_EQ(first.lines.size(), 2u);
        EXPECT_EQ(first.lines[1].level, 0);
        EXPECT_EQ(first.lines[1].category, "<null>");
    }
}

TEST_F(ConsoleTest, StreamedMessagesKeepNoText) {
    const TextBuffer& text = console->GetText();
    ConsolePrintf("partial");
    // Copied into a string, since comparing the buffer with itself later would prove nothing.
    const std::string before(text.GetCurrentLine()->GetText());

    console->SetStatus(1, "Cache");
    *console << "dropped " << 42 << ' ' << 1.5 << String("more") << std::endl;
    // The operators chosen for a ConsoleBase drop their arguments, even std::endl, so the open
    // line is unchanged and no listener runs. The status survives as well, because nothing was
    // printed that would reset it.
    EXPECT_EQ(std::string(text.GetCurrentLine()->GetText()), before);
    EXPECT_TRUE(first.lines.empty());
    EXPECT_EQ(console->GetLevel(), 1);
    EXPECT_STREQ(console->GetCategory(), "Cache");
}

TEST_F(ConsoleTest, WritesThroughTheStandardStreamKeepTheirOrder) {
    // The static type decides which operators apply: through std::ostream the text reaches the
    // ring, while the same operators on the console itself discard it.
    std::ostream& stream = *console;
    // There is no line end or flush here, so text held back in a stream buffer would turn up after
    // the printf text.
    stream << "from stream ";
    console->Printf("then printf\n");
    // std::endl writes '\n' and then flushes. Only two lines are expected in all, so the flush
    // must not hand out a further one.
    stream << "second" << std::endl;
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[0].text, "from stream then printf");
    EXPECT_EQ(first.lines[1].text, "second");
}

TEST_F(ConsoleTest, LongFormattedLinesEndAndTheNextLineArrivesWhole) {
    // Lengths around the ring's cut and the formatting buffer's cut, where
    // the format's own '\n' is lost.
    const size_t lengths[] = {kKeptLineLength - 1, kKeptLineLength, kKeptLineLength + 1, 3000, 4100,
                              ConsoleBase::kPrintfBufferSize - 3, ConsoleBase::kPrintfBufferSize - 2,
                              ConsoleBase::kPrintfBufferSize - 1, ConsoleBase::kPrintfBufferSize, 10000};
    for (const size_t length : lengths) {
        first.lines.clear();
        const std::string body(length, 'x');
        // The formatting buffer holds its size minus one characters. A body of size - 2 still fits
        // with its '\n'; at size - 1 the '\n' is cut off, and the line must end all the same or
        // the next print would run into it.
        ConsolePrintf("%s\n", body.c_str());
        ConsolePrintf("after %zu\n", length);
        ASSERT_EQ(first.lines.size(), 2u) << length;
        // For the one length below the ring's limit substr returns the whole body, so the same
        // check covers kept and cut lines.
        EXPECT_EQ(first.lines[0].text, body.substr(0, kKeptLineLength)) << length;
        EXPECT_EQ(first.lines[1].text, "after " + std::to_string(length)) << length;
    }
}

TEST_F(ConsoleTest, FormattedTextCutTo8191CharactersEndsItsLine) {
    // An int, because the precision of "%.*s" is read as an int.
    const int cut = ConsoleBase::kPrintfBufferSize - 1;
    const std::string xs(cut, 'x');
    const struct {
        int xCount;        // characters before the tail
        const char* tail;
        size_t lines;      // lines the text completes
    } cases[] = {
        {cut, "", 0},           // fits whole: the line stays open
        {cut, "y", 1},          // cut, no line end anywhere
        {cut - 1, "|lost\n", 1}, // the line end is among the lost characters
        {cut - 1, "\nlost\n", 1}, // the kept text ends with the line end
        {cut - 2, "\n\n\n", 2},
    };
    for (const auto& c : cases) {
        first.lines.clear();
        // Traced for cut - 2 with three line ends: the x characters and two '\n' fill the buffer
        // and the third is lost. The kept text already ends in a line end, so no extra one is
        // added and two lines result, the second empty.
        console->Printf("%.*s%s", c.xCount, xs.c_str(), c.tail);
        EXPECT_EQ(first.lines.size(), c.lines) << c.xCount << c.tail;
        // Ends any line left open, so that the next case starts on a fresh one. This adds exactly
        // one line whether or not the text before it was cut.
        console->Printf("short\n");
        ASSERT_EQ(first.lines.size(), c.lines + 1) << c.xCount << c.tail;
        // Text that fits leaves its line open, and the ring has no room left for "short".
        EXPECT_EQ(first.lines.back().text, c.lines ? "short" : xs.substr(0, kKeptLineLength)) << c.xCount << c.tail;
    }
}

TEST_F(ConsoleTest, FlushLineHandsOutTheCurrentLineWithoutEndingIt) {
    console->Write("in progress");
    // Listeners get the unfinished line, and the line stays open. They see its beginning again
    // when the '\n' arrives, so a listener that appends blindly would repeat it.
    console->FlushLine();
    ASSERT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(first.lines[0].text, "in progress");
    console->Write(", done\n");
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[1].text, "in progress, done");
}

// Changes the listener list from inside a listener call, which the console's loop over that list
// has to survive.
struct SelfRemover {
    ConsoleBase* console;
    // May be null, in which case only the remover itself goes.
    LineRecorder* victim;  // removed by the listener on its first call
    int calls = 0;

    static void Listen(const TextBuffer::Line&, void* user) {
        auto* self = static_cast<SelfRemover*>(user);
        ++self->calls;
        // Removal needs the same function and the same pointer that were given to AddListener.
        self->console->RemoveListener(&SelfRemover::Listen, self);
        if (self->victim)
            self->console->RemoveListener(&LineRecorder::Listen, self->victim);
    }
};

TEST_F(ConsoleTest, ListenersMayRemoveListenersWhileBeingCalled) {
    // Order: first, second, remover (removes itself and first), third.
    SelfRemover remover{console, &first};
    LineRecorder third;
    console->AddListener(&SelfRemover::Listen, &remover);
    console->AddListener(&LineRecorder::Listen, &third);

    ConsolePrintf("one\n");
    // The first recorder ran ahead of the remover and so still got "one". The third must get it
    // too, although two entries before it vanished during the loop.
    EXPECT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(second.lines.size(), 1u);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(third.lines.size(), 1u);
    // Four listeners were registered; the remover and the first recorder are gone.
    EXPECT_EQ(console->GetListenerCount(), 2u);

    ConsolePrintf("two\n");
    EXPECT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(second.lines.size(), 2u);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(third.lines.size(), 2u);
    // A registration that is already gone is reported with false.
    EXPECT_FALSE(console->RemoveListener(&LineRecorder::Listen, &first));
}

// A callback node in the listener list, as the script layer adds them.
class LineCallback : public FunctionBase {
public:
    // Keeps a reference, so the vector must outlive any call to this node.
    explicit LineCallback(std::vector<std::pair<std::string, MetaClassDescription*>>& seen) : mSeen(seen) {}
    // Equality is identity: two callbacks that fill the same vector still count as different.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    using FunctionBase::Call;
    // The value arrives untyped and is cast back to the line type the console passes; the
    // description is stored as received, null included.
    void Call(void* value, MetaClassDescription* type) override {
        mSeen.emplace_back(static_cast<const TextBuffer::Line*>(value)->GetText(), type);
    }

private:
    std::vector<std::pair<std::string, MetaClassDescription*>>& mSeen;
};

TEST_F(ConsoleTest, CallbackListenersGetEachLineWithItsDescription) {
    std::vector<std::pair<std::string, MetaClassDescription*>> seen;
    ASSERT_TRUE(console->GetListeners().Add(new LineCallback(seen)));
    // Nodes added straight to the list count together with the two recorders that came through
    // AddListener.
    EXPECT_EQ(console->GetListenerCount(), 3u);

    auto* const description = reinterpret_cast<MetaClassDescription*>(&seen);   // only compared
    ConsoleBase::SetLineDescription(description);
    ConsolePrintf("described\n");
    // The description is shared by the class and not tied to one console, so clearing it also
    // keeps the made-up pointer from reaching later tests.
    ConsoleBase::SetLineDescription(nullptr);
    ConsolePrintf("plain\n");

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "described");
    EXPECT_EQ(seen[0].second, description);
    EXPECT_EQ(seen[1].first, "plain");
    EXPECT_EQ(seen[1].second, nullptr);
    EXPECT_EQ(first.lines.size(), 2u);
}

TEST_F(ConsoleTest, ListenerPrintingToTheConsoleIsCalledAgainForItsOwnLine) {
    struct Echo {
        int depth = 0;
        std::vector<std::string> lines;
        static void Listen(const TextBuffer::Line& line, void* user) {
            auto* self = static_cast<Echo*>(user);
            // The text is copied before printing, because the nested print extends this very line.
            self->lines.push_back(line.GetText());
            // Compares the depth before the increment. The outer call sees 0 and prints; the
            // nested call for "voiceecho" sees 1 and does not. Without this the listener would
            // call itself without end.
            if (self->depth++ == 0)
                ConsolePrintf("echo\n");
            --self->depth;
        }
    } echo;
    ASSERT_TRUE(console->AddListener(&Echo::Listen, &echo));
    ConsolePrintf("voice\n");
    // Listeners run before the '\n' ends the line, so the echo continues it.
    EXPECT_EQ(echo.lines, (std::vector<std::string>{"voice", "voiceecho"}));
    // Two calls, not three: the outer '\n' had already called its listeners when the nested print
    // completed the line.
    ASSERT_EQ(first.lines.size(), 2u);
    ASSERT_EQ(second.lines.size(), 2u);
    EXPECT_EQ(first.lines[0].text, "voice");
    EXPECT_EQ(second.lines[1].text, "voiceecho");
    EXPECT_TRUE(console->RemoveListener(&Echo::Listen, &echo));
    EXPECT_EQ(console->GetListenerCount(), 2u);
}

TEST_F(ConsoleTest, ConsolePrintfWithoutConsoleDoesNothing) {
    // From here on the fixture's pointer is invalid, so only the static and free functions are
    // used. TearDown calls Shutdown again, which must therefore work without a console.
    ConsoleBase::Shutdown();
    EXPECT_EQ(ConsoleBase::GetConsole(), nullptr);
    ConsolePrintf("nobody listens\n");
    ConsoleReportFailure("nobody listens");
    EXPECT_TRUE(first.lines.empty());
}

TEST(Console, StartsWithTheDocumentedState) {
    // Built directly on the stack, so Initialize and the shared console play no part.
    ConsoleBase console;
    EXPECT_EQ(console.GetName(), "Unnamed console");
    EXPECT_EQ(console.GetLevel(), 0);
    EXPECT_EQ(console.GetCategory(), nullptr);
    EXPECT_EQ(console.GetVerbosity(), 0);
    EXPECT_TRUE(console.IsEnabled());
    EXPECT_EQ(console.GetText().GetCapacity(), TextBuffer::kConsoleCapacity);
    // An empty line has length 1, since the closing NUL is counted.
    EXPECT_EQ(console.GetText().GetCurrentLine()->length, 1u);
}

// ---- TextBuffer -----------------------------------------------------------

void Put(TextBuffer& text, const std::string& characters) {
    // PutChar has no formatting buffer in front of it, so only the ring's own limits are at work.
    for (char c : characters)
        text.PutChar(c);
}

TEST(TextBuffer, LongLineContinuesAtBlockStartAndLeavesAFlaggedCopy) {
    TextBuffer text;
    ASSERT_TRUE(text.Init(TextBuffer::kConsoleCapacity));
    // Fill most of the block so that the long line starts near its end.
    for (int i = 0; i < 20; ++i)
        Put(text, std::string(50, char('a' + i)) + "\n");
    const TextBuffer::Line* const startOfLong = text.GetCurrentLine();
    // One byte is set aside for the closing NUL, so room counts characters.
    const size_t room = size_t(text.GetBlockEnd() - startOfLong->GetText()) - 1;   // chars that fit
    // Guards the set-up: the 600-character line must overflow the space left in the block, yet
    // have a piece worth copying before it does.
    ASSERT_GT(room, 10u);
    ASSERT_LT(room, 600u);

    const std::string longLine = std::string(300, 'L') + std::string(300, 'M');
    // One character more than fits; this last one forces the move to the block start.
    Put(text, longLine.substr(0, room + 1));

    const TextBuffer::Line* const current = text.GetCurrentLine();
    EXPECT_EQ(reinterpret_cast<const char*>(current), text.GetBlockStart());
    EXPECT_EQ(current->flags, 0u);
    EXPECT_EQ(std::string(current->GetText()), longLine.substr(0, room + 1));
    // The abandoned start keeps the first room characters and is marked, so that a reader can skip
    // it: the moved line repeats them and has one more.
    EXPECT_EQ(startOfLong->flags, TextBuffer::kContinuedFlag);
    EXPECT_EQ(std::string(startOfLong->GetText()), longLine.substr(0, room));

    // The copy is still in the ring, last of the old lines.
    const auto lines = RingLines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], startOfLong);
    EXPECT_EQ(startOfLong->next, nullptr);
    ExpectDisjoint(text, lines);

    // The rest goes on in the moved line, over the oldest lines, and none of the 600 characters
    // may be lost.
    Put(text, longLine.substr(room + 1));
    EXPECT_EQ(std::string(text.GetCurrentLine()->GetText()), longLine);
}

TEST(TextBuffer, ManyShortLinesDropTheOldest) {
    TextBuffer text;
    ASSERT_TRUE(text.Init(TextBuffer::kConsoleCapacity));
    char line[32];
    for (int i = 0; i < 200; ++i) {
        std::snprintf(line, sizeof(line), "line %03d\n", i);
        Put(text, line);
    }
    const auto lines = RingLines(text);
    ASSERT_GE(lines.size(), 3u);
    ExpectDisjoint(text, lines);
    EXPECT_EQ(lines.back(), text.GetCurrentLine());
    // The last '\n' has already opened a new, empty line.
    EXPECT_STREQ(lines.back()->GetText(), "");

    // Consecutive numbers, ending with the newest completed line.
    int first = -1;
    // The oldest kept number is read back, as it depends on the header size. %d reads "012" as
    // decimal 12, where %i would take it for octal.
    ASSERT_EQ(std::sscanf(lines[0]->GetText(), "line %d", &first), 1);
    EXPECT_GT(first, 0);
    // Stops before the empty current line. Writing i + 1 on the left avoids subtracting from an
    // unsigned size.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::snprintf(line, sizeof(line), "line %03d", first + int(i));
        EXPECT_STREQ(lines[i]->GetText(), line);
    }
    EXPECT_STREQ(lines[lines.size() - 2]->GetText(), "line 199");
}

TEST(TextBuffer, LineFillingTheWholeBlockDropsFurtherCharacters) {
    TextBuffer text;
    ASSERT_TRUE(text.Init(256));
    // The line moves to the block start at most once; when it fills the block from there, further
    // characters are dropped.
    Put(text, std::string(1000, 'z'));
    const TextBuffer::Line* const current = text.GetCurrentLine();
    EXPECT_EQ(reinterpret_cast<const char*>(current), text.GetBlockStart());
    // Header, text and NUL fill the block exactly, so the text is one character shorter than the
    // length.
    EXPECT_EQ(current->length, 256u - TextBuffer::kHeaderSize);
    EXPECT_EQ(std::string(current->GetText()), std::string(256 - TextBuffer::kHeaderSize - 1, 'z'));

    // No space is left behind the full line, so the next one starts on top of it and the old text
    // is gone.
    text.PutChar('\n');
    EXPECT_EQ(reinterpret_cast<const char*>(text.GetCurrentLine()), text.GetBlockStart());
    EXPECT_EQ(text.GetCurrentLine()->next, nullptr);
    Put(text, "after\n");
    const auto lines = RingLines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[0]->GetText(), "after");
}

TEST(TextBuffer, RingKeepsTheNewestLinesIntact) {
    // Random line lengths; after every line the ring, read oldest to newest
    // without the flagged copies, must be the tail of what was written.
    TextBuffer text;
    ASSERT_TRUE(text.Init(TextBuffer::kConsoleCapacity));
    // The fixed seed makes a failing line number repeatable.
    std::mt19937 random(1234);
    std::vector<std::string> written;
    // Counts sightings: a flagged copy that stays in the ring over several rounds is counted each
    // time.
    int flaggedSeen = 0;
    int wrapsSeen = 0;
    for (int i = 0; i < 3000; ++i) {
        // About one line in four may have up to 899 characters, the others at most 39, so lines
        // reach the block's end both in mid-text and between lines.
        const size_t length = random() % 4 == 0 ? random() % 900 : random() % 40;
        std::string line(length, '\0');
        // Yields characters from '!' to 'z', so neither a '\n' nor a NUL can split the line.
        for (char& c : line)
            c = char('!' + random() % 90);
        Put(text, line + "\n");
        written.push_back(line);

        const auto lines = RingLines(text);
        ASSERT_FALSE(lines.empty()) << "broken ring after line " << i;
        ExpectDisjoint(text, lines);
        std::vector<std::string> kept;
        for (const TextBuffer::Line* keptLine : lines) {
            // A flagged copy repeats the start of a line that is kept elsewhere in full, so it is
            // left out of the comparison.
            if (!(keptLine->flags & TextBuffer::kContinuedFlag))
                kept.push_back(keptLine->GetText());
            else
                ++flaggedSeen;
        }
        if (text.GetCurrentLine() == text.GetFirstLine())
            ++wrapsSeen;
        ASSERT_EQ(kept.back(), "");   // the current line, still empty
        kept.pop_back();
        ASSERT_LE(kept.size(), written.size());
        ASSERT_GE(kept.size(), 1u) << "the newest line was lost";
        // Aligns the two ends: with 3000 lines written and 5 kept, k = 0 is compared with
        // written[2995].
        for (size_t k = 0; k < kept.size(); ++k)
            ASSERT_EQ(kept[k], written[written.size() - kept.size() + k]) << "line " << i;
    }
    // Both ways of reaching the block start were exercised.
    EXPECT_GT(flaggedSeen, 0);
    // Without these counts the test could pass without the ring ever having wrapped.
    EXPECT_GT(wrapsSeen, 0);
}

TEST(TextBuffer, RefusesBlocksTooSmallForOneLine) {
    TextBuffer text;
    EXPECT_FALSE(text.Init(TextBuffer::kMinLineRoom - 1));
    // After a refused Init, writing must do nothing instead of using a block that is not there.
    text.PutChar('a');
    text.PutChar('\n');
    EXPECT_EQ(text.GetCurrentLine(), nullptr);
}

// ---- Asserts --------------------------------------------------------------

struct SeenAssert {
    std::string title, message, file;
    int line = 0;
    int calls = 0;
};
// A global, because the handler is a plain function without a user pointer.
SeenAssert gSeenAssert;

int RecordAssert(const char* title, const char* message, const char* file, int line) {
    // The right side is built in full before the assignment, so the old call count can be read and
    // raised here.
    gSeenAssert = {title, message, file, line, gSeenAssert.calls + 1};
    return 1;
}

TEST(ReportAssert, AsksTheHandlerAndContinues) {
    EXPECT_EQ(ReportAssert("Scene.cpp", 12, "agent %s missing", "Bob"), 1);   // default handler

    gSeenAssert = {};
    // Returns the handler that was in place, which is the default one here.
    const AssertHandlerFunction previous = SetAssertHandler(&RecordAssert);
    EXPECT_EQ(previous, &AssertHandler);
    EXPECT_EQ(ReportAssert("Scene.cpp", 42, "agent %s missing", "Bob"), 1);
    EXPECT_EQ(gSeenAssert.calls, 1);
    EXPECT_EQ(gSeenAssert.title, "Enountered Assert");
    EXPECT_EQ(gSeenAssert.message, "agent Bob missing");
    EXPECT_EQ(gSeenAssert.file, "Scene.cpp");
    EXPECT_EQ(gSeenAssert.line, 42);

    const std::string huge(10000, 'q');
    ReportAssert("a.cpp", 1, "%s", huge.c_str());
    // A message that is too long is cut, with one place kept for the NUL.
    EXPECT_EQ(gSeenAssert.message.size(), size_t(kAssertBufferSize - 1));

    // Null brings the default handler back. The recorder would otherwise stay installed for later
    // tests; the count of 2 shows that it is no longer called.
    SetAssertHandler(nullptr);
    ReportAssert("a.cpp", 2, "after restore");
    EXPECT_EQ(gSeenAssert.calls, 2);
}

} // namespace
