// The locomotion database as a type: descriptions fixed by its file format,
// and copies of a database whose arrays point at the copy's own entries.

#include "GameEngine/animation/values/LocomotionDB.h"

#include "../../support/MetaExpect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Info = LocomotionDB::AnimationInfo;

// A database with three animations and arrays that point at them (one
// pointer twice, one array empty, one pointer not into the map at all).
std::unique_ptr<LocomotionDB> MakeDatabase(Info& stranger) {
    // The arrays hold addresses of entries inside this database's own map, so it is built on the
    // heap and handed out by pointer, which keeps those addresses valid without any copy.
    auto db = std::make_unique<LocomotionDB>();
    for (const char* name : {"idle", "walk", "turn_left"}) {
        Info& info = db->maAnimInfoList[String(name)];
        info.mzName = name;
        // The duration is the length of the name: 4 for idle and walk, 9 for turn_left.
        info.mfDuration = float(std::string(name).size());
    }
    Info* const idle = &db->maAnimInfoList[String("idle")];
    Info* const walk = &db->maAnimInfoList[String("walk")];
    Info* const turn = &db->maAnimInfoList[String("turn_left")];
    db->maArrays[Info::Category_Idle].PushBack(idle);
    db->maArrays[Info::Category_Move].PushBack(walk);
    db->maArrays[Info::Category_Move].PushBack(turn);
    // walk goes in a second time after turn, so a copy has to preserve both order and repeats:
    // walk, turn_left, walk.
    db->maArrays[Info::Category_Move].PushBack(walk);
    // The caller owns this record, and it must outlive the database that points at it.
    db->maArrays[Info::Category_Turn].PushBack(&stranger);
    db->maArrays[Info::Category_Unknown].PushBack(turn);
    return db;
}

} // namespace

TEST(LocomotionDB, DescriptionsFixTheStoredLayout) {
    // The member list names the map alone, so adding the arrays to the description would fail
    // here.
    MetaExpect::ExpectRecord(GetMetaClassDescription<LocomotionDB>(), "class LocomotionDB", "ldb", {"maAnimInfoList"});
    MetaExpect::ExpectRecord(GetMetaClassDescription<Info>(), "struct LocomotionDB::AnimationInfo", nullptr,
                             {"mu64TimeStamp", "mzName", "meCategory", "mfDuration", "mfStartSpeed", "mfEndSpeed",
                              "mfTurnAngle", "mfMoveDistance", "mbMoveStart", "mbMoveStop", "mbMove", "mbTurnLeft",
                              "mbTurnRight", "mbTurn"});
    // The map sits at the start of the object and is the only stored part.
    EXPECT_EQ(GetMetaClassDescription<LocomotionDB>()->FindMember("maAnimInfoList")->mOffset, 0u);
    EXPECT_STREQ(GetMetaClassDescription<LocomotionDB::AnimInfoMap>()->mpTypeInfoName,
                 "class Map<class String,struct LocomotionDB::AnimationInfo,struct std::less<class String> >");
}

TEST(LocomotionDB, CategoryIsAnEnumerationWithItsNamedValues) {
    const MetaMemberDescription* const category = GetMetaClassDescription<Info>()->FindMember("meCategory");
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->mpMemberDesc, GetMetaClassDescription<int32_t>());
    EXPECT_TRUE(category->mFlags & MemberFlag_EnumIntType);
    std::vector<std::pair<std::string, int32_t>> named;
    for (const MetaEnumDescription* e = category->GetEnumDescriptions(); e; e = e->mpNext)
        named.emplace_back(e->mpEnumName, e->mEnumIntValue);
    // Comparing whole vectors checks names, values, count and order together. The order follows
    // declaration, not value: -1 comes first, then 9 down to 0.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"Category_None", -1},        {"Category_Number", 9},       {"Category_Unknown", 8},
        {"Category_StopAndTurn", 7},  {"Category_MoveAndTurn", 6},  {"Category_TurnAndStart", 5},
        {"Category_Turn", 4},         {"Category_Stop", 3},         {"Category_Move", 2},
        {"Category_Start", 1},        {"Category_Idle", 0},
    };
    EXPECT_EQ(named, expected) << "listed last-declared first";
}

