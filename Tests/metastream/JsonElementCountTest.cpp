// Element counts in JSON documents are bounded by what the document holds:
// a small document cannot make a container of described structs append
// millions of default elements.

#include "MetaStreamJSONTestSupport.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace JsonElementCountTest {
// Declared ahead of its definition so that the type name below can be given at global scope before
// the struct's description is built.
struct Shelves;
}

ENGINE_STRUCT_TYPE_NAME(JsonElementCountTest::Shelves);

namespace JsonElementCountTest {

using namespace MetaStreamTest;

// A container of each kind holding described structs.
struct Shelves {
    DCArray<Counter> mArray;
    List<Counter> mList;
    Set<Counter> mSet;
    Map<int32_t, Counter> mMap;

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static, so the four member descriptions outlive this call.
        static MetaMemberDescription m[4];
        AddMember(d, m[0], "mArray", OffsetOf(&Shelves::mArray), GetMetaClassDescription<DCArray<Counter>>());
        AddMember(d, m[1], "mList", OffsetOf(&Shelves::mList), GetMetaClassDescription<List<Counter>>());
        AddMember(d, m[2], "mSet", OffsetOf(&Shelves::mSet), GetMetaClassDescription<Set<Counter>>());
        AddMember(d, m[3], "mMap", OffsetOf(&Shelves::mMap), GetMetaClassDescription<Map<int32_t, Counter>>());
    }

    // One number that bounds all four containers at once. The array's size is cast so that the
    // list given to std::max holds a single type.
    size_t Largest() const {
        return std::max({size_t(mArray.GetSize()), mList.size(), mSet.size(), mMap.size()});
    }
};

TEST(JsonElementCount, CountsBeyondTheDocumentFailTheRead) {
    ContainerServices services;
    ASSERT_TRUE(services.ok);
    const char* const members[] = {"mArray", "mList", "mSet", "mMap"};
    for (const char* member : members) {
        // Both counts fit in an int32_t, so a refusal has to come from the missing elements and
        // not from a number that is out of range.
        for (const char* count : {"2000000", "200000000"}) {
            SCOPED_TRACE(std::string(member) + " " + count);
            ConsoleCapture console;
            // The member's data array holds the count and nothing after it, as in "Stream
            // Data":[2000000], so not one of the promised elements is there.
            const std::string text = "{" + Member(member) + "{\"Stream Data\":[" + count + "]}}";
            Shelves object;
            // 0 is the failed read. The text has no version block, hence the plain variant.
            EXPECT_EQ(ReadJSON(text, object, MetaStream_JSON::eVariant_Plain), 0);
            // A few elements may have been appended before the read gives up, but nothing near the
            // count.
            EXPECT_LE(object.Largest(), 16u);
        }
    }

    // Real elements still read, however few values each holds.
    Shelves full;
    // Each container gets its own range of values, 0 to 2, 10 to 12, 20 to 22 and 30 to 32, so
    // elements that land in the wrong one change the text.
    for (uint32_t i = 0; i < 3; ++i) {
        full.mArray.PushBack(Counter{i});
        full.mList.push_back(Counter{i + 10});
        full.mSet.insert(Counter{i + 20});
        full.mMap[int32_t(i)] = Counter{i + 30};
    }
    const std::string text = WriteJSON(full);
    ASSERT_FALSE(text.empty());
    ConsoleCapture console;
    Shelves again;
    ASSERT_EQ(ReadJSON(text, again), eMetaOp_Succeed) << console.Text();
    // Comparing the rewritten text checks all four containers in one step.
    EXPECT_EQ(WriteJSON(again), text);
}

} // namespace JsonElementCountTest
