/*
 * Checks ResourceDirectory and DataStreamFile_Win against real folders made under a temporary
 * root. A typical test builds a tree, gets a directory through Dir, drives it by case-insensitive
 * Symbol or by String file name, and then compares its answers with the disk. A directory answers
 * from a listing it keeps, so files written behind its back need a Refresh before they show.
 * Directories come from a registry shared across the process, which is why tests compare
 * registration counts with an earlier reading or clear the registry before asking again.
 */
#include "LocationTestSupport.h"

#include "GameEngine/resources/DataStreamFile.h"
#include "GameEngine/resources/ResourceDirectory_Win.h"
#include "GameEngine/resources/ResourceFileName.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

class ResourceDirectoryTest : public TempFolderTest {
protected:
    // With create left false, a folder that is absent from disk still yields a directory object
    // and nothing is made. The result is null when the path is too long for a folder.
    Ptr<ResourceDirectory> Dir(const std::string& folder, bool create = false) {
        return ResourceDirectory::Get(String(folder), create);
    }
};

// Looks at the owner's write bit only. A path that cannot be examined gives false, so a missing
// file does not pass for a read-only one.
bool IsReadOnlyOnDisk(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !(info.st_mode & S_IWUSR);
}

} // namespace

TEST_F(ResourceDirectoryTest, ListsFilesOnlyAndLooksNamesUpInAnyCase) {
    const std::string folder = Folder("data");
    WriteFile(folder + "Alpha.txt", "alpha");
    WriteFile(folder + "beta.DAT", "b");
    WriteFile(folder + ".hidden", "h");
    // A folder among the files, to show that neither the listing nor HasFile takes it for a file.
    Folder("data/sub");

    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);
    ResourceNameSet all;
    EXPECT_TRUE(dir->ListFiles(all, nullptr));
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments. The expected order is byte order: '.' before 'A' before 'b'.
    EXPECT_EQ((Strings{".hidden", "Alpha.txt", "beta.DAT"}), Sorted(all));

    // The mask is upper case and the extension on disk lower case, so this passes only if masks
    // ignore case.
    const String mask("*.TXT");
    ResourceNameSet text;
    EXPECT_TRUE(dir->ListFiles(text, &mask));
    EXPECT_EQ((Strings{"Alpha.txt"}), Sorted(text));

    for (const char* spelling : {"alpha.txt", "ALPHA.TXT", "Alpha.txt"}) {
        EXPECT_TRUE(dir->HasFile(Symbol(spelling), 0)) << spelling;
        String name;
        // Whatever spelling asks, the name that comes back is the one on disk.
        dir->GetFileName(name, Symbol(spelling));
        EXPECT_EQ("Alpha.txt", name) << spelling;
    }
    EXPECT_FALSE(dir->HasFile(Symbol("sub"), 0));
    EXPECT_FALSE(dir->HasFile(Symbol(""), 0));

    Ptr<DataStream> stream;
    dir->OpenFileStream(stream, Symbol("ALPHA.txt"), kResourceOpenRead, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ("alpha", ReadStream(stream));
    // A mode of 0 asks for no access and opens nothing. The stream still holds the previous one
    // here, so a refused open has to clear it as well.
    dir->OpenFileStream(stream, Symbol("ALPHA.txt"), 0, 0);
    EXPECT_FALSE(stream);
}

TEST_F(ResourceDirectoryTest, FilesAddedByOthersShowAfterRefresh) {
    const std::string folder = Folder("data");
    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);
    EXPECT_FALSE(dir->HasFile(Symbol("late.txt"), 0));
    WriteFile(folder + "late.txt", "x");
    // The file is on disk by now, but the answer comes from the listing taken earlier, so it stays
    // unknown until Refresh.
    EXPECT_FALSE(dir->HasFile(Symbol("late.txt"), 0));
    dir->Refresh();
    EXPECT_TRUE(dir->HasFile(Symbol("late.txt"), 0));
    std::filesystem::remove(folder + "late.txt");
    // The static call reaches this directory through the registry. It must also drop names that
    // are gone, not just add new ones.
    ResourceDirectory::RefreshAll();
    EXPECT_FALSE(dir->HasFile(Symbol("late.txt"), 0));
}

