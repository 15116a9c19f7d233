// The synced file system manifest: what its JSON reader keeps and skips,
// which documents fail to load, the chains of files sharing an MD5, copies
// and comparisons, and loading from a folder.

#include "../handles/HandleTestSupport.h"

#include "GameEngine/net/SyncFsManifest.h"
#include "GameEngine/net/SyncFsManifestParser.h"
#include "GameEngine/resources/DataStreamBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SyncFs::FileInfo;
using SyncFs::Manifest;

// The reader accepts an MD5 only as 32 lower-case hex digits, so both constants keep that form;
// the load cases show a short one and an upper-case one being refused.
const char kMd5A[] = "0123456789abcdef0123456789abcdef";
const char kMd5B[] = "fedcba9876543210fedcba9876543210";

// A stream over its own copy of the text.
struct ManifestSource {
    // Declared before `stream` because members go in reverse order: the stream pointer is dropped
    // first, while the text it was created over is still alive.
    std::string bytes;
    Ptr<DataStream> stream;
    explicit ManifestSource(std::string text) : bytes(std::move(text)) {
        stream = DataStreamBuffer::Create(Symbol("manifest.json"), bytes.data(), bytes.size());
    }
};

// The source and its text are gone when this returns, so whatever a test reads from the manifest
// afterwards has to be held by the manifest itself.
bool LoadText(Manifest& manifest, const std::string& text) {
    ManifestSource source(text);
    return manifest.LoadFromStream(source.stream);
}

std::string FileObject(const std::string& name, const char* md5, const std::string& lengthText,
                   const std::string& url = "http://files.example/x") {
    return R"({"name":")" + name + R"(","md5":")" + md5 + R"(","url":")" + url + R"(","content-length":)" +
           lengthText + "}";
}

// The caller puts the commas between the objects; an empty string gives an empty array. Later
// tests look for the "key1" written here.
std::string ManifestDocument(const std::string& objects) { return R"({"fsk":"key1","objects":[)" + objects + "]}"; }

// Keeps the order of the manifest's list, so comparing the result checks the order of the files as
// well as their names.
std::vector<std::string> FileNames(const Manifest& manifest) {
    std::vector<std::string> names;
    for (const FileInfo* file : manifest.GetFiles())
        names.push_back(file->mName.ToStdString());
    return names;
}

struct ManifestLoadCase {
    const char* label;
    std::string text;
    // Expected both as the result of the load and as the flag `IsLoaded()` gives afterwards.
    bool loaded;
    // What the list holds after the load, also after a failed one: files completed before the
    // error stay in it.
    std::vector<std::string> names;
    uint64_t total;
};

