// The locomotion database and the agent map through the binary and JSON meta
// streams: the stored form is the map alone, records read back member for
// member, and the database's arrays are never touched.

#include "MetaStreamFixture.h"

#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/animation/values/LocomotionDB.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace MetaStreamTest;
using Info = LocomotionDB::AnimationInfo;

// The first section of a current-format file: where the object is.
Bytes FirstSection(const Bytes& file) {
    if (file.size() < 20)
        return {};
    auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    const size_t start = 20 + size_t(u32(16)) * 12;
    const size_t size = u32(4);
    if (start + size > file.size())
        return {};
    return Bytes(file.begin() + std::ptrdiff_t(start), file.begin() + std::ptrdiff_t(start + size));
}

LocomotionDB MakeDatabase() {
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
        const bool rb[] = {r.mbMoveStart, r.mbMoveStop, r.mbMove, r.mbTurnLeft, r.mbTurnRight, r.mbTurn};
        const bool wb[] = {w.mbMoveStart, w.mbMoveStop, w.mbMove, w.mbTurnLeft, w.mbTurnRight, w.mbTurn};
        for (size_t i = 0; i < std::size(rb); ++i)
            EXPECT_EQ(rb[i], wb[i]) << "flag " << i;
    }
}

AgentMap MakeAgentMap() {
    AgentMap map;
    AgentMap::AgentMapEntry& guard = map.maAgents[String("Guard")];
    guard.mzName = "Guard";
    guard.mzActor = "guard_actor";
    guard.mazModels = {String("guard_body"), String("guard_head")};
    guard.mazGuides = {String("patrol")};
    guard.mazStyleIdles = {String("idle_bored"), String("idle_alert"), String("idle_sleepy")};
    AgentMap::AgentMapEntry& bare = map.maAgents[String("Bare")];
    bare.mzName = "Bare";
    return map;
}

void ExpectSameAgents(const AgentMap& read, const AgentMap& written) {
    ASSERT_EQ(read.maAgents.size(), written.maAgents.size());
    for (const auto& [name, w] : written.maAgents) {
        SCOPED_TRACE(name.c_str());
        const auto found = read.maAgents.find(name);
        ASSERT_NE(found, read.maAgents.end());
        const AgentMap::AgentMapEntry& r = found->second;
        EXPECT_EQ(r.mzName, w.mzName);
        EXPECT_EQ(r.mzActor, w.mzActor);
        EXPECT_TRUE(r.mazModels == w.mazModels);
        EXPECT_TRUE(r.mazGuides == w.mazGuides);
        EXPECT_TRUE(r.mazStyleIdles == w.mazStyleIdles);
    }
}

class LocomotionAgentMapStream : public ::testing::Test {
protected:
    ConsoleCapture console;
};

} // namespace

TEST_F(LocomotionAgentMapStream, DatabaseReadsBackAndLeavesTheArraysAlone) {
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        LocomotionDB written = MakeDatabase();
        Info* const walk = &written.maAnimInfoList[String("walk")];
        written.maArrays[Info::Category_Move].PushBack(walk);

        // The reading side already holds "walk" with arrays pointing at it.
        LocomotionDB read;
        Info* const readWalk = &read.maAnimInfoList[String("walk")];
        read.maArrays[Info::Category_Move].PushBack(readWalk);
        read.maArrays[Info::Category_Stop].PushBack(readWalk);

        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed);
        ExpectSameRecords(read, written);
        ASSERT_EQ(written.maArrays[Info::Category_Move].GetSize(), 1);
        EXPECT_EQ(written.maArrays[Info::Category_Move][0], walk) << "writing leaves the arrays";
        for (int32_t i = 0; i < LocomotionDB::kArrayCount; ++i)
            EXPECT_EQ(read.maArrays[i].GetSize(), i == Info::Category_Move || i == Info::Category_Stop ? 1 : 0);
        EXPECT_EQ(read.maArrays[Info::Category_Stop][0], &read.maAnimInfoList[String("walk")])
            << "reading fills the existing node, so the arrays still point at it";
    }
}

TEST_F(LocomotionAgentMapStream, AgentMapReadsBack) {
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        AgentMap written = MakeAgentMap();
        AgentMap read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed);
        ExpectSameAgents(read, written);
    }
}

TEST_F(LocomotionAgentMapStream, EmptyMapsAndEmptySetsHaveTheirByteForms) {
    LocomotionDB emptyDb;
    AgentMap emptyAgents;
    AgentMap oneBare;
    oneBare.maAgents[String("a")];
    // Members are blocked (a size that counts itself, then the value); the
    // map's values are not, their members are.
    const Bytes emptyText = ByteWriter().U32(8).Str("").bytes;
    const Bytes emptySet = ByteWriter().U32(8).U32(0).bytes;
    const Bytes bareEntry =
        ByteWriter().Append(emptyText).Append(emptyText).Append(emptySet).Append(emptySet).Append(emptySet).bytes;
    const struct {
        const char* what;
        Bytes file;
        Bytes section;
    } cases[] = {
        {"database without animations", WriteObject(emptyDb), ByteWriter().U32(8).U32(0).bytes},
        {"agent map without agents", WriteObject(emptyAgents), ByteWriter().U32(8).U32(0).bytes},
        {"agent with empty sets", WriteObject(oneBare),
         ByteWriter().U32(uint32_t(4 + 4 + 5 + bareEntry.size())).U32(1).Str("a").Append(bareEntry).bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FirstSection(c.file), c.section);
    }
}
