#include "GameEngine/meta/ConsoleMessages.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/EventLogger.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Value {
    enum Kind { Int, Double, Text } kind;
    uint64_t integer = 0;
    double real = 0.0;
    uint64_t textCrc = 0;
    std::string text;   // for messages only

    bool operator==(const Value& other) const {
        return kind == other.kind && integer == other.integer && real == other.real && textCrc == other.textCrc;
    }
};

Value I(uint64_t value) { return {Value::Int, value, 0.0, 0, ""}; }
Value D(double value) { return {Value::Double, 0, value, 0, ""}; }
Value T(const char* text) { return {Value::Text, 0, 0.0, Symbol(text).GetCRC(), text}; }

std::ostream& operator<<(std::ostream& out, const Value& value) {
    switch (value.kind) {
    case Value::Int: return out << "int " << value.integer;
    case Value::Double: return out << "double " << value.real;
    case Value::Text: return out << "text crc " << value.textCrc;
    }
    return out;
}

class RecordingBackend : public EventLogBackend {
public:
    void BeginEvent(const char* file, int line) override { events.push_back(std::string(file) + ":" + std::to_string(line)); }
    void EndEvent() override { events.push_back("end"); }
    void AddStringValue(Symbol key, Symbol value, int severity, int mergeMode) override {
        Record(key, severity, mergeMode, {Value::Text, 0, 0.0, value.GetCRC(), ""});
    }
    void AddDoubleValue(Symbol key, double value, int severity, int mergeMode) override {
        Record(key, severity, mergeMode, D(value));
    }
    void AddIntValue(Symbol key, uint64_t value, int severity, int mergeMode) override {
        Record(key, severity, mergeMode, I(value));
    }

    std::vector<Value> values;
    std::vector<std::string> events;
    bool keysAsExpected = true;

private:
    void Record(Symbol key, int severity, int mergeMode, const Value& value) {
        keysAsExpected = keysAsExpected && key == Symbol("Message Parameter") && severity == 0 && mergeMode == 0;
        values.push_back(value);
    }
};

// Installs a recording backend for the lifetime of a test.
class MessageParametersTest : public ::testing::Test {
protected:
    void SetUp() override { installed.emplace(backend); }
    void TearDown() override {
        EXPECT_TRUE(backend.keysAsExpected);
        installed.reset();
    }
    RecordingBackend backend;
    std::optional<ScopedService<EventLogBackend>> installed;
};

std::vector<Value> Walk(RecordingBackend& backend, const char* format, ...) {
    backend.values.clear();
    va_list args;
    va_start(args, format);
    AddMessageParameters(format, args);
    va_end(args);
    return backend.values;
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
    const Case cases[] = {
        {"%s", Walk(backend, "%s", "hello"), {T("hello")}},
        {"%d", Walk(backend, "%d", -5), {I(uint64_t(-5))}},
        {"%u", Walk(backend, "%u", 4294967295u), {I(4294967295u)}},
        {"%lld", Walk(backend, "%lld", -(1LL << 40)), {I(uint64_t(-(1LL << 40)))}},
        {"%zu", Walk(backend, "%zu", size_t(1) << 40), {I(uint64_t(1) << 40)}},
        {"%f", Walk(backend, "%f", 1.5), {D(1.5)}},
        {"%Lf", Walk(backend, "%Lf then %s", 2.5L, "tail"), {D(2.5), T("tail")}},
        {"%jd", Walk(backend, "%jd then %s", intmax_t(-7), "tail"), {I(uint64_t(-7)), T("tail")}},
        {"%td", Walk(backend, "%td then %s", ptrdiff_t(-9), "tail"), {I(uint64_t(-9)), T("tail")}},
        {"%*d", Walk(backend, "[%*d|%-*.*f]", 8, 42, 6, 2, 3.25), {I(8), I(42), I(6), I(2), D(3.25)}},
        {"%%", Walk(backend, "100%% done, %s", "tail"), {T("tail")}},
        {"narrow", Walk(backend, "%hhd %hu %c %s", 300, 70000, 'A', "tail"), {I(44), I(4464), I(65), T("tail")}},
        {"%lx", Walk(backend, "%lx %ld %s", 1UL << 40, -3L, "tail"), {I(uint64_t(1) << 40), I(uint64_t(-3)), T("tail")}},
        {"%ls", Walk(backend, "%ls %s", wide, "tail"), {T("<undefined unicode string>"), T("tail")}},
        {"%p", Walk(backend, "%p %s", pointer, "tail"), {I(pointerBits), T("tail")}},
        {"null %s", Walk(backend, "%s", static_cast<const char*>(nullptr)), {T("(null)")}},
        {"mixed",
         Walk(backend, "%Lg %jx %tu %zd %lld %#o %5.2e %s", 0.25L, uintmax_t(0xABCDEF0123ull), ptrdiff_t(77),
              size_t(12), 1LL << 50, 8u, 12.5, "tail"),
         {D(0.25), I(0xABCDEF0123ull), I(77), I(12), I(uint64_t(1) << 50), I(8), D(12.5), T("tail")}},
        {"numbered", Walk(backend, "%2$s %1$s", "a", "b"), {}},
        {"cut off", Walk(backend, "%d and then %", 4), {I(4)}},
        {"no conversions", Walk(backend, "plain text"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// A reporter logs the parameters and then formats the same argument list.
std::string LogThenFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddMessageParameters(format, args);
    char text[128];
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

TEST_F(MessageParametersTest, CallersArgumentListIsNotMoved) {
    EXPECT_EQ(LogThenFormat("%s=%Lf (%jd)", "x", 1.5L, intmax_t(3)), "x=1.500000 (3)");
    EXPECT_EQ(backend.values.size(), 3u);
}

TEST(EventLogger, ForwardsToTheInstalledBackendOnly) {
    EventLogger::BeginEvent("none.cpp", 1);   // no backend: nothing happens
    EventLogger::AddIntValue(Symbol("Key"), 1, 0, 0);
    EventLogger::EndEvent();

    RecordingBackend backend;
    {
        const ScopedService<EventLogBackend> installed(backend);
        EventLogger::BeginEvent("Scene.cpp", 7);
        EventLogger::AddStringValue(Symbol("Message Parameter"), Symbol("v"), 0, 0);
        EventLogger::AddDoubleValue(Symbol("Message Parameter"), 2.0, 0, 0);
        EventLogger::EndEvent();
    }
    EventLogger::BeginEvent("after.cpp", 2);   // removed again: nothing happens

    EXPECT_EQ(backend.events, (std::vector<std::string>{"Scene.cpp:7", "end"}));
    EXPECT_EQ(backend.values, (std::vector<Value>{T("v"), D(2.0)}));
}

} // namespace
