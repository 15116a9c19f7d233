// Sets and maps through the binary meta stream: random content read back
// equivalent, plain and compressed; sets of unstored elements; counts that
// do not fit the data.

#include "MetaStreamFixture.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

namespace SetMapStreamTest {
// Both types are declared ahead of their definitions because the type-name macros just below stand
// outside the namespace and have to name them there.
struct Watched;
struct Tables;
}

ENGINE_STRUCT_TYPE_NAME(SetMapStreamTest::Watched);
ENGINE_STRUCT_TYPE_NAME(SetMapStreamTest::Tables);

namespace SetMapStreamTest {

using namespace MetaStreamTest;

// An object that sets hold by Ptr; the count is its only state.
struct Watched {
    int32_t refs = 0;
};
// Adds delta and does nothing else: no object is destroyed when the count returns to zero. That
// lets a test keep a Watched on its own stack while sets hold it by Ptr.
inline void PtrModifyRefCount(Watched* object, int32_t delta) { object->refs += delta; }

// One member of every described set and map whose types exist here.
struct Tables {
    Set<Symbol> mSymbols;
    Set<String> mNames;
    Set<String, StringCompareCaseInsensitive> mFoldedNames;
    Set<int32_t> mInts;
    Set<uint32_t> mUnsigneds;
    Set<Ptr<Watched>> mWatchers;
    Map<String, int32_t> mCounts;
    Map<String, float> mWeights;
    Map<String, bool> mSwitches;
    Map<String, String> mRemap;
    Map<String, DCArray<uint8_t>> mBlobs;
    Map<String, Map<String, DCArray<String>>> mNested;
    Map<String, Set<Symbol>, StringCompareCaseInsensitive> mTags;
    Map<Symbol, int32_t> mSymbolCounts;
    Map<Symbol, String> mSymbolNames;
    Map<Symbol, Symbol> mAliases;
    Map<int32_t, Symbol> mSlots;
    Map<int32_t, String> mLines;
    Map<uint32_t, Set<Symbol>> mGroups;

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Nineteen slots for the nineteen add calls below. A new member needs a larger array as
        // well as its own add call, or m[i++] runs past the end. The array is static, so the
        // entries handed to AddMember outlive this call.
        static MetaMemberDescription m[19];
        int i = 0;
        // Takes the pointer to member as a template argument, so that the member's type is deduced
        // and its own description is looked up. The name is a separate string that nothing
        // compares with the pointer; the two must be kept in step by hand.
        auto add = [&](const char* name, auto Tables::*member) {
            using Member = std::remove_reference_t<decltype(std::declval<Tables&>().*member)>;
            AddMember(d, m[i++], name, OffsetOf(member), GetMetaClassDescription<Member>());
        };
        add("mSymbols", &Tables::mSymbols);
        add("mNames", &Tables::mNames);
        add("mFoldedNames", &Tables::mFoldedNames);
        add("mInts", &Tables::mInts);
        add("mUnsigneds", &Tables::mUnsigneds);
        add("mWatchers", &Tables::mWatchers);
        add("mCounts", &Tables::mCounts);
        add("mWeights", &Tables::mWeights);
        add("mSwitches", &Tables::mSwitches);
        add("mRemap", &Tables::mRemap);
        add("mBlobs", &Tables::mBlobs);
        add("mNested", &Tables::mNested);
        add("mTags", &Tables::mTags);
        add("mSymbolCounts", &Tables::mSymbolCounts);
        add("mSymbolNames", &Tables::mSymbolNames);
        add("mAliases", &Tables::mAliases);
        add("mSlots", &Tables::mSlots);
        add("mLines", &Tables::mLines);
        add("mGroups", &Tables::mGroups);
    }
};

// Random names of 0 to 11 letters of both cases, so that the folded
// containers meet keys that differ only in case.
class Content {
public:
    // The standard fixes the sequence of mt19937, so the seed and the size of a failing case are
    // enough to make the same content again.
    explicit Content(uint32_t seed) : mRandom(seed) {}

