// The stored form of property sets: the bytes a set writes, the older forms
// it reads, the flag bits that never cross, files that are refused whole,
// parents kept by name, and a "prop" file found by bare name, loaded through
// its handle, changed, saved and loaded again.

#include "../fuzz/PropertyFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamJSONTestSupport.h"

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/PropertySetInternal.h"
#include "GameEngine/properties/PropertySetStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PropertyStreamTest {
// Declared ahead because the description builder and the type names below must be attached before
// any code asks for these types' descriptions, while the structs themselves come later.
struct LegacyTexture;
struct Picky;
struct AttachProbe;
struct PlainRecord;
}

// Stands in for the texture type that older files name "D3DTexture".
template <>
struct MetaClassBuilder<PropertyStreamTest::LegacyTexture> {
    // The leading "class " is no part of the name files use: the tests below find this type under
    // plain "K3Texture", as text or as its Symbol's CRC.
    static constexpr const char* kTypeName = "class K3Texture";
    // Only declared here: the body takes offsetof a member, which needs the complete struct, so it
    // is defined after LegacyTexture.
    static void Build(MetaClassDescription& description);
};
ENGINE_STRUCT_TYPE_NAME(PropertyStreamTest::Picky);
ENGINE_STRUCT_TYPE_NAME(PropertyStreamTest::AttachProbe);
ENGINE_STRUCT_TYPE_NAME(PropertyStreamTest::PlainRecord);

namespace PropertyStreamTest {

using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;
using MetaStreamTest::VersionInfoOf;

struct LegacyTexture {
    int32_t mWidth = 0;
};

// Reading a negative value fails without damaging the stream.
struct Picky {
    int32_t mValue = 0;

    // Runs for reading and for writing. The four bytes are moved first and the value is judged
    // afterwards, so a refused -1 has been consumed from the stream and stays in mValue; the tests
    // on failing values count on both.
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* stream = static_cast<MetaStream*>(userData);
        auto* picky = static_cast<Picky*>(object);
        stream->serialize_int(&picky->mValue);
        // The direction is checked too, so writing a negative Picky succeeds and only reading one
        // back is refused.
        return stream->IsReading() && picky->mValue < 0 ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static because the description is handed its address, which has to stay valid after this
        // function returns.
        static MetaOperationDescription serialize = {eMetaOpSerialize, Serialize, nullptr};
        MarkValueType(d);
        d.InstallOperation(&serialize);
    }
};

// A described record that is not a value.
struct PlainRecord {
    int32_t mValue = 0;
};

// Remembers the set that the post-load step handed it, and the float of
// the float pass.
struct AttachProbe {
    int32_t mValue = 0;
    // These three members get no description below, so they are not part of the stored bytes.
    // After a read, whatever they hold was put there by the operations and not by the file.
    PropertySet* mpOwner = nullptr;
    MetaStream* mpStream = nullptr;
    float mPassed = 0.0f;

    // The pass hands over a pointer to one float as user data; storing it in the object lets the
    // test see that the pass reached a value inside the set.
    static int32_t FloatPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        static_cast<AttachProbe*>(object)->mPassed = *static_cast<const float*>(userData);
        return eMetaOp_Succeed;
    }

    // Called on a value with a PropertyValueAttachRecord as user data. Both pointers are copied
    // out because the test looks at them after the read has finished.
    static int32_t Attach(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* record = static_cast<PropertyValueAttachRecord*>(userData);
        static_cast<AttachProbe*>(object)->mpOwner = record->mpSet;
        static_cast<AttachProbe*>(object)->mpStream = record->mpStream;
        return eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription value;
        static MetaOperationDescription attach = {eMetaOpPropertyValueHook79, Attach, nullptr};
        static MetaOperationDescription pass = {eMetaOpFloatPass, FloatPass, nullptr};
        MarkValueType(d);
        // mValue is the one described member, so a stored probe is four bytes of value.
        MetaStreamTest::AddMember(d, value, "mValue", offsetof(AttachProbe, mValue),
                                  GetMetaClassDescription<int32_t>());
        d.InstallOperation(&attach);
        d.InstallOperation(&pass);
    }
};

} // namespace PropertyStreamTest

// Described as a value, so that a group of it stands for any value type stored under an older name.
void MetaClassBuilder<PropertyStreamTest::LegacyTexture>::Build(MetaClassDescription& d) {
    // Static for the same reason as the operation records above: the class description refers to
    // it by address for as long as it is in use.
    static MetaMemberDescription width;
    MarkValueType(d);
    MetaStreamTest::AddMember(d, width, "mWidth", offsetof(PropertyStreamTest::LegacyTexture, mWidth),
                              GetMetaClassDescription<int32_t>());
}

namespace PropertyStreamTest {

constexpr uint32_t kNestedSetFlag = PropertySet::eFlag_StreamNestedSet;

MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }
MetaClassDescription* IntType() { return GetMetaClassDescription<int32_t>(); }

// A file holding one stored set (section 1), with the version records the
// reader looks up.
Bytes FileOf(const Bytes& section) {
    return MetaStreamTest::MakeVersion5(
        section, {}, {},
        {VersionInfoOf<PropertySet>(), VersionInfoOf<Flags>(), VersionInfoOf<LegacyTexture>(),
         VersionInfoOf<AttachProbe>()});
}

// Section 1 of a written file.
Bytes SectionOf(const Bytes& file) {
    // Copies four bytes without a bounds check. The size test below has to come before the first
    // call, since the highest offset asked for is 16 and that word ends at byte 20.
    auto word = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, file.data() + at, 4);
        return value;
    };
    // Anything shorter than the fixed head yields an empty section, so a failed write shows up as
    // an unequal comparison and not as a read past the buffer.
    if (file.size() < 20)
        return {};
    // Word 16 counts the version records of 12 bytes that sit between the head and the section.
    // With two records the section starts at 20 + 2 * 12 = 44.
    const size_t start = 20 + size_t(word(16)) * 12;
    const size_t size = word(4);
    // A file cut off inside the section also gives an empty result, never a partial one.
    if (start + size > file.size())
        return {};
    return Bytes(file.begin() + std::ptrdiff_t(start), file.begin() + std::ptrdiff_t(start + size));
}

// Reads little-endian fields of a written section in order.
struct ByteReader {
    // A reference, not a copy: the bytes have to outlive the reader.
    const Bytes& bytes;
    size_t at = 0;

    // Past the end it returns 0 but still moves on by four. A reader that ran over therefore
    // stands beyond the size, and AtEnd stays false.
    uint32_t U32() {
        uint32_t value = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return value;
    }
    uint64_t U64() {
        // The low half is read in a statement of its own because the operands of | have no fixed
        // order of evaluation, and each U32 call moves the position.
        const uint64_t low = U32();
        return low | (uint64_t(U32()) << 32);
    }
    // Reads a 32-bit length and then that many characters, with no terminator. A length that
    // reaches past the end gives an empty string, and the position still moves by the full length
    // so that AtEnd reports the mismatch.
    std::string Str() {
        const uint32_t length = U32();
        std::string text;
        if (at + length <= bytes.size())
            text.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        return text;
    }
    // Tests for equality and not for "at least", so reading too much fails just as reading too
    // little does.
    bool AtEnd() const { return at == bytes.size(); }
};

// The head of a stored set, then its body: the block size covers the body and itself.
Bytes StoredSet(int32_t version, uint32_t flags, const Bytes& body) {
    // An empty set has a body of two zero counts, 8 bytes, so its block size is 4 + 8 = 12. The
    // version and flags words before it are not counted, which makes 20 bytes in all.
    return ByteWriter().U32(uint32_t(version)).U32(flags).U32(uint32_t(4 + body.size())).Append(body).bytes;
}

// A type or key name as the stored version writes it: text in version 0.
ByteWriter& Name(ByteWriter& w, int32_t version, const char* text) {
    // Version 0 writes a length and the characters, every other version the 8-byte CRC. Unknown
    // versions such as 7 and -1 thus get the CRC form too, which is the layout the reader is
    // expected to assume for them.
    return version == 0 ? w.Str(text) : w.U64(Symbol(text).GetCRC());
}

std::string TypeNameOf(MetaClassDescription* type) {
    String name;
    type->GetTypeName(name);
    return name.c_str();
}

// One group of int32 keys.
ByteWriter& IntGroup(ByteWriter& w, const std::vector<std::pair<const char*, int32_t>>& keys) {
    // A group is the type's CRC (8 bytes), the number of keys (4), then for each key its name CRC
    // (8) and value (4). A group of one key takes 8 + 4 + 12 = 24 bytes.
    w.U64(IntType()->GetTypeSymbol().GetCRC()).U32(uint32_t(keys.size()));
    for (const auto& [name, value] : keys)
        w.U64(Symbol(name).GetCRC()).U32(uint32_t(value));
    // Returning the writer lets a caller go on appending, even to a temporary writer, provided the
    // bytes are copied out within the same full expression.
    return w;
}