TEST_F(ResourceDirectoryTest, CreateOpenRenameAndRemove) {
    const std::string folder = Folder("data");
    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);

    // Creation needs write mode; read mode creates nothing.
    Ptr<DataStream> stream;
    dir->CreateFileStream(stream, String("Save.dat"), kResourceOpenRead);
    EXPECT_FALSE(stream);
    EXPECT_FALSE(Exists(folder + "Save.dat"));
    // A refused creation must leave the listing alone too, or the directory would claim a file
    // that does not exist.
    EXPECT_FALSE(dir->HasFile(Symbol("save.dat"), 0));

    dir->CreateFileStream(stream, String("Save.dat"), kResourceOpenWrite);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(WriteStream(stream, "first"));
    // The stream is released before the file is read back by path, so that the check sees finished
    // contents.
    stream = nullptr;
    EXPECT_EQ("first", ReadFile(folder + "Save.dat"));
    // The new name is known without a Refresh: a creation updates the listing itself.
    EXPECT_TRUE(dir->HasFile(Symbol("SAVE.DAT"), 0));

    // Creating it again in another case truncates the same file.
    dir->CreateFileStream(stream, String("SAVE.DAT"), kResourceOpenRead | kResourceOpenWrite);
    ASSERT_TRUE(stream);
    // This is the check that proves the truncation. "second" is longer than "first" and would
    // cover it completely, so the contents alone could not show it.
    EXPECT_EQ(0u, stream->GetSize());
    EXPECT_TRUE(WriteStream(stream, "second"));
    stream = nullptr;
    // On a file system that tells case apart, using the new spelling as given would leave two
    // files here.
    EXPECT_EQ(1u, CountEntries(folder));
    EXPECT_EQ("second", ReadFile(folder + "Save.dat"));

    // Rename onto an existing file replaces it.
    WriteFile(folder + "other.dat", "other");
    // other.dat was written without the directory's knowledge, so the listing has to learn of it
    // before the rename meets it.
    dir->Refresh();
    EXPECT_TRUE(dir->RenameFile(Symbol("save.dat"), String("other.dat")));
    EXPECT_FALSE(dir->HasFile(Symbol("save.dat"), 0));
    EXPECT_FALSE(Exists(folder + "Save.dat"));
    EXPECT_EQ("second", ReadFile(folder + "other.dat"));
    EXPECT_FALSE(dir->RenameFile(Symbol("missing.dat"), String("x.dat")));

    // A case-only rename changes the spelling on disk.
    EXPECT_TRUE(dir->RenameFile(Symbol("other.dat"), String("Other.DAT")));
    String name;
    dir->GetFileName(name, Symbol("other.dat"));
    EXPECT_EQ("Other.DAT", name);
    EXPECT_TRUE(Exists(folder + "Other.DAT"));

    // A read-only file is removed: the attribute is cleared first.
    EXPECT_TRUE(dir->SetFileState(Symbol("other.dat"), kResourceStateReadable));
    EXPECT_TRUE(IsReadOnlyOnDisk(folder + "Other.DAT"));
    EXPECT_TRUE(dir->RemoveFile(Symbol("OTHER.dat")));
    EXPECT_FALSE(Exists(folder + "Other.DAT"));
    EXPECT_FALSE(dir->HasFile(Symbol("other.dat"), 0));
    EXPECT_FALSE(dir->RemoveFile(Symbol("other.dat")));
}