TEST(SyncFsManifest, DocumentsLoadTheFilesTheyList) {
    const std::string one = FileObject("a.pack", kMd5A, "5");
    const std::string two = FileObject("b.pack", kMd5B, "7");
    // Integers anywhere in the document must fit in signed 32 bits, even under a key the manifest
    // has no use for; a length must also not be negative. The sum is wider: 2147483647 twice plus
    // 2 is 4294967296, which would wrap to 0 in 32 bits. In the case with an object key deeper
    // down, `one.substr(1)` drops the opening brace, so the members of `one` continue the object
    // that began with "x"; the complete copy of `one` nested under "x" must not be listed, hence
    // one file and a total of 5.
    const ManifestLoadCase cases[] = {
        {"one object of 5 bytes", ManifestDocument(one), true, {"a.pack"}, 5},
        {"two objects add up", ManifestDocument(one + "," + two), true, {"a.pack", "b.pack"}, 12},
        {"no objects", ManifestDocument(""), true, {}, 0},
        {"no objects key", R"({"fsk":"k"})", true, {}, 0},
        {"top level is an array", "[" + one + "]", true, {}, 0},
        {"top level is a number", "5", true, {}, 0},
        {"objects inside a nested object are not read", R"({"inner":{"objects":[)" + one + "]}}", true, {}, 0},
        {"objects under an object key deeper down", R"({"objects":[{"x":{"objects":[)" + one + "]}," + one.substr(1) +
                                                        "]}",
         true, {"a.pack"}, 5},
        {"a length with a fraction counts as 0", ManifestDocument(FileObject("a", kMd5A, "5.0")), true, {"a"}, 0},
        {"a length with an exponent counts as 0", ManifestDocument(FileObject("a", kMd5A, "5e0")), true, {"a"}, 0},
        {"a length written as a string counts as 0", ManifestDocument(FileObject("a", kMd5A, "\"5\"")), true, {"a"}, 0},
        {"the largest 32-bit length", ManifestDocument(FileObject("a", kMd5A, "2147483647")), true, {"a"}, 2147483647},
        {"lengths add up past 32 bits",
         ManifestDocument(FileObject("a", kMd5A, "2147483647") + "," + FileObject("b", kMd5B, "2147483647") + "," +
                  FileObject("c", kMd5A, "2")),
         true, {"a", "b", "c"}, 4294967296ull},
        {"the last of a repeated key counts", R"({"objects":[{"name":"old","md5":")" + std::string(kMd5A) +
                                                 R"(","name":"new","content-length":1,"content-length":3}]})",
         true, {"new"}, 3},
        {"keys of the file deeper down are skipped", R"({"objects":[{"name":"a","md5":")" + std::string(kMd5A) +
                                                         R"(","more":{"name":"b","content-length":9}}]})",
         true, {"a"}, 0},
        {"other values in the array are skipped", ManifestDocument("1,\"x\",null,[" + one + "]," + one), true, {"a.pack"}, 5},
        {"comments are allowed", "/* list */ {\"objects\":[ // one\n" + one + "]}", true, {"a.pack"}, 5},
        {"a length above 2^31 - 1 does not load", ManifestDocument(FileObject("a", kMd5A, "2147483648")), false, {}, 0},
        {"any integer above 32 bits does not load", R"({"version":4294967296,"objects":[]})", false, {}, 0},
        {"an integer below -2^31 does not load", R"({"version":-2147483649,"objects":[]})", false, {}, 0},
        {"a negative length does not load", ManifestDocument(FileObject("a", kMd5A, "-1")), false, {}, 0},
        {"a trailing comma does not load", ManifestDocument(one + ","), false, {"a.pack"}, 5},
        {"a trailing comma in an object does not load", R"({"objects":[],})", false, {}, 0},
        {"a missing closing brace does not load", R"({"objects":[)" + one + "]", false, {"a.pack"}, 5},
        {"cut short inside an object keeps the files before", R"({"objects":[)" + one + R"(,{"name":"b")", false,
         {"a.pack"}, 5},
        {"not JSON", "objects", false, {}, 0},
        {"text after the document", ManifestDocument(one) + " {}", false, {"a.pack"}, 5},
        {"invalid UTF-8 in a name", ManifestDocument(FileObject("a\xff", kMd5A, "1")), false, {}, 0},
        {"an empty object is refused", ManifestDocument("{}"), false, {}, 0},
        {"a name with a separator is refused", ManifestDocument(one + "," + FileObject("../a", kMd5B, "1")), false,
         {"a.pack"}, 5},
        {"a name of dots is refused", ManifestDocument(FileObject("..", kMd5A, "1")), false, {}, 0},
        {"a name with a control character is refused", ManifestDocument(FileObject("a\\u0001", kMd5A, "1")), false, {}, 0},
        {"an upper-case md5 is refused", ManifestDocument(FileObject("a", "0123456789ABCDEF0123456789ABCDEF", "1")), false, {}, 0},
        {"a short md5 is refused", ManifestDocument(FileObject("a", "0123", "1")), false, {}, 0},
        {"a missing md5 is refused", R"({"objects":[{"name":"a","content-length":1}]})", false, {}, 0},
    };
    for (const ManifestLoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new manifest for each case, since the fsk and the ETag outlive a reload and a shared
        // one would carry state from case to case.
        Manifest manifest;
        EXPECT_EQ(LoadText(manifest, c.text), c.loaded);
        EXPECT_EQ(manifest.IsLoaded(), c.loaded);
        // Checked for the failing cases too. With a trailing comma after `one`, for example, the
        // load returns false but the list still holds "a.pack" and the total is 5.
        EXPECT_EQ(FileNames(manifest), c.names);
        EXPECT_EQ(manifest.GetTotalContentLength(), c.total);
    }
}

