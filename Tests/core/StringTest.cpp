/*
 * Checks String together with its arena allocator, wildcard matching, path helpers and formatting,
 * mostly through tables of input, operation and expected text. ExpectEdits applies an in-place
 * edit to a fresh String for each row, and ExpectQueries calls a const member predicate for each
 * row. The arena and its counters are shared by the whole process, so several storage tests
 * compare against a reading taken at their start instead of a fixed number. Formatting depends on
 * a scratch heap owned by the current thread, which is why most of those tests run their bodies
 * through RunOnEngineThread.
 */
#include "GameEngine/core/String.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Strings built and freed during static initialisation, before main runs.
struct StaticInitProbe {
    // Results are only stored here, because no test is running yet to report a failure;
    // StaticStringsWorkBeforeMainAndAtExit reads them later.
    bool builtInArena = false;
    bool textIntact = false;
    // The language leaves the order of static initialisation between source files open, so this
    // may run before the allocator's own file has initialised its globals. The text is well over
    // 15 characters and then grows, so it needs arena storage twice over.
    StaticInitProbe() {
        String text("built before main, long enough to need storage");
        text += "; grown";
        builtInArena = StringAllocator::IsInArena(text.data());
        textIntact = text == "built before main, long enough to need storage; grown";
    }
} gStaticInitProbe;

// Text is inline when data() points into the bytes of the String object itself, that is, in the
// range from its address up to but not including its address plus sizeof(String).
bool IsInline(const String& text) {
    const auto* object = reinterpret_cast<const char*>(&text);
    return text.data() >= object && text.data() < object + sizeof(String);
}

// Runs body on an engine thread with a scratch heap of the given size.
void RunOnEngineThread(int32_t scratchSize, const std::function<void()>& body) {
    ThreadParams params;
    params.name = "StringTest";
    params.scratchSize = scratchSize;
    // A lambda without captures converts to a plain function pointer, so the body has to travel
    // separately through userData and is cast back here.
    params.entry = [](void* user) { (*static_cast<const std::function<void()>*>(user))(); };
    // The const_cast is only needed to fit userData; the entry restores the const before calling.
    // Passing the address works because Join returns before the caller's body can go out of scope.
    params.userData = const_cast<std::function<void()>*>(&body);
    Thread* const thread = Thread::Create(params);
    // ASSERT returns from this helper only, so the calling test carries on after a failed
    // creation.
    ASSERT_NE(thread, nullptr);
    thread->Join();
    delete thread;
}

// One row of an in-place edit table: the edit receives a String built from input and must leave
// expected in it.
struct EditCase {
    const char* input;
    std::function<void(String&)> edit;
    const char* expected;
};

// Each row gets its own String, so one edit cannot affect the next. The failure message carries
// the row index and the input because the edit itself is a lambda and cannot be printed.
void ExpectEdits(const std::vector<EditCase>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        String text(cases[i].input);
        cases[i].edit(text);
        EXPECT_EQ(text, cases[i].expected) << "case " << i << " on \"" << cases[i].input << "\"";
    }
}

struct QueryCase {
    const char* text;
    const char* argument;
    bool expected;
};

// The member pointer's type takes a const String&, so where a name is overloaded it picks that
// overload. The argument text becomes a temporary String for the call.
void ExpectQueries(const char* name, bool (String::*query)(const String&) const, const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases)
        EXPECT_EQ((String(c.text).*query)(c.argument), c.expected) << name << "(\"" << c.argument << "\") on \"" << c.text << "\"";
}

} // namespace

// ---- Storage ------------------------------------------------------------------

TEST(String, FifteenCharactersStayInlineAndTheSixteenthMovesToTheArena) {
    String text(15, 'x');
    EXPECT_EQ(text.capacity(), 15u);
    EXPECT_TRUE(IsInline(text));

    // Read just before the push that outgrows the object, so the difference belongs to this string
    // even if other strings already hold arena blocks.
    const uint32_t before = StringAllocator::GetBytesInUse();
    text.push_back('y');
    EXPECT_FALSE(IsInline(text));
    EXPECT_TRUE(StringAllocator::IsInArena(text.data()));
    EXPECT_GT(StringAllocator::GetBytesInUse(), before);
    EXPECT_GE(text.capacity(), 16u);
    EXPECT_EQ(text, "xxxxxxxxxxxxxxxy");

    // Three characters fit inline again, and shrink_to_fit then has to bring them back into the
    // object and free the block. The byte count returning to its earlier value shows that nothing
    // was leaked.
    text.resize(3);
    text.shrink_to_fit();
    EXPECT_TRUE(IsInline(text));
    EXPECT_EQ(StringAllocator::GetBytesInUse(), before);
}

