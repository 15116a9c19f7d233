/*
 * Checks how textual resource addresses become concrete ones and how an address leads to the
 * location that serves it. The fixture builds a real folder with two files, mounts it under the
 * master location, and keeps the folder's address as the base for expected results. The tests then
 * resolve addresses of each scheme, ask for the container of a resource, and build addresses from
 * a separate scheme and path. A failed resolution is expected to give the empty address.
 */
#include "LocationTestSupport.h"

#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

namespace {

// The folder location has the logical name "<Content>/" and is also a child of the master
// location, so the same file can be reached by logical address, by bare name and by full path.
class AddressResolutionTest : public TempFolderTest {
protected:
    // The base class supplies the temporary folder, and the master location must exist before the
    // folder is added to it. A failed assertion here makes the test framework skip the test body.
    void SetUp() override {
        TempFolderTest::SetUp();
        CreateMasterLocation();
        mFolder = Folder("content");
        WriteFile(mFolder + "scene.scene", "s");
        WriteFile(mFolder + "data.qbarch", "a");
        ResourceConcreteLocation_Directory::Create(mpContent, Symbol("<Content>/"), String(mFolder), false);
        ASSERT_TRUE(mpContent);
        GetMasterLocation()->AddChild(Symbol("content"), 1, mpContent);
        mDir = mpContent->GetAddress();
    }
    void TearDown() override {
        // The reference is dropped before the base class tears down what the location was built
        // on.
        mpContent = nullptr;
        TempFolderTest::TearDown();
    }

    // Builds the expected concrete address by hand, without resolving anything.
    ResourceAddress InDir(const char* name) const { return mDir.CreateChild(Symbol(name)); }
    static ResourceAddress Parse(const std::string& text) { return ResourceAddress::ConstructFromString(String(text)); }

    // Ends with a separator, as file names are appended to it directly.
    std::string mFolder;
    Ptr<ResourceConcreteLocation> mpContent;
    ResourceAddress mDir;
};

} // namespace

TEST_F(AddressResolutionTest, ResolvesLocatorAndLogicalAddressesToConcreteOnes) {
    const ResourceAddress archiveFile = InDir("data.qbarch");
    // An archive's own address has an empty name and the interned address of its file as parent; a
    // resource inside it has its name and the interned archive address as parent.
    const ResourceAddress archive(eResourceAddress_QbArch, Symbol(), ResourceAddress::Intern(archiveFile));
    // Locator and logical names must be found in a location, ignoring case, while an absolute path
    // resolves even for a file that isn't there. A cache address comes back unchanged.
    const struct {
        std::string text;
        ResourceAddress expected;
    } cases[] = {
        {"scene.scene", InDir("scene.scene")},
        {"locator:SCENE.scene", InDir("scene.scene")},
        {"missing.scene", ResourceAddress()},
        {mFolder + "scene.scene", InDir("scene.scene")},  // only concrete ancestors: itself
        {mFolder + "not_listed.x", InDir("not_listed.x")},
        {"logical:<Content>/", mDir},
        {"logical:<Content>/scene.scene", InDir("scene.scene")},
        {"logical:<Nowhere>/scene.scene", ResourceAddress()},
        {"qbarch:data.qbarch", archive},
        {"qbarch:data.qbarch!inner.prop", ResourceAddress(eResourceAddress_QbArch, Symbol("inner.prop"),
                                                          ResourceAddress::Intern(archive))},
        {"qbarch:missing.qbarch!inner.prop", ResourceAddress()},
        {"qbcache:prefs.prop", Parse("qbcache:prefs.prop")},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.expected, Parse(test.text).Resolve()) << test.text;
}

// For a resource in an archive the container is the archive, for a file it is the folder, and an
// archive address without an inner name is its own answer. The archive file named here need not
// exist.
TEST_F(AddressResolutionTest, RootParentIsTheContainer) {
    const ResourceAddress archiveFile = Parse("file:/x.qbarch");
    const ResourceAddress archive(eResourceAddress_QbArch, Symbol(), ResourceAddress::Intern(archiveFile));
    const struct {
        std::string text;
        ResourceAddress expected;
    } cases[] = {
        {"qbcache:prefs.prop", ResourceAddress()},
        {"missing.scene", ResourceAddress()},
        {"qbarch:file:/x.qbarch!a", archive},
        {"qbarch:file:/x.qbarch", archive},
        {"scene.scene", mDir},
        {"logical:<Content>/scene.scene", mDir},
        {mFolder + "scene.scene", mDir},
    };
    for (const auto& test : cases) {
        // The parsed address is a temporary that is gone after this statement, so the returned
        // reference must point at something longer lived. The pointer comparison below shows that
        // it is the interned address.
        const ResourceAddress& root = Parse(test.text).GetRootParent();
        EXPECT_EQ(test.expected, root) << test.text;
        if (test.expected.mType != eResourceAddress_None) {
            EXPECT_EQ(ResourceAddress::Intern(test.expected), &root) << test.text;
        }
    }
    EXPECT_EQ(&ResourceAddress::Empty(), &Parse("qbcache:prefs.prop").GetRootParent());
    // The text form of an address has to give the same container as the parsed form.
    const ResourceAddressString text = ResourceAddressString::ConstructFromText(String("scene.scene"));
    EXPECT_EQ(mDir, text.GetRootParent());

    // The road from an address to the location serving it.
    EXPECT_EQ(mpContent.Get(), ResourceConcreteLocation::FindByAddress(Parse("scene.scene").GetRootParent()).Get());
}

// Types outside the valid range, here -1 and the type count itself, give the empty address instead
// of an error. No type at all is read as a locator. Without the resolve flag the path is only
// parsed, so nothing is looked up.
TEST_F(AddressResolutionTest, ConstructFromSchemeAndPath) {
    const struct {
        std::string path;
        int32_t type;
        bool resolve;
        ResourceAddress expected;
    } cases[] = {
        {"scene.scene", -1, true, ResourceAddress()},
        {"scene.scene", kResourceAddressTypeCount, true, ResourceAddress()},
        {"scene.scene", eResourceAddress_None, false, Parse("locator:scene.scene")},
        {"scene.scene", eResourceAddress_None, true, InDir("scene.scene")},
        {"scene.scene", eResourceAddress_Locator, false, Parse("scene.scene")},
        {"scene.scene", eResourceAddress_Locator, true, InDir("scene.scene")},
        {"<Content>/scene.scene", eResourceAddress_Logical, true, InDir("scene.scene")},
        {"scene.scene", eResourceAddress_Logical, true, ResourceAddress()},  // not a logical text
        {mFolder + "scene.scene", eResourceAddress_File, true, InDir("scene.scene")},
        {"relative/x", eResourceAddress_File, true, ResourceAddress()},
        {"prefs.prop", eResourceAddress_QbCache, true, Parse("qbcache:prefs.prop")},
        {"missing.scene", eResourceAddress_Locator, true, ResourceAddress()},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.expected, ResourceAddress::ConstructFromSchemeAndPath(String(test.path), test.type, test.resolve))
            << test.path << " type " << test.type;
}
