// Style guide references: their defaults, copies through the type
// description, and the stored form in both meta streams.

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamJSONTestSupport.h"
#include "../support/MetaExpect.h"

#include "GameEngine/acting/StyleGuideRef.h"
#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace HandleTest;
using MetaStreamTest::ReadJSON;
using MetaStreamTest::WriteJSON;

namespace {

// Puts StyleGuideRef through its meta class description: construction on the heap and in raw
// memory, copy construction, the member list, and a round trip through each stream form. The round
// trips share the kFillings table. Fill puts a row into a fresh reference, the reference is
// written and read into a second one, and ExpectRead compares that with the same row. The table's
// rows also decide whether a binary read must report a conversion.
class StyleGuideRefTest : public HandleFixture {
protected:
    ConsoleCapture console;
};

// Copies the engine array into a standard vector, so that two palette lists compare by length and
// content and not by storage.
std::vector<bool> Palettes(const StyleGuideRef& ref) {
    return std::vector<bool>(ref.mPalettesUsed.begin(), ref.mPalettesUsed.end());
}

// One row of input. An index of -1 means that none is pending, and the name only labels failures.
struct Filling {
    const char* name;
    const char* guide;   // null: empty handle
    int32_t classUID;
    int32_t groupUID;
    bool overridden;
    int32_t index;
    std::vector<bool> palettes;
};

// Expects a freshly built reference: palettes are appended to what is there, and a null guide
// leaves the handle as it was.
void Fill(StyleGuideRef& ref, const Filling& f) {
    if (f.guide)
        ref.mhStyleGuide = Handle<StyleGuide>(Symbol(f.guide));
    ref.mPaletteClassUID = f.classUID;
    ref.mPaletteClassGroupUID = f.groupUID;
    ref.mOverridden = f.overridden;
    ref.mPaletteClassIndex = f.index;
    for (bool used : f.palettes)
        ref.mPalettesUsed.Append(used);
}

// What a reference filled from f holds after it was written and read back:
// a pending index is resolved (the guide has no palette class to take an
// identifier from) and cleared.
void ExpectRead(const StyleGuideRef& read, const Filling& f) {
    EXPECT_EQ(read.mhStyleGuide.GetObjectName(), f.guide ? Symbol(f.guide) : Symbol());
    EXPECT_EQ(read.mPaletteClassUID, f.classUID);
    EXPECT_EQ(read.mPaletteClassGroupUID, f.groupUID);
    EXPECT_EQ(read.mOverridden, f.overridden);
    // Holds for each row, whatever index went in: the rows that start with 2 and 0 also read back
    // as -1.
    EXPECT_EQ(read.mPaletteClassIndex, -1);
    EXPECT_EQ(Palettes(read), f.palettes);
}

// The copy test takes row 1 by position and checks its class identifier 7 literally, so new rows
// belong at the end. The last row holds ten palettes, so that the array has to grow while it is
// filled.
const Filling kFillings[] = {
    {"default", nullptr, -1, -1, false, -1, {}},
    {"every field set", "house.style", 7, 12, true, -1, {true, false, true}},
    {"group kept without a class", "house.style", -1, 3, false, -1, {false}},
    {"pending index, guide loads", "house.style", 5, 6, false, 2, {true}},
    {"pending index, guide missing", "absent.style", 5, 6, false, 0, {}},
    {"past one growth of the palette array", nullptr, 1, 2, true, -1,
     {true, true, false, false, true, false, true, false, true, true}},
};

TEST_F(StyleGuideRefTest, NewAndConstructGiveTheDefaults) {
    MetaClassDescription* const type = GetMetaClassDescription<StyleGuideRef>();
    alignas(StyleGuideRef) unsigned char block[sizeof(StyleGuideRef)];
    // Fills the block with a pattern that matches no default, so that a member the constructor
    // leaves unset fails its check instead of passing on a lucky zero.
    std::memset(block, 0xAB, sizeof block);
    StyleGuideRef* const built[] = {static_cast<StyleGuideRef*>(type->New()),
                                    static_cast<StyleGuideRef*>(type->Construct(block))};
    for (StyleGuideRef* ref : built) {
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->mhStyleGuide.GetHandleObjectInfo(), nullptr);
        EXPECT_EQ(ref->mPaletteClassUID, -1);
        EXPECT_EQ(ref->mPaletteClassGroupUID, -1);
        EXPECT_FALSE(ref->mOverridden);
        EXPECT_EQ(ref->mPaletteClassIndex, -1);
        EXPECT_EQ(ref->mPalettesUsed.mSize, 0);
        EXPECT_EQ(ref->mPalettesUsed.mCapacity, 0);
        // An empty array owns no storage at all, so building a reference costs no allocation for
        // palettes.
        EXPECT_EQ(ref->mPalettesUsed.mpStorage, nullptr);
    }
    // Each object ends the way it began: the one from New through Delete, the one in the local
    // block through Destroy, since that memory was never allocated.
    type->Delete(built[0]);
    type->Destroy(built[1]);
    EXPECT_EQ(type->Construct(nullptr), nullptr);
}