class PropertyStream : public HandleTest::HandleFixture {
protected:
    // The base fixture comes up first, then the scheduler, then the call queue; TearDown takes
    // them down in the reverse order.
    void SetUp() override {
        HandleFixture::SetUp();
        // A failed ASSERT here leaves SetUp at once, and the test body is then not run.
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        PropertyFuzz::DescribeValueTypes();
        // The results are dropped on purpose. The calls make the descriptions exist, because a
        // file names its types by CRC or text and the reader can only find types that have already
        // been described.
        GetMetaClassDescription<LegacyTexture>();
        GetMetaClassDescription<Picky>();
        GetMetaClassDescription<AttachProbe>();
    }

    void TearDown() override {
        // Queued callbacks run while the sets still exist; after the loop below they could reach
        // deleted ones.
        PropertySet::ProcessPendingCallbacks();
        // Deletes newest first, with the scheduler and the call queue still running, so a set that
        // needs either while it is destroyed still finds them.
        while (!mSets.empty()) {
            delete mSets.back();
            mSets.pop_back();
        }
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        HandleFixture::TearDown();
    }

    // The fixture owns every set made here. Tests keep plain pointers and must not delete them,
    // and a test left early by an ASSERT leaks nothing.
    PropertySet* NewSet() {
        mSets.push_back(new PropertySet());
        return mSets.back();
    }

    // The serializer's result of reading the file into a new set.
    int32_t Read(const Bytes& file, PropertySet*& out) {
        // Set before the read, so out is valid after a failed read as well and a test can look at
        // what the refused file left behind.
        out = NewSet();
        return MetaStreamTest::ReadObject(file, *out);
    }

    // Reads the set and then one int32 that follows it in the stream: the
    // serializer's result, and the int32 (0 when the stream ended in error).
    int32_t ReadFollowedByInt(const Bytes& file, PropertySet* set, int32_t& next) {
        MetaStream_Binary stream;
        // Cleared first, so that a stream that does not open also reports 0.
        next = 0;
        if (!stream.Open(MetaStreamTest::StreamOf(file), MetaStream::eMetaStream_Read))
            return eMetaOp_Fail;
        const int32_t result = MetaSerializeFull(&stream, set, SetType());
        // Read whatever the set's result was: the value tells where the stream stood after the
        // set, which is what the callers compare with their marker.
        stream.serialize_int(&next);
        // A stream in error may have left anything in next. Zeroing it keeps a chance match with
        // the marker out.
        if (stream.HasError())
            next = 0;
        stream.Close();
        return result;
    }

    // A stored set in the mounted folder, found by bare name.
    void WriteSetFile(const std::string& name, PropertySet& set) {
        const MetaStreamTest::Bytes file = MetaStreamTest::WriteObject(set);
        // An ASSERT in a helper ends the helper only. The test goes on without the file and fails
        // later, where it tries to load it.
        ASSERT_FALSE(file.empty());
        WriteFile(name, file);
    }

    std::vector<PropertySet*> mSets;
};

// Tool properties are never kept or written: a set flag is written as "0"
// and cleared; a stored "1" is followed by a property set that is read past
// and dropped, so what follows it in the stream reads right.
TEST_F(PropertyStream, ToolPropertiesAreReadPastAndNeverWritten) {
    // Both values of the flag have to give the same single byte, so the output cannot depend on
    // it.
    for (const bool bFlag : {true, false}) {
        ToolProps props;
        props.mbHasProps = bFlag;
        EXPECT_EQ(SectionOf(MetaStreamTest::WriteObject(props)), Bytes{'0'}) << bFlag;
        EXPECT_FALSE(props.mbHasProps) << bFlag;
    }
    EXPECT_FALSE(ToolProps().mbHasProps);

    constexpr uint32_t kAfter = 0x1234;
    // The whole record is the '1', then the 20 bytes of an empty set, then the marker at offset
    // 21. Dropping one byte too many or too few changes the marker that is read.
    const Bytes emptySet = StoredSet(2, 0, ByteWriter().U32(0).U32(0).bytes);
    ByteWriter oneKey;
    // The chain writes into oneKey itself. Its body is 8 bytes of counts plus a group of 24, so
    // the block size is 36 and the stored set 44 bytes.
    IntGroup(oneKey.U32(0).U32(1), {{"alpha", 5}});
    struct Case {
        const char* name;
        Bytes section;
        // Whether the read must succeed. The marker is checked only then, since after a failure
        // the position in the stream means nothing.
        bool bRead;
    };
    const Case cases[] = {
        {"no properties", ByteWriter().U8('0').U32(kAfter).bytes, true},
        {"an empty set dropped", ByteWriter().U8('1').Append(emptySet).U32(kAfter).bytes, true},
        {"a set with a key dropped",
         ByteWriter().U8('1').Append(StoredSet(2, 0, oneKey.bytes)).U32(kAfter).bytes, true},
        {"a flag without its set", ByteWriter().U8('1').bytes, false},
        {"a set that lies about its groups",
         ByteWriter().U8('1').Append(StoredSet(2, 0, ByteWriter().U32(0).U32(0x7fffffff).bytes)).U32(kAfter).bytes,
         false},
    };
    for (const Case& c : cases) {
        MetaStream_Binary stream;
        ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(FileOf(c.section)), MetaStream::eMetaStream_Read)) << c.name;
        ToolProps props;
        const int32_t result = MetaSerializeFull(&stream, &props, GetMetaClassDescription<ToolProps>());
        EXPECT_EQ(result == eMetaOp_Succeed, c.bRead) << c.name;
        // Holds after a failed read too: a stored '1' must not show up in the object, whether or
        // not its set could be read.
        EXPECT_FALSE(props.mbHasProps) << c.name;
        if (c.bRead) {
            uint32_t after = 0;
            stream.serialize_uint32(&after);
            EXPECT_FALSE(stream.HasError()) << c.name;
            EXPECT_EQ(after, kAfter) << c.name;
        }
        stream.Close();
    }
}

// The twenty bytes are version 2, the flags, block size 12, no parents and no groups. What varies
// is which flag bits reach the file and which stay in memory after the write.
TEST_F(PropertyStream, EmptySetIsTwentyBytesWithTheStoredFlagsOnly) {
    const struct {
        // The set's flags before the write, the flags word expected in the file, and the set's
        // flags afterwards. The last two differ on purpose: the NotStored bits are left out of the
        // file but stay on the set, while ChangedSinceSave is left out and also cleared.
        uint32_t flags, stored, afterWrite;
    } cases[] = {
        {0, 0, 0},
        {PropertySet::eFlag_NotStored1000 | PropertySet::eFlag_NotStored2000, 0,
         PropertySet::eFlag_NotStored1000 | PropertySet::eFlag_NotStored2000},
        {PropertySet::eFlag_ChangedSinceSave, 0, 0},
        // A nested set is never written, so its bit is written clear.
        {kNestedSetFlag, 0, kNestedSetFlag},
        {PropertySet::eFlag_KeptOnRead | PropertySet::eFlag_NeverSaved | PropertySet::eFlag_TrackModifications,
         PropertySet::eFlag_KeptOnRead | PropertySet::eFlag_NeverSaved | PropertySet::eFlag_TrackModifications,
         PropertySet::eFlag_KeptOnRead | PropertySet::eFlag_NeverSaved | PropertySet::eFlag_TrackModifications},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        PropertySet* const set = NewSet();
        set->SetFlags(c.flags);
        const Bytes section = SectionOf(MetaStreamTest::WriteObject(*set));
        EXPECT_EQ(section, ByteWriter().U32(2).U32(c.stored).U32(12).U32(0).U32(0).bytes);
        EXPECT_EQ(set->mPropVersion, 2);
        EXPECT_EQ(set->GetFlags(), c.afterWrite);
    }
}

