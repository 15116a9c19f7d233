/*
 * Checks that message types 1 to 4 have names and the numbers around them give null, and that
 * writing a Symbol or a category to a console returns the same console while leaving its text and
 * its listener untouched.
 */
#include "GameEngine/meta/ConsoleMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleMessages, MessageTypeNamesByNumber) {
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, nullptr}, {1, "Information"}, {2, "Warning"}, {3, "Error"}, {4, "Fatal Error"}, {5, nullptr}, {-1, nullptr}};
    for (const auto& c : cases) {
        const char* const name = ConsoleMessages::GetMessageTypeName(c.type);
        if (c.name)
            EXPECT_STREQ(name, c.name) << c.type;
        else
            EXPECT_EQ(name, nullptr) << c.type;
    }
}

void CountLine(const TextBuffer::Line&, void* calls) {
    ++*static_cast<int*>(calls);
}

TEST(ConsoleMessages, WritingASymbolLeavesTheConsoleTextUnchanged) {
    ConsoleBase console;
    int calls = 0;
    console.AddListener(&CountLine, &calls);
    // The listener is already added here, yet the count stays 0 to the end: text without a line
    // end, the symbols and the flush do not call it.
    console.Write("before");
    const TextBuffer& text = console.GetText();
    const std::string line(text.GetCurrentLine()->GetText());
    const uint32_t length = text.GetCurrentLine()->length;

    ConsoleBase& result = console << Symbol("Some Symbol") << ConsoleMessages::kCategoryCore;
    EXPECT_EQ(&result, &console);
    EXPECT_EQ(&WriteSymbol(console, Symbol("Other")), &console);
    console.flush();

    EXPECT_EQ(std::string(text.GetCurrentLine()->GetText()), line);
    EXPECT_EQ(text.GetCurrentLine()->length, length);
    EXPECT_EQ(calls, 0);
}

} // namespace
