/*
 * Checks which values AddMessageParameters takes from a printf-style argument list and logs to the
 * current event. RecordingBackend keeps an event open, and its Take turns the logged values into
 * comparable Value records and then opens a fresh event. Walk wraps one call between two Takes, so
 * a result holds the values of that call alone. The logger is global state: a backend shuts it
 * down again if it was the one to start it, and the last test depends on finding no logger
 * running.
 */
#include "GameEngine/meta/ConsoleMessages.h"

#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/EventLoggerEvent.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// One logged value in comparable form. The field matching kind is filled and the others stay zero,
// which lets equality compare them all without a switch.
struct Value {
    enum Kind { Int, Double, Text } kind;
    uint64_t integer = 0;
    double real = 0.0;
    uint64_t textCrc = 0;
    std::string text;   // for messages only

    // Leaves text out on purpose: a value read back from the log carries just the symbol's CRC, so
    // its text is empty while the expected one has it filled.
    bool operator==(const Value& other) const {
        return kind == other.kind && integer == other.integer && real == other.real && textCrc == other.textCrc;
    }
};

// Negative numbers are passed in as their 64-bit two's complement, so -5 is expected as
// uint64_t(-5). Convert casts the logged integers the same way.
Value I(uint64_t value) { return {Value::Int, value, 0.0, 0, ""}; }
Value D(double value) { return {Value::Double, 0, value, 0, ""}; }
Value T(const char* text) { return {Value::Text, 0, 0.0, Symbol(text).GetCRC(), text}; }

// Found by the test framework when a comparison fails, so that the values are printed readably and
// not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Value& value) {
    switch (value.kind) {
    case Value::Int: return out << "int " << value.integer;
    case Value::Double: return out << "double " << value.real;
    case Value::Text: return out << "text crc " << value.textCrc;
    }
    return out;
}

// Keeps an event open (starting the logger when it is not running) and
// reads the values logged into it.
class RecordingBackend {
public:
    // Whether a logger exists must be noted before Initialize runs, because afterwards the answer
    // would no longer tell who started it.
    RecordingBackend() : mbStartedLogger(!EventLogger::Exists()) {
        EventLogger::Initialize();
        EventLogger::BeginEvent(__FILE__, __LINE__);
    }
    // The open event is ended while the logger still exists. A logger that was already running
    // before this object is left running.
    ~RecordingBackend() {
        EventLogger::EndEvent();
        if (mbStartedLogger)
            EventLogger::Shutdown();
    }
    // A copy would end the event, and perhaps shut down the logger, a second time.
    RecordingBackend(const RecordingBackend&) = delete;
    RecordingBackend& operator=(const RecordingBackend&) = delete;

    // The values logged since the last call; the next go to a new event.
    std::vector<Value> Take() {
        std::vector<Value> values;
        const EventLoggerEvent* const event = EventLogger::GetCurrentEvent();
        // Without a current event the loop does not run and the result is empty.
        for (const EventValueGroup* group = event ? event->GetFirstGroup() : nullptr; group; group = group->mpNext) {
            for (const EventValue& value : group->GetValues()) {
                // Once false this stays false, so a single wrong key or severity in any Take is
                // still known at the end of the test.
                keysAsExpected = keysAsExpected && group->mKey == Symbol("Message Parameter") && value.mSeverity == 0;
                values.push_back(Convert(value));
            }
        }
        // The values have been copied out by now, so the event can be closed.
        EventLogger::EndEvent();
        EventLogger::BeginEvent(__FILE__, __LINE__);
        return values;
    }

    bool keysAsExpected = true;

private:
    // Brings a logged value into the form the expectations use. Symbols keep their CRC; a type
    // other than symbol or double is read as an integer.
    static Value Convert(const EventValue& value) {
        switch (value.mType) {
        case EventValue::eType_Symbol: return {Value::Text, 0, 0.0, value.GetSymbol().GetCRC(), ""};
        case EventValue::eType_Double: return D(value.GetDouble());
        default: return I(uint64_t(value.GetInt64()));
        }
    }

    const bool mbStartedLogger;
};

// Records for the lifetime of a test.
class MessageParametersTest : public ::testing::Test {
protected:
    void SetUp() override { installed.emplace(); }
    void TearDown() override {
        // Has to come before the reset, which destroys the backend and its flag.
        EXPECT_TRUE(installed->keysAsExpected);
        installed.reset();
    }
    // Optional so that the backend, which can't be copied, starts and ends with SetUp and
    // TearDown.
    std::optional<RecordingBackend> installed;
};

// Returns what one formatted call logs. The first Take discards anything logged earlier. The
// format has to remain the last named parameter because va_start begins behind it.
std::vector<Value> Walk(std::optional<RecordingBackend>& backend, const char* format, ...) {
    backend->Take();
    va_list args;
    va_start(args, format);
    AddMessageParameters(format, args);
    va_end(args);
    return backend->Take();
}

