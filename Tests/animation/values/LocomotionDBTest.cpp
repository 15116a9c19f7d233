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
    auto db = std::make_unique<LocomotionDB>();
    for (const char* name : {"idle", "walk", "turn_left"}) {
        Info& info = db->maAnimInfoList[String(name)];
        info.mzName = name;
        info.mfDuration = float(std::string(name).size());
    }
    Info* const idle = &db->maAnimInfoList[String("idle")];
    Info* const walk = &db->maAnimInfoList[String("walk")];
    Info* const turn = &db->maAnimInfoList[String("turn_left")];
    db->maArrays[Info::Category_Idle].PushBack(idle);
    db->maArrays[Info::Category_Move].PushBack(walk);
    db->maArrays[Info::Category_Move].PushBack(turn);
    db->maArrays[Info::Category_Move].PushBack(walk);
    db->maArrays[Info::Category_Turn].PushBack(&stranger);
    db->maArrays[Info::Category_Unknown].PushBack(turn);
    return db;
}

} // namespace

TEST(LocomotionDB, DescriptionsFixTheStoredLayout) {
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
    const struct {
        const char* how;
        std::unique_ptr<LocomotionDB> (*copy)(const LocomotionDB&);
    } cases[] = {
        {"copy-construct", [](const LocomotionDB& s) { return std::make_unique<LocomotionDB>(s); }},
        {"copy-assign over a filled database",
         [](const LocomotionDB& s) {
             auto target = std::make_unique<LocomotionDB>();
             Info& old = target->maAnimInfoList[String("old")];
             for (LocomotionDB::AnimInfoArray& array : target->maArrays)
                 array.PushBack(&old);
             *target = s;
             return target;
         }},
        {"object operation", [](const LocomotionDB& s) {
             auto target = std::unique_ptr<LocomotionDB>(static_cast<LocomotionDB*>(::operator new(sizeof(LocomotionDB))));
             GetMetaClassDescription<LocomotionDB>()->CopyConstruct(target.get(), &s);
             return target;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Info stranger;
        auto source = MakeDatabase(stranger);
        std::vector<std::vector<std::string>> expected(LocomotionDB::kArrayCount);
        for (int32_t i = 0; i < LocomotionDB::kArrayCount; ++i)
            for (const Info* info : source->maArrays[i])
                if (info != &stranger)
                    expected[i].emplace_back(info->mzName.c_str());

        std::unique_ptr<LocomotionDB> copy = c.copy(*source);
        source.reset();

        ASSERT_EQ(copy->maAnimInfoList.size(), 3u);
        for (int32_t i = 0; i < LocomotionDB::kArrayCount; ++i) {
            SCOPED_TRACE(i);
            std::vector<std::string> names;
            for (const Info* info : copy->maArrays[i]) {
                names.emplace_back(info->mzName.c_str());
                EXPECT_EQ(info, &copy->maAnimInfoList[info->mzName]) << "the copy's own entry";
            }
            EXPECT_EQ(names, expected[i]);
        }
    }
}
