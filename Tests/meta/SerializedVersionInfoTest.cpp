// Version records built from descriptions: their CRCs, record file names, and
// the cache of stored layouts with its "missing" mark.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace VersionTest {
// Declared ahead of their definitions so that the name macros can come before HiddenType, the
// first code below that asks for the description of one of these types.
struct Empty;
struct EmptyUnblocked;
struct Base;
struct SameMembers;
struct WithHidden;
struct WithHiddenType;
struct Hidden;
struct Renamed;
struct Reordered;
struct RetypedMember;
struct UnblockedMember;
struct UnblockedType;
class Widget;
struct OwnVersion;
struct HeldWidget;
}
ENGINE_STRUCT_TYPE_NAME(VersionTest::Empty);
ENGINE_STRUCT_TYPE_NAME(VersionTest::EmptyUnblocked);
ENGINE_STRUCT_TYPE_NAME(VersionTest::Base);
ENGINE_STRUCT_TYPE_NAME(VersionTest::SameMembers);
ENGINE_STRUCT_TYPE_NAME(VersionTest::WithHidden);
ENGINE_STRUCT_TYPE_NAME(VersionTest::WithHiddenType);
ENGINE_STRUCT_TYPE_NAME(VersionTest::Hidden);
ENGINE_STRUCT_TYPE_NAME(VersionTest::Renamed);
ENGINE_STRUCT_TYPE_NAME(VersionTest::Reordered);
ENGINE_STRUCT_TYPE_NAME(VersionTest::RetypedMember);
ENGINE_STRUCT_TYPE_NAME(VersionTest::UnblockedMember);
ENGINE_STRUCT_TYPE_NAME(VersionTest::UnblockedType);
ENGINE_CLASS_TYPE_NAME(VersionTest::Widget);
ENGINE_STRUCT_TYPE_NAME(VersionTest::OwnVersion);
// The name is written out by hand to give the file name test a template spelling, with nested
// class and struct keywords, a std:: prefix, a comma and spaces.
ENGINE_TYPE_NAME(VersionTest::HeldWidget, "class Holder<class VersionTest::Widget,struct std::less<unsigned int> >");

