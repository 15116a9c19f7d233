// The one rule for names from outside that become a file name in a folder.

#include "GameEngine/resources/ResourceFileName.h"

#include <gtest/gtest.h>

#include <string>

TEST(ResourceFileName, OnlyNamesThatStayInTheirFolderAreSafe) {
    // A name made only of dots is refused, three of them included, while dots next to another
    // character pass, as in "..x" or "a..b".
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"a", true},
        {"scene.scene", true},
        {"a.b.c", true},
        {"..x", true},
        {"x..", true},
        {"a..b", true},
        {"name with spaces", true},
        {"\xc3\xa9t\xc3\xa9.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {"../up.txt", false},
        {"sub/inner.txt", false},
        {"sub\\inner.txt", false},
        {"/abs.txt", false},
        {"\\\\server\\share", false},
        {"C:up.txt", false},
        {"c:\\up.txt", false},
        {"file.txt:stream", false},
        {std::string("nul\0byte", 8), false},
        {"tab\there", false},
        {"line\n", false},
        {"del\x7f", false},
    };
    // Data and size are passed together so that the NUL case arrives with its 8 bytes; cut at the
    // NUL it would read "nul", a safe name.
    for (const auto& test : cases)
        EXPECT_EQ(test.safe, IsSafeResourceFileName(String(test.name.data(), test.name.size()))) << test.name;
}
