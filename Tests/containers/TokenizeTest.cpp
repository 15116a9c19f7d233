#include "GameEngine/containers/Tokenize.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Tokens(const char* text, const char* separators) {
    DCArray<String> tokens;
    EXPECT_TRUE(Tokenize(text, tokens, separators));
    std::vector<std::string> out;
    for (int32_t i = 0; i < tokens.GetSize(); ++i)
        out.push_back(tokens[i].ToStdString());
    return out;
}

struct TokenizeCase {
    const char* text;
    const char* separators;
    std::vector<std::string> expected;
};

TEST(Tokenize, SplitsQuotesAndSeparatorsByTheTable) {
    const TokenizeCase cases[] = {
        {"a \"b c\" 'd'", nullptr, {"a", "b c", "d"}},
        {"", nullptr, {}},
        {nullptr, nullptr, {}},
        {" \t\r\n ", nullptr, {}},
        // Separators at the ends and in runs make no empty tokens.
        {"  a   b  ", nullptr, {"a", "b"}},
        {",a,,b,", ",", {"a", "b"}},
        // Empty double quotes give an empty token, empty single quotes none.
        {"\"\" x", nullptr, {"", "x"}},
        {"'' x", nullptr, {"x"}},
        {"\"  \"", nullptr, {""}},
        {"'  '", nullptr, {}},
        // Quoted tokens are trimmed inside the quotes.
        {"\" padded \"", nullptr, {"padded"}},
        // An unclosed quote makes the rest, opening quote included, one token.
        {"a \"b c", nullptr, {"a", "\"b c"}},
        {"a 'b c ", nullptr, {"a", "'b c"}},
        {"\"", nullptr, {"\""}},
        // Quotes inside an unquoted token belong to it.
        {"ab\"c d\"", nullptr, {"ab\"c", "d\""}},
        // A closing quote ends the token even without a separator after it.
        {"\"a\"b", nullptr, {"a", "b"}},
        {"\"a\"\"\"", nullptr, {"a", ""}},
        // A closing quote as the last character ends the text.
        {"x \"y\"", nullptr, {"x", "y"}},
        // Other separators: spaces are still trimmed from the tokens.
        {" key = value ;x", "=;", {"key", "value", "x"}},
        // No separators at all: the whole text, trimmed.
        {"  a b  ", "", {"a b"}},
        // A quote that is a separator never starts a quoted token.
        {"\"a b\"", "\" ", {"a", "b"}},
    };
    for (const TokenizeCase& c : cases)
        EXPECT_EQ(Tokens(c.text, c.separators), c.expected) << (c.text ? c.text : "null");
}

TEST(Tokenize, AppendsToTokensAlreadyHeld) {
    DCArray<String> tokens;
    tokens.PushBack(String("first"));
    ASSERT_TRUE(Tokenize("second third", tokens));
    ASSERT_EQ(tokens.GetSize(), 3);
    EXPECT_EQ(tokens[0], String("first"));
    EXPECT_EQ(tokens[2], String("third"));
}

TEST(Tokenize, LongInputKeepsEveryToken) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "tok" + std::to_string(i) + (i % 2 ? " " : " \"q u\" ");
    DCArray<String> tokens;
    ASSERT_TRUE(Tokenize(text.c_str(), tokens));
    ASSERT_EQ(tokens.GetSize(), 5000 + 2500);
    EXPECT_EQ(tokens[0], String("tok0"));
    EXPECT_EQ(tokens[1], String("q u"));
    EXPECT_EQ(tokens[7499], String("tok4999"));
}

} // namespace