    int32_t Int() { return int32_t(mRandom()); }
    // Takes the remainder, so the result lies in 0 to n - 1 and n must not be zero.
    uint32_t Below(uint32_t n) { return mRandom() % n; }
    String Name() {
        String name;
        // Below(12) can be 0, so the empty name turns up as a key and as a value too.
        const uint32_t length = Below(12);
        // Letters come from a to d or A to D. With so few of them, short names repeat, and some
        // differ in case alone.
        for (uint32_t i = 0; i < length; ++i)
            name += char((Below(2) ? 'a' : 'A') + Below(4));
        return name;
    }
    Symbol SymbolName() { return Symbol(Name()); }

    // The size counts rounds, not elements: a repeated name overwrites its map entry or leaves the
    // set as it was, so containers may end up smaller than size. mWatchers is left alone, and a
    // test that wants an element there inserts it.
    void Fill(Tables& t, uint32_t size) {
        for (uint32_t i = 0; i < size; ++i) {
            t.mSymbols.insert(SymbolName());
            t.mNames.insert(Name());
            t.mFoldedNames.insert(Name());
            t.mInts.insert(Int());
            t.mUnsigneds.insert(uint32_t(Int()));
            t.mCounts[Name()] = Int();
            t.mWeights[Name()] = float(Int()) / 7.0f;
            t.mSwitches[Name()] = Below(2) == 1;
            t.mRemap[Name()] = Name();
            // A name drawn again returns the array already stored, and the new bytes are appended
            // to it. Each round adds 0 to 4 bytes, so empty arrays are stored under a key as well.
            DCArray<uint8_t>& blob = t.mBlobs[Name()];
            for (uint32_t b = Below(5); b > 0; --b)
                blob.PushBack(uint8_t(Int()));
            // Creates the outer and the inner entry in one step. Below(3) may give 0, which leaves
            // an inner key with an empty list.
            DCArray<String>& lines = t.mNested[Name()][Name()];
            for (uint32_t l = Below(3); l > 0; --l)
                lines.PushBack(Name());
            t.mTags[Name()].insert(SymbolName());
            t.mSymbolCounts[SymbolName()] = Int();
            t.mSymbolNames[SymbolName()] = Name();
            t.mAliases[SymbolName()] = SymbolName();
            t.mSlots[Int()] = SymbolName();
            t.mLines[Int()] = Name();
            t.mGroups[uint32_t(Int())].insert(SymbolName());
        }
    }

private:
    std::mt19937 mRandom;
};

class SetMapStream : public MetaStreamFixture {};