namespace VersionTest {

// Fills one member record and links it into the description. The record has to outlive the call,
// because the description's member list is walked long after the builder has returned;
// DescribeFields therefore passes static storage.
void Add(MetaClassDescription& d, MetaMemberDescription& m, const char* name, size_t offset, MetaClassDescription* type,
         uint32_t flags = 0) {
    // Clearing must come first: after AddMember it would wipe the links that call had set up.
    m = {};
    m.mpName = name;
    m.mOffset = uint32_t(offset);
    m.mFlags = flags;
    m.mpMemberDesc = type;
    d.AddMember(&m);
}

struct Empty {
    // Sets no flag and adds no member, so the type is blocked, which is what a description gives
    // when nothing says otherwise.
    static void BuildMetaClassDescription(MetaClassDescription&) {}
};
struct EmptyUnblocked {
    static void BuildMetaClassDescription(MetaClassDescription& d) { d.mFlags |= MetaFlag_NoBlock; }
};
// Here the type itself carries the flag, so a member of this type is left out of version records
// even when the member has no flag of its own.
struct Hidden {
    int32_t mX = 0;
    static void BuildMetaClassDescription(MetaClassDescription& d) { d.mFlags |= MetaFlag_NotSerialized; }
};

// Base and the variants below share one set of fields; each variant describes
// them with one change, and the table says whether that moves the CRC.
struct Fields {
    int32_t mA = 0;
    String mB;
    Hidden mHidden;
};

// The type is given as a function rather than a description, so it is looked up only when
// DescribeFields reaches the entry, inside the builder of the type that owns the member.
struct FieldEntry {
    const char* mpName;
    MetaClassDescription* (*mpType)();
    uint32_t mFlags = 0;
};

// Plain functions with the exact signature that FieldEntry::mpType stores.
MetaClassDescription* Int32Type() { return GetMetaClassDescription<int32_t>(); }
MetaClassDescription* UInt32Type() { return GetMetaClassDescription<uint32_t>(); }
MetaClassDescription* StringType() { return GetMetaClassDescription<String>(); }
MetaClassDescription* HiddenType() { return GetMetaClassDescription<Hidden>(); }

// Describes up to three members, the size of the static array. T is used for nothing but giving
// each variant an array of its own; with a shared one, describing a second type would clear and
// relink the records of the first.
template <class T>
void DescribeFields(MetaClassDescription& d, std::initializer_list<FieldEntry> entries, uint32_t typeFlags = 0) {
    static MetaMemberDescription members[3];
    d.mFlags |= typeFlags;
    size_t i = 0;
    for (const FieldEntry& entry : entries) {
        // Every member gets offset 0. The version CRC covers names, type symbols and blocked
        // marks, not offsets, and no test reaches a field of an object through these records.
        Add(d, members[i], entry.mpName, 0, entry.mpType(), entry.mFlags);
        ++i;
    }
}

// The reference the other variants are measured against: mA without a block, then mB with one.
struct Base : Fields {
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<Base>(d, {{"mA", Int32Type}, {"mB", StringType}});
    }
};
struct SameMembers : Fields {   // another name, the same layout
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<SameMembers>(d, {{"mA", Int32Type}, {"mB", StringType}});
    }
};
// The flagged member sits between the other two, so leaving it out must also keep mA and mB next
// to each other in the hash. It is described as int32, a serialised type, so only the member's
// flag can exclude it.
struct WithHidden : Fields {
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<WithHidden>(
            d, {{"mA", Int32Type}, {"mHidden", Int32Type, MemberFlag_NotSerialized}, {"mB", StringType}});
    }
};
// The counterpart of WithHidden: the member has no flag, and its type alone keeps it out.
struct WithHiddenType : Fields {
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<WithHiddenType>(d, {{"mA", Int32Type}, {"mB", StringType}, {"mHidden", HiddenType}});
    }
};
struct Renamed : Fields {
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<Renamed>(d, {{"mA", Int32Type}, {"mC", StringType}});
    }
};
// The CRC runs over the members one after the other, so swapping two changes it although the set
// of members is the same.
struct Reordered : Fields {
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<Reordered>(d, {{"mB", StringType}, {"mA", Int32Type}});
    }
};
struct RetypedMember : Fields {   // same size, another type
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<RetypedMember>(d, {{"mA", UInt32Type}, {"mB", StringType}});
    }
};
// Only the blocked byte after mB differs from Base, 00 in place of 01.
struct UnblockedMember : Fields {
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<UnblockedMember>(d, {{"mA", Int32Type}, {"mB", StringType, MemberFlag_NoBlock}});
    }
};
// The flag is on the type, so the leading word of the hash becomes 00 00 00 00 while both members
// hash as in Base.
struct UnblockedType : Fields {
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        DescribeFields<UnblockedType>(d, {{"mA", Int32Type}, {"mB", StringType}}, MetaFlag_NoBlock);
    }
};

// Registered as a class, not a struct, because the two ways of making a file name treat those
// keywords differently.
class Widget {
public:
    static void BuildMetaClassDescription(MetaClassDescription&) {}
};
struct HeldWidget {
    static void BuildMetaClassDescription(MetaClassDescription&) {}
};

// A type with its own GetVersionInfo function.
struct OwnVersion {
    // Fills in the CRC alone and reads no members. The value can therefore reach GetMetaVersionCrc
    // only if the installed operation is used in place of the general builder.
    static int32_t GetVersionInfo(void*, MetaClassDescription*, MetaMemberDescription*, void* record) {
        static_cast<SerializedVersionInfo*>(record)->mVersionCrc = 0xC0FFEE;
        return eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static because the description links the operation record into its list instead of being
        // done with it when the builder returns.
        static MetaOperationDescription own = {eMetaOpGetVersionInfo, &GetVersionInfo, nullptr};
        d.InstallOperation(&own);
    }
};

// The 64-bit name hash by which records and file names refer to a type.
uint64_t SymbolOf(MetaClassDescription* description) { return description->mHash.GetCRC(); }

