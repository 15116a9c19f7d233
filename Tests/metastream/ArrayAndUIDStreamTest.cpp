// Plain arrays and UID counters as members of a saved record, written and
// read back through the binary and the JSON meta streams.

#include "MetaStreamFixture.h"

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/UID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace MetaStreamTest {
// Declared ahead so that the macro, which must stand at global scope, can name the type before its
// members are described.
struct ArrayRecord;
}
ENGINE_STRUCT_TYPE_NAME(MetaStreamTest::ArrayRecord);

namespace MetaStreamTest {

// Each member is listed again in BuildMetaClassDescription; one added here but not there would not
// be described to the streams.
struct ArrayRecord {
    DArray<int32_t> mIds;
    DArray<bool> mFlags;
    SArray<float, 3> mPosition;
    SArray<TRange<float>, 3> mRanges;
    UID::Generator mGenerator;
    UID::Owner mOwner;

    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // The entries are static because the description refers to its members by pointer after
        // this function has returned. The array size has to match the number of AddMember calls
        // below.
        static MetaMemberDescription m[6];
        AddMember(d, m[0], "mIds", OffsetOf(&ArrayRecord::mIds), GetMetaClassDescription<DArray<int32_t>>());
        AddMember(d, m[1], "mFlags", OffsetOf(&ArrayRecord::mFlags), GetMetaClassDescription<DArray<bool>>());
        AddMember(d, m[2], "mPosition", OffsetOf(&ArrayRecord::mPosition),
                  GetMetaClassDescription<SArray<float, 3>>());
        AddMember(d, m[3], "mRanges", OffsetOf(&ArrayRecord::mRanges),
                  GetMetaClassDescription<SArray<TRange<float>, 3>>());
        AddMember(d, m[4], "mGenerator", OffsetOf(&ArrayRecord::mGenerator),
                  GetMetaClassDescription<UID::Generator>());
        AddMember(d, m[5], "mOwner", OffsetOf(&ArrayRecord::mOwner), GetMetaClassDescription<UID::Owner>());
    }
};

} // namespace MetaStreamTest

using namespace MetaStreamTest;

namespace {

// Input values for one record. The position is copied as it stands, while the single range is
// scaled for each of the three elements.
struct Filling {
    const char* name;
    std::vector<int32_t> ids;
    std::vector<bool> flags;
    float position[3];
    float range[2];
    int32_t issued;   // identifiers taken from the generator, the last one by the owner
};

// Expects a new record: Append adds to what the arrays already hold, and the identifiers count on
// from the generator's current value.
void Fill(ArrayRecord& record, const Filling& f) {
    for (int32_t id : f.ids)
        record.mIds.Append(id);
    for (bool flag : f.flags)
        record.mFlags.Append(flag);
    for (int i = 0; i < 3; ++i) {
        record.mPosition[i] = f.position[i];
        // Scaling makes the elements differ, so a swapped or repeated one is noticed. A range of
        // 0.5 to 2.5 gives 0.5 to 2.5, 1 to 5 and 1.5 to 7.5.
        record.mRanges[i].min = f.range[0] * float(i + 1);
        record.mRanges[i].max = f.range[1] * float(i + 1);
    }
    // Each pass replaces the owner's identifier with a newer one. With 40 passes the owner ends at
    // 40 and the counter at 41; with none they stay at -1 and 1.
    for (int32_t i = 0; i < f.issued; ++i)
        record.mOwner.CreateWithGenerator(record.mGenerator);
}

// The arrays are copied into vectors so that length and contents are compared together and printed
// on failure. Floats are compared exactly, so the JSON text has to carry enough digits to restore
// the same value.
void ExpectSame(const ArrayRecord& read, const ArrayRecord& written) {
    EXPECT_EQ(std::vector<int32_t>(read.mIds.begin(), read.mIds.end()),
              std::vector<int32_t>(written.mIds.begin(), written.mIds.end()));
    EXPECT_EQ(std::vector<bool>(read.mFlags.begin(), read.mFlags.end()),
              std::vector<bool>(written.mFlags.begin(), written.mFlags.end()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read.mPosition[i], written.mPosition[i]) << i;
        EXPECT_EQ(read.mRanges[i].min, written.mRanges[i].min) << i;
        EXPECT_EQ(read.mRanges[i].max, written.mRanges[i].max) << i;
    }
    EXPECT_EQ(read.mGenerator.miNextUniqueID, written.mGenerator.miNextUniqueID);
    EXPECT_EQ(read.mOwner.miUniqueID, written.mOwner.miUniqueID);
}

// The entry at index 1 is also used by the damaged-count test, which relies on its single
// identifier being -5. The last entry holds both ends of the int32 range; the lowest is written as
// a subtraction because its magnitude does not fit a signed 32-bit literal.
const Filling kFillings[] = {
    {"empty arrays, no identifier", {}, {}, {0, 0, 0}, {0, 0}, 0},
    {"one of each", {-5}, {true}, {1.5f, -2.25f, 1e-7f}, {-1, 1}, 1},
    {"arrays past one growth step", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x7FFFFFFF, -0x7FFFFFFF - 1},
     {true, false, false, true, true, false, true, false, true}, {3e38f, -3e38f, 0.125f}, {0.5f, 2.5f}, 40},
};

class ArrayAndUIDStream : public ::testing::Test {
protected:
    // Made anew for each test; its text is added to the message when a read or write fails.
    ConsoleCapture console;
};

// In JSON, versioned documents: plain ones keep only nodes of a single
// value, and an array member holds its count beside its elements.
TEST_F(ArrayAndUIDStream, RoundTripsInEveryStoredForm) {
    for (const StoredForm& form : kStoredForms) {
        for (const Filling& f : kFillings) {
            SCOPED_TRACE(std::string(form.name) + ", " + f.name);
            ArrayRecord written;
            Fill(written, f);
            // A separate record, still in its initial state, so that values matching the written
            // ones must have come through the stream.
            ArrayRecord read;
            ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
            ExpectSame(read, written);
        }
    }
}

// A stored count larger than what follows fails the read instead of
// reserving room for it.
TEST_F(ArrayAndUIDStream, BinaryCountPastTheDataFailsTheRead) {
    ArrayRecord written;
    Fill(written, kFillings[1]);
    Bytes bytes = WriteObject(written);
    ASSERT_FALSE(bytes.empty());
    // The first DArray count is the only 32-bit 1 followed by -5.
    const uint8_t pattern[] = {1, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    // Without this stop, a pattern that was not found would have the lines below write past the
    // end of the bytes.
    ASSERT_NE(at, bytes.end());
    // The count is stored low byte first, so these four bytes turn 1 into 0x0FFFFFFF. That is
    // still positive as an int32, so a check for negative counts alone would let it pass:
    // 268435455 elements of four bytes, about 1 GiB.
    at[0] = 0xFF;
    at[1] = 0xFF;
    at[2] = 0xFF;
    at[3] = 0x0F;
    ArrayRecord read;
    EXPECT_NE(ReadObject(bytes, read), eMetaOp_Succeed);
    // The failure alone would not show whether memory had been reserved first; the small capacity
    // does.
    EXPECT_LE(read.mIds.mCapacity, 8);
}

} // namespace