TEST(SyncFsManifest, KeepsTheFilesTextsAndTheFsk) {
    Manifest manifest;
    ASSERT_TRUE(LoadText(manifest, R"({"fsk":"top","objects":[{"url":"http://cdn.example/a?x=1","content-length":5,)"
                               R"("md5":")" + std::string(kMd5A) + R"(","name":"Pack \u00e9.pack","fsk":"inner"}]})"));
    EXPECT_EQ(manifest.GetFsk(), "top");
    // Has to stop the test on failure, because `front()` on an empty list is undefined.
    ASSERT_EQ(manifest.GetFiles().size(), 1u);
    const FileInfo& file = *manifest.GetFiles().front();
    EXPECT_EQ(file.mName, "Pack \xc3\xa9.pack");
    EXPECT_EQ(file.mMd5, kMd5A);
    EXPECT_EQ(file.mUrl, "http://cdn.example/a?x=1");
    EXPECT_EQ(file.mContentLength, 5);
    EXPECT_EQ(file.mpNext, nullptr);
}

TEST(SyncFsManifest, FilesOfOneMd5ChainTheLastListedFirst) {
    Manifest manifest;
    ASSERT_TRUE(LoadText(manifest, ManifestDocument(FileObject("first", kMd5A, "1") + "," + FileObject("other", kMd5B, "2") + "," +
                                        FileObject("second", kMd5A, "1") + "," + FileObject("third", kMd5A, "1"))));
    // The lookup gives the head of the chain. Each file goes in front of the earlier ones with its
    // MD5, so loading first, second, third leaves third -> second -> first, and "other" stays
    // alone under its own MD5.
    const FileInfo* head = manifest.FindByMd5(kMd5A);
    std::vector<std::string> chain;
    for (; head; head = head->mpNext)
        chain.push_back(head->mName.ToStdString());
    EXPECT_EQ(chain, (std::vector<std::string>{"third", "second", "first"}));
    ASSERT_NE(manifest.FindByMd5(kMd5B), nullptr);
    EXPECT_EQ(manifest.FindByMd5(kMd5B)->mpNext, nullptr);
    EXPECT_TRUE(manifest.ContainsMd5(kMd5B));
    EXPECT_FALSE(manifest.ContainsMd5("00000000000000000000000000000000"));
    EXPECT_EQ(manifest.FindByMd5("00000000000000000000000000000000"), nullptr);
}

// Documents longer than one read block, with a name and a length that span
// the boundary between two blocks.
TEST(SyncFsManifest, ValuesAcrossReadBlocksArriveWhole) {
    // The name starts at byte padding + 30: 8 bytes before the padding, 13 after it and 9 for the
    // opening of the file object. With 990 it covers bytes 1020 to 1060, so byte 1024 falls inside
    // it. From 1018 on, the fsk text, which starts at byte 8, is what runs across byte 1024.
    for (size_t padding = 990; padding < 1040; padding += 7) {
        SCOPED_TRACE(padding);
        const std::string name = "n" + std::string(40, 'x');
        const std::string text = R"({"fsk":")" + std::string(padding, 'p') + R"(","objects":[)" +
                                 FileObject(name, kMd5A, "123456") + "]}";
        Manifest manifest;
        ASSERT_TRUE(LoadText(manifest, text));
        // The padding is a single repeated letter, so its size alone shows whether a piece was
        // lost or doubled.
        EXPECT_EQ(manifest.GetFsk().size(), padding);
        EXPECT_EQ(FileNames(manifest), std::vector<std::string>{name});
        EXPECT_EQ(manifest.GetTotalContentLength(), 123456u);
    }
}

