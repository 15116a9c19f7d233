// A dialog's preload package: which resources a dialog or node preload
// queues (from the node's position, within the look-ahead window widened by
// the node's extension, none whose last use lies before the position), the
// times they are wanted, waiting, and the five most recent requests that are
// not queued again.

#include "../scene/SceneTestSupport.h"

#include "../fuzz/DialogPreloadFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../metastream/MetaStreamTestSupport.h"
#include "../scene/AsyncLoadingSupport.h"
#include "GameEngine/dialog/DialogPreloadPackage.h"

#include <map>
#include <string>
#include <vector>

using namespace SceneTest;
using PreloadPackage::RuntimeDataDialog;

namespace {

// Ids of chains and nodes by number.
DlgObjID Id(uint64_t number) {
    DlgObjID id;
    id.mID = Symbol(("node-" + std::to_string(number)).c_str());
    return id;
}

RuntimeDataDialog::DlgObjIdAndStartNodeOffset Offset(uint64_t node, uint64_t chain, float start, float extension) {
    RuntimeDataDialog::DlgObjIdAndStartNodeOffset offset;
    offset.mID = Id(node);
    offset.mOffset.mStartNodeChain = Id(chain);
    offset.mOffset.fStartTimeSeconds = start;
    offset.mOffset.mfMinDurationToPreload = extension;
    return offset;
}

constexpr uint64_t kDialog = 7;
// Resources of dialog 7: {name, first seen, last seen}; "u.prop" has a type
// no one described.
const struct {
    const char* mpName;
    float mEarliest;
    float mLatest;
} kLines[] = {
    {"r1.prop", 0.0f, 1.0f}, {"r2.prop", 2.0f, 3.0f}, {"u.prop", 4.5f, 6.0f},
    {"r3.prop", 5.0f, 8.0f}, {"r4.prop", 9.0f, 9.0f},
};
const char* const kKnown[] = {"r1.prop", "r2.prop", "r3.prop", "r4.prop"};

RuntimeDataDialog::DialogResourceInfo Line(const char* name, float earliest, float latest) {
    const uint64_t crc = std::string(name) == "u.prop" ? 0x5151ull
                                                       : GetMetaClassDescription<PropertySet>()->GetTypeSymbol().GetCRC();
    RuntimeDataDialog::DialogResourceInfo info;
    info.mResourceKey = {Symbol(name), crc};
    info.mResourceSeenTimes.mfEarliest = earliest;
    info.mResourceSeenTimes.mfLatest = latest;
    return info;
}

class DialogPreloadPackage : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        StartAsyncLoading();
        if (HasFatalFailure())
            return;
        RuntimeDataDialog::DlgObjIdAndResourceVector dialog;
        dialog.mID = Id(kDialog);
        for (const auto& line : kLines) {
            MakePropFile(line.mpName);
            dialog.mVector.PushBack(Line(line.mpName, line.mEarliest, line.mLatest));
            mHandles.emplace_back(Symbol(line.mpName));
        }
        mPackage.mDialogResourceVectors.PushBack(dialog);
        JobScheduler::Get()->PauseQueue(AsyncLoadManager::kJobQueue);
    }
    void TearDown() override {
        Settle();
        JobScheduler::Get()->ResumeQueue(AsyncLoadManager::kJobQueue);
        mHandles.clear();
        StopAsyncLoading();
        SceneFixture::TearDown();
    }

    // A dialog of its own with one resource, "<id>.prop".
    void AddSingleDialog(uint64_t id) {
        const std::string name = std::to_string(id) + ".prop";
        MakePropFile(name);
        mHandles.emplace_back(Symbol(name.c_str()));
        RuntimeDataDialog::DlgObjIdAndResourceVector dialog;
        dialog.mID = Id(id);
        dialog.mVector.PushBack(Line(name.c_str(), 0.0f, 1.0f));
        mPackage.mDialogResourceVectors.PushBack(dialog);
    }

    bool IsQueued(const char* name) {
        AsyncLoadRequestState state;
        return AsyncLoadManager::Get()->GetRequestState(Handle<PropertySet>(Symbol(name)).GetHandleObjectInfo(),
                                                        state);
    }
    float WantedTime(const char* name) {
        AsyncLoadRequestState state;
        AsyncLoadManager::Get()->GetRequestState(Handle<PropertySet>(Symbol(name)).GetHandleObjectInfo(), state);
        return state.mWantedTime;
    }
    std::vector<std::string> Queued() {
        std::vector<std::string> names;
        for (const char* name : kKnown)
            if (IsQueued(name))
                names.push_back(name);
        return names;
    }

    // Lets every load finish, then unloads all, so the next request starts afresh.
    void Settle() {
        JobScheduler::Get()->ResumeQueue(AsyncLoadManager::kJobQueue);
        std::vector<HandleObjectInfo*> infos;
        for (const HandleBase& handle : mHandles)
            infos.push_back(handle.GetHandleObjectInfo());
        AsyncLoadManager::Get()->WaitForAll(infos);
        AsyncLoadManager::Get()->Update();
        for (HandleObjectInfo* info : infos)
            info->Unload();
        JobScheduler::Get()->PauseQueue(AsyncLoadManager::kJobQueue);
    }

    RuntimeDataDialog mPackage;
    std::vector<Handle<PropertySet>> mHandles;
};

