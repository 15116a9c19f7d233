// Dialog object identifiers: the dialog member pass clears every owner in a
// tree and reports a failing member; identifiers in arrays through a stream.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

namespace DlgObjIDTest {
// Runs the dialog member pass over a small reflected tree, and sends an array of identifiers
// through a stream and back. The test types describe their members to the meta system, which is
// how a pass started at Tree reaches the owner directly inside it, the one a level down in Inner,
// and the member whose result the test controls. The two tests share no state.
struct Refuses;
struct Inner;
struct Tree;
}

ENGINE_STRUCT_TYPE_NAME(DlgObjIDTest::Refuses);
ENGINE_STRUCT_TYPE_NAME(DlgObjIDTest::Inner);
ENGINE_STRUCT_TYPE_NAME(DlgObjIDTest::Tree);

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace DlgObjIDTest {

using namespace MetaStreamTest;

// A member whose dialog pass fails when told to.
struct Refuses {
    bool mbFail = false;
    static int32_t Pass(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        return static_cast<Refuses*>(object)->mbFail ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        // Static storage keeps the description at a valid address after this function returns,
        // since InstallOperation is handed a pointer to it.
        static MetaOperationDescription pass{eMetaOpDialogMemberPass, &Pass, nullptr};
        d.InstallOperation(&pass);
    }
};

struct Inner {
    DlgObjIDOwner mOwner;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription m;
        AddMember(d, m, "mOwner", offsetof(Inner, mOwner), GetMetaClassDescription<DlgObjIDOwner>());
    }
};

struct Tree {
    DlgObjIDOwner mOwner;
    int32_t mCount = 7;
    Inner mInner;
    Refuses mRefuses;
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaMemberDescription m[4];
        AddMember(d, m[0], "mOwner", offsetof(Tree, mOwner), GetMetaClassDescription<DlgObjIDOwner>());
        AddMember(d, m[1], "mCount", offsetof(Tree, mCount), GetMetaClassDescription<int32_t>());
        AddMember(d, m[2], "mInner", offsetof(Tree, mInner), GetMetaClassDescription<Inner>());
        // mRefuses comes after both owners. Placed ahead of them, it would make the failing case
        // also depend on the pass going on after a failure.
        AddMember(d, m[3], "mRefuses", offsetof(Tree, mRefuses), GetMetaClassDescription<Refuses>());
    }
};

TEST(DlgObjIDPass, ClearsEveryOwnerAndReportsAFailingMember) {
    const struct {
        bool memberFails;
        int32_t expected;
    } cases[] = {{false, eMetaOp_Succeed}, {true, eMetaOp_Fail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memberFails);
        Tree tree;
        tree.mOwner.GetID() = DlgObjID(Symbol("outer"));
        // Writes through what GetID returns. If that were a copy, the stored identifier would stay
        // unset and the clearing check further down would prove nothing.
        tree.mInner.mOwner.GetID().mID = Symbol("inner");
        tree.mRefuses.mbFail = c.memberFails;
        EXPECT_EQ(tree.mInner.mOwner.mDlgObjID.mID, Symbol("inner")) << "GetID writes in place";

        EXPECT_EQ(PerformMetaOperationDefault(&tree, GetMetaClassDescription<Tree>(), nullptr,
                                              eMetaOpDialogMemberPass, nullptr),
                  c.expected);
        // CRC 0 is the cleared state. The owners are checked in the failing case too: a reported
        // failure must not leave an identifier behind.
        EXPECT_EQ(tree.mOwner.mDlgObjID.mID.GetCRC(), 0u);
        EXPECT_EQ(tree.mInner.mOwner.mDlgObjID.mID.GetCRC(), 0u);
        EXPECT_EQ(tree.mCount, 7);
    }
}

TEST(DlgObjIDStream, ArrayOfIdentifiersReadsBack) {
    ContainerServices services;
    ASSERT_TRUE(services.ok);
    ConsoleCapture console;
    DCArray<DlgObjID> written;
    for (const char* name : {"first", "", "third"})
        written.PushBack(DlgObjID(Symbol(name)));
    const Bytes file = WriteObject(written);
    ASSERT_FALSE(file.empty()) << console.Text();
    DCArray<DlgObjID> read;
    ASSERT_EQ(ReadObject(file, read), eMetaOp_Succeed) << console.Text();
    // A wrong size stops the test here, before the loop indexes the array.
    ASSERT_EQ(read.GetSize(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(read[i], written[i]) << i;
}

} // namespace DlgObjIDTest