template <class T>
uint64_t SymbolOf() { return SymbolOf(GetMetaClassDescription<T>()); }

TEST(VersionRecord, MemberlessTypesHashOnlyTheirBlockedWord) {
    const struct {
        MetaClassDescription* type;
        bool blocked;
        uint32_t crc;
    } cases[] = {
        {GetMetaClassDescription<Empty>(), true, 0xFFFFFFFFu},            // CRC-32 of FF FF FF FF
        {GetMetaClassDescription<EmptyUnblocked>(), false, 0x2144DF1Cu},  // CRC-32 of 00 00 00 00
    };
    for (const auto& c : cases) {
        const SerializedVersionInfo* record = GetSerializedVersionInfo(c.type);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->mVersionCrc, c.crc);
        // Both ways to the CRC must agree: the field in the record and the direct question.
        EXPECT_EQ(GetMetaVersionCrc(c.type), c.crc);
        EXPECT_EQ(record->mbBlocked, c.blocked);
        EXPECT_EQ(record->mTypeSymbolCrc, SymbolOf(c.type));
        EXPECT_TRUE(record->mMembers.empty());
        // Built once and kept by the description.
        EXPECT_EQ(GetSerializedVersionInfo(c.type), record);
        EXPECT_EQ(c.type->mpCompiledVersionSerializedVersionInfo, record);
    }
}

// Version CRCs of types with members, computed outside the engine with
// Python: zlib.crc32 over the blocked word (FF FF FF FF, or 00 00 00 00 for
// an unblocked type), then per member its name, its type's symbol as 8
// little-endian bytes and its blocked byte. The symbols are CRC-64/ECMA-182
// (MSB first, initial value 0) of the lowercased type names "int32" and
// "String": 0x7CACEEBCD26D075C and 0xCD9C6E605F5AF4B4, by the same script.
TEST(VersionRecord, CrcOfTypesWithMembersMatchesAnIndependentComputation) {
    // For Base the bytes after FF FF FF FF are "mA", 5C 07 6D D2 BC EE AC 7C, 00, then "mB", B4 F4
    // 5A 5F 60 6E 9C CD, 01. The other two rows differ from it in the last byte or in the first
    // four.
    const struct {
        MetaClassDescription* type;
        uint32_t crc;
    } cases[] = {
        {GetMetaClassDescription<Base>(), 0x5DC5FD64u},             // FF.., "mA" int32 00, "mB" String 01
        {GetMetaClassDescription<UnblockedMember>(), 0x2AC2CDF2u},  // FF.., "mA" int32 00, "mB" String 00
        {GetMetaClassDescription<UnblockedType>(), 0x0DD6BCA9u},    // 00.., "mA" int32 00, "mB" String 01
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetMetaVersionCrc(c.type), c.crc) << c.type->mpTypeInfoName;
        // The layout CRC is asked for separately, and it has to give the same number as the
        // version CRC for types without a GetVersionInfo of their own.
        EXPECT_EQ(ComputeMetaLayoutCrc(c.type), c.crc) << c.type->mpTypeInfoName;
    }
}

TEST(VersionRecord, CrcFollowsNamesOrderTypesAndBlocksOfSerialisedMembers) {
    const uint32_t base = GetMetaVersionCrc(GetMetaClassDescription<Base>());
    const struct {
        const char* change;
        MetaClassDescription* type;
        bool sameCrc;
    } cases[] = {
        {"another type name", GetMetaClassDescription<SameMembers>(), true},
        {"a member that is not serialised", GetMetaClassDescription<WithHidden>(), true},
        {"a member whose type is not serialised", GetMetaClassDescription<WithHiddenType>(), true},
        {"a member renamed", GetMetaClassDescription<Renamed>(), false},
        {"members reordered", GetMetaClassDescription<Reordered>(), false},
        {"a member's type changed", GetMetaClassDescription<RetypedMember>(), false},
        {"a member without a block", GetMetaClassDescription<UnblockedMember>(), false},
        {"the type without a block", GetMetaClassDescription<UnblockedType>(), false},
    };
    for (const auto& c : cases) {
        // Comparing the equality with the expected flag lets one line check both the rows that
        // must keep the CRC and those that must move it.
        EXPECT_EQ(GetMetaVersionCrc(c.type) == base, c.sameCrc) << c.change;
        EXPECT_EQ(ComputeMetaLayoutCrc(c.type), GetMetaVersionCrc(c.type)) << c.change;
    }
}