// A node 4 s into dialog 7; each case a node of its own (recent requests
// are not queued again).
TEST_F(DialogPreloadPackage, ANodeQueuesFromItsPositionWithinTheWindow) {
    struct Case {
        const char* mpName;
        float mWindow;
        float mExtension;
        std::vector<std::string> mQueued;
    } const cases[] = {
        {"window 0 reads to the end", 0.0f, 0.0f, {"r3.prop", "r4.prop"}},
        {"the window stops the reading", 2.0f, 0.0f, {"r3.prop"}},
        {"the node's extension widens the window", 2.0f, 3.0f, {"r3.prop", "r4.prop"}},
        {"a negative window is unlimited", -1.0f, 0.0f, {"r3.prop", "r4.prop"}},
    };
    uint64_t node = 100;
    for (const Case& c : cases) {
        mPackage.mStartNodeOffsets.PushBack(Offset(++node, kDialog, 4.0f, c.mExtension));
        EXPECT_TRUE(mPackage.PreloadDialog(Id(node), 0.5f, c.mWindow, 2, false, false)) << c.mpName;
        EXPECT_EQ(c.mQueued, Queued()) << c.mpName;
        // Wanted when the dialog reaches its first use: 5 - 4 + 0.5 s from now.
        EXPECT_EQ(mpCache->GetPreloadTimer().GetTime() + 1.5f, WantedTime("r3.prop")) << c.mpName;
        Settle();
    }
}

TEST_F(DialogPreloadPackage, ADialogQueuesFromItsStartAndUnknownIdsAreNotHandled) {
    EXPECT_FALSE(mPackage.PreloadDialog(Id(999), 0.0f, 0.0f, 0, false, false));
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(mPackage.PreloadDialog(Id(kDialog), 1.0f, 0.0f, 0, false, true));
    EXPECT_EQ((std::vector<std::string>{"r1.prop", "r2.prop", "r3.prop", "r4.prop"}), Queued());
    EXPECT_EQ(mpCache->GetPreloadTimer().GetTime() + 3.0f, WantedTime("r2.prop"));
}

// Waiting reads from the first resource on, but one whose last use lies
// before the node is not asked for.
TEST_F(DialogPreloadPackage, AWaitingNodePreloadLoadsWhatTheNodeStillNeeds) {
    mPackage.mStartNodeOffsets.PushBack(Offset(200, kDialog, 4.0f, 0.0f));
    JobScheduler::Get()->ResumeQueue(AsyncLoadManager::kJobQueue);
    EXPECT_TRUE(mPackage.PreloadDialog(Id(200), 0.0f, 0.0f, 0, true, false));
    const std::vector<bool> loaded = {mHandles[0].IsLoaded(), mHandles[1].IsLoaded(), mHandles[3].IsLoaded(),
                                      mHandles[4].IsLoaded()};
    EXPECT_EQ((std::vector<bool>{false, false, true, true}), loaded);
}