TEST_F(ResourceDirectoryTest, StateAndInfoFollowTheFile) {
    const std::string folder = Folder("data");
    WriteFile(folder + "a.bin", std::string(1234, 'a'));
    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);

    // The state is a set of bits: 1 is readable, 3 is readable and writable, and 0 means there is
    // no such file.
    EXPECT_EQ(3u, dir->GetFileState(Symbol("a.bin")));
    EXPECT_EQ(0u, dir->GetFileState(Symbol("missing")));
    EXPECT_TRUE(dir->SetFileState(Symbol("a.bin"), 1));
    EXPECT_EQ(1u, dir->GetFileState(Symbol("a.bin")));
    EXPECT_TRUE(dir->SetFileState(Symbol("a.bin"), 1));  // already so
    EXPECT_TRUE(dir->SetFileState(Symbol("a.bin"), 3));
    EXPECT_EQ(3u, dir->GetFileState(Symbol("a.bin")));
    EXPECT_FALSE(dir->SetFileState(Symbol("missing"), 3));

    ConcreteResourceInfo info;
    // A marker value, to show below that GetFileInfo leaves the offset as the caller set it.
    info.mOffset = 77;
    EXPECT_TRUE(dir->GetFileInfo(Symbol("A.BIN"), &info));
    EXPECT_EQ(1234u, info.mSize);
    EXPECT_EQ(77u, info.mOffset);  // untouched
    EXPECT_EQ(-1, info.mReserved);
    EXPECT_FALSE(info.mModificationTime.IsEmpty());
    EXPECT_FALSE(info.mCreationTime.IsEmpty());
    // The year counts from 1900, so 120 stands for 2020.
    EXPECT_GE(info.mModificationTime.mYear, 120);  // 2020 or later
    EXPECT_FALSE(dir->GetFileInfo(Symbol("missing"), &info));
}

TEST_F(ResourceDirectoryTest, NamesThatWouldLeaveTheFolderOrNotFitAreRefused) {
    const std::string folder = Folder("data");
    Folder("data/sub");
    WriteFile(folder + "keep.txt", "keep");
    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);

    // The folder string ends in its separator, so folder plus name is the whole path. With a limit
    // of 100 and a folder of 20 characters, for example, a name of 80 fits and one of 81 does not.
    const size_t fits = ResourceDirectory_Win::kMaxFilePathLength - folder.size();
    // Drive prefixes and backslashes are refused on this platform as well, although the file
    // system here would take them as ordinary characters. The NUL case states its length of 8,
    // because a string made from the bare literal would end at "nul", which is an acceptable name.
    const struct {
        std::string name;
        const char* why;
    } refused[] = {
        {"", "empty"},
        {".", "this folder"},
        {"..", "the parent"},
        {"../escape.txt", "parent path"},
        {"sub/inner.txt", "separator"},
        {"sub\\inner.txt", "backslash"},
        {"/abs.txt", "absolute"},
        {"C:escape.txt", "drive prefix"},
        {"c:\\escape.txt", "drive path"},
        {"file.txt:stream", "stream"},
        {std::string("nul\0byte", 8), "NUL"},
        {"tab\there", "control character"},
        {"line\n", "newline"},
        {"del\x7f", "DEL"},
        {std::string(fits + 1, 'n'), "one past the longest path"},
    };
    for (const auto& test : refused) {
        // The view carries the length along, so the embedded NUL and what follows it reach the
        // directory.
        const String name(std::string_view(test.name));
        Ptr<DataStream> stream;
        // Creating, renaming and copying each take a new name from the caller, so each has to
        // apply the rule on its own.
        dir->CreateFileStream(stream, name, kResourceOpenWrite);
        EXPECT_FALSE(stream) << test.why;
        EXPECT_FALSE(dir->RenameFile(Symbol("keep.txt"), name)) << test.why;
        // Overwriting is allowed here, so a refusal cannot be put down to a target that already
        // exists.
        EXPECT_FALSE(dir->CopyFileTo(Symbol("keep.txt"), name, true)) << test.why;
    }
    // Nothing was made here or above, and the file is where it was.
    EXPECT_EQ(2u, CountEntries(folder));
    EXPECT_EQ(1u, CountEntries(mRoot));  // the folder itself; nothing escaped
    // "sub/inner.txt" would have landed here, as the folder does exist.
    EXPECT_EQ(0u, CountEntries(folder + "sub"));
    EXPECT_EQ("keep", ReadFile(folder + "keep.txt"));
    // The kept listing is checked besides the disk: a refused rename or copy must not alter it
    // either.
    ResourceNameSet names;
    dir->ListFiles(names, nullptr);
    EXPECT_EQ((Strings{"keep.txt"}), Sorted(names));

    // The longest name that fits is accepted whole.
    const String longest(std::string(fits, 'n'));
    Ptr<DataStream> stream;
    // Together with the case of fits + 1 above, this pins the limit from both sides.
    dir->CreateFileStream(stream, longest, kResourceOpenWrite);
    EXPECT_TRUE(stream);
    // Looking for the full name shows that it was not shortened to make it fit.
    EXPECT_TRUE(Exists(folder + longest.ToStdString()));

    // Dots are fine beside other characters, and so are UTF-8 bytes. Where char is signed those
    // bytes are negative, so a plain signed comparison with the space character would mistake them
    // for control characters.
    for (const char* safe : {"a", "a.b.c", "..x", "x..", "name with spaces", "\xc3\xa9t\xc3\xa9.txt"})
        EXPECT_TRUE(IsSafeResourceFileName(String(safe))) << safe;
}