TEST(SyncFsManifest, AReloadStartsFromNothingAndAFailedOneClearsTheFlag) {
    Manifest manifest;
    manifest.SetETag("tag");
    ASSERT_TRUE(LoadText(manifest, ManifestDocument(FileObject("a", kMd5A, "5") + "," + FileObject("b", kMd5B, "6"))));
    // Shares its MD5 with "b" of the load before and gives no fsk. Leftovers would show as a total
    // of 18 instead of 7, or as "b" chained behind "c".
    ASSERT_TRUE(LoadText(manifest, R"({"objects":[)" + FileObject("c", kMd5B, "7") + "]}"));
    EXPECT_EQ(FileNames(manifest), std::vector<std::string>{"c"});
    EXPECT_EQ(manifest.GetTotalContentLength(), 7u);
    EXPECT_FALSE(manifest.ContainsMd5(kMd5A));
    EXPECT_EQ(manifest.FindByMd5(kMd5B)->mpNext, nullptr);
    // The fsk of the earlier load stays when the new one gives none.
    EXPECT_EQ(manifest.GetFsk(), "key1");
    EXPECT_EQ(manifest.GetETag(), "tag");

    // Fails before any file is complete, so an empty list here means the files of the load before
    // were dropped first.
    EXPECT_FALSE(LoadText(manifest, "{"));
    EXPECT_FALSE(manifest.IsLoaded());
    EXPECT_TRUE(manifest.GetFiles().empty());
    // A null stream is a failed load, not a crash.
    EXPECT_FALSE(manifest.LoadFromStream(Ptr<DataStream>()));
}

TEST(SyncFsManifest, ClearFreesTheFilesAndKeepsTheTexts) {
    Manifest manifest;
    manifest.SetETag("tag");
    ASSERT_TRUE(LoadText(manifest, ManifestDocument(FileObject("a", kMd5A, "5"))));
    // Drops the files, the total, the MD5 lookup and the flag together, but leaves the fsk and the
    // ETag. A caller that wants those gone has to reset them itself.
    manifest.Clear();
    EXPECT_FALSE(manifest.IsLoaded());
    EXPECT_TRUE(manifest.GetFiles().empty());
    EXPECT_EQ(manifest.GetTotalContentLength(), 0u);
    EXPECT_FALSE(manifest.ContainsMd5(kMd5A));
    EXPECT_EQ(manifest.GetFsk(), "key1");
    EXPECT_EQ(manifest.GetETag(), "tag");
}