TEST_F(DialogPreloadPackage, TheFiveMostRecentRequestsAreNotQueuedAgain) {
    for (uint64_t id = 301; id <= 306; ++id)
        AddSingleDialog(id);
    for (uint64_t id = 301; id <= 306; ++id)
        EXPECT_TRUE(mPackage.PreloadDialog(Id(id), 0.0f, 0.0f, 0, false, false)) << id;
    Settle();
    // 301 was pushed out by the sixth; 302 to 306 are kept.
    struct Case {
        uint64_t mId;
        bool mbQueued;
    } const cases[] = {{302, false}, {306, false}, {301, true}, {303, false}};
    for (const Case& c : cases) {
        EXPECT_TRUE(mPackage.PreloadDialog(Id(c.mId), 0.0f, 0.0f, 0, false, false)) << c.mId;
        EXPECT_EQ(c.mbQueued, IsQueued((std::to_string(c.mId) + ".prop").c_str())) << c.mId;
        Settle();
    }
}

// A node with a list of its own reads it from time 0, even when a record
// places it in another chain (whose extension still widens the window);
// without one, the first record of the node names the covering chain and
// its start; a node in neither array preloads nothing.
TEST_F(DialogPreloadPackage, OwnListFromZeroElseTheCoveringChainFromTheNodesStart) {
    AddSingleDialog(400);
    mPackage.mStartNodeOffsets.PushBack(Offset(400, kDialog, 4.0f, 2.0f));
    EXPECT_TRUE(mPackage.PreloadDialog(Id(400), 0.0f, 1.0f, 0, false, false));
    EXPECT_TRUE(IsQueued("400.prop"));
    EXPECT_TRUE(Queued().empty()) << "the covering chain is not read";
    Settle();

    // The first record wins: chain 7 from 8 s (r4 only), not from 0.
    mPackage.mStartNodeOffsets.PushBack(Offset(401, kDialog, 8.5f, 0.0f));
    mPackage.mStartNodeOffsets.PushBack(Offset(401, kDialog, 0.0f, 0.0f));
    EXPECT_TRUE(mPackage.PreloadDialog(Id(401), 0.0f, 0.0f, 0, false, false));
    EXPECT_EQ((std::vector<std::string>{"r4.prop"}), Queued());
    Settle();

    mPackage.mStartNodeOffsets.PushBack(Offset(402, 999, 0.0f, 0.0f));
    EXPECT_FALSE(mPackage.PreloadDialog(Id(402), 0.0f, 0.0f, 0, false, false)) << "its chain has no list";
    EXPECT_FALSE(mPackage.PreloadDialog(Id(403), 0.0f, 0.0f, 0, false, false)) << "in neither array";
    EXPECT_TRUE(Queued().empty());
}

// The files preload/make_small_records.py writes from the stored layout.
std::map<std::string, MetaStreamTest::Bytes> SavedPreloadData() {
    std::map<std::string, MetaStreamTest::Bytes> files;
    for (FuzzInputs::SavedInput& input : FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "preloadpackagertd"))
        files[input.name] = std::move(input.bytes);
    return files;
}