TEST_F(ResourceDirectoryTest, AFailedCreationIsNotListed) {
    const std::string folder = Folder("data");
    Folder("data/busy");  // a folder of that name: no file can be made there
    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);
    Ptr<DataStream> stream;
    dir->CreateFileStream(stream, String("busy"), kResourceOpenWrite);
    EXPECT_FALSE(stream);
    // The name may enter the listing only once the file has really been made.
    EXPECT_FALSE(dir->HasFile(Symbol("busy"), 0));
    ResourceNameSet names;
    dir->ListFiles(names, nullptr);
    EXPECT_TRUE(names.empty());
}

TEST_F(ResourceDirectoryTest, OneDirectoryPerFolderHoweverSpelled) {
    const std::string folder = Folder("one/two");
    // The link is a second route to the same folder, which text clean-up alone could not discover.
    std::filesystem::create_directory_symlink(folder, mRoot + "link");
    const Ptr<ResourceDirectory> first = Dir(folder);
    ASSERT_TRUE(first);
    // Read after the first Get, so that any further registration caused by a spelling below would
    // show as a difference.
    const uint32_t registered = ResourceDirectory::GetRegisteredCount();

    // A backslash is an ordinary file name character to this file system, so the directory code
    // has to turn it into a separator itself.
    std::string backslashed = mRoot + "one\\two";
    // These differ by a missing or repeated separator, "." and ".." steps, backslashes, a symbolic
    // link and a path relative to the current folder. All must reduce to one normal form, the key
    // to sharing a directory.
    const std::string spellings[] = {
        mRoot + "one/two",   mRoot + "one//two///", mRoot + "one/./two/", mRoot + "one/two/../two",
        backslashed,         mRoot + "link",        mRoot + "link/",
        std::filesystem::relative(folder, std::filesystem::current_path()).string(),
    };
    for (const std::string& spelling : spellings) {
        const Ptr<ResourceDirectory> again = Dir(spelling);
        EXPECT_EQ(first.Get(), again.Get()) << spelling;
    }
    EXPECT_EQ(registered, ResourceDirectory::GetRegisteredCount());
    EXPECT_EQ(first.Get(), ResourceDirectory::FindByAddress(first->GetAddress()).Get());
    // The stored path is the normal form with its closing separator, not the spelling of the
    // caller.
    EXPECT_EQ(String(folder), first->GetPath());
    EXPECT_EQ(eResourceAddress_File, first->GetAddress().mType);
    EXPECT_TRUE(first->GetAddress().IsContainer());

    // Registering a directory of a registered folder keeps the first.
    ResourceDirectory::Register(ResourceDirectory_Win::Create(String(folder), false));
    EXPECT_EQ(registered, ResourceDirectory::GetRegisteredCount());

    // A path too long for a folder gives no directory.
    EXPECT_FALSE(Dir(mRoot + std::string(ResourceDirectory_Win::kMaxDirectoryPathLength, 'd')));
}

