// Property-set files whose stored parents lead back to a set already met:
// a set naming itself, two sets naming each other, a cycle through a set
// with two parents, and a diamond that is no cycle. Every walk over the
// parents ends, finds what an acyclic walk finds (the diamond's shared set
// is searched where the depth-first order first reaches it), and the cycle
// is reported once by the file names of its sets. The files are written
// here from the stored layout.

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../support/ConsoleCapture.h"
#include "../support/StoredSymbol.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace PropertyParentCyclesTest {
namespace {

using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

const Symbol kMissing("Nowhere Key");
const Symbol kShared("Shared");

// One stored set: its parents by file name and its own int32 keys.
struct StoredSet {
    const char* mpName;
    std::vector<const char*> mParents;
    int32_t mShared = 0;   // the "Shared" key, written when not 0
};

// The key every stored set holds under its own name.
std::string OwnKeyOf(const char* name) { return std::string("Own ") + name; }

// A current-format meta stream ("5VSM", the section sizes, no version
// records) holding one set: version 2, flags 0, then in a block the parent
// names and one group of int32 keys.
Bytes StoredFile(const StoredSet& set) {
    ByteWriter body;
    body.U32(uint32_t(set.mParents.size()));
    for (const char* parent : set.mParents)
        body.U64(StoredSymbol(parent));
    ByteWriter keys;
    keys.U64(StoredSymbol(OwnKeyOf(set.mpName))).I32(1);
    uint32_t keyCount = 1;
    if (set.mShared != 0) {
        keys.U64(StoredSymbol("Shared")).I32(set.mShared);
        ++keyCount;
    }
    body.U32(1).U64(StoredSymbol("int32")).U32(keyCount).Append(keys.bytes);
    const Bytes section = ByteWriter().U32(2).U32(0).Block(body.bytes).bytes;
    return ByteWriter().U32(0x4D535635).U32(uint32_t(section.size())).U32(0).U32(0).U32(0).Append(section).bytes;
}

struct Shape {
    const char* mpWhat;
    std::vector<StoredSet> mSets;   // the first is where the walks start
    int32_t mShared;                // the "Shared" value a look-up from the start finds
    bool mbCycle;
};

const Shape kShapes[] = {
    {"a set naming itself", {{"self.prop", {"self.prop"}, 5}}, 5, true},
    {"two sets naming each other",
     {{"pair_a.prop", {"pair_b.prop"}}, {"pair_b.prop", {"pair_a.prop"}, 6}}, 6, true},
    {"a cycle through a set with two parents",
     {{"fork_a.prop", {"fork_b.prop", "fork_c.prop"}}, {"fork_b.prop", {}}, {"fork_c.prop", {"fork_a.prop"}, 7}},
     7, true},
    // d is reached through b before c is searched: its value wins over c's.
    {"a diamond",
     {{"dia_a.prop", {"dia_b.prop", "dia_c.prop"}},
      {"dia_b.prop", {"dia_d.prop"}},
      {"dia_c.prop", {"dia_d.prop"}, 3},
      {"dia_d.prop", {}, 4}},
     4, false},
};

class PropertyParentCycles : public HandleTest::HandleFixture {
protected:
    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        mLoaded.clear();
        HandleFixture::TearDown();
    }

    // Writes the shape's files and loads its first set through its handle.
    PropertySet* Load(const Shape& shape) {
        for (const StoredSet& set : shape.mSets)
            WriteFile(set.mpName, StoredFile(set));
        mLoaded.emplace_back(Symbol(shape.mSets.front().mpName));
        return mLoaded.back().Get();
    }

    std::vector<Handle<PropertySet>> mLoaded;
};

// The key names every set of the shape holds, and "Shared" when one does.
Set<Symbol, std::less<Symbol>> KeysOf(const Shape& shape) {
    Set<Symbol, std::less<Symbol>> keys;
    for (const StoredSet& set : shape.mSets) {
        keys.insert(Symbol(OwnKeyOf(set.mpName).c_str()));
        if (set.mShared != 0)
            keys.insert(kShared);
    }
    return keys;
}

int32_t SharedOf(PropertySet& set) {
    int32_t value = 0;
    return set.GetKeyValue<int32_t>(kShared, value) ? value : 0;
}

// The number of own keys the shape's sets hold together.
int32_t OwnKeyCount(const Shape& shape) {
    int32_t count = 0;
    for (const StoredSet& set : shape.mSets)
        count += set.mShared != 0 ? 2 : 1;
    return count;
}

struct Walk {
    const char* mpWhat;
    std::function<void(PropertySet& start, const Shape& shape)> mCheck;
};