TEST(VersionRecord, ListsSerialisedMembersWithTheirTypesAndBlocks) {
    const SerializedVersionInfo* record = GetSerializedVersionInfo(GetMetaClassDescription<WithHiddenType>());
    ASSERT_NE(record, nullptr);
    // The size is that of the whole C++ type, so it includes mHidden although that member is not
    // listed.
    EXPECT_EQ(record->mSize, int32_t(sizeof(WithHiddenType)));
    // Three members are described and two recorded. The check has to stop the test on failure,
    // since the lines below index both.
    ASSERT_EQ(record->GetMemberCount(), 2u);
    const SerializedVersionInfo::MemberDesc& a = record->mMembers[0];
    EXPECT_EQ(a.mName, "mA");
    EXPECT_EQ(a.mTypeName, "int32");
    EXPECT_EQ(a.mTypeSymbolCrc, SymbolOf<int32_t>());
    EXPECT_FALSE(a.mbBlocked);   // int32 is written without a block
    EXPECT_EQ(a.mSize, 4);
    EXPECT_EQ(a.mMemberVersionCrc, 0u);
    const SerializedVersionInfo::MemberDesc& b = record->mMembers[1];
    // The record keeps the type name with its class keyword, while the symbol is taken from the
    // plain name "String".
    EXPECT_EQ(b.mTypeName, "class String");
    EXPECT_TRUE(b.mbBlocked);
    EXPECT_EQ(b.mSize, int32_t(sizeof(String)));

    // The serializer sees the same members through the stored-layout view.
    const MetaStoredMember viewed = record->GetMember(1);
    EXPECT_STREQ(viewed.mpName, "mB");
    // The view points back into the record rather than at a copy, so it is good only as long as
    // the record is.
    EXPECT_EQ(viewed.mpRecord, &b);
    EXPECT_TRUE(viewed.mbBlocked);

    const SerializedVersionInfo* unblocked = GetSerializedVersionInfo(GetMetaClassDescription<UnblockedMember>());
    ASSERT_EQ(unblocked->GetMemberCount(), 2u);
    EXPECT_FALSE(unblocked->mMembers[1].mbBlocked);
}

TEST(VersionRecord, TypesNotSerialisedAndOwnBuildersAreRespected) {
    SerializedVersionInfo record;
    // No member is passed, so the refusal can come only from the flag on the type.
    EXPECT_EQ(BuildVersionInfoFromMembers(nullptr, GetMetaClassDescription<Hidden>(), nullptr, &record),
              eMetaOp_Invalid);
    MetaMemberDescription hiddenMember = {};
    hiddenMember.mFlags = MemberFlag_NotSerialized;
    // Base is serialised, so here the flag on the member must be what causes the refusal.
    EXPECT_EQ(BuildVersionInfoFromMembers(nullptr, GetMetaClassDescription<Base>(), &hiddenMember, &record),
              eMetaOp_Invalid);
    EXPECT_EQ(GetMetaVersionCrc(GetMetaClassDescription<OwnVersion>()), 0xC0FFEEu);
}

TEST(VersionRecord, RecordTypeIsDescribedWithObjectOperationsOnly) {
    MetaClassDescription* type = GetMetaClassDescription<SerializedVersionInfo>();
    EXPECT_EQ(type->mHash, Symbol("SerializedVersionInfo"));
    EXPECT_EQ(type->mpFirstMember, nullptr);
    auto* record = static_cast<SerializedVersionInfo*>(type->New());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mVersionCrc, 0u);
    EXPECT_EQ(record->GetMemberCount(), 0u);
    // New returned an untyped pointer, so the object goes back through the same description, which
    // knows how to destroy it.
    type->Delete(record);
}