TEST_F(MessageParametersTest, EachArgumentIsReadWithItsConvertedSize) {
    int anchor = 0;
    const void* const pointer = &anchor;
    const uint64_t pointerBits = reinterpret_cast<uintptr_t>(pointer);
    const wchar_t* const wide = L"wide";

    struct Case {
        const char* name;
        std::vector<Value> got;
        std::vector<Value> expected;
    };
    // Many rows end in %s with "tail": if an earlier argument were read with the wrong size, the
    // string pointer after it would be misread too. Star widths and precisions are logged as
    // integers in their place, so "%*d" with 8 and 42 gives both. Short conversions cut the value
    // down: 300 as %hhd is 300 - 256 = 44, and 70000 as %hu is 70000 - 65536 = 4464. Numbered
    // arguments log nothing, and a lone % at the end stops the walk after what came before.
    const Case cases[] = {
        {"%s", Walk(installed, "%s", "hello"), {T("hello")}},
        {"%d", Walk(installed, "%d", -5), {I(uint64_t(-5))}},
        {"%u", Walk(installed, "%u", 4294967295u), {I(4294967295u)}},
        {"%lld", Walk(installed, "%lld", -(1LL << 40)), {I(uint64_t(-(1LL << 40)))}},
        {"%zu", Walk(installed, "%zu", size_t(1) << 40), {I(uint64_t(1) << 40)}},
        {"%f", Walk(installed, "%f", 1.5), {D(1.5)}},
        {"%Lf", Walk(installed, "%Lf then %s", 2.5L, "tail"), {D(2.5), T("tail")}},
        {"%jd", Walk(installed, "%jd then %s", intmax_t(-7), "tail"), {I(uint64_t(-7)), T("tail")}},
        {"%td", Walk(installed, "%td then %s", ptrdiff_t(-9), "tail"), {I(uint64_t(-9)), T("tail")}},
        {"%*d", Walk(installed, "[%*d|%-*.*f]", 8, 42, 6, 2, 3.25), {I(8), I(42), I(6), I(2), D(3.25)}},
        {"%%", Walk(installed, "100%% done, %s", "tail"), {T("tail")}},
        {"narrow", Walk(installed, "%hhd %hu %c %s", 300, 70000, 'A', "tail"), {I(44), I(4464), I(65), T("tail")}},
        {"%lx", Walk(installed, "%lx %ld %s", 1UL << 40, -3L, "tail"), {I(uint64_t(1) << 40), I(uint64_t(-3)), T("tail")}},
        {"%ls", Walk(installed, "%ls %s", wide, "tail"), {T("<undefined unicode string>"), T("tail")}},
        {"%p", Walk(installed, "%p %s", pointer, "tail"), {I(pointerBits), T("tail")}},
        {"null %s", Walk(installed, "%s", static_cast<const char*>(nullptr)), {T("(null)")}},
        {"mixed",
         Walk(installed, "%Lg %jx %tu %zd %lld %#o %5.2e %s", 0.25L, uintmax_t(0xABCDEF0123ull), ptrdiff_t(77),
              size_t(12), 1LL << 50, 8u, 12.5, "tail"),
         {D(0.25), I(0xABCDEF0123ull), I(77), I(12), I(uint64_t(1) << 50), I(8), D(12.5), T("tail")}},
        {"numbered", Walk(installed, "%2$s %1$s", "a", "b"), {}},
        {"cut off", Walk(installed, "%d and then %", 4), {I(4)}},
        {"no conversions", Walk(installed, "plain text"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// A reporter logs the parameters and then formats the same argument list.
std::string LogThenFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // On platforms where va_list is an array type, a callee that reads it also moves the caller's
    // list. The vsnprintf below would then start after the last argument, so AddMessageParameters
    // has to leave args where it was.
    AddMessageParameters(format, args);
    char text[128];
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

TEST_F(MessageParametersTest, CallersArgumentListIsNotMoved) {
    EXPECT_EQ(LogThenFormat("%s=%Lf (%jd)", "x", 1.5L, intmax_t(3)), "x=1.500000 (3)");
    EXPECT_EQ(installed->Take().size(), 3u);
}

// Without a logger nothing is kept; with one the values go to the current
// event, and without an open event nowhere.
TEST(EventLogger, MessageParametersGoToTheCurrentEvent) {
    // The calls below are meant to run without a logger, so one left running by another test would
    // make them meaningless.
    ASSERT_FALSE(EventLogger::Exists());
    EventLogger::BeginEvent("none.cpp", 1);
    EventLogger::AddIntValue(Symbol("Key"), 1, 0, 0);
    EXPECT_EQ(EventLogger::GetCurrentEvent(), nullptr);
    EventLogger::EndEvent();
    {
        // This scope starts the logger and, on leaving, shuts it down, which the two checks after
        // it confirm.
        RecordingBackend backend;
        EventLogger::AddStringValue(Symbol("Message Parameter"), Symbol("v"), 0, 0);
        EventLogger::AddDoubleValue(Symbol("Message Parameter"), 2.0, 0, 0);
        EXPECT_EQ(backend.Take(), (std::vector<Value>{T("v"), D(2.0)}));
        EXPECT_TRUE(backend.keysAsExpected);
    }
    EXPECT_FALSE(EventLogger::Exists());
    EXPECT_EQ(EventLogger::GetCurrentEvent(), nullptr);
}

} // namespace