// Three int32 keys must share one group and the String key gets its own, while a key without a
// value is not written at all. The bytes are taken apart by hand first, then read back into a set
// that already has keys.
TEST_F(PropertyStream, KeysAreWrittenInOneGroupPerTypeAndReadBack) {
    PropertySet* const set = NewSet();
    set->SetKeyValue<int32_t>(Symbol("alpha"), 1);
    set->SetKeyValue<int32_t>(Symbol("beta"), 2);
    set->SetKeyValue<int32_t>(Symbol("gamma"), 3);
    set->SetKeyValue<String>(Symbol("title"), String("Night"));
    // Makes a key that has no type or value. It belongs to no group, so it must be absent from the
    // bytes and from the copy.
    set->AddKeyInfo(Symbol("no value"));
    const Bytes file = MetaStreamTest::WriteObject(*set);
    const Bytes section = SectionOf(file);

    ByteReader r{section};
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0u);
    // The count starts at the block size word itself; only the version and flags words, 8 bytes,
    // lie before it.
    EXPECT_EQ(r.U32(), section.size() - 8) << "block size";
    EXPECT_EQ(r.U32(), 0u) << "parents";
    ASSERT_EQ(r.U32(), 2u) << "groups";
    // Gathered by type CRC, so this test does not depend on the order of the groups; another test
    // pins that order. The order of keys within a group is kept.
    std::map<uint64_t, std::vector<std::pair<uint64_t, std::string>>> groups;
    for (int g = 0; g < 2; ++g) {
        const uint64_t type = r.U64();
        const uint32_t count = r.U32();
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t name = r.U64();
            // The size of a value is known only from its type: four bytes for an int32, a length
            // and text for the String. A wrong choice would throw off all later fields and fail
            // the AtEnd check.
            const std::string value =
                type == IntType()->GetTypeSymbol().GetCRC() ? std::to_string(int32_t(r.U32())) : r.Str();
            groups[type].emplace_back(name, value);
        }
    }
    EXPECT_TRUE(r.AtEnd());
    // Within a group the keys come in name order.
    std::vector<std::pair<uint64_t, std::string>> ints = {
        {Symbol("alpha").GetCRC(), "1"}, {Symbol("beta").GetCRC(), "2"}, {Symbol("gamma").GetCRC(), "3"}};
    // Name order means the order of the CRCs, which need not be alphabetical, so the expected list
    // is sorted by CRC too.
    std::sort(ints.begin(), ints.end());
    const std::map<uint64_t, std::vector<std::pair<uint64_t, std::string>>> expected = {
        {IntType()->GetTypeSymbol().GetCRC(), ints},
        {GetMetaClassDescription<String>()->GetTypeSymbol().GetCRC(), {{Symbol("title").GetCRC(), "Night"}}},
    };
    EXPECT_EQ(groups, expected);

    // The free function reads what the set's own operation wrote; a key the
    // set already held takes the stored type and value.
    PropertySet* const copy = NewSet();
    // Holds "beta" under another type than the file does, to show that reading replaces the type
    // and not just the value.
    copy->SetKeyValue<String>(Symbol("beta"), String("old"));
    copy->SetKeyValue<int32_t>(Symbol("kept"), 11);
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(file), MetaStream::eMetaStream_Read));
    EXPECT_EQ(SerializePropertySet(copy, &stream), eMetaOp_Succeed);
    stream.Close();
    int32_t beta = 0;
    String title;
    // Asks for an int32 under a key that was a String before the read.
    EXPECT_TRUE(copy->GetKeyValue<int32_t>(Symbol("beta"), beta));
    EXPECT_EQ(beta, 2);
    EXPECT_TRUE(copy->GetKeyValue<String>(Symbol("title"), title));
    EXPECT_EQ(title, String("Night"));
    EXPECT_FALSE(copy->ExistKey(Symbol("no value"), false));
    EXPECT_TRUE(copy->ExistKey(Symbol("kept"), false));
    // Alpha, beta, gamma and title from the file, plus kept. Beta counts once although it was
    // there before, and the key without a value never arrived.
    EXPECT_EQ(copy->GetNumKeys(false), 5);
}

// The groups come in the order of their type names' Symbols, so a set
// writes the same bytes in every run: a file saved after a load is the file
// read, whatever order the run made the type descriptions in.
TEST_F(PropertyStream, GroupsComeInTheOrderOfTheirTypeNames) {
    struct Row {
        MetaClassDescription* type;
        // Bytes one value takes in the file, so that the walk below can step over it without
        // decoding. For "tide" that is a 4-byte length and 4 characters.
        uint32_t valueBytes;
        // A plain function pointer is enough because the lambdas in the table capture nothing;
        // each one fixes the value type that the row is about.
        void (*set)(PropertySet&, Symbol);
    };
    const Row rows[] = {
        {GetMetaClassDescription<int32_t>(), 4, [](PropertySet& p, Symbol k) { p.SetKeyValue<int32_t>(k, -3); }},
        {GetMetaClassDescription<uint32_t>(), 4, [](PropertySet& p, Symbol k) { p.SetKeyValue<uint32_t>(k, 3u); }},
        {GetMetaClassDescription<float>(), 4, [](PropertySet& p, Symbol k) { p.SetKeyValue<float>(k, 0.5f); }},
        {GetMetaClassDescription<uint64_t>(), 8, [](PropertySet& p, Symbol k) { p.SetKeyValue<uint64_t>(k, 9u); }},
        {GetMetaClassDescription<double>(), 8, [](PropertySet& p, Symbol k) { p.SetKeyValue<double>(k, 0.25); }},
        {GetMetaClassDescription<bool>(), 1, [](PropertySet& p, Symbol k) { p.SetKeyValue<bool>(k, true); }},
        {GetMetaClassDescription<String>(), 4 + 4,
         [](PropertySet& p, Symbol k) { p.SetKeyValue<String>(k, String("tide")); }},
    };
    // Keyed by type CRC, and a std::map iterates in ascending key order, so this table also
    // supplies the expected order at the end.
    std::map<uint64_t, uint32_t> valueBytes;
    PropertySet* const set = NewSet();
    for (const Row& row : rows) {
        const uint64_t type = row.type->GetTypeSymbol().GetCRC();
        valueBytes[type] = row.valueBytes;
        // The key is named after its type's CRC, so no row overwrites another's key.
        row.set(*set, Symbol(("key of " + std::to_string(type)).c_str()));
    }
    // If two C++ types shared a type name, their keys would fall into one group and the counts
    // below would be wrong for a reason unrelated to order.
    ASSERT_EQ(valueBytes.size(), std::size(rows)) << "one type name per row";

    const Bytes section = SectionOf(MetaStreamTest::WriteObject(*set));
    ByteReader r{section};
    // Skips four words of four bytes and lands on the group count.
    r.at = 16; // version, flags, block size, no parents
    ASSERT_EQ(r.U32(), std::size(rows)) << "groups";
    std::vector<uint64_t> order;
    // The AtEnd test stops the walk on a short section; the comparison of the two orders then
    // reports which groups were missing.
    for (size_t g = 0; g < std::size(rows) && !r.AtEnd(); ++g) {
        order.push_back(r.U64());
        ASSERT_EQ(r.U32(), 1u) << "keys of group " << g << " after type " << order.back();
        // Steps over the key's 8-byte name and its value, which leads to the next group's type.
        r.at += 8 + valueBytes[order.back()];
    }
    EXPECT_TRUE(r.AtEnd());
    std::vector<uint64_t> ascending;
    for (const auto& [type, bytes] : valueBytes)
        ascending.push_back(type);
    EXPECT_EQ(order, ascending);
}