TEST(VersionRecord, FileNamesUseTheNormalisedOrRawTypeNameAndBase36) {
    // Both forms drop "class", colons, spaces and angle brackets and keep commas; the raw form
    // also keeps "struct" and "std". The CRC follows in base 36 with digits 0 to 9 and a to z: 35
    // is z, 36 is 10, and 0x12345678 is 51u7i0. A symbol without a registered type has no name to
    // use and gives an empty string.
    const struct {
        uint64_t symbol;
        uint32_t crc;
        bool raw;
        const char* name;
    } cases[] = {
        {SymbolOf<Widget>(), 0x12345678, false, "VersionTestWidget(51u7i0).vers"},
        {SymbolOf<Widget>(), 0x12345678, true, "VersionTestWidget(51u7i0).vers"},
        {SymbolOf<Empty>(), 0, false, "VersionTestEmpty(0).vers"},
        {SymbolOf<Empty>(), 0, true, "structVersionTestEmpty(0).vers"},
        {SymbolOf<Empty>(), 35, false, "VersionTestEmpty(z).vers"},
        {SymbolOf<Empty>(), 36, false, "VersionTestEmpty(10).vers"},
        {SymbolOf<HeldWidget>(), 0xFFFFFFFF, false, "HolderVersionTestWidget,lessunsignedint(1z141z3).vers"},
        {SymbolOf<HeldWidget>(), 0xFFFFFFFF, true,
         "HolderVersionTestWidget,structstdlessunsignedint(1z141z3).vers"},
        {Symbol("NobodyRegisteredThis").GetCRC(), 1, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeVersionInfoFileName(c.symbol, c.crc, c.raw), c.name) << c.name;
}

// A stand-in for the file layer: answers from a script and counts the names asked.
struct ScriptedFiles {
    static inline std::vector<std::string> sAsked;
    // SetUp does not reset the answer, so it carries over between tests, and each test sets it
    // before a read can reach the script.
    static inline VersionInfoFileResult sAnswer = VersionInfoFileResult::eNotFound;

    static VersionInfoFileResult Read(const String& fileName, SerializedVersionInfo& record) {
        sAsked.push_back(fileName.ToStdString());
        // The symbol and the CRC are left unset on purpose of the script's role as a mere reader:
        // the tests expect RetrieveCompiledVersionInfo to supply them.
        if (sAnswer == VersionInfoFileResult::eRead) {
            record.mFileName = fileName;
            record.mMembers.resize(1);
            record.mMembers[0].mName = "mStored";
        }
        return sAnswer;
    }
};

// Passes the engine's virtual call on to the static script, where the tests can set the answer and
// read the names without holding the service.
class ScriptedFileService final : public VersionInfoFileService {
public:
    VersionInfoFileResult ReadVersionInfoFile(const String& fileName, SerializedVersionInfo& record) override {
        return ScriptedFiles::Read(fileName, record);
    }
};

class VersionCache : public testing::Test {
protected:
    // Only the list of names is cleared. Remembered records and failures outlast a test, so the
    // tests use CRCs of their own, 0x100, 0x200, 0x300 and 0x400; sharing one would make results
    // depend on test order.
    void SetUp() override { ScriptedFiles::sAsked.clear(); }

    // Must be declared before mInstalled, which is built from it and is destroyed first.
    ScriptedFileService mFiles;
    ScopedService<VersionInfoFileService> mInstalled{mFiles};
};

TEST_F(VersionCache, AMissingLayoutStaysMissingWithoutAskingAgain) {
    const uint64_t symbol = SymbolOf<Empty>();
    ScriptedFiles::sAnswer = VersionInfoFileResult::eNotFound;
    EXPECT_EQ(RetrieveCompiledVersionInfo(symbol, 0x100), nullptr);
    // The normalised name is tried first and the raw one after it. 0x100 is 256, or 7 times 36
    // plus 4, hence 74.
    EXPECT_EQ(ScriptedFiles::sAsked,
              (std::vector<std::string>{"VersionTestEmpty(74).vers", "structVersionTestEmpty(74).vers"}));

    // A file appearing later changes nothing: the failure is remembered.
    ScriptedFiles::sAsked.clear();
    ScriptedFiles::sAnswer = VersionInfoFileResult::eRead;
    EXPECT_EQ(RetrieveCompiledVersionInfo(symbol, 0x100), nullptr);
    EXPECT_TRUE(ScriptedFiles::sAsked.empty());

    // Until the writer of the file says so.
    ForgetMissingVersionInfo(symbol, 0x100);
    const SerializedVersionInfo* found = RetrieveCompiledVersionInfo(symbol, 0x100);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mTypeSymbolCrc, symbol);
    EXPECT_EQ(found->mVersionCrc, 0x100u);
    // The read succeeds under the first name, so the raw name is not needed this time.
    EXPECT_EQ(found->mFileName, "VersionTestEmpty(74).vers");
}