TEST_F(DialogPreloadPackage, AWrittenFileReadsAndLiesAreRefused) {
    const std::map<std::string, MetaStreamTest::Bytes> files = SavedPreloadData();
    ASSERT_EQ(files.count("layout-harbour.preloadpackagertd"), 1u);
    RuntimeDataDialog data;
    ASSERT_EQ(MetaStreamTest::ReadObject(files.at("layout-harbour.preloadpackagertd"), data), eMetaOp_Succeed);
    DlgObjID node5, chain1, chain2;
    node5.mID = Symbol("node-5");
    chain1.mID = Symbol("chain-1");
    chain2.mID = Symbol("chain-2");

    ASSERT_EQ(data.mDialogResourceVectors.GetSize(), 2);
    const RuntimeDataDialog::DlgObjIdAndResourceVector* const list = data.FindResourceVector(chain1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->mVector.GetSize(), 2);
    const RuntimeDataDialog::DialogResourceInfo& second = list->mVector[1];
    EXPECT_EQ(second.mResourceKey.mResourceName, Symbol("r2.prop"));
    EXPECT_EQ(second.mResourceKey.mMetaClassDescriptionCrc, Symbol("class PropertySet").GetCRC());
    EXPECT_EQ(second.mResourceSeenTimes.mfEarliest, 2.0f);
    EXPECT_EQ(second.mResourceSeenTimes.mfLatest, 3.0f);
    const Set<Symbol>& scenes = second.mResourceSeenTimes.mAdditionalScenes;
    EXPECT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes.count(Symbol("dock.scene")) + scenes.count(Symbol("pier.scene")), 2u);

    ASSERT_EQ(data.mStartNodeOffsets.GetSize(), 3);
    const RuntimeDataDialog::DlgObjIdAndStartNodeOffset* const offset = data.FindStartNodeOffset(node5);
    ASSERT_EQ(offset, &data.mStartNodeOffsets[0]) << "the first record of the node";
    EXPECT_EQ(offset->mOffset.mStartNodeChain, chain1);
    EXPECT_EQ(offset->mOffset.fStartTimeSeconds, 1.5f);
    EXPECT_EQ(offset->mOffset.mfMinDurationToPreload, 2.0f);
    EXPECT_EQ(data.FindStartNodeOffset(chain2), nullptr);

    // A negative count stands for no lists.
    RuntimeDataDialog negative;
    ASSERT_EQ(MetaStreamTest::ReadObject(files.at("negative-list-count.preloadpackagertd"), negative), eMetaOp_Succeed);
    EXPECT_EQ(negative.mDialogResourceVectors.GetSize(), 0);
    EXPECT_EQ(negative.mStartNodeOffsets.GetSize(), 3);
    for (const char* lie : {"list-count-past-the-data.preloadpackagertd",
                            "resource-count-past-the-data.preloadpackagertd", "cut-in-an-offset.preloadpackagertd"}) {
        ASSERT_EQ(files.count(lie), 1u) << lie;
        RuntimeDataDialog refused;
        EXPECT_NE(MetaStreamTest::ReadObject(files.at(lie), refused), eMetaOp_Succeed) << lie;
    }
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(DialogPreloadFuzz::ReadPreloadDataInput(bytes.data(), bytes.size())) << name;
}

// Seen times and a node start of no number (preload/make_small_records.py):
// what they time is wanted at once, never at a time of no number.
TEST_F(DialogPreloadPackage, TimesOfNoNumberInAFileAreWantedAtOnce) {
    const std::map<std::string, MetaStreamTest::Bytes> files = SavedPreloadData();
    ASSERT_EQ(files.count("nan-seen-times.preloadpackagertd"), 1u);
    RuntimeDataDialog data;
    ASSERT_EQ(MetaStreamTest::ReadObject(files.at("nan-seen-times.preloadpackagertd"), data), eMetaOp_Succeed);
    DlgObjID chain, node;
    chain.mID = Symbol("chain-9");
    node.mID = Symbol("node-8");
    struct Case {
        const char* mpName;
        DlgObjID mNode;
        float mR1In;  // seconds from now each is wanted
        float mR2In;
    } const cases[] = {
        {"the chain from its start: r1's first use is no number", chain, 0.0f, 2.5f},
        {"a node whose start is no number", node, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(data.PreloadDialog(c.mNode, 0.5f, 0.0f, 0, false, true)) << c.mpName;
        EXPECT_EQ((std::vector<std::string>{"r1.prop", "r2.prop"}), Queued()) << c.mpName;
        const float now = mpCache->GetPreloadTimer().GetTime();
        EXPECT_EQ(now + c.mR1In, WantedTime("r1.prop")) << c.mpName;
        EXPECT_EQ(now + c.mR2In, WantedTime("r2.prop")) << c.mpName;
        Settle();
    }
}

// Setting the name of a new package (operation 22) stores the text, an
// empty one included, in both package types.
template <class Package>
void ExpectNameOperation(const char* extension) {
    MetaClassDescription* const type = GetMetaClassDescription<Package>();
    EXPECT_STREQ(type->mpExt, extension);
    Package package;
    package.mName = "stale";
    for (const char* const text : {"harbour.scene.preload", ""}) {
        SCOPED_TRACE(text);
        String name(text);
        EXPECT_EQ(PerformMetaOperation(&package, type, nullptr, eMetaOpSetObjectName, &MetaOperation_ReturnFailure,
                                       &name),
                  1);
        EXPECT_EQ(package.mName, name);
    }
}

TEST(PreloadPackageName, OperationTwentyTwoStoresTheName) {
    ExpectNameOperation<PreloadPackage::RuntimeDataScene>("preloadpackagerts");
    ExpectNameOperation<RuntimeDataDialog>("preloadpackagertd");
}

} // namespace