// Every field survives but the group identifier, which a new copy leaves
// at none; the palette array is a copy of its own and the handle holds one
// more reference.
TEST_F(StyleGuideRefTest, CopyConstructCopiesEveryFieldButTheGroup) {
    MetaClassDescription* const type = GetMetaClassDescription<StyleGuideRef>();
    StyleGuideRef source;
    Fill(source, kFillings[1]);
    // Row 1 has an index of -1, the same as the default. With 4 the test can tell a copied index
    // from one merely left at its default.
    source.mPaletteClassIndex = 4;
    // Row 1 names a guide, so the handle has an object info to count references on. The count is
    // taken before the copy, because only the difference matters.
    const int32_t references = source.mhStyleGuide.GetHandleObjectInfo()->GetRefCount();

    alignas(StyleGuideRef) unsigned char block[sizeof(StyleGuideRef)];
    type->CopyConstruct(block, &source);
    auto* const copy = reinterpret_cast<StyleGuideRef*>(block);
    EXPECT_EQ(copy->mhStyleGuide.GetHandleObjectInfo(), source.mhStyleGuide.GetHandleObjectInfo());
    EXPECT_EQ(source.mhStyleGuide.GetHandleObjectInfo()->GetRefCount(), references + 1);
    EXPECT_EQ(copy->mPaletteClassUID, 7);
    EXPECT_EQ(copy->mPaletteClassGroupUID, -1);
    EXPECT_TRUE(copy->mOverridden);
    EXPECT_EQ(copy->mPaletteClassIndex, 4);
    EXPECT_EQ(Palettes(*copy), Palettes(source));
    EXPECT_NE(copy->mPalettesUsed.mpStorage, source.mPalettesUsed.mpStorage);

    // Destroying the copy has to give back exactly the one reference it took, which the next line
    // checks against the count from before.
    type->Destroy(copy);
    EXPECT_EQ(source.mhStyleGuide.GetHandleObjectInfo()->GetRefCount(), references);
    type->CopyConstruct(nullptr, &source);   // ignored
}

// The stored form is the six members in order, the last three tagged.
TEST_F(StyleGuideRefTest, DescriptionListsTheMembersInStoredOrder) {
    MetaClassDescription* const type = GetMetaClassDescription<StyleGuideRef>();
    EXPECT_STREQ(type->mpTypeInfoName, "class StyleGuideRef");
    // A member moved or retagged here changes the stored form, so files written earlier would no
    // longer match the description.
    MetaExpect::ExpectMembers(type, {{"mhStyleGuide", 0, GetMetaClassDescription<Handle<StyleGuide>>()},
                                     {"mPaletteClassUID", 0, GetMetaClassDescription<int32_t>()},
                                     {"mPaletteClassGroupUID", 0, GetMetaClassDescription<int32_t>()},
                                     {"mOverridden", 0x20, GetMetaClassDescription<bool>()},
                                     {"mPaletteClassIndex", 0x20, GetMetaClassDescription<int32_t>()},
                                     {"mPalettesUsed", 0x20, GetMetaClassDescription<DArray<bool>>()}});
    EXPECT_STREQ(GetMetaClassDescription<StyleGuide>()->mpExt, "style");
}

TEST_F(StyleGuideRefTest, BinaryRoundTrip) {
    StyleGuide guide;
    // Puts an empty guide where the handles to house.style can find it. The absent.style row has
    // no such file and must still read successfully.
    WriteFile("house.style", WriteObject(guide));
    for (const Filling& f : kFillings) {
        SCOPED_TRACE(f.name);
        StyleGuideRef written;
        Fill(written, f);
        const MetaStreamTest::Bytes bytes = WriteObject(written);
        ASSERT_FALSE(bytes.empty()) << console.Text();
        // Writing also clears a pending index in the object that is written, not just in the one
        // read back.
        EXPECT_EQ(written.mPaletteClassIndex, -1);

        // A stored index is resolved on reading and marks the stream.
        MetaStream_Binary stream;
        ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read));
        StyleGuideRef read;
        ASSERT_EQ(MetaSerializeFull(&stream, &read, GetMetaClassDescription<StyleGuideRef>()), eMetaOp_Succeed)
            << console.Text();
        // The comparison is with -1 and not with zero, because 0 is a real index: the rows with 2
        // and 0 both expect the mark, the others expect none.
        EXPECT_EQ((stream.GetFlags() & MetaStream::eStreamFlag_Converted) != 0, f.index != -1);
        stream.Close();
        ExpectRead(read, f);
    }
}

TEST_F(StyleGuideRefTest, JsonRoundTrip) {
    // No guide file is written in this test. The same expectations hold, since a pending index
    // ends at -1 whether or not its guide loads.
    for (const Filling& f : kFillings) {
        SCOPED_TRACE(f.name);
        StyleGuideRef written;
        Fill(written, f);
        const std::string text = WriteJSON(written);
        ASSERT_FALSE(text.empty()) << console.Text();
        // The text is checked by itself before it is read, so malformed output shows up as a fault
        // of the writing and not of the reading.
        EXPECT_EQ(MetaStreamTest::RapidJsonComplaint(text), "") << text;
        StyleGuideRef read;
        ASSERT_EQ(ReadJSON(text, read), eMetaOp_Succeed) << console.Text() << text;
        ExpectRead(read, f);
    }
}

} // namespace
