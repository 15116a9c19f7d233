/*
 * Checks how address text splits into type, path and parent, and that equal addresses share one
 * interned pointer. A table of texts is run through both the parser that keeps the path as text
 * and the one that keeps it as a Symbol. Expected parents are interned when a test asks for them,
 * so they can be compared with the parser's parents by pointer. The remaining tests build on the
 * same two ideas for ordering, children and containers, diagnostic text and concurrent interning.
 */
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A null or empty name becomes the default Symbol, which is how unnamed containers are stored. The
// parent is kept as a pointer and compared as one, so pass an interned address, never a local one.
const ResourceAddress* Interned(int32_t type, const char* name, const ResourceAddress* parent = nullptr) {
    return ResourceAddress::Intern(ResourceAddress(type, name && *name ? Symbol(name) : Symbol(), parent));
}

// The parent is a function and not a pointer, so that building the static table interns nothing;
// the address is made when a test calls it. Lambdas without captures fit here too.
struct ParseCase {
    const char* text;
    int32_t defaultType;
    int32_t type;
    const char* path;                  // expected path text
    const ResourceAddress* (*parent)(); // expected parent, null for none
};

// Lets the tests call parent() on every row without a null check.
const ResourceAddress* NoParent() { return nullptr; }
const ResourceAddress* DataDir() { return Interned(eResourceAddress_File, "///data/"); }
const ResourceAddress* SlashABDir() { return Interned(eResourceAddress_File, "///a/b/"); }
const ResourceAddress* PlayDir() { return Interned(eResourceAddress_File, "///C:/Play/data/"); }
// A share path keeps its two leading slashes and the colon after the share name, unlike local
// folders, which start with three slashes.
const ResourceAddress* UncDir() { return Interned(eResourceAddress_File, "//srv/share:/dir/"); }
const ResourceAddress* UserLocation() { return Interned(eResourceAddress_Logical, "<User>/"); }
// An archive is two addresses: the file that holds it, and an unnamed QbArch address whose parent
// is that file. Entries in the archive have the second one as their parent.
const ResourceAddress* LocatorArchive() {
    return Interned(eResourceAddress_QbArch, "", Interned(eResourceAddress_Locator, "data.qbarch"));
}
const ResourceAddress* FileArchiveFile() {
    return Interned(eResourceAddress_File, "x.qbarch", Interned(eResourceAddress_File, "///"));
}
const ResourceAddress* FileArchive() { return Interned(eResourceAddress_QbArch, "", FileArchiveFile()); }
// This is the file alone; the row that uses it wraps it in an unnamed Bundle address.
const ResourceAddress* LocatorBundleFile() { return Interned(eResourceAddress_Locator, "save.bundle"); }
const ResourceAddress* Exe() { return Interned(eResourceAddress_WinExe, "game.exe"); }