const Walk kWalks[] = {
    {"look-ups of a missing key",
     [](PropertySet& start, const Shape&) {
         EXPECT_FALSE(start.ExistKey(kMissing, true));
         EXPECT_EQ(start.GetKeyValueAddress(kMissing, true), nullptr);
         EXPECT_EQ(start.GetKeyType(kMissing), nullptr);
         EXPECT_EQ(start.GetKeyPropertySet(kMissing, true), nullptr);
         EXPECT_FALSE(start.ExistKeyInParents(kMissing));
         EXPECT_TRUE(start.FindKeyOwner(kMissing, true).IsEmpty());
         EXPECT_TRUE(start.FindKeyOrigin(kMissing).IsEmpty());
         EXPECT_FALSE(start.IsMyParent(Handle<PropertySet>(Symbol("unrelated.prop")), true));
     }},
    {"look-ups of an inherited key",
     [](PropertySet& start, const Shape& shape) {
         EXPECT_EQ(SharedOf(start), shape.mShared);
         EXPECT_FALSE(start.FindKeyOwner(kShared, true).IsEmpty());
         EXPECT_FALSE(start.FindKeyOrigin(kShared).IsEmpty());
     }},
    {"key lists and ancestors",
     [](PropertySet& start, const Shape& shape) {
         Set<Symbol, std::less<Symbol>> keys;
         start.GetKeys(keys, true);
         EXPECT_EQ(keys, KeysOf(shape));
         EXPECT_EQ(start.GetNumKeys(true), OwnKeyCount(shape)) << "each set counted once";
         Set<Handle<PropertySet>, std::less<Handle<PropertySet>>> ancestors;
         start.GetParents(ancestors, true);
         EXPECT_LE(ancestors.size(), shape.mSets.size());
     }},
    {"copies",
     [](PropertySet& start, const Shape& shape) {
         PropertySet inherited;
         inherited.CopyKeysAndParentsFrom(start, PropertySet::eCopy_RecurseParents);
         Set<Symbol, std::less<Symbol>> keys;
         inherited.GetKeys(keys, false);
         EXPECT_EQ(keys, KeysOf(shape));
         EXPECT_EQ(SharedOf(inherited), shape.mShared);
         PropertySet copy(start);
         EXPECT_FALSE(copy.ExistKey(kMissing, true));
         EXPECT_EQ(SharedOf(copy), shape.mShared);
     }},
    {"a child that inherits",
     [](PropertySet& start, const Shape& shape) {
         PropertySet child;
         ASSERT_TRUE(child.AddParent(start.GetHandle(), PropertySet::eAddParent_NotifyKeys));
         child.SetKeyValue<int32_t>(kShared, shape.mShared);
         EXPECT_EQ(child.RemoveKeysMatchingParents(), 1);
         EXPECT_FALSE(child.ExistKey(kMissing, true));
         PropertySet::ProcessPendingCallbacks();
     }},
    {"stream write and read",
     [](PropertySet& start, const Shape& shape) {
         const Bytes written = MetaStreamTest::WriteObject(start);
         ASSERT_FALSE(written.empty());
         PropertySet read;
         ASSERT_EQ(MetaStreamTest::ReadObject(written, read), eMetaOp_Succeed);
         EXPECT_EQ(read.GetParentList().size(), start.GetParentList().size());
         EXPECT_FALSE(read.ExistKey(kMissing, true));
         EXPECT_EQ(SharedOf(read), shape.mShared);
     }},
    {"JSON write and read",
     [](PropertySet& start, const Shape& shape) {
         const std::string text = MetaStreamTest::WriteJSON(start);
         ASSERT_FALSE(text.empty());
         PropertySet read;
         ASSERT_EQ(MetaStreamTest::ReadJSON(text, read), eMetaOp_Succeed) << text;
         EXPECT_FALSE(read.ExistKey(kMissing, true));
         EXPECT_EQ(SharedOf(read), shape.mShared);
     }},
};

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(PropertyParentCycles, EveryWalkEndsFindsWhatAnAcyclicWalkFindsAndReportsTheCycleOnce) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.mpWhat);
        ConsoleCapture console;
        PropertySet* const start = Load(shape);
        ASSERT_NE(start, nullptr) << console.Text();
        for (const Walk& walk : kWalks) {
            SCOPED_TRACE(walk.mpWhat);
            walk.mCheck(*start, shape);
        }
        const std::string text = console.Text();
        EXPECT_EQ(CountOf(text, "lead back"), shape.mbCycle ? 1u : 0u) << text;
        if (shape.mbCycle) {
            for (const StoredSet& set : shape.mSets)
                if (!set.mParents.empty())
                    EXPECT_NE(text.find(set.mpName), std::string::npos) << set.mpName << " in " << text;
            EXPECT_EQ(text.find(std::to_string(StoredSymbol(shape.mSets.front().mpName))), std::string::npos)
                << "named by file, not by number: " << text;
        }
    }
}

} // namespace
} // namespace PropertyParentCyclesTest
