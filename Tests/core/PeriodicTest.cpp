#include "GameEngine/core/Periodic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace {

// Appends its name to a shared log on every update and may run an action.
class Updater : public Periodic {
public:
    Updater(std::string* log, char name) : mpLog(log), mName(name) {}
    void Update() override {
        *mpLog += mName;
        if (mOnUpdate) {
            // The action may destroy this object: move it out first.
            std::function<void()> action = std::move(mOnUpdate);
            action();
        }
    }
    std::string* mpLog;
    char mName;
    std::function<void()> mOnUpdate;
};

// A second base before Periodic: the list holds the Periodic part.
struct Payload {
    virtual ~Payload() = default;
    int mValue = 0;
};
class LateBase : public Payload, public Updater {
public:
    using Updater::Updater;
};

class PeriodicTest : public testing::Test {
protected:
    void SetUp() override { mBaseline = Periodic::GetCount(); }
    void TearDown() override { EXPECT_EQ(Periodic::GetCount(), mBaseline); }
    std::string mLog;
    uint32_t mBaseline = 0;
};

TEST_F(PeriodicTest, NewestIsUpdatedFirst) {
    Updater a(&mLog, 'A');
    Updater b(&mLog, 'B');
    LateBase c(&mLog, 'C');
    EXPECT_EQ(Periodic::GetList().GetHead(), static_cast<Periodic*>(&c));
    Periodic::UpdateAll(0.016f);
    EXPECT_EQ(mLog, "CBA");
}

TEST_F(PeriodicTest, NoUpdateWithoutAPositiveStep) {
    Updater a(&mLog, 'A');
    for (float step : {0.0f, -0.016f, std::nanf("")})
        Periodic::UpdateAll(step);
    EXPECT_EQ(mLog, "");
}

TEST_F(PeriodicTest, DestroyedMemberLeavesTheList) {
    Updater a(&mLog, 'A');
    Updater* b = new Updater(&mLog, 'B');
    EXPECT_EQ(Periodic::GetCount(), mBaseline + 2);
    delete b;
    EXPECT_EQ(Periodic::GetCount(), mBaseline + 1);
    Periodic::UpdateAll(1.0f);
    EXPECT_EQ(mLog, "A");
}

TEST_F(PeriodicTest, MemberMadeDuringTheWalkIsUpdatedNextFrame) {
    Updater a(&mLog, 'A');
    Updater b(&mLog, 'B');
    Updater* made = nullptr;
    a.mOnUpdate = [&] { made = new Updater(&mLog, 'N'); };
    Periodic::UpdateAll(1.0f);
    EXPECT_EQ(mLog, "BA");
    mLog.clear();
    Periodic::UpdateAll(1.0f);
    EXPECT_EQ(mLog, "NBA");
    delete made;
}

// C, B and A are updated in that order; B's update destroys some of them.
struct RemovalCase {
    const char* name;
    const char* destroyedByB;
    const char* firstFrame;
    const char* secondFrame;
};

void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.name;
}

class PeriodicRemoval : public testing::TestWithParam<RemovalCase> {};

TEST_P(PeriodicRemoval, WalkSurvivesMembersDestroyedByAnUpdate) {
    const RemovalCase& c = GetParam();
    const uint32_t baseline = Periodic::GetCount();
    std::string log;
    Updater* members[3] = {};  // A, B, C
    for (int i = 0; i < 3; ++i)
        members[i] = new Updater(&log, char('A' + i));
    members[1]->mOnUpdate = [&] {
        for (const char* victim = c.destroyedByB; *victim; ++victim) {
            Updater*& member = members[*victim - 'A'];
            delete member;
            member = nullptr;
        }
    };
    Periodic::UpdateAll(1.0f);
    EXPECT_EQ(log, c.firstFrame);
    log.clear();
    Periodic::UpdateAll(1.0f);
    EXPECT_EQ(log, c.secondFrame);
    for (Updater* member : members)
        delete member;
    EXPECT_EQ(Periodic::GetCount(), baseline);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeriodicRemoval,
    testing::Values(RemovalCase{"Itself", "B", "CBA", "CA"},
                    RemovalCase{"TheNextOne", "A", "CB", "CB"},
                    RemovalCase{"AnEarlierOne", "C", "CBA", "BA"},
                    RemovalCase{"TheNextThenItself", "AB", "CB", "C"},
                    RemovalCase{"ItselfThenTheNext", "BA", "CB", "C"},
                    RemovalCase{"Everyone", "CAB", "CB", ""}),
    [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST_F(PeriodicTest, NestedWalkDestroyingTheOuterWalksNextMember) {
    Updater a(&mLog, 'A');
    Updater* b = new Updater(&mLog, 'B');
    Updater c(&mLog, 'C');
    // C's update runs a frame step of its own, in which B destroys itself;
    // the outer walk, about to visit B, goes on with A.
    c.mOnUpdate = [&] {
        b->mOnUpdate = [&] {
            delete b;
            b = nullptr;
        };
        Periodic::UpdateAll(1.0f);
    };
    Periodic::UpdateAll(1.0f);
    EXPECT_EQ(mLog, "CCBAA");
}

} // namespace