// A refused text gives type None, an empty path and no parent. The default type applies when no
// known scheme is found: "Locator:a" is a plain name under the Locator default, but is refused
// under None. File paths split after the last slash, so "/a//b/c.x" gives the name "c.x" and the
// parent "///a/b/", while a path ending in a slash stays whole and has no parent. For an archive,
// the text before "!" names the holding file and the text after it the entry. An executable's
// entry has the WinExe address itself as parent, with no unnamed container between.
const ParseCase kParseCases[] = {
    {"", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"scene.scene", eResourceAddress_Locator, eResourceAddress_Locator, "scene.scene", NoParent},
    {"we*ird?", eResourceAddress_Locator, eResourceAddress_Locator, "we*ird?", NoParent},  // fast path: no check
    {"dir\\sub\\file.x", eResourceAddress_Locator, eResourceAddress_Locator, "dir\\sub\\file.x", NoParent},
    {"plain", eResourceAddress_File, eResourceAddress_File, "plain", NoParent},
    {"Locator:a", eResourceAddress_Locator, eResourceAddress_Locator, "Locator:a", NoParent},
    {"Locator:a", eResourceAddress_None, eResourceAddress_None, "", NoParent},
    {"locator:/a", eResourceAddress_Locator, eResourceAddress_Locator, "a", NoParent},
    {"locator:a!b", eResourceAddress_Locator, eResourceAddress_Locator, "a", NoParent},
    {"locator:///", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"locator:a/b", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"qbcache:prefs.prop", eResourceAddress_Locator, eResourceAddress_QbCache, "prefs.prop", NoParent},
    {"memory:blob", eResourceAddress_Locator, eResourceAddress_Memory, "blob", NoParent},
    {"ps3save://s1", eResourceAddress_Locator, eResourceAddress_Ps3Save, "s1", NoParent},
    {":x", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"x:", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"\\data\\file.x", eResourceAddress_Locator, eResourceAddress_File, "file.x", DataDir},
    {"/data/file.x", eResourceAddress_Locator, eResourceAddress_File, "file.x", DataDir},
    {"/data\\file.x", eResourceAddress_Locator, eResourceAddress_File, "file.x", DataDir},
    {"/a//b/c.x", eResourceAddress_Locator, eResourceAddress_File, "c.x", SlashABDir},
    {"/data//", eResourceAddress_Locator, eResourceAddress_File, "///data/", NoParent},
    {"/data/bad*", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"file:/a//b/c.x", eResourceAddress_Locator, eResourceAddress_File, "c.x", SlashABDir},
    {"file:relative/x", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"C:/Play/data/a.prop", eResourceAddress_Locator, eResourceAddress_File, "a.prop", PlayDir},
    {"file:/C:/Play/data/a.prop", eResourceAddress_Locator, eResourceAddress_File, "a.prop", PlayDir},
    {"file:///C:/Play/data/a.prop", eResourceAddress_Locator, eResourceAddress_File, "a.prop", PlayDir},
    {"file:C:/Play/", eResourceAddress_Locator, eResourceAddress_File, "///C:/Play/", NoParent},
    {"C:/Play//x.y", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"//srv/share:/dir/f.x", eResourceAddress_Locator, eResourceAddress_File, "f.x", UncDir},
    {"//a/b/c:/d/e.x", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"//a/:/d/e.x", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"http://host/x", eResourceAddress_Locator, eResourceAddress_Http, "//host/x", NoParent},
    {"http:/x", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"http://", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"logical:<User>/", eResourceAddress_Locator, eResourceAddress_Logical, "<User>/", NoParent},
    {"logical:<User>/prefs.prop", eResourceAddress_Locator, eResourceAddress_Logical, "prefs.prop", UserLocation},
    {"logical:User/x", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"logical:<User>", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"logical:<User>//x", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"qbarch:data.qbarch!a.scene", eResourceAddress_Locator, eResourceAddress_QbArch, "a.scene", LocatorArchive},
    {"qbarch:data.qbarch", eResourceAddress_Locator, eResourceAddress_QbArch, "",
     [] { return Interned(eResourceAddress_Locator, "data.qbarch"); }},
    {"qbarch:file:/x.qbarch!a.scene", eResourceAddress_Locator, eResourceAddress_QbArch, "a.scene", FileArchive},
    {"qbarch:data.qbarch!!x", eResourceAddress_Locator, eResourceAddress_QbArch, "", LocatorArchive},
    {"qbarch:locator:a/b!x", eResourceAddress_Locator, eResourceAddress_None, "", NoParent},
    {"bundle:save.bundle!slot", eResourceAddress_Locator, eResourceAddress_Bundle, "slot",
     [] { return Interned(eResourceAddress_Bundle, "", LocatorBundleFile()); }},
    {"winexe:game.exe", eResourceAddress_Locator, eResourceAddress_WinExe, "game.exe", NoParent},
    {"winexe:game.exe!icon", eResourceAddress_Locator, eResourceAddress_WinExe, "icon", Exe},
};

class ResourceAddressParse : public testing::TestWithParam<ParseCase> {};

} // namespace

// Both parsers must agree on each row. The parent checks compare pointers, so they also require
// the parser to hand out interned parents.
TEST_P(ResourceAddressParse, GivesTypePathAndParent) {
    const ParseCase& c = GetParam();
    const ResourceAddressString parsed = ResourceAddressString::ConstructFromText(c.text, c.defaultType);
    EXPECT_EQ(c.type, parsed.mType) << c.text;
    EXPECT_EQ(String(c.path), parsed.mPath) << c.text;
    EXPECT_EQ(c.parent(), parsed.mpParent) << c.text;

    const ResourceAddress address = ResourceAddress::ConstructFromStringWithType(c.text, c.defaultType);
    EXPECT_EQ(c.type, address.mType);
    // Every path in the table is non-null, so reading its first character is enough to tell an
    // empty one, which must give the default Symbol.
    EXPECT_EQ(*c.path ? Symbol(c.path) : Symbol(), address.mName);
    EXPECT_EQ(c.parent(), address.mpParent);
}