TEST_F(ResourceDirectoryTest, AMissingFolderIsOneDirectoryWithOrWithoutATrailingSeparator) {
    // No folder on disk, so no link resolution evens the spellings out.
    const std::string folder = mRoot + "not/there";
    const uint32_t before = ResourceDirectory::GetRegisteredCount();
    const Ptr<ResourceDirectory> first = Dir(folder);
    ASSERT_TRUE(first);
    // Three rounds of four spellings make twelve look-ups, and together with the first Get they
    // may add one registration only. Repeating them catches a spelling that registers a directory
    // of its own for later rounds to find.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& spelling : {folder, folder + "/", folder + "\\", folder + "//"})
            EXPECT_EQ(first.Get(), Dir(spelling).Get()) << spelling;
    }
    EXPECT_EQ(before + 1, ResourceDirectory::GetRegisteredCount());
    // The closing separator is added although the path was given without one and there is no
    // folder to inspect.
    EXPECT_EQ(String(folder + "/"), first->GetPath());
    EXPECT_FALSE(Exists(folder));
}

TEST_F(ResourceDirectoryTest, AMissingFolderIsNamedThroughTheLinksOfItsExistingPart) {
    const std::string target = Folder("target");
    std::filesystem::create_directory_symlink(target, mRoot + "link");
    // The root ends in a separator, so the first parent_path only strips that and the second goes
    // up: "/tmp/x/" becomes "/tmp/x" and then "/tmp".
    const std::string parent = std::filesystem::path(mRoot).parent_path().parent_path().string();
    // The link is resolved although the rest of the path does not exist, and ".." steps are folded
    // across missing folders. In the last case the first ".." undoes "missing" and the second
    // leaves the root, giving the parent plus "escaped/".
    const struct {
        std::string mPath;
        std::string mNormal;
    } cases[] = {
        {mRoot + "link/new/deeper", target + "new/deeper/"},
        {mRoot + "link/new/../other/", target + "other/"},
        {mRoot + "link/../outside", mRoot + "outside/"},
        {mRoot + "missing/../../escaped", parent + "/escaped/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourceDirectory_Win::NormalizePath(String(c.mPath)), String(c.mNormal)) << c.mPath;

    // The folders made are the ones the normal form names.
    ASSERT_TRUE(Dir(mRoot + "link/made", true));
    EXPECT_TRUE(std::filesystem::is_directory(target + "made"));
}

TEST_F(ResourceDirectoryTest, CreateMakesEveryMissingFolder) {
    const std::string path = mRoot + "a/b/c";
    const Ptr<ResourceDirectory> missing = Dir(path, false);
    ASSERT_TRUE(missing);  // made anyway, empty
    // WasListed tells a folder that could not be read from one that was read and found empty. Both
    // list no files.
    EXPECT_FALSE(static_cast<ResourceDirectory_Win*>(missing.Get())->WasListed());
    EXPECT_FALSE(Exists(path));

    // Without this the second Get would find the directory registered above under the same path
    // instead of building a new one.
    ResourceDirectory::ClearRegistry();
    const Ptr<ResourceDirectory> made = Dir(path, true);
    ASSERT_TRUE(made);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(static_cast<ResourceDirectory_Win*>(made.Get())->WasListed());
}

TEST_F(ResourceDirectoryTest, NamesDifferingOnlyInCaseAreOneName) {
    const std::string folder = Folder("data");
    // The three spellings can exist side by side only on a file system that tells case apart.
    WriteFile(folder + "readme.txt", "lower");
    WriteFile(folder + "README.txt", "upper");
    WriteFile(folder + "ReadMe.txt", "mixed");
    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);
    auto* const win = static_cast<ResourceDirectory_Win*>(dir.Get());

    // The first in byte order is used, whatever order the system lists.
    String name;
    dir->GetFileName(name, Symbol("readme.txt"));
    // 'E' comes before 'e' in byte order, so README.txt sorts ahead of ReadMe.txt and readme.txt.
    // A fixed choice keeps the result the same from one listing to the next.
    EXPECT_EQ("README.txt", name);
    ResourceNameSet names;
    dir->ListFiles(names, nullptr);
    EXPECT_EQ((Strings{"README.txt"}), Sorted(names));
    // The clash is counted per name, not per file: three spellings make one report, and the
    // Refresh below does not repeat it.
    EXPECT_EQ(1u, win->GetReportedClashCount());
    dir->Refresh();
    EXPECT_EQ(1u, win->GetReportedClashCount());

    Ptr<DataStream> stream;
    dir->OpenFileStream(stream, Symbol("Readme.TXT"), kResourceOpenRead, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ("upper", ReadStream(stream));

    // Creating the name in yet another case writes that same file.
    dir->CreateFileStream(stream, String("rEADME.txt"), kResourceOpenWrite);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(WriteStream(stream, "new"));
    stream = nullptr;
    EXPECT_EQ("new", ReadFile(folder + "README.txt"));
    // No fourth file was made, and the two spellings that lost are still on disk although the
    // directory does not show them.
    EXPECT_EQ(3u, CountEntries(folder));
}

TEST_F(ResourceDirectoryTest, SubdirectoriesAreVisibleFoldersAtEveryDepth) {
    const std::string folder = Folder("root");
    Folder("root/Maps/Town");
    Folder("root/Audio");
    Folder("root/.cache");
    WriteFile(folder + "file.txt", "f");
    // A link back up must not make the walk endless.
    std::filesystem::create_directory_symlink(folder, folder + "Maps/Town/Back");

    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);
    ResourceNameSet direct;
    EXPECT_TRUE(dir->ListSubdirectories(direct, nullptr));
    // Folders are given as full paths with a closing separator, unlike the bare names of
    // ListFiles. Town lies one level deeper and .cache is hidden, so both are absent.
    EXPECT_EQ((Strings{folder + "Audio/", folder + "Maps/"}), Sorted(direct));

    ResourceNameSet all;
    EXPECT_TRUE(dir->ListAllSubdirectories(all, nullptr));
    // The full walk includes the starting folder itself. Back is left out because it is a link;
    // following it would lead to the root again.
    EXPECT_EQ((Strings{folder, folder + "Audio/", folder + "Maps/", folder + "Maps/Town/"}), Sorted(all));

    // The mask is matched against the folder's own name and without regard to case: "m*" takes
    // Maps and leaves Audio, though the result is a full path.
    const String mask("m*");
    ResourceNameSet masked;
    EXPECT_TRUE(dir->ListSubdirectories(masked, &mask));
    EXPECT_EQ((Strings{folder + "Maps/"}), Sorted(masked));
}

TEST_F(ResourceDirectoryTest, CopyAndDeleteAll) {
    const std::string folder = Folder("data");
    WriteFile(folder + "src.txt", "payload");
    WriteFile(folder + "empty.txt", "");
    WriteFile(folder + "there.txt", "old");
    const Ptr<ResourceDirectory> dir = Dir(folder);
    ASSERT_TRUE(dir);

    // Copying a file onto itself succeeds even with overwriting off. It must not open the target
    // for writing, which would empty the source; the payload copied further down shows that it is
    // intact.
    EXPECT_TRUE(dir->CopyFileTo(Symbol("src.txt"), String("SRC.TXT"), false));  // its own name
    EXPECT_FALSE(dir->CopyFileTo(Symbol("src.txt"), String("there.txt"), false));
    EXPECT_EQ("old", ReadFile(folder + "there.txt"));
    EXPECT_TRUE(dir->CopyFileTo(Symbol("src.txt"), String("there.txt"), true));
    EXPECT_EQ("payload", ReadFile(folder + "there.txt"));
    // No byte is written for an empty source, yet the copy has to exist and be listed.
    EXPECT_TRUE(dir->CopyFileTo(Symbol("empty.txt"), String("empty2.txt"), false));
    EXPECT_TRUE(dir->HasFile(Symbol("empty2.txt"), 0));
    EXPECT_FALSE(dir->CopyFileTo(Symbol("missing.txt"), String("x.txt"), true));

    EXPECT_TRUE(dir->DeleteAllFiles());
    EXPECT_EQ(0u, CountEntries(folder));
}

TEST_F(ResourceDirectoryTest, AFolderIsNoFileStream) {
    const std::string folder = Folder("data");
    // The system's open accepts a folder for reading, so the stream class has to refuse it itself,
    // under both opening modes tried here.
    EXPECT_FALSE(DataStreamFile_Win::OpenFile(folder.c_str(), Win32::kFileAccessRead, Win32::eFileOpenExisting));
    EXPECT_FALSE(DataStreamFile_Win::OpenFile(folder.c_str(), Win32::kFileAccessRead, Win32::eFileOpenAlways));
}