TEST_F(SetMapStream, RandomContentReadsBackEquivalentPlainAndCompressed) {
    // Size 0 covers empty containers, and size 40 runs both plain and compressed. The last case is
    // the large one.
    const struct {
        uint32_t seed;
        uint32_t size;
        bool compress;
    } cases[] = {{1, 0, false}, {2, 1, false}, {3, 40, false}, {4, 40, true}, {5, 600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        // Declared before the tables and so destroyed after them: the Ptr elements in their
        // mWatchers still refer to this object.
        Watched watched;
        Tables written;
        Content(c.seed).Fill(written, c.size);
        // Inserted in every case, also at size 0, so there is an element that the stream must
        // leave out.
        written.mWatchers.insert(Ptr<Watched>(&watched));

        const Bytes file = WriteObject(written, c.compress);
        ASSERT_FALSE(file.empty()) << console.Text();
        Tables read;
        // A new seed must not draw 0x7FFFFFFF itself, since the erase further down would then
        // remove a written value and the comparison would fail.
        read.mInts.insert(0x7FFFFFFF);   // reading adds to what is there
        ASSERT_EQ(ReadObject(file, read), eMetaOp_Succeed) << console.Text();
        EXPECT_TRUE(read.mWatchers.empty());
        EXPECT_EQ(read.mInts.count(0x7FFFFFFF), 1u);
        read.mInts.erase(0x7FFFFFFF);
        // The watchers were not stored, so they are copied over here; otherwise the comparison
        // would fail on that one member and say nothing about the rest.
        read.mWatchers = written.mWatchers;
        EXPECT_TRUE(Equivalent(read, written));

        // Spot checks beyond Equivalence: order and sizes.
        EXPECT_EQ(read.mNames.size(), written.mNames.size());
        // Passing both ends makes a difference in length count as unequal, where the
        // three-iterator form would run past the shorter range.
        EXPECT_TRUE(std::equal(read.mSymbols.begin(), read.mSymbols.end(), written.mSymbols.begin(),
                               written.mSymbols.end()));
        EXPECT_TRUE(std::equal(read.mRemap.begin(), read.mRemap.end(), written.mRemap.begin(), written.mRemap.end()));
        EXPECT_EQ(read.mTags.size(), written.mTags.size());
        // Size 0 leaves no first element to change.
        if (!written.mCounts.empty()) {
            // Flipping the lowest bit changes the value without any risk of overflow. It shows
            // that the comparison looks at mapped values and not just at keys and sizes.
            read.mCounts.begin()->second ^= 1;
            EXPECT_FALSE(Equivalent(read, written));
        }
    }
}

TEST_F(SetMapStream, RandomContentReadsBackEquivalentThroughJSON) {
    // The plain variant keeps one value per object, so only the versioned one
    // round-trips any object.
    const int32_t variant = MetaStream_JSON::eVariant_Versioned;
    {
        for (const uint32_t size : {0u, 1u, 60u}) {
            SCOPED_TRACE(testing::Message() << "size " << size);
            Tables written;
            Content(100 + size).Fill(written, size);
            // Floats are written with six significant digits: keep them exact.
            for (auto& weight : written.mWeights)
                weight.second = float(int32_t(weight.second) % 4096) * 0.25f;
            // The largest weight is now 4095 * 0.25 = 1023.75, which is exactly six significant
            // digits, so the text loses nothing.
            const std::string text = WriteJSON(written, variant);
            ASSERT_FALSE(text.empty()) << console.Text();
            EXPECT_EQ(RapidJsonComplaint(text), "");
            Tables read;
            ASSERT_EQ(ReadJSON(text, read, variant), eMetaOp_Succeed) << console.Text();
            EXPECT_TRUE(Equivalent(read, written));
        }
    }
}

TEST_F(SetMapStream, CountsThatDoNotFitTheDataAreRefused) {
    const struct {
        const char* name;
        Bytes section;
        // A function for each case, because each reads into another container type. It returns 1
        // in place of the result when the container is not in the expected state, so one
        // comparison below checks both.
        std::function<int32_t(const Bytes&)> read;
    } cases[] = {
        {"set of 2^30 symbols", ByteWriter().U32(0x40000000).U64(1).bytes,
         [](const Bytes& file) {
             Set<Symbol> set;
             const int32_t result = ReadObject(file, set);
             return set.empty() ? result : 1;
         }},
        {"map of 2^31-1 strings", ByteWriter().U32(0x7FFFFFFF).Str("k").U32(1).bytes,
         [](const Bytes& file) {
             Map<String, int32_t> map;
             const int32_t result = ReadObject(file, map);
             return map.empty() ? result : 1;
         }},
        {"inner map count beyond its section",
         ByteWriter().U32(1).Str("outer").U32(0x10000000).Str("inner").U32(0).bytes,
         [](const Bytes& file) {
             Map<String, Map<String, DCArray<String>>> map;
             const int32_t result = ReadObject(file, map);
             // The outer entry is already in the map when its inner count is refused, so one entry
             // with an empty inner map is expected here, not an empty map.
             return map.size() == 1 && map.begin()->second.empty() ? result : 1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the message of the previous case would satisfy the search below.
        console.Clear();
        EXPECT_EQ(c.read(MakeVersion5(c.section)), eMetaOp_Fail);
        EXPECT_NE(console.Text().find("a stored count or size does not fit the data"), std::string::npos)
            << console.Text();
    }
}

} // namespace SetMapStreamTest