// Each row runs as a test of its own, named by its index, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, ResourceAddressParse, testing::ValuesIn(kParseCases));

// Parsed one after another in one thread, as files of alternating folders are
// opened, every case still finds its own parent.
TEST(ResourceAddress, ParsesInSequenceKeepEachFoldersParent) {
    // The second pass parses the first rows again right after the last ones, so a folder
    // remembered from an earlier parse would show up as a wrong parent.
    for (int pass = 0; pass < 2; ++pass)
        for (const ParseCase& c : kParseCases)
            EXPECT_EQ(c.parent(), ResourceAddress::ConstructFromStringWithType(c.text, c.defaultType).mpParent)
                << c.text;
}

TEST(ResourceAddress, NamesCompareWithoutCaseSchemesWithCase) {
    // The second text has no scheme, so this also shows that ConstructFromCString falls back to
    // the Locator type.
    EXPECT_TRUE(ResourceAddress::ConstructFromCString("locator:Scene.SCENE")
                    .Equals(ResourceAddress::ConstructFromCString("scene.scene")));
    // The upper-case scheme is not recognised and the None default offers no fallback, so the type
    // must be zero.
    EXPECT_FALSE(ResourceAddress::ConstructFromStringWithType("LOCATOR:a", eResourceAddress_None).mType);
}

TEST(ResourceAddress, InternGivesOneStableCopyPerValue) {
    const ResourceAddress a = ResourceAddress::ConstructFromCString("file:/d/one.x");
    // The doubled slash collapses, so both texts give the folder "///d/" and the name "one.x".
    const ResourceAddress b = ResourceAddress::ConstructFromCString("/d//one.x");
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(ResourceAddress::Intern(a), ResourceAddress::Intern(b));
    const ResourceAddress* first = ResourceAddress::Intern(a);
    // Interns a thousand other values, with hashes 1 to 1000, so that the table grows. Addresses
    // keep raw parent pointers, so growth must not move or change a copy already handed out.
    for (int i = 0; i < 1000; ++i)
        ResourceAddress::Intern(ResourceAddress(eResourceAddress_Memory, Symbol::FromCrc(uint64_t(i) + 1)));
    EXPECT_EQ(first, ResourceAddress::Intern(a));
    EXPECT_TRUE(first->Equals(a));
}

TEST(ResourceAddress, OrderIsTypeThenUnsignedNameThenParent) {
    // The lower type carries the largest possible hash, so the order comes out right only if the
    // type is compared before the name.
    const ResourceAddress low(eResourceAddress_Locator, Symbol::FromCrc(~0ull));
    const ResourceAddress high(eResourceAddress_File, Symbol::FromCrc(1));
    EXPECT_TRUE(low.Less(high));
    EXPECT_FALSE(high.Less(low));
    const ResourceAddress n1(eResourceAddress_File, Symbol::FromCrc(1));
    // With the top bit set this hash would be negative as a signed number and sort before 1;
    // compared unsigned it comes after.
    const ResourceAddress n2(eResourceAddress_File, Symbol::FromCrc(0x8000000000000000ull));
    EXPECT_TRUE(n1.Less(n2));
    // An address is not less than itself, as ordered containers require.
    EXPECT_FALSE(n1.Less(n1));
}

