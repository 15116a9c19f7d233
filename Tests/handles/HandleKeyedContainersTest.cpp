// Sets and maps keyed by handles: ordered by the name Symbol of the
// referenced resource, the empty handle first; stored by name and read back
// as the records of those names.

#include "HandleTestSupport.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"

using namespace HandleTest;

namespace {

// Tests for handles as keys of Set and Map. Named builds a handle from a bare name, so two calls
// with the same text give equal keys. The first test checks order and duplicates, and the second
// writes a map to bytes, reads it into another map and compares the two by record.
class HandleKeyedContainers : public HandleFixture {};

Handle<Doc> Named(const char* name) { return Handle<Doc>(ResourceAddress::ConstructFromSymbol(Symbol(name))); }

TEST_F(HandleKeyedContainers, KeysOrderByNameSymbolWithTheEmptyHandleFirst) {
    Set<Handle<Doc>> set;
    // Three distinct names come from four inserts, as the second a.tdoc is dropped; the empty
    // handle below makes the size 4.
    for (const char* name : {"c.tdoc", "a.tdoc", "b.tdoc", "a.tdoc"})
        set.insert(Named(name));
    set.insert(Handle<Doc>());
    ASSERT_EQ(set.size(), 4u);
    EXPECT_TRUE(set.begin()->IsEmpty());
    // Order follows the CRC of the name and not its spelling, so the loop checks rising numbers
    // instead of expecting a, b, c.
    uint64_t previous = 0;
    for (const Handle<Doc>& handle : set) {
        EXPECT_LE(previous, handle.GetObjectName().GetCRC());
        previous = handle.GetObjectName().GetCRC();
    }

    // A key names its entry with nothing: handles have no text form.
    Map<Handle<Doc>, Handle<Doc>> map;
    map[Named("from.tdoc")] = Named("to.tdoc");
    EXPECT_EQ(map.GetElementName(0).ToStdString(), "");
    EXPECT_EQ(map.GetKeyClassDescription(), GetMetaClassDescription<Handle<Doc>>());
    EXPECT_EQ(map.count(Named("from.tdoc")), 1u);
}

TEST_F(HandleKeyedContainers, AMapOfHandlesReadsBackTheRecordsOfItsNames) {
    using HandleMap = Map<Handle<Doc>, Handle<Doc>>;
    EXPECT_STREQ(GetMetaClassDescription<HandleMap>()->mpTypeInfoName,
                 "class Map<class Handle<struct HandleTest::Doc>,class Handle<struct HandleTest::Doc>,struct "
                 "std::less<class Handle<struct HandleTest::Doc> > >");
    HandleMap written;
    written[Named("one.tdoc")] = Named("uno.tdoc");
    written[Named("two.tdoc")] = Named("dos.tdoc");
    const std::vector<uint8_t> bytes = WriteObject(written);
    ASSERT_FALSE(bytes.empty());

    HandleMap read;
    ASSERT_EQ(ReadObject(bytes, read), eMetaOp_Succeed);
    ASSERT_EQ(read.size(), 2u);
    for (auto& [key, value] : written) {
        const auto found = read.find(key);
        ASSERT_NE(found, read.end());
        // Comparing record pointers is stricter than comparing names: the handles read back must
        // share the records that the written map still holds.
        EXPECT_EQ(found->first.GetHandleObjectInfo(), key.GetHandleObjectInfo());
        EXPECT_EQ(found->second.GetHandleObjectInfo(), value.GetHandleObjectInfo());
    }
    // The result starts as false, so the check below passes only if the operation really sets it.
    MetaEquivalenceRecord record{false, &written};
    PerformMetaOperation(&read, GetMetaClassDescription<HandleMap>(), nullptr, eMetaOpEquivalence, nullptr, &record);
    EXPECT_TRUE(record.mbEqual);
}

} // namespace