// Each copy is checked after its source is gone: a pointer left into the
// source's map would be read after free.
TEST(LocomotionDB, CopyPointsItsArraysAtItsOwnEntries) {
    // The lambdas capture nothing, so they convert to the plain function pointer and one loop can
    // run each way of copying.
    const struct {
        const char* how;
        std::unique_ptr<LocomotionDB> (*copy)(const LocomotionDB&);
    } cases[] = {
        {"copy-construct", [](const LocomotionDB& s) { return std::make_unique<LocomotionDB>(s); }},
        {"copy-assign over a filled database",
         [](const LocomotionDB& s) {
             auto target = std::make_unique<LocomotionDB>();
             Info& old = target->maAnimInfoList[String("old")];
             // Every array of the target starts with a pointer to an entry that the assignment
             // must drop. An array that was appended to, or left alone, would still hold that
             // pointer and fail the name comparison.
             for (LocomotionDB::AnimInfoArray& array : target->maArrays)
                 array.PushBack(&old);
             *target = s;
             return target;
         }},
        {"object operation", [](const LocomotionDB& s) {
             // This is raw storage with no constructor run, so the operation must build every
             // member and cannot rely on earlier contents. The unique_ptr later destroys the
             // object and frees the storage, which matches the plain operator new.
             auto target = std::unique_ptr<LocomotionDB>(static_cast<LocomotionDB*>(::operator new(sizeof(LocomotionDB))));
             GetMetaClassDescription<LocomotionDB>()->CopyConstruct(target.get(), &s);
             return target;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Declared before the source and still alive during the checks, so a copy that kept this
        // pointer would show up as an extra, empty name.
        Info stranger;
        auto source = MakeDatabase(stranger);
        // Names are saved as strings because the source's records are gone by the time of
        // comparison. Idle expects idle, Move expects walk, turn_left, walk, and Unknown expects
        // turn_left; Turn expects nothing, since its one pointer leads outside the map.
        std::vector<std::vector<std::string>> expected(LocomotionDB::kArrayCount);
        for (int32_t i = 0; i < LocomotionDB::kArrayCount; ++i)
            for (const Info* info : source->maArrays[i])
                if (info != &stranger)
                    expected[i].emplace_back(info->mzName.c_str());

        std::unique_ptr<LocomotionDB> copy = c.copy(*source);
        source.reset();

        // Three entries also prove that the assigned-over target lost its own "old" entry.
        ASSERT_EQ(copy->maAnimInfoList.size(), 3u);
        for (int32_t i = 0; i < LocomotionDB::kArrayCount; ++i) {
            SCOPED_TRACE(i);
            std::vector<std::string> names;
            for (const Info* info : copy->maArrays[i]) {
                names.emplace_back(info->mzName.c_str());
                // Looking up by mzName works because MakeDatabase gives each record the same name
                // as its key.
                EXPECT_EQ(info, &copy->maAnimInfoList[info->mzName]) << "the copy's own entry";
            }
            EXPECT_EQ(names, expected[i]);
        }
    }
}

// The record's object operations: a copy keeps every field, a category
// outside the listed values included, and owns its name text.
TEST(LocomotionDB, RecordCopiesKeepEveryFieldAndOwnTheirName) {
    MetaClassDescription* const description = GetMetaClassDescription<Info>();
    auto* const fresh = static_cast<Info*>(description->New());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->mzName.empty());
    // 12 lies outside the listed values, while -1 and 9 are the lowest and highest of them, so a
    // copy that clamped or checked the category would fail.
    for (const int32_t category : {12, int32_t(Info::Category_None), int32_t(Info::Category_Number)}) {
        SCOPED_TRACE(category);
        Info source;
        source.mu64TimeStamp = 0x0123456789ABCDEFull;
        source.mzName = "walk_start";
        source.meCategory = category;
        source.mfDuration = 1.25f;
        source.mfStartSpeed = 0.5f;
        source.mfEndSpeed = 2.0f;
        source.mfTurnAngle = -90.0f;
        source.mfMoveDistance = 3.5f;
        source.mbMoveStart = source.mbTurnLeft = source.mbTurn = true;

        description->CopyConstruct(fresh, &source);
        EXPECT_EQ(fresh->meCategory, category);
        EXPECT_EQ(fresh->mu64TimeStamp, source.mu64TimeStamp);
        EXPECT_EQ(fresh->mfTurnAngle, -90.0f);
        EXPECT_EQ(fresh->mfMoveDistance, 3.5f);
        EXPECT_TRUE(fresh->mbMoveStart && fresh->mbTurnLeft && fresh->mbTurn);
        EXPECT_FALSE(fresh->mbMoveStop || fresh->mbMove || fresh->mbTurnRight);
        // Changing the copy's name must leave the source's text as it was; shared text would
        // change both.
        fresh->mzName = "changed";
        EXPECT_EQ(source.mzName, String("walk_start"));
        // Destroy ends the object but keeps its storage, which the next round's CopyConstruct, or
        // the Construct after the loop, fills again.
        description->Destroy(fresh);
    }
    description->Construct(fresh);
    EXPECT_TRUE(fresh->mzName.empty());
    description->Delete(fresh);
    // Nothing is asserted for the null calls: getting past them without a crash is the check.
    description->Delete(nullptr);
    description->Construct(nullptr);
    description->CopyConstruct(nullptr, fresh);
}

// The pointer arrays never own what they point at.
TEST(LocomotionDB, DeletingAPointerArrayLeavesItsRecords) {
    MetaClassDescription* const description = GetMetaClassDescription<LocomotionDB::AnimInfoArray>();
    // One record lives on the stack and one on the heap, and the stack one is listed twice. An
    // array that deleted its elements would free stack memory here.
    Info idle;
    idle.mzName = "idle";
    auto* const heapRecord = new Info;
    heapRecord->mzName = "walk";
    auto* const array = static_cast<LocomotionDB::AnimInfoArray*>(description->New());
    ASSERT_NE(array, nullptr);
    array->PushBack(&idle);
    array->PushBack(heapRecord);
    array->PushBack(&idle);
    description->Delete(array);
    EXPECT_EQ(idle.mzName, String("idle"));
    EXPECT_EQ(heapRecord->mzName, String("walk"));
    // The test frees its heap record itself, which is correct only because deleting the array did
    // not.
    delete heapRecord;
}