TEST(ResourceAddress, ContainersChildrenAndNames) {
    const ResourceAddress dir = ResourceAddress::ConstructFromCString("/data/");
    EXPECT_TRUE(dir.IsContainer());
    // A folder's path is all container, so it has no resource name of its own.
    EXPECT_TRUE(dir.GetResourceName().IsEmpty());

    const ResourceAddress child = dir.CreateChild(Symbol("a.prop"));
    EXPECT_TRUE(child.Equals(ResourceAddress::ConstructFromCString("/data/a.prop")));
    EXPECT_EQ(Symbol("a.prop"), child.GetResourceName());
    EXPECT_FALSE(child.IsContainer());
    // A plain file cannot have children; the result is the empty address, with type 0.
    EXPECT_EQ(0, child.CreateChild(Symbol("x")).mType);

    // Wrapping the file as an archive makes an unnamed address below it, and that one can have
    // children although the file could not.
    const ResourceAddress archive = child.CreateContainerAddress(eResourceAddress_QbArch);
    EXPECT_TRUE(archive.IsContainer());
    // The parent is the interned copy, not the local variable, so the archive address can outlive
    // the child it was made from.
    EXPECT_EQ(ResourceAddress::Intern(child), archive.mpParent);
    EXPECT_EQ(0, ResourceAddress().CreateContainerAddress(eResourceAddress_QbArch).mType);

    // The text form keeps the readable name, which a Symbol address holds only as a hash.
    // Converting it must give the same address as making the child directly.
    const ResourceAddressString childText = archive.CreateChildString("in.scene");
    EXPECT_EQ(String("in.scene"), childText.GetResourceName());
    EXPECT_TRUE(ResourceAddress::ConstructFromParsed(childText).Equals(archive.CreateChild(Symbol("in.scene"))));

    EXPECT_TRUE(ResourceAddress::HasOnlyConcreteAncestors(&child));
    // This entry's archive is found through a Locator name, which is not a concrete place, whereas
    // the file above has a File folder as its parent.
    const ResourceAddress inLocator = ResourceAddress::ConstructFromCString("qbarch:data.qbarch!a");
    EXPECT_FALSE(ResourceAddress::HasOnlyConcreteAncestors(&inLocator));
}

TEST(ResourceAddress, DiagnosticTextShowsNameHashes) {
    const std::string a = Symbol("a.prop").AsCrcText();
    const std::string dir = Symbol("///data/").AsCrcText();
    const std::string arch = Symbol("data.qbarch").AsCrcText();
    const std::string scene = Symbol("a.scene").AsCrcText();
    // The folder's hash and the file's follow each other with no separator.
    EXPECT_EQ("file:" + dir + a, ResourceAddress::ConstructFromCString("/data/a.prop").ToString().ToStdString());
    // The scheme printed is that of the outermost ancestor, here the locator. The 0 between the
    // two marks is the empty name of the archive container.
    EXPECT_EQ("locator:" + arch + "!0!" + scene,
              ResourceAddress::ConstructFromCString("qbarch:data.qbarch!a.scene").ToString().ToStdString());
    EXPECT_EQ("", ResourceAddress().ToString().ToStdString());
    // An address that still has its text prints the hash as well, so both forms give the same
    // output.
    EXPECT_EQ("memory:" + a, ResourceAddressString(eResourceAddress_Memory, "a.prop").ToString().ToStdString());
}

TEST(ResourceAddress, NormalizeDirectoryPathCollapsesSlashes) {
    EXPECT_EQ(String("///data/sub/"), NormalizeDirectoryPath("/data//sub/"));
    // The last part is kept as it is: no slash is added after a file name.
    EXPECT_EQ(String("///data/file.x"), NormalizeDirectoryPath("/data/file.x"));
    EXPECT_EQ(String("///"), NormalizeDirectoryPath("//"));
}

TEST(ResourceAddress, ThreadsInterningTheSameValuesShareOneCopy) {
    constexpr int kThreads = 4;
    constexpr int kValues = 300;
    // All rows get their full size before the threads start, so each thread writes only to its own
    // row and the vectors need no lock.
    std::vector<std::vector<const ResourceAddress*>> seen(kThreads, std::vector<const ResourceAddress*>(kValues));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &seen] {
            // Every thread goes through the same values in the same order, which makes it likely
            // that several intern a new value at once.
            for (int i = 0; i < kValues; ++i)
                seen[t][i] = ResourceAddress::Intern(
                    ResourceAddress(eResourceAddress_Ps3Save, Symbol::FromCrc(0xABC00000ull + uint64_t(i))));
        });
    // The results may be compared only after every thread has finished writing.
    for (std::thread& thread : threads)
        thread.join();
    // The rows hold pointers, so a second copy of even one value makes them differ.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[0], seen[t]);
}