TEST_F(VersionCache, AnUnreadableFileIsNotRetriedUnderTheRawName) {
    ScriptedFiles::sAnswer = VersionInfoFileResult::eUnreadable;
    EXPECT_EQ(RetrieveCompiledVersionInfo(SymbolOf<Empty>(), 0x200), nullptr);
    // A file that exists but cannot be read ends the search, while eNotFound moves on to the raw
    // name.
    EXPECT_EQ(ScriptedFiles::sAsked.size(), 1u);
    EXPECT_EQ(RetrieveCompiledVersionInfo(SymbolOf<Empty>(), 0x200), nullptr);
    // The count stays at 1, so this kind of failure is remembered too.
    EXPECT_EQ(ScriptedFiles::sAsked.size(), 1u);
}

TEST_F(VersionCache, AFoundRecordIsReadOnceAndKept) {
    ScriptedFiles::sAnswer = VersionInfoFileResult::eRead;
    // Class names give one file name only.
    const SerializedVersionInfo* first = RetrieveCompiledVersionInfo(SymbolOf<Widget>(), 0x300);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ScriptedFiles::sAsked, (std::vector<std::string>{"VersionTestWidget(lc).vers"}));
    // The same address shows that the kept record is handed out, not a second one read from the
    // file.
    EXPECT_EQ(RetrieveCompiledVersionInfo(SymbolOf<Widget>(), 0x300), first);
    ForgetMissingVersionInfo(SymbolOf<Widget>(), 0x300);   // only forgets failures
    EXPECT_EQ(RetrieveCompiledVersionInfo(SymbolOf<Widget>(), 0x300), first);
    EXPECT_EQ(ScriptedFiles::sAsked.size(), 1u);
    EXPECT_STREQ(first->GetMember(0).mpName, "mStored");
}

TEST_F(VersionCache, WithoutAFileReaderNothingIsFoundOrRemembered) {
    Service<VersionInfoFileService>::Remove(mFiles);
    EXPECT_EQ(RetrieveCompiledVersionInfo(SymbolOf<Widget>(), 0x400), nullptr);
    // Installed again for the second half, which also restores the state the fixture set up.
    Service<VersionInfoFileService>::Install(mFiles);
    ScriptedFiles::sAnswer = VersionInfoFileResult::eRead;
    // The same symbol and CRC failed a moment ago; finding them now proves that a lookup without a
    // reader leaves no missing mark.
    EXPECT_NE(RetrieveCompiledVersionInfo(SymbolOf<Widget>(), 0x400), nullptr);
}

TEST_F(VersionCache, AnUnregisteredTypeHasNoFileToRead) {
    ScriptedFiles::sAnswer = VersionInfoFileResult::eRead;
    // No file name can be made for this symbol, so the lookup ends before the reader is asked,
    // even though the script would answer with a record.
    EXPECT_EQ(RetrieveCompiledVersionInfo(Symbol("NobodyRegisteredThis").GetCRC(), 1), nullptr);
    EXPECT_TRUE(ScriptedFiles::sAsked.empty());
}

} // namespace VersionTest