TEST(SyncFsManifest, AnAssignedCopyEqualsItsSourceAndOwnsItsFiles) {
    Manifest source;
    source.SetETag("etag");
    ASSERT_TRUE(LoadText(source, ManifestDocument(FileObject("a", kMd5A, "5") + "," + FileObject("b", kMd5B, "6") + "," +
                                      FileObject("c", kMd5A, "7"))));
    Manifest copy;
    // Gives the target content of its own, so the assignment has to replace "old" and not add to
    // it.
    ASSERT_TRUE(LoadText(copy, ManifestDocument(FileObject("old", kMd5B, "1"))));
    copy.Assign(source);
    EXPECT_TRUE(copy.IsLoaded());
    EXPECT_EQ(copy.GetTotalContentLength(), source.GetTotalContentLength());
    EXPECT_TRUE(copy.Equals(source));
    EXPECT_TRUE(source.Equals(copy));
    EXPECT_EQ(copy.GetFsk(), "key1");
    EXPECT_EQ(copy.GetETag(), "etag");
    EXPECT_EQ(FileNames(copy), (std::vector<std::string>{"a", "b", "c"}));
    // The copy's chains are its own files.
    const FileInfo* head = copy.FindByMd5(kMd5A);
    ASSERT_NE(head, nullptr);
    // Compares addresses, not names: "c" was listed last and heads the chain, followed by "a", the
    // first in the list. A chain copied pointer by pointer would lead into the source's files
    // instead.
    EXPECT_EQ(head, copy.GetFiles().back());
    EXPECT_EQ(head->mpNext, copy.GetFiles().front());
    // Frees the source's files; a copy that still shared them would now read freed memory in the
    // next line.
    source.Clear();
    EXPECT_EQ(copy.FindByMd5(kMd5A)->mName, "c");

    // Assigning to itself must not clear the list before reading from it.
    copy.Assign(copy);
    EXPECT_EQ(FileNames(copy), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SyncFsManifest, EqualityComparesTheFilesInOrder) {
    const std::string a = FileObject("a", kMd5A, "5");
    const std::string b = FileObject("b", kMd5B, "6");
    struct ManifestEqualsCase {
        const char* label;
        std::string left;   // empty: not loaded
        std::string right;
        bool equal;
    };
    // Name, MD5, length and URL of each file count, and so does the order; the fsk does not. The
    // loaded flag counts as well: a manifest loaded with no files differs from one that was never
    // loaded, though both lists are empty.
    const ManifestEqualsCase cases[] = {
        {"same files", ManifestDocument(a + "," + b), ManifestDocument(a + "," + b), true},
        {"fsk differs only", ManifestDocument(a), R"({"fsk":"other","objects":[)" + a + "]}", true},
        {"both without files", ManifestDocument(""), "{}", true},
        {"order differs", ManifestDocument(a + "," + b), ManifestDocument(b + "," + a), false},
        {"one file more", ManifestDocument(a), ManifestDocument(a + "," + b), false},
        {"name differs", ManifestDocument(a), ManifestDocument(FileObject("A", kMd5A, "5")), false},
        {"md5 differs", ManifestDocument(a), ManifestDocument(FileObject("a", kMd5B, "5")), false},
        {"length differs", ManifestDocument(a), ManifestDocument(FileObject("a", kMd5A, "4")), false},
        {"url differs", ManifestDocument(a), ManifestDocument(FileObject("a", kMd5A, "5", "http://files.example/y")), false},
        {"neither loaded", "", "", true},
        {"one not loaded", ManifestDocument(""), "", false},
    };
    for (const ManifestEqualsCase& c : cases) {
        SCOPED_TRACE(c.label);
        Manifest left, right;
        if (!c.left.empty())
            ASSERT_TRUE(LoadText(left, c.left));
        if (!c.right.empty())
            ASSERT_TRUE(LoadText(right, c.right));
        EXPECT_EQ(left.Equals(right), c.equal);
        // Asked both ways round, so "one file more" is also tried with the longer list on the
        // left.
        EXPECT_EQ(right.Equals(left), c.equal);
        EXPECT_EQ(left.NotEquals(right), !c.equal);
    }
}

TEST(SyncFsManifest, AddedFilesJoinTheListTheTotalAndTheChains) {
    Manifest manifest;
    // Makes a file on the heap that the test never deletes; once passed to `AddFile` it belongs to
    // the manifest.
    auto make = [](const char* name, const char* md5, int32_t length) {
        FileInfo* const file = new FileInfo;
        file->mName = name;
        file->mMd5 = md5;
        file->mContentLength = length;
        // Points the file at itself, so if `AddFile` left the link alone, walking the chain would
        // never end.
        file->mpNext = file;  // overwritten
        return file;
    };
    FileInfo* const first = make("a", kMd5A, 3);
    FileInfo* const second = make("b", kMd5A, 4);
    manifest.AddFile(first);
    manifest.AddFile(second);
    EXPECT_EQ(first->mpNext, nullptr);
    EXPECT_EQ(second->mpNext, first);
    EXPECT_EQ(manifest.FindByMd5(kMd5A), second);
    EXPECT_EQ(manifest.GetTotalContentLength(), 7u);
    // Adding files by hand does not count as loading; the flag stays false however many are added.
    EXPECT_FALSE(manifest.IsLoaded());
}

// A stream whose reads fail from a byte on.
class FailingReadStream final : public DataStream {
public:
    FailingReadStream(std::string bytes, uint64_t failFrom)
        : DataStream(ResourceAddress()), mBytes(std::move(bytes)), mFailFrom(failFrom) {}
    // A read that starts before `mFailFrom` succeeds but is cut short there, and the next one,
    // starting at that byte, fails. With `mFailFrom` 1024, a read of 4096 bytes at 0 completes
    // 1024.
    bool ReadData(DataStreamOp& op) override {
        op.mCompleted = 0;
        if (op.mOffset >= mFailFrom)
            return false;
        // At or past the end of the text `end` is not above the offset, so the read succeeds with
        // 0 bytes, which marks the end of the stream as distinct from a failure.
        const uint64_t end = std::min<uint64_t>({op.mOffset + op.mSize, mFailFrom, mBytes.size()});
        if (op.mOffset < end) {
            memcpy(op.mpBuffer, mBytes.data() + op.mOffset, size_t(end - op.mOffset));
            op.mCompleted = uint32_t(end - op.mOffset);
        }
        return true;
    }
    bool WriteData(DataStreamOp&) override { return false; }
    // Reports the full size even when reads fail earlier, so the size gives no hint of the failure
    // to come.
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mBytes.size(); }

private:
    std::string mBytes;
    uint64_t mFailFrom;
};

