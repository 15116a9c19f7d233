// Binary buffers own their bytes: copies get storage of their own, SetData
// copies or zero-fills and replaces what was there.

#include "GameEngine/containers/BinaryBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The tests fill, refill, copy and move buffers, then compare contents through BytesOf, which
// builds a vector from the data pointer and the size. A null pointer gives an empty vector
// whatever size the buffer reports, so the tests check GetSize and GetData separately as well.
std::vector<uint8_t> BytesOf(const BinaryBuffer& buffer) {
    const auto* const data = static_cast<const uint8_t*>(buffer.GetData());
    return data ? std::vector<uint8_t>(data, data + buffer.GetSize()) : std::vector<uint8_t>();
}

TEST(BinaryBuffer, SetDataCopiesOrZeroFillsAndReplaces) {
    struct SetCase {
        int32_t mSize;
        bool mbSource;
        std::vector<uint8_t> mExpected;
    };
    const uint8_t source[] = {1, 2, 3, 4, 5};
    const SetCase cases[] = {
        {5, true, {1, 2, 3, 4, 5}},
        {3, true, {1, 2, 3}},
        {4, false, {0, 0, 0, 0}},
        {0, true, {}},
        {-2, true, {}},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.mSize);
        BinaryBuffer buffer;
        // Seven bytes of 0xEE go in first, so leftovers show: in the zero-fill case they would
        // read 0xEE instead of 0, and for sizes 0 and -2 there is old content that has to
        // disappear.
        ASSERT_TRUE(buffer.SetData(7, nullptr));
        buffer.Fill(0xEE);
        ASSERT_TRUE(buffer.SetData(c.mSize, c.mbSource ? source : nullptr));
        EXPECT_EQ(c.mExpected, BytesOf(buffer));
        EXPECT_EQ(int32_t(c.mExpected.size()), buffer.GetSize());
        EXPECT_EQ(c.mExpected.empty(), buffer.GetData() == nullptr) << "no data exactly when the size is 0";
        // An empty buffer passes too, because a null pointer converts to 0 and 0 leaves no
        // remainder.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer.GetData()) % BinaryBuffer::kAlignment);
    }
}

TEST(BinaryBuffer, CopiesOwnTheirBytesAndMovesTakeThem) {
    BinaryBuffer original;
    const uint8_t bytes[] = {9, 8, 7};
    ASSERT_TRUE(original.SetData(3, bytes));

    BinaryBuffer copy(original);
    BinaryBuffer assigned;
    assigned = original;
    // Different pointers prove separate storage only because the original holds bytes; two empty
    // buffers would both answer null.
    for (BinaryBuffer* const other : {&copy, &assigned}) {
        EXPECT_NE(original.GetData(), other->GetData());
        EXPECT_EQ(BytesOf(original), BytesOf(*other));
    }
    original.Fill(0);
    EXPECT_EQ((std::vector<uint8_t>{9, 8, 7}), BytesOf(copy)) << "a copy does not see later writes";

    // The pointer is noted before the move, so finding it again in the target shows that the
    // storage changed hands without a copy.
    const void* const held = copy.GetData();
    BinaryBuffer moved(std::move(copy));
    EXPECT_EQ(held, moved.GetData());
    EXPECT_EQ(0, copy.GetSize());
    EXPECT_EQ(nullptr, copy.GetData());

    BinaryBuffer empty;
    BinaryBuffer emptyCopy(empty);
    EXPECT_EQ(nullptr, emptyCopy.GetData());
    EXPECT_EQ(0, emptyCopy.GetSize());
}

} // namespace