TEST(String, NullTextGivesTheEmptyString) {
    // A typed variable makes the calls below select the const char* overloads.
    const char* const none = nullptr;
    String text(none);
    EXPECT_TRUE(text.empty());
    // Non-empty text goes in first, so the empty result can only come from assigning null.
    text = "abc";
    text = none;
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(String::EmptyString.empty());
}

TEST(String, StaticStringsWorkBeforeMainAndAtExit) {
    EXPECT_TRUE(gStaticInitProbe.builtInArena);
    EXPECT_TRUE(gStaticInitProbe.textIntact);
    // EXPECT_EXIT runs the block in a child process. std::exit destroys lateStatic after the
    // statement has run, so a crash while freeing its arena block would change the exit status and
    // fail the test, even though the exit code passed in was 0.
    EXPECT_EXIT(
        {
            static String lateStatic("destroyed during exit, after main has returned");
            lateStatic += " and grown";
            std::exit(lateStatic.size() > 20 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(StringAllocator, CountsArenaBlocksAndKeepsThePeak) {
    const uint32_t base = StringAllocator::GetBytesInUse();
    void* a = StringAllocator::Allocate(100);
    void* b = StringAllocator::Allocate(1000);
    ASSERT_TRUE(StringAllocator::IsInArena(a));
    ASSERT_TRUE(StringAllocator::IsInArena(b));
    const uint32_t high = StringAllocator::GetBytesInUse();
    // Only a lower bound, 100 + 1000, since the allocator may count rounding or bookkeeping on top
    // of the sizes asked for.
    EXPECT_GE(high - base, 1100u);
    EXPECT_GE(StringAllocator::GetPeakBytesInUse(), high);

    StringAllocator::Deallocate(a, 100);
    StringAllocator::Deallocate(b, 1000);
    // Freeing null with size 0 has to be accepted and must leave the count alone, as the next
    // check shows.
    StringAllocator::Deallocate(nullptr, 0);
    EXPECT_EQ(StringAllocator::GetBytesInUse(), base);
    // The peak is a high-water mark: freeing both blocks lowers the bytes in use but not the peak.
    EXPECT_GE(StringAllocator::GetPeakBytesInUse(), high);
}

TEST(StringAllocator, FallsBackToTheEngineHeapWhenTheArenaIsFull) {
    // Larger than the whole arena.
    String big(StringAllocator::kArenaSize + 10, 'z');
    EXPECT_FALSE(StringAllocator::IsInArena(big.data()));
    EXPECT_EQ(big.back(), 'z');

    // Fill the arena with blocks until it refuses, then the heap serves.
    std::vector<void*> blocks;
    void* block = nullptr;
    // The loop ends with the first block from outside the arena. That block is in the list too, so
    // a list of more than one proves that the arena served at least one before it.
    do {
        block = StringAllocator::Allocate(64 * 1024);
        ASSERT_NE(block, nullptr);
        blocks.push_back(block);
    } while (StringAllocator::IsInArena(block));
    EXPECT_GT(blocks.size(), 1u);
    // Arena and heap blocks go back through the same call with the size they were allocated with,
    // so Deallocate has to tell the two kinds apart by itself.
    for (void* b : blocks)
        StringAllocator::Deallocate(b, 64 * 1024);
}

TEST(StringAllocator, ReleaseArenaClearsCountersAndTheArenaReturnsOnDemand) {
    // Releasing the arena while another String still keeps text in it would pull the memory from
    // under that String, so the test only runs when nothing is in use.
    if (StringAllocator::GetBytesInUse() != 0)
        GTEST_SKIP() << "other strings live in the arena";
    // Allocating and freeing first makes sure that an arena exists and that the peak is above
    // zero; otherwise the zero checks after the release would prove nothing.
    void* block = StringAllocator::Allocate(500);
    StringAllocator::Deallocate(block, 500);
    StringAllocator::ReleaseArena();
    EXPECT_EQ(StringAllocator::GetBytesInUse(), 0u);
    EXPECT_EQ(StringAllocator::GetPeakBytesInUse(), 0u);
    // The old address is only compared, never read, because its memory is gone after the release.
    EXPECT_FALSE(StringAllocator::IsInArena(block));

    // Forty characters do not fit inline, so this needs an arena block and makes the allocator set
    // up an arena again.
    String text(40, 'q');
    EXPECT_TRUE(StringAllocator::IsInArena(text.data()));
}

TEST(StringAllocator, ThreadsShareTheArenaSafely) {
    const uint32_t base = StringAllocator::GetBytesInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // The vector lives inside the thread's function, so all its strings are freed before
            // join returns. That is what allows the final comparison with base.
            std::vector<String> texts;
            for (int i = 0; i < 2000; ++i) {
                // Lengths run from 16 to 315, all beyond the 15 inline characters, so every string
                // uses the allocator. For t = 1 and i = 50 the length is 16 + 351 % 300 = 67.
                texts.emplace_back(size_t(16 + (i * 7 + t) % 300), char('a' + t));
                // Erasing on every third step mixes frees with allocations across the threads. The
                // vector is never empty here, since an element was just added, so the remainder is
                // defined.
                if (i % 3 == 0)
                    texts.erase(texts.begin() + (i % texts.size()));
            }
            // Each thread fills its strings with its own letter, 'a' to 'd'. A different letter
            // would mean that two threads had been handed overlapping memory.
            for (const String& s : texts)
                ASSERT_EQ(s.find_first_not_of(char('a' + t)), String::npos);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(StringAllocator::GetBytesInUse(), base);
}

// ---- Standard behaviour ------------------------------------------------------

TEST(String, PositionsPastTheEndRaiseInvalidStringPosition) {
    String text("abc");
    const String other("xyz");
    // Position 4 is one past the end position of a three-character string, in either text or
    // other. Only at() already fails at 3, because it needs a character to return and the end has
    // none.
    const std::vector<std::function<void()>> operations = {
        [&] { (void)text.substr(4); },
        [&] { text.erase(4); },
        [&] { text.insert(4, "x"); },
        [&] { text.insert(4, other); },
        [&] { text.insert(0, other, 4, 1); },
        [&] { text.insert(4, 2, 'x'); },
        [&] { text.replace(4, 1, "x"); },
        [&] { text.replace(0, 1, other, 4, 1); },
        [&] { (void)text.at(3); },
        [&] { (void)text.compare(4, 1, "x"); },
        [&] { text.append(other, 4, 1); },
        [&] { text.assign(other, 4, 1); },
        [&] { String copy(other, 4, 1); },
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        try {
            operations[i]();
            ADD_FAILURE() << "operation " << i << " did not raise";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid string position") << "operation " << i;
        }
    }
    // A refused edit must leave the text as it was, so the position has to be checked before
    // anything is moved.
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(text.substr(3), "");          // the end itself is a valid position
}

TEST(String, OverLongResultsRaiseLengthError) {
    EXPECT_EQ(String().max_size(), 0xFFFFFFFEu);
    String text("abc");
    // One more than max_size; the ull suffix keeps the count in 64 bits.
    EXPECT_THROW(text.resize(0xFFFFFFFFull), std::length_error);
    // 3 + 0xFFFFFFFC is 0xFFFFFFFF, one above the limit, so the sum of old and added length is
    // what has to be checked, not the added count alone.
    EXPECT_THROW(text.append(0xFFFFFFFCull, 'x'), std::length_error);
    EXPECT_EQ(text, "abc");
    // Two digits per byte make 0x100000000 characters, which would wrap to 0 in 32 bits. The
    // length must be refused before any byte is read, because the source holds only three
    // characters.
    try {
        (void)BytesToHexString(text.data(), 0x80000000u);
        ADD_FAILURE() << "no error";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "string too long");
    }
}

// The 21-character rows outgrow or use arena storage, so a source pointing into the string could
// be left in a freed block. The six-character rows stay inline, where the edit shifts the source:
// replacing "b" by "def" moves the tail from position 3 to 5 while it is also being copied from.
TEST(String, EditsWithSourceInsideTheStringAreCorrect) {
    ExpectEdits({
        {"abcdefghijklmnopqrstu", [](String& s) { s.append(s); }, "abcdefghijklmnopqrstuabcdefghijklmnopqrstu"},
        {"abcdefghijklmnopqrstu", [](String& s) { s.insert(1, s); }, "aabcdefghijklmnopqrstubcdefghijklmnopqrstu"},
        {"abcdefghijklmnopqrstu", [](String& s) { s.replace(0, 2, s, 19, 2); }, "tucdefghijklmnopqrstu"},
        {"abcdef", [](String& s) { s.replace(1, 1, s.c_str() + 3); }, "adefcdef"},
        {"abcdef", [](String& s) { s.insert(0, s.c_str() + 4, 2); }, "efabcdef"},
    });
}

TEST(String, FindAndCompareFollowTheStandard) {
    const String text("abcabc");
    EXPECT_EQ(text.find("ca"), 2u);
    EXPECT_EQ(text.find("zz"), String::npos);
    // Empty text is found at any position up to and including the end, 6 here, but not beyond it.
    EXPECT_EQ(text.find("", 6), 6u);
    EXPECT_EQ(text.find("", 7), String::npos);
    EXPECT_EQ(text.rfind("abc"), 3u);
    EXPECT_EQ(text.find_first_not_of("ab"), 2u);

    String::LessThan less;
    // As a signed char, 0x80 would be -128 and sort before 'a'; as an unsigned byte it is 128 and
    // sorts after.
    EXPECT_TRUE(less("a", "\x80"));             // bytes compare unsigned
    EXPECT_TRUE(less("ab", "abc"));             // the shorter wins ties
    EXPECT_FALSE(less("abc", "abc"));
    std::map<String, int, String::LessThan> byName{{"b", 2}, {"a", 1}};
    EXPECT_EQ(byName.begin()->first, "a");
}

TEST(String, ConvertsToAndFromStringView) {
    const std::string_view view("view text that is longer than fifteen");
    const String text(view);
    EXPECT_EQ(text, view);
    // The view borrows the characters of text and is only valid while text lives unchanged.
    const std::string_view back = text;
    EXPECT_EQ(back, view);
    EXPECT_EQ(text.ToStdString(), std::string(view));
    String concatenated = text.substr(0, 4) + "-" + String("x");
    EXPECT_EQ(concatenated.ToUpper(), "VIEW-X");
}

// ---- Wildcards -----------------------------------------------------------------

TEST(String, WildcardMatchWholeText) {
    // The rows fix the rules: '*' takes any run of characters, including none and including dots,
    // while '?' takes exactly one character that is not a dot. In "a*?c" against "a.bc" the '*'
    // takes the dot and the '?' takes 'b'. Case is ignored for ASCII letters only, so bytes 0xC8
    // and 0xE8 stay different.
    struct Case { const char* pattern; const char* text; bool match; };
    const Case cases[] = {
        {"*.txt", "a.b.txt", true}, {"*.txt", "A.TXT", true}, {"*.txt", "a.txt.bak", false},
        {"?", ".", false}, {"?", "a", true}, {"?", "", false}, {"?", "ab", false},
        {"a*", "a", true}, {"a*b", "axxb", true}, {"a*b", "axxbc", false},
        {"", "", true}, {"", "a", false}, {"*", "", true}, {"**", "abc", true},
        {"*a", "aba", true}, {"a*?c", "a.bc", true}, {"a?c", "a.c", false},
        {"Scene_*", "scene_01", true}, {"\xC8*", "\xE8x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.pattern).WildcardMatch(c.text), c.match) << c.pattern << " vs " << c.text;
        EXPECT_EQ(String(c.pattern).FailsWildcardMatch(String(c.text)), !c.match) << c.pattern << " vs " << c.text;
    }
}

TEST(String, MatchWildcardModesAndPatternEnd) {
    // Mode 0 matches the whole text, mode 1 a stretch anywhere in it, and mode 2 a stretch that
    // reaches its end. So "bc" in "abcd" passes in mode 1 only, and "cd" passes in mode 2.
    struct Case { const char* pattern; const char* text; int mode; bool match; };
    const Case cases[] = {
        {"bc", "abcd", 1, true}, {"bc", "abcd", 2, false}, {"cd", "abcd", 2, true},
        {"bc", "abcd", 0, false}, {"b?d", "abcd", 2, true}, {"x", "abcd", 1, false},
        {"", "abcd", 1, true}, {"a*c", "zabcz", 1, true}, {"a*c", "zabcz", 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.text, nullptr, c.mode), c.match)
            << c.pattern << " vs " << c.text << " mode " << c.mode;

    // The third argument marks where the pattern stops. With pattern + 2 only "ab" is used, so
    // "abX" is one character too long; with pattern + 12 the NUL at index 5 ends it earlier.
    const char pattern[16] = "abXYZ";
    EXPECT_TRUE(MatchWildcard(pattern, "ab", pattern + 2, 0));
    EXPECT_FALSE(MatchWildcard(pattern, "abX", pattern + 2, 0));
    EXPECT_TRUE(MatchWildcard(pattern, "abXYZ", pattern + 12, 0));   // the NUL comes first
}

// ---- Text operations -------------------------------------------------------------

TEST(String, InPlaceTextEdits) {
    // Some limits are easy to miss in the table. Case changes touch ASCII letters only, Trim
    // removes spaces, tabs, CR and LF but not vertical tabs, StripPrefixes cuts after the last ':'
    // or '|', and RemoveExtension cuts at the last dot. RemoveCharacters treats its argument as a
    // set of characters, not as a word.
    ExpectEdits({
        {"a/b\\c", [](String& s) { s.ToBackslashes(); }, "a\\b\\c"},
        {"a/b\\c", [](String& s) { s.ToForwardSlashes(); }, "a/b/c"},
        {"MiXeD \xC8z", [](String& s) { s.ToLower(); }, "mixed \xC8z"},
        {"MiXeD \xE8z", [](String& s) { s.ToUpper(); }, "MIXED \xE8Z"},
        {"a b  c", [](String& s) { s.SpacesToUnderscores(); }, "a_b__c"},
        {"ns:scope|name", [](String& s) { s.StripPrefixes(); }, "name"},
        {"a|b:c", [](String& s) { s.StripPrefixes(); }, "c"},
        {"plain", [](String& s) { s.StripPrefixes(); }, "plain"},
        {"line\r\n\n", [](String& s) { s.TrimTrailingNewlines(); }, "line"},
        {"\n\r", [](String& s) { s.TrimTrailingNewlines(); }, ""},
        {" \t\r\n", [](String& s) { s.Trim(); }, ""},
        {"\t a b \n", [](String& s) { s.Trim(); }, "a b"},
        {"\va\v", [](String& s) { s.Trim(); }, "\va\v"},
        {" a b ", [](String& s) { s.RemoveSpaces(); }, "ab"},
        {"a-b_c-d", [](String& s) { s.RemoveCharacters("-_"); }, "abcd"},
        {"a:b\"<c>d e*f?g", [](String& s) { s.SanitizeFileName(); }, "a_b__c_d_e_f_g"},
        {"a.b.c", [](String& s) { s.RemoveExtension(); }, "a.b"},
        {"abc", [](String& s) { s.RemoveExtension(); }, "abc"},
        {"a.b.c.d", [](String& s) { s.TruncateAtSecondDot(); }, "a.b"},
        {"a.b", [](String& s) { s.TruncateAtSecondDot(); }, "a.b"},
        {"a\\b", [](String& s) { s.EscapeBackslashes(); }, "a\\\\b"},
        {"say \"hi\"", [](String& s) { s.EscapeQuotes(); }, "say \\\"hi\\\""},
        {"a b  c", [](String& s) { s.EncodeSpaces(); }, "a%20b%20%20c"},
    });
}

TEST(String, ReplaceAllNeverRescansInsertedText) {
    // The search resumes behind the inserted text. Otherwise replacing "a" by "aa" would never
    // end, and "aaaa" with "aa" to "a" would shrink further than "aa", the result of the two
    // matches at 0 and 2. An empty search text changes nothing, since it would match at every
    // position.
    ExpectEdits({
        {"aaa", [](String& s) { s.ReplaceAll("a", "aa"); }, "aaaaaa"},
        {"abab", [](String& s) { s.ReplaceAll("ab", "b"); }, "bb"},
        {"xyz", [](String& s) { s.ReplaceAll("q", "r"); }, "xyz"},
        {"aaaa", [](String& s) { s.ReplaceAll("aa", "a"); }, "aa"},
        {"same", [](String& s) { s.ReplaceAll("m", "m"); }, "same"},
        {"abc", [](String& s) { s.ReplaceAll("", "x"); }, "abc"},
        {"one two one", [](String& s) { s.ReplaceAll("one", ""); }, " two "},
    });
}

TEST(String, ReplaceWordSkipsLongerWords) {
    // A hit is skipped when a word character follows it, as in "catalog" and "cat_1"; the optional
    // last argument adds characters to that class. A search text that itself ends in no word
    // character, such as "a+", is replaced whatever follows.
    ExpectEdits({
        {"cat catalog cat.", [](String& s) { s.ReplaceWord("cat", "dog"); }, "dog catalog dog."},
        {"cat_1 cat", [](String& s) { s.ReplaceWord("cat", "dog"); }, "cat_1 dog"},
        {"cat-x cat", [](String& s) { s.ReplaceWord("cat", "dog", "-"); }, "cat-x dog"},
        {"a+ a+b", [](String& s) { s.ReplaceWord("a+", "c"); }, "c cb"},       // ends in no word character
        {"cat", [](String& s) { s.ReplaceWord("cat", "cats"); }, "cats"},
        {"bobcat", [](String& s) { s.ReplaceWord("cat", "dog"); }, "bobdog"},    // only the end is checked
    });
}

TEST(String, ContainsWordLooksPastLongerWords) {
    struct Case { const char* text; const char* word; const char* extra; bool expected; };
    // A rejected hit must not end the search: in "AgentName Agent" the hit at 0 is followed by
    // 'N', and the one at 10 then counts. An empty word is found in any text, and case matters.
    const Case cases[] = {
        {"AgentName Agent", "Agent", nullptr, true}, {"AgentName", "Agent", nullptr, false},
        {"Agent", "Agent", nullptr, true}, {"Agent.x", "Agent", nullptr, true},
        {"Agent.x", "Agent", ".", false}, {"anything", "", nullptr, true},
        {"x+y", "x+", nullptr, true}, {"agent", "Agent", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).ContainsWord(c.word, c.extra), c.expected) << c.word << " in " << c.text;
    EXPECT_TRUE(IsWordCharacter('_'));
    EXPECT_FALSE(IsWordCharacter('-'));
    EXPECT_TRUE(IsWordCharacter('-', "-"));
    // The NUL must not count even with extra characters given. A strchr over them would find their
    // terminator, and a word at the very end of a text would then look like part of a longer one.
    EXPECT_FALSE(IsWordCharacter('\0', "-"));
}

TEST(String, RemoveDelimitedAdjustsSpaces) {
    // With the flag set, the spaces left on both sides of a removed stretch are merged: six around
    // "[x]" become one, though two remain after the full stop in "End.". An opening mark pairs
    // with the first closing mark after it, without nesting, so "[a [b] c]" leaves " c]". An
    // opening mark that is never closed stays in the text.
    ExpectEdits({
        {"Hello [stage] world", [](String& s) { s.RemoveDelimited("[", "]", true); }, "Hello world"},
        {"End. [x]  Next", [](String& s) { s.RemoveDelimited("[", "]", true); }, "End.  Next"},
        {"Hello [stage] world", [](String& s) { s.RemoveDelimited("[", "]", false); }, "Hello  world"},
        {"[a] b [c] d", [](String& s) { s.RemoveDelimited("[", "]", true); }, " b d"},
        {"a   [x]   b", [](String& s) { s.RemoveDelimited("[", "]", true); }, "a b"},
        {"[a [b] c]", [](String& s) { s.RemoveDelimited("[", "]", true); }, " c]"},
        {"open [only", [](String& s) { s.RemoveDelimited("[", "]", true); }, "open [only"},
        {"x <!-- y --> z", [](String& s) { s.RemoveDelimited("<!--", "-->", true); }, "x z"},
    });
    // Both kinds of bracket are removed here and the ends are trimmed too; the next two calls each
    // remove one kind and keep the other.
    EXPECT_EQ(StripBracketedText("  Hi [smile] there {pause} now  "), "Hi there now");
    EXPECT_EQ(StripSquareBracketedText("Hi [a] {b} "), "Hi {b}");
    EXPECT_EQ(StripBracedText(" [a] {b} there"), "[a] there");
}

TEST(String, CaseAwareQueries) {
    ExpectQueries("EqualsNoCase", &String::EqualsNoCase, {{"Scene", "sCENE", true}, {"Scene", "Scen", false}, {"\xC8", "\xE8", false}});
    ExpectQueries("EqualsLowerCase", &String::EqualsLowerCase, {{"Scene", "SCENE", true}, {"ab", "abc", false}});
    ExpectQueries("StartsWith", &String::StartsWith, {{"abc", "ab", true}, {"abc", "", true}, {"abc", "Ab", false}, {"ab", "abc", false}});
    ExpectQueries("StartsWithNoCase", &String::StartsWithNoCase, {{"abc", "AB", true}, {"ab", "abc", false}});
    // "lualua" holds the suffix twice, so the comparison has to be made at the end and not at the
    // first place it is found. An empty suffix fits a non-empty text, but an empty text gives
    // false.
    ExpectQueries("EndsWith", &String::EndsWith, {{"a.lua", ".lua", true}, {"a.lua", "", true}, {"", "", false}, {"lua", "a.lua", false}, {"lualua", "lua", true}});
    ExpectQueries("EndsWithNoCase", &String::EndsWithNoCase, {{"a.LUA", ".lua", true}, {"a", "ba", false}});
    ExpectQueries("Contains", &String::Contains, {{"abc", "bc", true}, {"abc", "", true}, {"abc", "Bc", false}});
    ExpectQueries("ContainsNoCase", &String::ContainsNoCase, {{"abc", "BC", true}, {"abc", "", true}, {"ab", "abc", false}, {"\xC8", "\xE8", false}});
    ExpectQueries("ContainsLowerCase", &String::ContainsLowerCase, {{"aBc", "BC", true}, {"abc", "bd", false}});
}

TEST(String, CountsWordsAndPathSeparators) {
    EXPECT_EQ(String("").CountWords(), 0);
    EXPECT_EQ(String(" \t\n").CountWords(), 0);
    EXPECT_EQ(String("one").CountWords(), 1);
    // Any run of white space counts as one gap, including vertical tab and form feed, which makes
    // this set wider than the one Trim uses.
    EXPECT_EQ(String("  one\ttwo\r\nthree\v\ffour ").CountWords(), 4);
    EXPECT_TRUE(String("a/b").HasPathSeparator());
    EXPECT_TRUE(String("a\\b").HasPathSeparator());
    EXPECT_FALSE(String("ab").HasPathSeparator());
}

TEST(String, Crc32HashesTheCharacters) {
    // This is the well-known check value of the standard CRC-32 for these nine digits.
    EXPECT_EQ(String("123456789").Crc32(), 0xCBF43926u);
    EXPECT_EQ(String("").Crc32(), 0u);
    EXPECT_EQ(String("").Crc32(false), 0u);
    // Passing false hashes the text as if its ASCII letters were lower case, so it equals the
    // plain hash of the lowered text.
    EXPECT_EQ(String("Hello World").Crc32(false), String("hello world").Crc32());
    EXPECT_NE(String("Hello World").Crc32(true), String("hello world").Crc32());
    // A thousand letters make sure lowering covers the whole text, not just a first chunk; the
    // final 0xC8 must go into the hash unchanged.
    String longText(1000, 'A');
    longText += "\xC8";
    String lowered(1000, 'a');
    lowered += "\xC8";
    EXPECT_EQ(longText.Crc32(false), lowered.Crc32());
}

// ---- Paths -----------------------------------------------------------------------

TEST(String, PathParts) {
    // Separators are tried in an order, not by position: GetFileName cuts after '!' if there is
    // one, then after the last backslash, and only then after the last slash. Directories keep
    // their closing separator. GetParentDirectory equals GetDirectory for a path to a file, but
    // goes one level up when the path already ends in a separator. Without any separator the
    // parent name is the whole text.
    struct Case { const char* path; const char* fileName; const char* baseName; const char* directory; const char* parentDirectory; const char* parentName; const char* extension; };
    const Case cases[] = {
        {"data!scenes\\a.scene", "scenes\\a.scene", "scenes\\a", "data!scenes\\", "data!scenes\\", "scenes", "scene"},
        {"a/b\\c", "c", "c", "a/b\\", "a/b\\", "b", ""},
        {"name", "name", "name", "", "", "name", ""},
        {"a\\b/c", "b/c", "b/c", "a\\", "a\\", "a", ""},  // the backslash is looked for first
        {"dir/sub/file.txt", "file.txt", "file", "dir/sub/", "dir/sub/", "sub", "txt"},
        {"dir/sub/", "", "", "dir/sub/", "dir/", "sub", ""},
        {"x.tar.gz", "x.tar.gz", "x.tar", "", "", "x.tar.gz", "gz"},
        {"", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const String path(c.path);
        EXPECT_EQ(path.GetFileName(), c.fileName) << c.path;
        EXPECT_EQ(path.GetBaseName(), c.baseName) << c.path;
        EXPECT_EQ(path.GetDirectory(), c.directory) << c.path;
        EXPECT_EQ(path.GetParentDirectory(), c.parentDirectory) << c.path;
        EXPECT_EQ(path.GetParentDirectoryName(), c.parentName) << c.path;
        EXPECT_EQ(path.GetExtension(), c.extension) << c.path;
    }
    // Because GetDirectory keeps the closing separator, "dir/sub/" goes into the second call,
    // which then drops "sub/".
    EXPECT_EQ(String("dir/sub/file.txt").GetDirectory().GetParentDirectory(), "dir/");
    EXPECT_EQ(String("a\\b\\").GetParentDirectory(), "a\\");
    EXPECT_EQ(String("a/").GetParentDirectory(), "");
    EXPECT_EQ(String("").GetParentDirectory(), "");
}

TEST(String, SetExtensionAndDropLast) {
    // The extension may be given with or without its dot and replaces what follows the last dot.
    // Null and empty extensions both leave a bare dot at the end.
    ExpectEdits({
        {"x", [](String& s) { s.SetExtension("lua"); }, "x.lua"},
        {"x.txt", [](String& s) { s.SetExtension(".lua"); }, "x.lua"},
        {"a.b.c", [](String& s) { s.SetExtension(".lua"); }, "a.b.lua"},
        {"x.txt", [](String& s) { s.SetExtension(nullptr); }, "x."},
        {"x", [](String& s) { s.SetExtension(""); }, "x."},
    });
    EXPECT_EQ(String("abcdef").DropLast(2), "abcd");
    EXPECT_EQ(String("abc").DropLast(3), "");
    // A count above the length gives empty text; subtracting it unchecked from an unsigned length
    // would wrap.
    EXPECT_EQ(String("abc").DropLast(10), "");
    EXPECT_EQ(String("abc").DropLast(0), "abc");
    String text("abc");
    EXPECT_EQ(*text.CharAt(1), 'b');
}

// ---- Numbers and formatting ---------------------------------------------------------

TEST(String, NumbersAsText) {
    EXPECT_EQ(String::FromInt(0), "0");
    // The smallest int has no positive counterpart, so simply negating it before writing digits
    // would overflow. It is spelled as a subtraction because 2147483648 does not fit an int
    // either.
    EXPECT_EQ(String::FromInt(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(String::FromInt(2147483647), "2147483647");
    EXPECT_EQ(String::FromUInt32(4294967295u), "4294967295");
    EXPECT_EQ(String::FromUInt64(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(String::FromUInt64(7), "7");
    EXPECT_EQ(String::FromFloat(1.5f), "1.500000");
    EXPECT_EQ(String::FromFloat(-0.25f), "-0.250000");
    // 39 digits before the point, the point itself and six decimals make 46 characters, so the
    // conversion needs room for far more than everyday values.
    EXPECT_EQ(String::FromFloat(3.0e38f).size(), 46u);
    const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(BytesToHexString(bytes, 4), "000fa5ff");
    EXPECT_EQ(BytesToHexString(bytes, 0), "");
}

TEST(StringFormat, FormatsIntoTheScratchHeapWithoutMovingItsMark) {
    RunOnEngineThread(1024, [] {
        const uint32_t mark = ThreadTempHeap::GetMark();
        // "%05.1f" rounds to 3.1 and pads with zeros to a width of five, giving "003.1".
        EXPECT_EQ(String::Format("%s-%d-%05.1f", "id", 42, 3.14159), "id-42-003.1");
        EXPECT_EQ(String::Format("%s", ""), "");
        // The scratch heap is only borrowed while formatting: the mark is back where it was and
        // the heap is not left taken, so calls cannot use it up.
        EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
        EXPECT_FALSE(ThreadTempHeap::IsTaken());
    });
}

TEST(StringFormat, TextLongerThanTheScratchSpaceIsKeptWhole) {
    RunOnEngineThread(64, [] {
        // Built in place: GCC 12 warns falsely on moving a sum of Strings.
        String expected(200, 'x');
        // The full text has 200 + 1 + 3 = 204 characters, while the scratch heap of this thread
        // has 64 bytes.
        expected += "|end";
        EXPECT_EQ(String::Format("%s|%s", String(200, 'x').c_str(), "end"), expected);
        // Exactly the free space (no room for the NUL) and one less.
        const uint32_t space = ThreadTempHeap::GetFree();
        // Text that fills the free space exactly still needs one byte more for its NUL, so it must
        // be treated as too long. A check that forgot the NUL would lose the last character here,
        // while one character less just fits.
        EXPECT_EQ(String::Format("%s", String(space, 'y').c_str()).size(), space);
        EXPECT_EQ(String::Format("%s", String(space - 1, 'y').c_str()).size(), space - 1);
        EXPECT_FALSE(ThreadTempHeap::IsTaken());
    });
}

TEST(StringFormat, WorksWhileTheScratchHeapIsTaken) {
    RunOnEngineThread(1024, [] {
        // While the heap is held, Format has to build its text elsewhere. The 'Q' written at the
        // start would be overwritten if it used the held memory anyway.
        char* const held = static_cast<char*>(ThreadTempHeap::Take());
        ASSERT_NE(held, nullptr);
        held[0] = 'Q';
        EXPECT_EQ(String::Format("%d items", 3), "3 items");
        EXPECT_TRUE(ThreadTempHeap::IsTaken());
        EXPECT_EQ(held[0], 'Q');
        ThreadTempHeap::Release();
    });
}

TEST(StringFormat, IsEmptyWithoutAScratchHeap) {
    // A std::thread is not started through Thread::Create and has no scratch heap, and a scratch
    // size of 0 gives the same result. Both yield empty text, unlike a heap that exists but is
    // taken, where formatting still works.
    std::thread foreign([] { EXPECT_EQ(String::Format("%d", 5), ""); });
    foreign.join();
    RunOnEngineThread(0, [] { EXPECT_EQ(String::Format("%d", 5), ""); });
}