// Each row builds the same two groups, int32 "alpha" = 5 and a texture "surface" of width 64, in
// the layout of its version, and expects the same set from all of them.
TEST_F(PropertyStream, ReadsEveryStoredVersion) {
    const struct {
        int32_t stored;
        // The version the set reports after the read. 0, 1 and 2 are kept as stored, while the
        // unknown 7 and -1 are read as version 1.
        int32_t readAs;
        const char* textureName;   // version 0 names types by text
    } cases[] = {
        {0, 0, "D3DTexture"},   // the legacy name finds the current type
        {0, 0, "K3Texture"},
        {1, 1, "K3Texture"},
        {2, 2, "K3Texture"},
        {7, 1, "K3Texture"},
        {-1, 1, "K3Texture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + c.textureName);
        ByteWriter body;
        // No parents and two groups; these counts look the same in every version.
        body.U32(0).U32(2);
        if (c.stored == 0)
            body.Str(TypeNameOf(IntType()));
        else
            body.U64(IntType()->GetTypeSymbol().GetCRC());
        body.U32(1);
        Name(body, c.stored, "alpha").U32(5);
        // The texture group's type name and its key count of one. In the first row the name is
        // "D3DTexture", which has to lead to the type described as K3Texture.
        Name(body, c.stored, c.textureName).U32(1);
        // The key's name, then the texture's one described member as a plain int32.
        Name(body, c.stored, "surface").U32(64);

        PropertySet* set = nullptr;
        ASSERT_EQ(Read(FileOf(StoredSet(c.stored, 0, body.bytes)), set), eMetaOp_Succeed);
        EXPECT_EQ(set->mPropVersion, c.readAs);
        int32_t alpha = 0;
        EXPECT_TRUE(set->GetKeyValue<int32_t>(Symbol("alpha"), alpha));
        EXPECT_EQ(alpha, 5);
        // The key has the current type whichever name the file used, so callers need not know
        // about the older one.
        EXPECT_EQ(set->GetKeyType(Symbol("surface")), GetMetaClassDescription<LegacyTexture>());
        const LegacyTexture* texture = set->FindKeyValueAs<LegacyTexture>(Symbol("surface"), 0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->mWidth, 64);
    }
}

// In these rows the KeptOnRead and NotStored bits come from the set as it was before the read, and
// the other bits from the file, except AnonymousHandle, which is dropped. In the fifth row the set
// brings KeptOnRead and NotStored2000, the file adds ScriptValues, and the stored NotStored1000 is
// lost.
TEST_F(PropertyStream, StoredFlagsNeverBringTheUnstoredBitsAndKeepBitStays) {
    constexpr uint32_t k1000 = PropertySet::eFlag_NotStored1000;
    constexpr uint32_t k2000 = PropertySet::eFlag_NotStored2000;
    constexpr uint32_t kKept = PropertySet::eFlag_KeptOnRead;
    const struct {
        uint32_t before, stored, after;
    } cases[] = {
        {0, k1000 | k2000 | PropertySet::eFlag_TrackModifications, PropertySet::eFlag_TrackModifications},
        {k1000, k2000, k1000},
        {kKept, 0, kKept},
        {0, kKept, 0},
        {kKept | k2000, kKept | k1000 | PropertySet::eFlag_ScriptValues, kKept | k2000 | PropertySet::eFlag_ScriptValues},
        {0, PropertySet::eFlag_AnonymousHandle | PropertySet::eFlag_NeverSaved, PropertySet::eFlag_NeverSaved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " <- " + std::to_string(c.stored));
        PropertySet* const set = NewSet();
        // Done before the read, because the test is about how the file's flags merge with those
        // already there.
        set->SetFlags(c.before);
        const Bytes file = FileOf(StoredSet(2, c.stored, ByteWriter().U32(0).U32(0).bytes));
        ASSERT_EQ(MetaStreamTest::ReadObject(file, *set), eMetaOp_Succeed);
        EXPECT_EQ(set->GetFlags(), c.after);
    }
}

// Each way a file can lie about what it holds fails the load whole, with a
// message, and the handle gets no set.
TEST_F(PropertyStream, DamagedFilesAreRefusedWhole) {
    // The one good type CRC used below, so that the key count row fails over its count and not
    // over its type.
    const uint64_t intType = IntType()->GetTypeSymbol().GetCRC();
    const struct {
        const char* name;
        // Only the body differs from row to row; the head around it is correct, including the
        // block size. The false counts are far larger than the few bytes that follow: 0x40000000
        // parent names of 8 bytes would be 2^33 bytes, which is 0 in 32-bit arithmetic.
        Bytes body;
        // A part of the expected report. Checking it makes sure that the file failed for the
        // reason the row is about.
        const char* message;
    } cases[] = {
        {"unknown type", ByteWriter().U32(0).U32(1).U64(Symbol("NoSuchType").GetCRC()).U32(0).bytes,
         "unknown value type"},
        {"unknown type after a good group",
         IntGroup(ByteWriter().U32(0).U32(2), {{"alpha", 1}}).U64(Symbol("NoSuchType").GetCRC()).U32(0).bytes,
         "unknown value type"},
        {"type that is never stored",
         ByteWriter().U32(0).U32(1).U64(GetMetaClassDescription<PropertySet::KeyMap>()->GetTypeSymbol().GetCRC()).U32(1)
             .U64(Symbol("tree").GetCRC()).bytes,
         "not a value type"},
        {"type that cannot stand alone",
         ByteWriter().U32(0).U32(1).U64(GetMetaClassDescription<ContainerInterface>()->GetTypeSymbol().GetCRC()).U32(1)
             .U64(Symbol("base").GetCRC()).bytes,
         "not a value type"},
        {"group count", ByteWriter().U32(0).U32(0x7fffffff).bytes, "group count"},
        {"negative group count", ByteWriter().U32(0).U32(0xffffffff).bytes, "group count"},
        {"key count", ByteWriter().U32(0).U32(1).U64(intType).U32(0x10000000).bytes, "key count"},
        {"parent count", ByteWriter().U32(0x40000000).bytes, "parent list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row and before the load, so a message from an earlier row cannot
        // satisfy this one.
        ConsoleCapture console;
        // Each row needs a name of its own, since a handle is found by name and an earlier row's
        // record has already failed to load.
        const std::string fileName = std::string("damaged ") + c.name + ".prop";
        WriteFile(fileName, FileOf(StoredSet(2, 0, c.body)));
        Handle<PropertySet> handle(Symbol(fileName.c_str()));
        EXPECT_EQ(handle.Get(), nullptr);
        EXPECT_TRUE(handle.HasLoadFailed());
        EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
    }
}

// A file names the types of its groups, and any registered type can be
// named: only value types are made. Each other one fails the read, naming the
// type, before anything of it is made; the file's other groups stay unread.
TEST_F(PropertyStream, GroupsOfTypesThatAreNotValuesAreRefusedByName) {
    // Covers the property system's own types, bases without a value of their own, a raw pointer, a
    // described record, and containers whose elements are such records. A container is thus only
    // as storable as what it holds.
    const struct {
        MetaClassDescription* type;
        // Searched as a part of the message, so names of templates may stop early, as
        // "IntrusiveSet<" does.
        const char* name;
    } cases[] = {
        {GetMetaClassDescription<PropertyValue>(), "PropertyValue"},
        {GetMetaClassDescription<PropertySet::KeyInfo>(), "PropertySet::KeyInfo"},
        {GetMetaClassDescription<PropertySet::KeyMap>(), "IntrusiveSet<"},
        {GetMetaClassDescription<HandleObjectInfo>(), "HandleObjectInfo"},
        {GetMetaClassDescription<ContainerInterface>(), "ContainerInterface"},
        {GetMetaClassDescription<EnumBase>(), "EnumBase"},
        {GetMetaClassDescription<void*>(), "void*"},
        {GetMetaClassDescription<PlainRecord>(), "PropertyStreamTest::PlainRecord"},
        {GetMetaClassDescription<DCArray<PlainRecord>>(), "DCArray<PropertyStreamTest::PlainRecord>"},
        {GetMetaClassDescription<Map<String, PlainRecord>>(), "Map<String,PropertyStreamTest::PlainRecord"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        ByteWriter body;
        // No parents, two groups, and one key "made" with eight zero bytes as its value, so there
        // is data to read if the type were wrongly accepted.
        body.U32(0).U32(2).U64(c.type->GetTypeSymbol().GetCRC()).U32(1).U64(Symbol("made").GetCRC()).U64(0);
        // A good group after the bad one, to show that reading stops there and does not just leave
        // out the bad group.
        IntGroup(body, {{"later", 9}});
        const std::string fileName = std::string("holds ") + c.name + ".prop";
        WriteFile(fileName, FileOf(StoredSet(2, 0, body.bytes)));
        Handle<PropertySet> handle(Symbol(fileName.c_str()));
        EXPECT_EQ(handle.Get(), nullptr);
        EXPECT_TRUE(handle.HasLoadFailed());
        const std::string text = console.Text();
        EXPECT_NE(text.find(std::string("not a value type ") + c.name), std::string::npos) << text;

        // Read a second time straight into a set, because the failed handle gives none to look
        // into.
        PropertySet* set = nullptr;
        EXPECT_EQ(Read(FileOf(StoredSet(2, 0, body.bytes)), set), eMetaOp_Fail);
        EXPECT_FALSE(set->ExistKey(Symbol("made"), false));
        EXPECT_FALSE(set->ExistKey(Symbol("later"), false));
    }
}

// Containers of values are values: a file holding them reads back every
// element under the stored type.
TEST_F(PropertyStream, ContainerValuesAreReadBackWithTheirElements) {
    // One container of each kind is stored, among them a nested array, handles and whole property
    // sets, and the file is then loaded through a handle so that the complete load path is
    // covered.
    DCArray<int32_t> numbers;
    for (const int32_t n : {4, -8, 15})
        numbers.PushBack(n);
    DCArray<String> words;
    words.PushBack(String("tide"));
    // An empty element still takes its place: the array must come back with two entries, not one.
    words.PushBack(String(""));
    DCArray<DCArray<String>> nested;
    nested.PushBack(words);
    Set<Symbol, std::less<Symbol>> names;
    names.insert(Symbol("gull"));
    names.insert(Symbol("crab"));
    Map<String, String, std::less<String>> remap;
    remap[String("from")] = String("to");
    List<Handle<PropertySet>> sets;
    // No file of this name is written here. The handle is stored by name, and only the name is
    // compared after the read.
    sets.push_back(Handle<PropertySet>(Symbol("dock.prop")));
    Map<String, PropertySet, std::less<String>> held;
    // The map's operator[] makes the inner set in place, and the float is then set on that one.
    held[String("inner")].SetKeyValue<float>(Symbol("depth"), 2.5f);

    PropertySet* const stored = NewSet();
    stored->SetKeyValue(Symbol("numbers"), numbers);
    stored->SetKeyValue(Symbol("words"), words);
    stored->SetKeyValue(Symbol("nested"), nested);
    stored->SetKeyValue(Symbol("names"), names);
    stored->SetKeyValue(Symbol("remap"), remap);
    stored->SetKeyValue(Symbol("sets"), sets);
    stored->SetKeyValue(Symbol("held"), held);
    WriteSetFile("containers.prop", *stored);

    Handle<PropertySet> handle(Symbol("containers.prop"));
    PropertySet* const set = handle.Get();
    ASSERT_NE(set, nullptr);
    const auto* readNumbers = set->FindKeyValueAs<DCArray<int32_t>>(Symbol("numbers"), 0);
    ASSERT_NE(readNumbers, nullptr);
    // The size is asserted before any element is touched, so a short array fails the test cleanly
    // and is not indexed out of range.
    ASSERT_EQ(readNumbers->mSize, 3);
    EXPECT_EQ((*readNumbers)[0], 4);
    EXPECT_EQ((*readNumbers)[1], -8);
    EXPECT_EQ((*readNumbers)[2], 15);
    const auto* readWords = set->FindKeyValueAs<DCArray<String>>(Symbol("words"), 0);
    ASSERT_NE(readWords, nullptr);
    ASSERT_EQ(readWords->mSize, 2);
    EXPECT_EQ((*readWords)[0], String("tide"));
    EXPECT_EQ((*readWords)[1], String(""));
    const auto* readNested = set->FindKeyValueAs<DCArray<DCArray<String>>>(Symbol("nested"), 0);
    ASSERT_NE(readNested, nullptr);
    ASSERT_EQ(readNested->mSize, 1);
    EXPECT_EQ((*readNested)[0].mSize, 2);
    const auto* readNames = set->FindKeyValueAs<Set<Symbol, std::less<Symbol>>>(Symbol("names"), 0);
    ASSERT_NE(readNames, nullptr);
    EXPECT_EQ(readNames->size(), 2u);
    EXPECT_EQ(readNames->count(Symbol("gull")), 1u);
    const auto* readRemap = set->FindKeyValueAs<Map<String, String, std::less<String>>>(Symbol("remap"), 0);
    ASSERT_NE(readRemap, nullptr);
    ASSERT_EQ(readRemap->size(), 1u);
    EXPECT_EQ(readRemap->begin()->second, String("to"));
    const auto* readSets = set->FindKeyValueAs<List<Handle<PropertySet>>>(Symbol("sets"), 0);
    ASSERT_NE(readSets, nullptr);
    ASSERT_EQ(readSets->size(), 1u);
    EXPECT_EQ(readSets->front().GetObjectName(), Symbol("dock.prop"));
    auto* readHeld = set->FindKeyValueAs<Map<String, PropertySet, std::less<String>>>(Symbol("held"), 0);
    ASSERT_NE(readHeld, nullptr);
    ASSERT_EQ(readHeld->size(), 1u);
    float depth = 0;
    EXPECT_TRUE(readHeld->begin()->second.GetKeyValue<float>(Symbol("depth"), depth));
    // 2.5 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(depth, 2.5f);
}

// Picky refuses the second of its three values without putting the stream in error. The read still
// reports success, but the third key of the group and the whole next group are missing.
TEST_F(PropertyStream, ValueThatFailsEndsTheKeysButNotTheRead) {
    const uint64_t pickyType = GetMetaClassDescription<Picky>()->GetTypeSymbol().GetCRC();
    ByteWriter body;
    body.U32(0).U32(2).U64(pickyType).U32(3);
    body.U64(Symbol("first").GetCRC()).U32(1);
    // The name is read before the value, so the key exists by the time the value is refused; it
    // stays in the set.
    body.U64(Symbol("refused").GetCRC()).U32(uint32_t(-1));
    body.U64(Symbol("third").GetCRC()).U32(3);
    IntGroup(body, {{"later", 9}});
    // The marker lies behind the set's block, so it reads right only if the reader jumped to the
    // end that the block size gives.
    const Bytes file = FileOf(ByteWriter().Append(StoredSet(2, 0, body.bytes)).U32(0x7777).bytes);

    PropertySet* const set = NewSet();
    int32_t tail = 0;
    EXPECT_EQ(ReadFollowedByInt(file, set, tail), eMetaOp_Succeed);
    EXPECT_EQ(tail, 0x7777) << "the stream moved to the end of the set's block";
    ASSERT_NE(set->FindKeyValueAs<Picky>(Symbol("first"), 0), nullptr);
    EXPECT_EQ(set->FindKeyValueAs<Picky>(Symbol("first"), 0)->mValue, 1);
    EXPECT_TRUE(set->ExistKey(Symbol("refused"), false));
    EXPECT_FALSE(set->ExistKey(Symbol("third"), false));
    EXPECT_FALSE(set->ExistKey(Symbol("later"), false));
}

// A value whose stored data runs short or is refused ends the keys there:
// the keys read before it stay, its own key keeps what its read left, the
// rest of the block (a nested set it announces among it) is skipped, and the
// load succeeds with the stream at the next record.
TEST_F(PropertyStream, ValueThatRunsShortKeepsTheKeysReadBeforeIt) {
    const uint64_t stringType = GetMetaClassDescription<String>()->GetTypeSymbol().GetCRC();
    const uint64_t arrayType = GetMetaClassDescription<DCArray<int32_t>>()->GetTypeSymbol().GetCRC();
    const uint64_t pickyType = GetMetaClassDescription<Picky>()->GetTypeSymbol().GetCRC();
    // The string claims 1000 characters where only three and the following groups remain, and must
    // come out empty and not partly filled. The lambda captures nothing, so it converts to the
    // function pointer in the table.
    const auto emptyString = [](PropertySet* set) {
        const String* value = set->FindKeyValueAs<String>(Symbol("broken"), 0);
        return value && value->empty();
    };
    // The elements read before the data ran out stay.
    const auto arrayReadSoFar = [](PropertySet* set) {
        const auto* value = set->FindKeyValueAs<DCArray<int32_t>>(Symbol("broken"), 0);
        // Only the first element is pinned. The bytes after the 5 belong to the next group, and
        // how many of them are taken for elements is left open.
        return value && value->mSize >= 1 && value->mpStorage[0] == 5;
    };
    // Picky stores the number before it judges it, so the refused -1 is still in the object.
    const auto refusedPicky = [](PropertySet* set) {
        const Picky* value = set->FindKeyValueAs<Picky>(Symbol("broken"), 0);
        return value && value->mValue == -1;
    };
    const struct {
        const char* name;
        // With kNestedSetFlag the head announces a nested set that the body does not contain. Once
        // a value has failed, the reader must not look for one, or it would take the marker or
        // other bytes for it.
        uint32_t flags;
        uint64_t type;
        Bytes value;
        bool (*holdsWhatItsReadLeft)(PropertySet*);
    } cases[] = {
        {"string longer than the data", 0, stringType, ByteWriter().U32(1000).Text("abc").bytes, emptyString},
        {"string longer than the data, nested set announced", kNestedSetFlag, stringType,
         ByteWriter().U32(1000).Text("abc").bytes, emptyString},
        {"array count beyond the data", 0, arrayType, ByteWriter().U32(0x10000000).U32(5).bytes, arrayReadSoFar},
        {"refused value, nested set announced", kNestedSetFlag, pickyType, ByteWriter().U32(uint32_t(-1)).bytes,
         refusedPicky},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter body;
        // Two good keys come first, then the broken value, then a group that must not be read:
        // three groups in all.
        IntGroup(body.U32(0).U32(3), {{"before", 1}, {"also before", 2}});
        body.U64(c.type).U32(1).U64(Symbol("broken").GetCRC()).Append(c.value);
        IntGroup(body, {{"later", 9}});
        const Bytes stored = StoredSet(2, c.flags, body.bytes);

        PropertySet* const set = NewSet();
        int32_t tail = 0;
        EXPECT_EQ(ReadFollowedByInt(FileOf(ByteWriter().Append(stored).U32(0x7777).bytes), set, tail),
                  eMetaOp_Succeed);
        EXPECT_EQ(tail, 0x7777) << "the stream goes on at the end of the set's block";
        int32_t before = 0;
        int32_t alsoBefore = 0;
        EXPECT_TRUE(set->GetKeyValue<int32_t>(Symbol("before"), before));
        EXPECT_TRUE(set->GetKeyValue<int32_t>(Symbol("also before"), alsoBefore));
        EXPECT_EQ(before, 1);
        EXPECT_EQ(alsoBefore, 2);
        EXPECT_TRUE(c.holdsWhatItsReadLeft(set));
        EXPECT_FALSE(set->ExistKey(Symbol("later"), false));

        // Loaded as a file, the set is there with the same keys.
        const std::string fileName = std::string("short ") + c.name + ".prop";
        // Written without the marker, so the file ends exactly where the set's block ends.
        WriteFile(fileName, FileOf(stored));
        Handle<PropertySet> handle(Symbol(fileName.c_str()));
        PropertySet* const loaded = handle.Get();
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->GetKeyValue<int32_t>(Symbol("before"), before));
        EXPECT_TRUE(c.holdsWhatItsReadLeft(loaded));
        EXPECT_FALSE(loaded->ExistKey(Symbol("later"), false));
    }
}

// With the nested flag set, a complete stored set follows the last group inside the outer block.
// The outer body is 32 bytes of its own plus 44 for the inner set, so the block size is 80.
TEST_F(PropertyStream, NestedSetOfOlderFilesIsReadAndDropped) {
    ByteWriter inner;
    IntGroup(inner.U32(0).U32(1), {{"inner", 2}});
    ByteWriter body;
    IntGroup(body.U32(0).U32(1), {{"outer", 1}}).Append(StoredSet(2, 0, inner.bytes));
    const Bytes file = FileOf(ByteWriter().Append(StoredSet(2, kNestedSetFlag, body.bytes)).U32(0x5555).bytes);

    PropertySet* const set = NewSet();
    int32_t tail = 0;
    ASSERT_EQ(ReadFollowedByInt(file, set, tail), eMetaOp_Succeed);
    EXPECT_EQ(tail, 0x5555);
    EXPECT_TRUE(set->ExistKey(Symbol("outer"), false));
    EXPECT_FALSE(set->ExistKey(Symbol("inner"), false));

    // Written again, the file announces no nested set and reads back.
    const Bytes rewritten = MetaStreamTest::WriteObject(*set);
    // SectionOf returns a temporary. Brace initialisation of this aggregate binds it to the
    // reference member and extends its life to that of r.
    ByteReader r{SectionOf(rewritten)};
    // Steps over the version; the flags are the next word.
    r.U32();
    EXPECT_EQ(r.U32() & kNestedSetFlag, 0u);
    PropertySet* again = nullptr;
    ASSERT_EQ(Read(rewritten, again), eMetaOp_Succeed);
    EXPECT_TRUE(again->ExistKey(Symbol("outer"), false));
}

// Each nested set may announce one more: a chain that goes on is read only
// 64 sets deep, then the file is refused with one plain report line.
TEST_F(PropertyStream, NestedSetsStopSixtyFourDeep) {
    // `depth` sets, each announcing the next, the innermost none.
    auto chain = [](int depth) {
        // The innermost set is a plain empty one without the flag, which ends the chain.
        Bytes inner = StoredSet(2, 0, ByteWriter().U32(0).U32(0).bytes);
        // Each turn wraps the chain once more, so a depth of 64 takes 63 turns and a depth of 1
        // none.
        for (int level = 1; level < depth; ++level)
            inner = StoredSet(2, kNestedSetFlag, ByteWriter().U32(0).U32(0).Append(inner).bytes);
        return inner;
    };
    {
        // The limit itself is still good; one set more, below, is refused.
        PropertySet* set = nullptr;
        EXPECT_EQ(Read(FileOf(chain(64)), set), eMetaOp_Succeed);
    }
    ConsoleCapture console;
    WriteFile("too deep.prop", FileOf(chain(65)));
    Handle<PropertySet> handle(Symbol("too deep.prop"));
    EXPECT_EQ(handle.Get(), nullptr);
    // The whole line is compared, with the file's name and the line end, so the wording and the
    // name of the stream are both fixed here.
    EXPECT_NE(console.Text().find("ERROR: property set in meta stream too deep.prop: sets nested too deeply\n"),
              std::string::npos)
        << console.Text();
}

TEST_F(PropertyStream, ParentsAreKeptByNameUnlessAnonymousOrPrivate) {
    PropertySet* const base = NewSet();
    base->SetKeyValue<int32_t>(Symbol("inherited"), 7);
    WriteSetFile("base.prop", *base);
    // Both flags are set on the parent and saved in its own file. The child's handle knows nothing
    // of them, so the writer has to take them from the parent's set.
    for (const auto& [name, flag] : {std::pair<const char*, uint32_t>{"private.prop", PropertySet::eFlag_NotWrittenAsParent},
                                     {"quiet.prop", PropertySet::eFlag_NotPropagated}}) {
        PropertySet* const set = NewSet();
        set->SetFlags(flag);
        WriteSetFile(name, *set);
    }

    PropertySet* const child = NewSet();
    // The handle of a set that was never given a name. There is nothing to store that a later
    // reader could look up.
    const Handle<PropertySet> anonymous = NewSet()->GetHandle();
    // Entries are put straight into the list, without going through the call that links a parent,
    // so names that have no set can be tried as well.
    for (const Handle<PropertySet>& parent :
         {Handle<PropertySet>(Symbol("base.prop")), Handle<PropertySet>(Symbol("missing.prop")), anonymous,
          Handle<PropertySet>(Symbol("private.prop")), Handle<PropertySet>(Symbol("quiet.prop"))})
        child->GetParentList().emplace_back().mhParent = parent;

    const Bytes file = MetaStreamTest::WriteObject(*child);
    const Bytes section = SectionOf(file);
    ByteReader r{section};
    // Skips the version, flags and block size. The comma operator fixes the order, though here it
    // makes no difference.
    r.U32(), r.U32(), r.U32();
    // Two of the five remain. "missing.prop" is one of them although no such file exists: a name
    // is enough, and the set need not be there to be written.
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U64(), Symbol("base.prop").GetCRC());
    EXPECT_EQ(r.U64(), Symbol("missing.prop").GetCRC());

    // Read back: every name is a parent entry, linked when its set loads.
    PropertySet* copy = nullptr;
    ASSERT_EQ(Read(file, copy), eMetaOp_Succeed);
    std::vector<uint64_t> names;
    for (const PropertySet::ParentInfo& parent : copy->GetParentList())
        names.push_back(parent.mhParent.GetObjectName().GetCRC());
    EXPECT_EQ(names, (std::vector<uint64_t>{Symbol("base.prop").GetCRC(), Symbol("missing.prop").GetCRC()}));
    EXPECT_TRUE(Handle<PropertySet>(Symbol("base.prop")).IsLoaded()) << "the reader asked for its parents";
    int32_t inherited = 0;
    // The copy has no such key itself, so the value can only come through the link to base.prop.
    EXPECT_TRUE(copy->GetKeyValue<int32_t>(Symbol("inherited"), inherited));
    EXPECT_EQ(inherited, 7);
    // Reading linked this set to its parent, so the link is undone here while both sets still
    // exist.
    copy->ClearParents(0);

    // A set that tracks modifications stores no parents at all.
    child->SetFlags(PropertySet::eFlag_TrackModifications);
    EXPECT_EQ(SectionOf(MetaStreamTest::WriteObject(*child)),
              ByteWriter().U32(2).U32(PropertySet::eFlag_TrackModifications).U32(12).U32(0).U32(0).bytes);
    // These entries were added by hand and never linked, so emptying the list is enough.
    child->GetParentList().clear();
}

// An empty stored name, and a name whose record holds another type (the
// registry answers with its null record), name no set: the reader keeps
// neither, so what it read writes back the same.
TEST_F(PropertyStream, ParentNamesThatNameNoSetAreDropped) {
    // Held for the whole test, so that the name stays registered with the other type while the
    // file is read.
    const Handle<HandleTest::Doc> taken(Symbol("taken.tdoc"));
    PropertySet* const child = NewSet();
    // Good names stand before and after the two bad ones, so the test also shows that dropping an
    // entry does not disturb the one that follows.
    for (const char* name : {"first.prop", "empty.prop", "taken.prop", "last.prop"})
        child->GetParentList().emplace_back().mhParent = Handle<PropertySet>(Symbol(name));
    Bytes file = MetaStreamTest::WriteObject(*child);
    child->GetParentList().clear();
    // Finds the eight bytes of a name's CRC in the file and overwrites them in place. The file
    // keeps its length, so counts and block size stay true. Its ASSERT leaves only the lambda.
    const auto replace = [&file](const char* name, uint64_t crc) {
        const uint64_t stored = Symbol(name).GetCRC();
        const auto at = std::search(file.begin(), file.end(), reinterpret_cast<const uint8_t*>(&stored),
                                    reinterpret_cast<const uint8_t*>(&stored) + 8);
        ASSERT_NE(at, file.end()) << name;
        std::memcpy(&*at, &crc, 8);
    };
    replace("empty.prop", 0);
    replace("taken.prop", Symbol("taken.tdoc").GetCRC());

    PropertySet* copy = nullptr;
    ASSERT_EQ(Read(file, copy), eMetaOp_Succeed);
    std::vector<uint64_t> names;
    for (const PropertySet::ParentInfo& parent : copy->GetParentList())
        names.push_back(parent.mhParent.GetObjectName().GetCRC());
    EXPECT_EQ(names, (std::vector<uint64_t>{Symbol("first.prop").GetCRC(), Symbol("last.prop").GetCRC()}));
    const Bytes written = MetaStreamTest::WriteObject(*copy);
    PropertySet* again = nullptr;
    ASSERT_EQ(Read(written, again), eMetaOp_Succeed);
    // Once the bad names are gone the form is stable: writing, reading and writing again gives the
    // same bytes.
    EXPECT_EQ(MetaStreamTest::WriteObject(*again), written);
    copy->ClearParents(0);
    again->ClearParents(0);
}

// Two things a set does for the values it holds are checked: after a read each value is told its
// set, and the float pass run on the set reaches the value.
TEST_F(PropertyStream, ValuesAreHandedTheSetThatWasReadAndTheFloatPass) {
    PropertySet* const set = NewSet();
    AttachProbe probe;
    probe.mValue = 3;
    set->SetKeyValue<AttachProbe>(Symbol("probe"), probe);
    PropertySet* copy = nullptr;
    ASSERT_EQ(Read(MetaStreamTest::WriteObject(*set), copy), eMetaOp_Succeed);
    const AttachProbe* const read = copy->FindKeyValueAs<AttachProbe>(Symbol("probe"), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mValue, 3);
    // Must be the set just read and not the one that was written, since the pointer is never
    // stored.
    EXPECT_EQ(read->mpOwner, copy);
    // Compared with null only. The read is over by now, so the pointer must not be followed.
    EXPECT_NE(read->mpStream, nullptr);

    float value = 0.75f;
    // The operation is started on the set and not on the probe. MetaOperationNotHandled is the
    // fallback, so a result of success shows that the set has an operation of its own for the
    // pass.
    EXPECT_EQ(PerformMetaOperation(copy, SetType(), nullptr, eMetaOpFloatPass, MetaOperationNotHandled, &value),
              eMetaOp_Succeed);
    EXPECT_EQ(read->mPassed, 0.75f);
}

// One file goes through its whole life: written with a parent, found by a name without extension,
// changed, saved, unloaded and read again with the changes.
TEST_F(PropertyStream, PropFileFoundByBareNameIsLoadedChangedSavedAndLoadedAgain) {
    PropertySet* const base = NewSet();
    base->SetKeyValue<int32_t>(Symbol("inherited"), 7);
    WriteSetFile("rules.prop", *base);
    PropertySet* const stored = NewSet();
    stored->SetKeyValue<int32_t>(Symbol("score"), 3);
    stored->GetParentList().emplace_back().mhParent = Handle<PropertySet>(Symbol("rules.prop"));
    WriteSetFile("game.prop", *stored);
    // The entry was needed only while the file was written. The loaded set gets its parent from
    // the file.
    stored->GetParentList().clear();

    Handle<PropertySet> handle;
    String text("game");   // the handle's own extension is added
    ASSERT_EQ(PerformMetaOperation(&handle, GetMetaClassDescription<Handle<PropertySet>>(), nullptr,
                                   eMetaOpFromString, MetaOperationNotHandled, &text),
              eMetaOp_Succeed);
    EXPECT_EQ(handle.GetObjectName(), Symbol("game.prop"));
    PropertySet* const game = handle.Get();
    ASSERT_NE(game, nullptr);
    // The link between set and record goes both ways: the loaded set knows the record it was
    // loaded under.
    EXPECT_EQ(game->GetOwnHandleInfo(), handle.GetHandleObjectInfo());
    int32_t value = 0;
    EXPECT_TRUE(game->GetKeyValue<int32_t>(Symbol("score"), value));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(game->GetKeyValue<int32_t>(Symbol("inherited"), value));
    EXPECT_EQ(value, 7);

    game->SetKeyValue<int32_t>(Symbol("score"), 4);
    // A key that the file did not have, of a type it had no group for, so the save must add a
    // group as well as change a value.
    game->SetKeyValue<String>(Symbol("level"), String("harbour"));
    // A set marked changed since its last save clears that mark and its
    // record's dirty mark when it is written.
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    game->SetFlags(PropertySet::eFlag_ChangedSinceSave);
    info->SetDirty(true);
    ASSERT_TRUE(handle.Save());
    // A save from the main thread is finished by a job, so the flags and the file can be relied on
    // only after this wait.
    game->WaitForPendingSave();
    EXPECT_FALSE(game->HasFlags(PropertySet::eFlag_ChangedSinceSave));
    EXPECT_FALSE(info->HasFlags(eHandleFlag_Dirty));

    // Forces the next Get to read the file again; otherwise it would return the set still in
    // memory. The pointer in game is not to be used from here on.
    ASSERT_TRUE(info->Unload());
    PropertySet* const reloaded = handle.Get();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(reloaded->GetKeyValue<int32_t>(Symbol("score"), value));
    EXPECT_EQ(value, 4);
    String level;
    EXPECT_TRUE(reloaded->GetKeyValue<String>(Symbol("level"), level));
    EXPECT_EQ(level, String("harbour"));
    EXPECT_TRUE(reloaded->GetKeyValue<int32_t>(Symbol("inherited"), value));
}

TEST_F(PropertyStream, JsonDocumentNamesTheEntriesAndReadsBack) {
    PropertySet* const set = NewSet();
    set->SetKeyValue<int32_t>(Symbol("alpha"), 5);
    set->SetKeyValue<String>(Symbol("title"), String("Night"));
    // A parent without a file still has to appear in the document and come back by name.
    set->GetParentList().emplace_back().mhParent = Handle<PropertySet>(Symbol("missing.prop"));
    const std::string text = MetaStreamTest::WriteJSON(*set);
    set->GetParentList().clear();
    ASSERT_FALSE(text.empty());
    // An empty complaint means that an independent parser accepts the text as JSON.
    EXPECT_EQ(MetaStreamTest::RapidJsonComplaint(text), "") << text;
    for (const char* name : {"mPropVersion", "mPropertyFlags", "List", "alpha", "title"})
        EXPECT_NE(text.find(MetaStreamTest::Member(name)), std::string::npos) << name << " in " << text;

    PropertySet* const copy = NewSet();
    ASSERT_EQ(MetaStreamTest::ReadJSON(text, *copy), eMetaOp_Succeed) << text;
    int32_t alpha = 0;
    String title;
    EXPECT_TRUE(copy->GetKeyValue<int32_t>(Symbol("alpha"), alpha, 0));
    EXPECT_EQ(alpha, 5);
    EXPECT_TRUE(copy->GetKeyValue<String>(Symbol("title"), title, 0));
    EXPECT_EQ(title, String("Night"));
    ASSERT_EQ(copy->GetParentList().size(), 1u);
    EXPECT_EQ(copy->GetParentList().front().mhParent.GetObjectName(), Symbol("missing.prop"));
}

// The record a set held under a key of the named owner is registered under;
// null while there is none.
HandleObjectInfo* EmbeddedRecord(const char* owner, const char* key) {
    // The name is the owner's CRC and the key's CRC in decimal, joined by a dash, then a fixed
    // ending. It has to match the engine's own spelling to the letter, or the search finds
    // nothing.
    const std::string text =
        std::to_string(Symbol(owner).GetCRC()) + "-" + std::to_string(Symbol(key).GetCRC()) + " Embedded Properties";
    HandleBase found;
    HandleObjectInfoRegistry::Get()->Find(found, ResourceAddress(eResourceAddress_QbCache, Symbol(text.c_str())));
    HandleObjectInfo* const info = found.GetHandleObjectInfo();
    // A failed search yields the registry's shared null record and not a null pointer; it is
    // turned into null here so that callers have one thing to test.
    return info == HandleObjectInfoRegistry::GetNullRecord() ? nullptr : info;
}

TEST_F(PropertyStream, SetsHeldByALoadedFileAreRegisteredWhileItIsAttached) {
    // Lives from before the load until after the unload, so it is there for the registration and
    // for its removal.
    ObjectCacheManager* const cache = new ObjectCacheManager();
    ASSERT_NE(cache, nullptr);
    {
        // The local set goes away with this block. What is loaded below comes from the file alone.
        PropertySet inner;
        inner.SetKeyValue<int32_t>(Symbol("depth"), 1);
        PropertySet* const owner = NewSet();
        owner->SetKeyValue<PropertySet>(Symbol("inner"), inner);
        WriteSetFile("owner.prop", *owner);
    }
    Handle<PropertySet> handle(Symbol("owner.prop"));
    PropertySet* const loaded = handle.Get();
    ASSERT_NE(loaded, nullptr);
    PropertySet* const inner = loaded->FindKeyValueAs<PropertySet>(Symbol("inner"), 0);
    ASSERT_NE(inner, nullptr);
    HandleObjectInfo* const record = EmbeddedRecord("owner.prop", "inner");
    ASSERT_NE(record, nullptr) << "attaching the loaded set registers the sets it holds";
    // The record points at the very set stored inside the owner's value, not at a copy, so it is
    // valid only as long as the owner keeps that value.
    EXPECT_EQ(record->GetObject(), inner);
    EXPECT_TRUE(inner->HasFlags(PropertySet::eFlag_Embedded));

    // Unloading drops the registration again.
    handle.GetHandleObjectInfo()->SetDirty(false);
    ASSERT_TRUE(handle.GetHandleObjectInfo()->Unload());
    const HandleObjectInfo* const after = EmbeddedRecord("owner.prop", "inner");
    // Either no record or a record without an object will do; what must not remain is a pointer to
    // the inner set, which went with its owner.
    EXPECT_TRUE(!after || !after->GetObject());
    delete cache;
}

TEST_F(PropertyStream, MainThreadSavesAreWrittenByJobsAndWaitedFor) {
    PropertySet* const set = NewSet();
    WriteSetFile("saved.prop", *set);
    ResourceSaveRequest request;
    request.mName = Symbol("saved.prop");
    request.mpLocation = mLocation;
    // Captures the request by reference and passes its address, so set and request must stay alive
    // and unchanged until each save is done.
    auto operation = [&](int32_t id) { return PerformMetaOperationDefault(set, SetType(), nullptr, id, &request); };
    // Reads the file from disk into a fresh set. It gives 0 when the file does not read or has no
    // such key, which cannot be mistaken for a round, as those start at 1.
    auto storedRound = [&] {
        PropertySet* stored = nullptr;
        int32_t round = 0;
        if (Read(ReadFile("saved.prop"), stored) == eMetaOp_Succeed)
            stored->GetKeyValue<int32_t>(Symbol("round"), round, 0);
        return round;
    };

    // A second save waits for the first; the file ends with the second.
    for (int32_t round : {1, 2}) {
        set->SetKeyValue<int32_t>(Symbol("round"), round);
        ASSERT_EQ(operation(eMetaOpSaveObject), eMetaOp_Succeed);
    }
    // Nothing has waited for the second save yet, so it is still on record here; the wait below
    // collects it.
    EXPECT_NE(PropertySetAccess::PendingSave(*set), nullptr);
    set->WaitForPendingSave();
    EXPECT_EQ(storedRound(), 2);

    // Deleting waits for the save still being written, or its rename would
    // bring the file back.
    set->SetKeyValue<int32_t>(Symbol("round"), 3);
    ASSERT_EQ(operation(eMetaOpSaveObject), eMetaOp_Succeed);
    ASSERT_EQ(operation(eMetaOpDeleteFromLocation), eMetaOp_Succeed);
    set->WaitForPendingSave();
    EXPECT_FALSE(std::filesystem::exists(PathOf("saved.prop")));

    // Off the main thread the bytes are written before the call returns.
    WriteSetFile("saved.prop", *set);
    set->SetKeyValue<int32_t>(Symbol("round"), 4);
    // Starts as a failure, so a thread that never got to the call cannot pass for a success.
    int32_t result = eMetaOp_Fail;
    std::thread saver([&] { result = operation(eMetaOpSaveObject); });
    // After the join the thread's write to result is visible here, so no lock is needed.
    saver.join();
    EXPECT_EQ(result, eMetaOp_Succeed);
    // No job was left behind, and the next line can read the file without waiting.
    EXPECT_EQ(PropertySetAccess::PendingSave(*set), nullptr);
    EXPECT_EQ(storedRound(), 4);
}

TEST_F(PropertyStream, SetsAreFoundByTheirExtension) {
    EXPECT_EQ(FindMetaClassDescriptionByExtension("prop"), SetType());
    // Compares the text and not the pointers. The extension is kept without a dot.
    EXPECT_STREQ(SetType()->mpExt, "prop");
}

// Each stored key is found in the read set with its stored value.
template <class T, class Stored, class Expected>
void ExpectStoredKeys(PropertySet& set, const std::vector<std::pair<const char*, Stored>>& keys, Expected expected) {
    // T is the type held in the set, Stored the form used in the seed table, and expected turns
    // the one into the other, for example a const char* into a Symbol.
    for (const auto& [name, value] : keys) {
        const T* const held = set.FindKeyValueAs<T>(Symbol(name), 0);
        // Stops this helper at the first missing key; the caller goes on with its other checks.
        ASSERT_NE(held, nullptr) << name;
        EXPECT_TRUE(*held == expected(value)) << name;
    }
}

void ExpectStoredSet(PropertySet& set, const PropertyFuzz::StoredSet& stored) {
    const auto same = [](const auto& v) { return v; };
    ExpectStoredKeys<int32_t>(set, stored.mInts, same);
    ExpectStoredKeys<float>(set, stored.mFloats, same);
    ExpectStoredKeys<bool>(set, stored.mBools, same);
    ExpectStoredKeys<String>(set, stored.mStrings, [](const char* v) { return String(v); });
    ExpectStoredKeys<Symbol>(set, stored.mSymbols, [](const char* v) { return Symbol(v); });
    ExpectStoredKeys<Handle<PropertySet>>(set, stored.mSetHandles,
                                          [](const char* v) { return Handle<PropertySet>(Symbol(v)); });
    for (const auto& [name, values] : stored.mIntArrays) {
        const DCArray<int32_t>* const held = set.FindKeyValueAs<DCArray<int32_t>>(Symbol(name), 0);
        ASSERT_NE(held, nullptr) << name;
        // The sizes are asserted equal before the loop, because it runs over the seed's values and
        // indexes the held array with the same number.
        ASSERT_EQ(held->GetSize(), int32_t(values.size())) << name;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ((*held)[int32_t(i)], values[i]) << name << " " << i;
    }
    for (const PropertyFuzz::StoredSetKey& key : stored.mSets) {
        PropertySet* const held = set.FindKeyValueAs<PropertySet>(Symbol(key.mpName), 0);
        ASSERT_NE(held, nullptr) << key.mpName;
        // Calls itself for each set held as a value, so keys, flags and parents are checked at
        // every level. It ends at sets that hold no further ones.
        ExpectStoredSet(*held, key.mSet);
    }
    // Bits that a seed may store but that a fresh set must not take from a file, so they are
    // removed from the expected flags.
    const uint32_t neverRead = PropertySet::eFlag_NotStored1000 | PropertySet::eFlag_NotStored2000 |
                               PropertySet::eFlag_KeptOnRead;
    // The Embedded bit is masked out on the other side: a set held in another gets it in memory,
    // so it says nothing about what was stored.
    EXPECT_EQ(set.GetFlags() & ~uint32_t(PropertySet::eFlag_Embedded), stored.mFlags & ~neverRead);
    std::vector<Symbol> parents;
    for (const PropertySet::ParentInfo& parent : set.GetParentList())
        parents.push_back(parent.mhParent.GetObjectName());
    const std::vector<Symbol> storedParents(stored.mParents.begin(), stored.mParents.end());
    // Compared as lists, so the order of the parents counts as well as their names.
    EXPECT_EQ(parents, storedParents);
}

// The fuzzer's seeds, written from the stored layout, all read with their
// parents, keys and values; they and the saved inputs replay through the
// fuzzer's own code.
TEST_F(PropertyStream, SeedsAndSavedFuzzInputsReadConsistently) {
    ConsoleCapture console;   // refusals are printed, as in the fuzzer
    for (const PropertyFuzz::StoredSet& stored : PropertyFuzz::StoredSets()) {
        const Bytes seed = PropertyFuzz::WriteStoredSet(stored);
        {
            // The set is gone at the end of this inner block, before the same bytes are read again
            // through the fuzzer's entry.
            const PropertyFuzz::SetPtr set = PropertyFuzz::ReadSet(seed);
            ASSERT_NE(set, nullptr) << "a seed does not read cleanly: " << console.Text();
            ExpectStoredSet(*set, stored);
        }
        EXPECT_TRUE(PropertyFuzz::ReadPropInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "prop");
    // Without this check a wrong folder would give an empty list and the loop would pass without
    // trying anything.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_TRUE(PropertyFuzz::ReadPropInput(input.bytes.data(), input.bytes.size()));
    }
}

} // namespace PropertyStreamTest