TEST(SyncFsManifest, AFailedReadDoesNotLoadEvenAfterAWholeDocument) {
    // The document takes 130 bytes and the spaces bring the text to 2130. Failures at 1024 and
    // 2048 therefore hit only blanks after a complete document, and still the load must fail.
    const std::string text = ManifestDocument(FileObject("a", kMd5A, "5")) + std::string(2000, ' ');
    struct ReadCase {
        uint64_t failFrom;
        bool loaded;
    };
    // The first case fails from one past the size: a read at offset 2130, where the text ends,
    // must still succeed with 0 bytes. Failing from the size itself would turn that last read into
    // an error.
    for (const ReadCase& c : {ReadCase{text.size() + 1, true}, ReadCase{1024, false}, ReadCase{2048, false},
                              ReadCase{0, false}}) {
        SCOPED_TRACE(c.failFrom);
        Manifest manifest;
        EXPECT_EQ(manifest.LoadFromStream(Ptr<DataStream>(new FailingReadStream(text, c.failFrom))), c.loaded);
    }
}

class SyncFsManifestLocationTest : public HandleTest::HandleFixture {};

TEST_F(SyncFsManifestLocationTest, LoadsFromAFolderAndAMissingFileChangesNothing) {
    const std::string text = ManifestDocument(FileObject("a", kMd5A, "5"));
    WriteFile("Demo.json", std::vector<uint8_t>(text.begin(), text.end()));
    WriteFile("Broken.json", {'{'});

    Manifest manifest;
    EXPECT_TRUE(manifest.LoadFromLocation(mLocation, Symbol("Demo.json")));
    EXPECT_EQ(FileNames(manifest), std::vector<std::string>{"a"});

    // A missing file leaves the manifest as it was and gives back the state of the load before:
    // true here, false further down once the broken file has failed. A null location behaves the
    // same way, so true does not prove that a file was read.
    EXPECT_TRUE(manifest.LoadFromLocation(mLocation, Symbol("Missing.json")));
    EXPECT_EQ(FileNames(manifest), std::vector<std::string>{"a"});
    EXPECT_TRUE(manifest.LoadFromLocation(Ptr<ResourceConcreteLocation>(), Symbol("Demo.json")));

    // This file exists, so the load starts from nothing, and the failure takes "a" out of the
    // list.
    EXPECT_FALSE(manifest.LoadFromLocation(mLocation, Symbol("Broken.json")));
    EXPECT_FALSE(manifest.LoadFromLocation(mLocation, Symbol("Missing.json")));
    EXPECT_TRUE(manifest.GetFiles().empty());
}

} // namespace

#include "../fuzz/FuzzReplay.h"
#include "../fuzz/SyncFsManifestFuzzInputs.h"

namespace {

// The fuzzer's seeds and saved inputs keep its rules.
TEST(SyncFsManifest, SeedsAndSavedFuzzInputsKeepTheReadersRules) {
    // The test body checks nothing itself. It hands over the folder of saved inputs, the maker of
    // the seeds and the function that reads one input, so a new rule for the reader belongs in
    // `ReadManifestInput`.
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"syncfs_manifest", &SyncFsManifestFuzz::MakeSeeds, &SyncFsManifestFuzz::ReadManifestInput});
}

} // namespace
