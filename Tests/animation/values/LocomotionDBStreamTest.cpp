// The locomotion database through the binary and JSON meta streams and its
// handle: the stored form is the map alone, records read back member for
// member, and the database's arrays are never touched.

#include "../../handles/HandleTestSupport.h"
#include "../../metastream/MetaStreamFixture.h"

#include "GameEngine/animation/values/LocomotionDB.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace MetaStreamTest;
using Info = LocomotionDB::AnimationInfo;

// The floats are exact binary fractions and the timestamp has eight different bytes, so a swapped
// half or lost bits would show up in an exact comparison. The two named records set different
// flags, which means a reader that mixed up neighbouring flags would be caught. The arrays stay
// empty, so returning by value leaves no pointer into another database's map.
LocomotionDB MakeStoredDatabase() {
    LocomotionDB db;
    Info& walk = db.maAnimInfoList[String("walk")];
    walk.mu64TimeStamp = 0x0123456789ABCDEFull;
    walk.mzName = "walk";
    walk.meCategory = Info::Category_Move;
    walk.mfDuration = 1.25f;
    walk.mfStartSpeed = 0.5f;
    walk.mfEndSpeed = 0.75f;
    walk.mfTurnAngle = -90.0f;
    walk.mfMoveDistance = 3.5f;
    walk.mbMove = true;
    walk.mbTurnLeft = true;
    Info& stop = db.maAnimInfoList[String("stop_and_turn")];
    stop.mzName = "stop_and_turn";
    stop.meCategory = Info::Category_None;
    stop.mbMoveStop = true;
    stop.mbTurnRight = true;
    stop.mbTurn = true;
    db.maAnimInfoList[String("")];   // an empty name is a key like any other
    return db;
}

// Equal sizes plus every written key found in the read map mean that both maps hold the same keys.
// A failing ASSERT leaves only this helper; the calling test carries on.
void ExpectSameRecords(const LocomotionDB& read, const LocomotionDB& written) {
    ASSERT_EQ(read.maAnimInfoList.size(), written.maAnimInfoList.size());
    for (const auto& [name, w] : written.maAnimInfoList) {
        SCOPED_TRACE(name.c_str());
        const auto found = read.maAnimInfoList.find(name);
        ASSERT_NE(found, read.maAnimInfoList.end());
        const Info& r = found->second;
        EXPECT_EQ(r.mu64TimeStamp, w.mu64TimeStamp);
        EXPECT_EQ(r.mzName, w.mzName);
        EXPECT_EQ(r.meCategory, w.meCategory);
        EXPECT_EQ(r.mfDuration, w.mfDuration);
        EXPECT_EQ(r.mfStartSpeed, w.mfStartSpeed);
        EXPECT_EQ(r.mfEndSpeed, w.mfEndSpeed);
        EXPECT_EQ(r.mfTurnAngle, w.mfTurnAngle);
        EXPECT_EQ(r.mfMoveDistance, w.mfMoveDistance);
        // Both lists must keep the same order, as the failure message gives only an index: flag 3
        // is mbTurnLeft.
        const bool rb[] = {r.mbMoveStart, r.mbMoveStop, r.mbMove, r.mbTurnLeft, r.mbTurnRight, r.mbTurn};
        const bool wb[] = {w.mbMoveStart, w.mbMoveStop, w.mbMove, w.mbTurnLeft, w.mbTurnRight, w.mbTurn};
        for (size_t i = 0; i < std::size(rb); ++i)
            EXPECT_EQ(rb[i], wb[i]) << "flag " << i;
    }
}

class LocomotionDBStream : public ::testing::Test {
protected:
    ConsoleCapture console;
};

} // namespace

TEST_F(LocomotionDBStream, ReadsBackAndLeavesTheArraysAlone) {
    // Both databases are built anew for each form, so nothing read in one form can satisfy the
    // checks of the next.
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        LocomotionDB written = MakeStoredDatabase();
        Info* const walk = &written.maAnimInfoList[String("walk")];
        written.maArrays[Info::Category_Move].PushBack(walk);

        // The reading side already holds "walk" with arrays pointing at it.
        LocomotionDB read;
        // This entry holds only default values before the read, so the later comparison shows that
        // reading overwrote it instead of skipping a key already present.
        Info* const readWalk = &read.maAnimInfoList[String("walk")];
        read.maArrays[Info::Category_Move].PushBack(readWalk);
        read.maArrays[Info::Category_Stop].PushBack(readWalk);

        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed);
        ExpectSameRecords(read, written);
        // The size has to be asserted first, because the next line indexes element 0.
        ASSERT_EQ(written.maArrays[Info::Category_Move].GetSize(), 1);
        EXPECT_EQ(written.maArrays[Info::Category_Move][0], walk) << "writing leaves the arrays";
        for (int32_t i = 0; i < LocomotionDB::kArrayCount; ++i)
            EXPECT_EQ(read.maArrays[i].GetSize(), i == Info::Category_Move || i == Info::Category_Stop ? 1 : 0);
        EXPECT_EQ(read.maArrays[Info::Category_Stop][0], &read.maAnimInfoList[String("walk")])
            << "reading fills the existing node, so the arrays still point at it";
    }
}

// The expected 8 is four bytes for the size itself plus four for the count of 0. No entries
// follow, and the arrays add no bytes of their own.
TEST_F(LocomotionDBStream, EmptyDatabaseIsAnEmptyMap) {
    LocomotionDB empty;
    // The member is blocked: a size that counts itself, then the count.
    EXPECT_EQ(FirstSection(WriteObject(empty)), ByteWriter().U32(8).U32(0).bytes);
}

namespace {

class LocomotionDBHandle : public HandleTest::HandleFixture {};

} // namespace

TEST_F(LocomotionDBHandle, LoadsThroughItsHandle) {
    LocomotionDB db;
    LocomotionDB::AnimationInfo& run = db.maAnimInfoList[String("run")];
    run.mzName = "run";
    run.mfDuration = 0.8f;
    WriteFile("hero.ldb", WriteObject(db));

    Handle<LocomotionDB> handle(Symbol("hero.ldb"));
    const LocomotionDB* const loaded = handle.Get();
    ASSERT_NE(loaded, nullptr);
    // Asserted before begin() is dereferenced below; an empty map has no first entry.
    ASSERT_EQ(loaded->maAnimInfoList.size(), 1u);
    EXPECT_EQ(loaded->maAnimInfoList.begin()->second.mzName, "run");
    // 0.8f has no exact binary form, yet exact equality is right here: the same 32 bits are
    // written and read, with no arithmetic in between.
    EXPECT_EQ(loaded->maAnimInfoList.begin()->second.mfDuration, 0.8f);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetDescription(), GetMetaClassDescription<LocomotionDB>());
}
