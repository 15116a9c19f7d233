// Patch sets: mounting their pairs into the resource tree, the pending list,
// unloading what came from their sources, the preference records of enabled
// sets and the notices sent after the tree changed.

#include "ContentServiceFakes.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/properties/PropertySet.h"

#include <string>
#include <vector>

namespace PatchSetTest {

using namespace HandleTest;

// The active record maps a set's name to its priority; the sticky record is a plain set of names.
const Symbol kActiveSets("Resource Active Sets");
const Symbol kStickySets("Resource Sticky Sets");

// A logical location that counts how often it was activated and deactivated.
class CountingLocation : public ResourceLogicalLocation {
public:
    using ResourceLogicalLocation::ResourceLogicalLocation;
    void Activate() override { ++mActivations; }
    void Deactivate() override { ++mDeactivations; }
    int mActivations = 0;
    int mDeactivations = 0;
};

// Counts the sound system's notices of a changed tree.
struct SoundNotices final : ContentTest::NoSound {
    void NoteResourceChange() override { ++sChanges; }
    void NoteResourceRemoval() override { ++sRemovals; }
    // The counters are static so that tests can read them without an instance. They therefore
    // outlive a test, and SetUp zeroes them before the service is installed.
    static inline int sChanges = 0;
    static inline int sRemovals = 0;
};

// Fixture with two real folders, each behind a directory location, and one logical destination.
// Mounting into "<>" makes a folder's resources reachable by name through the master, while
// mounting into "<Dest>" shows the mounts without touching the master.
class PatchSet : public testing::Test {
protected:
    // Static because the static readers ActiveSets and StickySets use it. SetUp makes a new one
    // for each test, so records cannot leak from one test to the next.
    static inline PropertySet* sPreferences = nullptr;
    ContentTest::GivenPreferences mPreferences;
    SoundNotices mSound;

    // The handle registry and its services come up before the tree and the preferences are made.
    // The preference pointer is filled in before the service is installed, so the service never
    // hands out an unset pointer.
    void SetUp() override {
        Thread::Initialize();
        DocType();
        ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        for (int i = 0; i < 2; ++i) {
            mFolders[i] = mTemp[i].Create("patchset");
            ASSERT_FALSE(mFolders[i].empty());
        }
        BuildTree();
        sPreferences = new PropertySet();
        mPreferences.mpPreferences = sPreferences;
        Service<PatchSetPreferencesService>::Install(mPreferences);
        SoundNotices::sChanges = SoundNotices::sRemovals = 0;
        Service<ContentSoundService>::Install(mSound);
    }

    void TearDown() override {
        // Sets go first because they may hold locations and be pending. After that the record
        // count has to drop to zero; anything left means a handle outlived the test body, whose
        // own local handles are already gone by now.
        ResourcePatchSet::DestroyAll();
        EXPECT_EQ(DropUnreferencedRecords(), 0u) << "a test left a handle behind";
        Service<PatchSetPreferencesService>::Remove(mPreferences);
        Service<ContentSoundService>::Remove(mSound);
        // Deleted after the service was removed, so nobody can reach the preference set through
        // the service while it is being destroyed.
        delete sPreferences;
        sPreferences = nullptr;
        HandleObjectInfoRegistry::DestroyNullRecord();
        HandleObjectInfoRegistry::Shutdown();
        RemoveHandleServices();
        DropTree();
    }

    // The master, the two folder locations and the logical "<Dest>".
    void BuildTree() {
        // Starting from a reset lets a test rebuild the tree halfway through, as the pending test
        // does for each of its cases.
        ResetLocations();
        CreateMasterLocation();
        for (int i = 0; i < 2; ++i) {
            ResourceConcreteLocation_Directory::Create(mFolderLocations[i], kFolderNames[i],
                                                       String(mFolders[i].c_str()), false);
            ASSERT_TRUE(mFolderLocations[i]);
        }
        mpDestination = new ResourceLogicalLocation(kDest);
    }

    void DropTree() {
        // The fixture's own references are released before the reset, so that they do not keep the
        // folder locations alive past it.
        for (Ptr<ResourceConcreteLocation>& location : mFolderLocations)
            location = nullptr;
        ResetLocations();
    }

    // Returns a set that is not yet enabled. The caller must not delete it, since DestroyAll
    // clears it away. Pairs are added in the order of the list, and that order matters for
    // look-ups.
    static ResourcePatchSet* NewSet(const char* name, int32_t priority,
                                    std::initializer_list<std::pair<Symbol, Symbol>> pairs) {
        ResourcePatchSet* const set = new ResourcePatchSet();
        set->SetName(Symbol(name));
        set->SetPriority(priority);
        for (const auto& [source, destination] : pairs)
            set->AddPair(source, destination);
        return set;
    }

    // Stores a serialized Doc in one of the two folders without going through the resource system.
    // The folder path must end in a separator because the name is simply appended to it.
    void WriteDocIn(int folder, const char* name, int32_t value) const {
        Doc doc;
        doc.mValue = value;
        const std::vector<uint8_t> bytes = WriteObject(doc);
        std::ofstream out(mFolders[folder] + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The stream is closed before the refresh so that the file is complete on disk when the
        // directories are read again.
        out.close();
        ResourceDirectory::RefreshAll();
    }

    // One child of a logical location. The defaulted comparison covers all three fields, so an
    // expected list checks location, mount name and priority together.
    struct Mount {
        Symbol mLocation;
        Symbol mMountName;
        int32_t mPriority;
        bool operator==(const Mount&) const = default;
    };
    // GetChildren fills three parallel arrays in which one index describes one child. They are
    // joined here in the order given, so comparisons with the result also check the order of the
    // mounts.
    static std::vector<Mount> MountsOf(ResourceLogicalLocation* location) {
        DCArray<Symbol> names, mountNames;
        DCArray<int> priorities;
        location->GetChildren(names, mountNames, priorities);
        std::vector<Mount> mounts;
        for (int32_t i = 0; i < names.GetSize(); ++i)
            mounts.push_back({names[i], mountNames[i], priorities[i]});
        return mounts;
    }

    // Gives raw pointers for easy comparison with what NewSet returned. The counted references are
    // dropped on return, so the pointers are good only as long as the sets themselves exist.
    static std::vector<ResourcePatchSet*> Pending() {
        std::vector<Ptr<ResourcePatchSet>> pending;
        ResourcePatchSet::GetPending(pending);
        std::vector<ResourcePatchSet*> raw;
        for (const Ptr<ResourcePatchSet>& set : pending)
            raw.push_back(set.Get());
        return raw;
    }

    // Reads through the parents as well, so inherited entries show up. When the key does not exist
    // the map stays empty, which lets a test compare without checking for the key first.
    static Map<Symbol, int32_t> ActiveSets() {
        Map<Symbol, int32_t> sets;
        sPreferences->GetKeyValue(kActiveSets, sets, 1);
        return sets;
    }
    static Set<Symbol> StickySets() {
        Set<Symbol> sets;
        sPreferences->GetKeyValue(kStickySets, sets, 1);
        return sets;
    }

    static inline const Symbol kFolderNames[2] = {Symbol("<A>/"), Symbol("<B>/")};
    const Symbol kDest{"<Dest>"};
    const Symbol kMaster{"<>"};
    TempFolder mTemp[2];
    std::string mFolders[2];
    Ptr<ResourceConcreteLocation> mFolderLocations[2];
    ResourceLogicalLocation* mpDestination = nullptr;
};

TEST_F(PatchSet, AMissingEndLeavesTheSetPendingOnceAndTheTreeUntouched) {
    struct Case {
        const char* what;
        Symbol source;
        Symbol destination;
        Symbol madeLater;
    };
    // The two cases break the second pair at opposite ends. Both use the name "<Later>", which is
    // why the tree has to be torn down and rebuilt between them.
    const Case cases[] = {
        {"missing destination", kFolderNames[0], Symbol("<Later>"), Symbol("<Later>")},
        {"missing source", Symbol("<Later>"), kDest, Symbol("<Later>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The complete pair comes first on purpose: a set that mounted pair by pair would already
        // have changed the destination before it met the broken one.
        ResourcePatchSet* const set = NewSet("waits", 3, {{kFolderNames[1], kDest}, {c.source, c.destination}});
        for (int attempt = 0; attempt < 3; ++attempt)
            EXPECT_FALSE(set->Enable(false, false));
        EXPECT_EQ(Pending(), std::vector<ResourcePatchSet*>{set}) << "listed once however often it is tried";
        EXPECT_TRUE(ResourcePatchSet::IsPending(set));
        EXPECT_FALSE(set->IsEnabled());
        EXPECT_TRUE(MountsOf(mpDestination).empty()) << "the complete first pair was not mounted either";
        EXPECT_EQ(SoundNotices::sChanges, 0);

        // Supplying the missing end does not enable the set by itself here; the test calls Enable
        // again, and that call also takes the set off the pending list.
        new ResourceLogicalLocation(c.madeLater);
        EXPECT_TRUE(set->Enable(false, false));
        EXPECT_TRUE(Pending().empty());
        EXPECT_FALSE(ResourcePatchSet::IsPending(set));
        // Only non-emptiness is checked because the count differs: the first case mounts one
        // location into "<Dest>" and the second mounts two.
        EXPECT_FALSE(MountsOf(mpDestination).empty());

        // Sets are destroyed before the tree they refer to. The notice counter is zeroed too,
        // since the successful Enable above raised it and the next case expects 0.
        ResourcePatchSet::DestroyAll();
        DropTree();
        BuildTree();
        SoundNotices::sChanges = 0;
    }
}

TEST_F(PatchSet, OnlySourcesMountedIntoTheMasterAreActivated) {
    CountingLocation* const intoMaster = new CountingLocation(Symbol("<IntoMaster>"));
    CountingLocation* const intoOther = new CountingLocation(Symbol("<IntoOther>"));
    // One set with one pair of each kind, so a single Enable call shows the difference between the
    // two destinations.
    ResourcePatchSet* const set =
        NewSet("mixed", 5, {{intoMaster->GetName(), kMaster}, {intoOther->GetName(), kDest}});

    ASSERT_TRUE(set->Enable(false, false));
    EXPECT_EQ(intoMaster->mActivations, 1);
    EXPECT_EQ(intoOther->mActivations, 0);
    // The child carries the set's name as its mount name and the set's priority, here "mixed" and
    // 5, in both destinations.
    EXPECT_EQ(MountsOf(GetMasterLocation().Get()), (std::vector<Mount>{{intoMaster->GetName(), Symbol("mixed"), 5}}));
    EXPECT_EQ(MountsOf(mpDestination), (std::vector<Mount>{{intoOther->GetName(), Symbol("mixed"), 5}}));

    ASSERT_TRUE(set->Disable(false, nullptr));
    EXPECT_EQ(intoMaster->mDeactivations, 1);
    EXPECT_EQ(intoOther->mDeactivations, 0);
    EXPECT_TRUE(MountsOf(GetMasterLocation().Get()).empty());
    EXPECT_TRUE(MountsOf(mpDestination).empty());

    // Disabling again unloads and rewrites the records, but a set that is
    // not mounted deactivates nothing.
    ASSERT_TRUE(set->Disable(false, nullptr));
    EXPECT_EQ(intoMaster->mDeactivations, 1);
}

TEST_F(PatchSet, EnablingTwiceChangesNothingTheSecondTime) {
    // The count is taken after the first Enable and compared afterwards, so the test does not
    // depend on how many notices that first call sends.
    ResourcePatchSet* const set = NewSet("twice", 2, {{kFolderNames[0], kDest}});
    ASSERT_TRUE(set->Enable(false, false));
    const int changes = SoundNotices::sChanges;
    EXPECT_TRUE(set->Enable(false, false));
    EXPECT_EQ(MountsOf(mpDestination).size(), 1u);
    EXPECT_EQ(SoundNotices::sChanges, changes) << "no second notice";
}

TEST_F(PatchSet, EnabledSetsAreRecordedInThePreferences) {
    // An entry inherited from a parent survives: the map is read through the
    // parents and written into the preference set itself.
    PropertySet* const parent = new PropertySet();
    // The parent alone holds the active map at this point. Enabling must therefore merge the
    // inherited entry with the new ones instead of starting from an empty map.
    parent->SetKeyValue(kActiveSets, Map<Symbol, int32_t>{{Symbol("inherited"), 1}});
    ASSERT_TRUE(sPreferences->AddParent(parent->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));

    ResourcePatchSet* const sticky = NewSet("sticky", 7, {{kFolderNames[0], kDest}});
    sticky->GetFlags() |= ResourcePatchSet::eFlag_Sticky;
    ResourcePatchSet* const plain = NewSet("plain", -4, {{kFolderNames[1], kDest}});

    ASSERT_TRUE(sticky->Enable(false, false));
    ASSERT_TRUE(plain->Enable(false, false));
    // The value recorded for a set is its priority, so 7 and -4 appear unchanged and a negative
    // priority survives. The inherited entry keeps its 1.
    EXPECT_EQ(ActiveSets(),
              (Map<Symbol, int32_t>{{Symbol("inherited"), 1}, {Symbol("sticky"), 7}, {Symbol("plain"), -4}}));
    EXPECT_EQ(StickySets(), (Set<Symbol>{Symbol("sticky")}));
    EXPECT_TRUE(sPreferences->ExistKey(kActiveSets, false)) << "written into the preference set itself";

    ASSERT_TRUE(sticky->Disable(false, nullptr));
    // Disabling takes out the one set's own entry and leaves the others. Its name also leaves the
    // sticky record, which ends up empty.
    EXPECT_EQ(ActiveSets(), (Map<Symbol, int32_t>{{Symbol("inherited"), 1}, {Symbol("plain"), -4}}));
    EXPECT_TRUE(StickySets().empty());

    // The link is cut before the parent is deleted, because the preference set lives on until
    // TearDown and must not refer to a dead parent.
    sPreferences->ClearParents(0);
    delete parent;
}

TEST_F(PatchSet, WithoutPreferencesNothingIsRecordedAndEnablingStillWorks) {
    // The preference set itself still exists and can be inspected; it is merely no longer offered
    // through the service. The final check can thus prove that nothing was written to it.
    Service<PatchSetPreferencesService>::Remove(mPreferences);
    ResourcePatchSet* const set = NewSet("unrecorded", 1, {{kFolderNames[0], kDest}});
    EXPECT_TRUE(set->Enable(false, false));
    EXPECT_TRUE(set->Disable(false, nullptr));
    EXPECT_FALSE(sPreferences->ExistKey(kActiveSets, true));
}

TEST_F(PatchSet, ALockedObjectBlocksUnloadingUnlessOverridden) {
    WriteDocIn(0, "held.tdoc", 11);
    WriteDocIn(0, "free.tdoc", 12);
    // Mounted into the master so that the two handles below can find their files by bare name.
    ResourcePatchSet* const set = NewSet("content", 10, {{kFolderNames[0], kMaster}});
    ASSERT_TRUE(set->Enable(false, false));

    Handle<Doc> held(Symbol("held.tdoc"));
    Handle<Doc> free(Symbol("free.tdoc"));
    ASSERT_NE(held.Get(), nullptr);
    ASSERT_NE(free.Get(), nullptr);
    // The lock is what keeps this object loaded; the other one has a handle too but no lock, and
    // is unloaded. The count is lowered again at the end to balance this call.
    held.GetHandleObjectInfo()->ModifyLockCount(1);

    DCArray<Symbol> stillLoaded;
    // The refusal is not all or nothing: the unlocked object is unloaded, yet the mounts, the
    // enabled state and the removal counter stay as they were. The list names just the object that
    // could not go.
    EXPECT_FALSE(set->Disable(false, &stillLoaded));
    ASSERT_EQ(stillLoaded.GetSize(), 1);
    EXPECT_EQ(stillLoaded[0], Symbol("held.tdoc"));
    EXPECT_TRUE(set->IsEnabled());
    EXPECT_EQ(MountsOf(GetMasterLocation().Get()).size(), 1u) << "the tree is unchanged";
    EXPECT_EQ(SoundNotices::sRemovals, 0);
    EXPECT_FALSE(free.IsLoaded()) << "what could go was unloaded on the way";

    // Enabling another set over the same folder with unloading first is
    // refused the same way, and the set does not become pending.
    ResourcePatchSet* const overlay = NewSet("overlay", 20, {{kFolderNames[0], kDest}});
    EXPECT_FALSE(overlay->Enable(true, false));
    EXPECT_FALSE(ResourcePatchSet::IsPending(overlay));
    EXPECT_TRUE(MountsOf(mpDestination).empty());
    // The first argument asks for unloading beforehand and the second lets the mount go ahead
    // although something stayed loaded. The locked object is still there, so only the second
    // argument differs from the refused call.
    EXPECT_TRUE(overlay->Enable(true, true)) << "override mounts anyway";

    // Emptied first, so that the size of 1 checked below comes from the second Disable call and is
    // not left over from the first.
    stillLoaded.Truncate(0);
    EXPECT_TRUE(set->Disable(true, &stillLoaded));
    EXPECT_EQ(stillLoaded.GetSize(), 1) << "the names are reported with override too";
    EXPECT_FALSE(set->IsEnabled());
    EXPECT_TRUE(MountsOf(GetMasterLocation().Get()).empty());
    EXPECT_TRUE(held.IsLoaded()) << "the locked object keeps the data it was loaded from";
    EXPECT_EQ(held->mValue, 11);
    held.GetHandleObjectInfo()->ModifyLockCount(-1);
}

TEST_F(PatchSet, TwoSetsMountingOneLocationEachRemoveOnlyTheirOwnChild) {
    ResourcePatchSet* const low = NewSet("low", 1, {{kFolderNames[0], kDest}});
    ResourcePatchSet* const high = NewSet("high", 9, {{kFolderNames[0], kDest}});
    ASSERT_TRUE(low->Enable(false, false));
    ASSERT_TRUE(high->Enable(false, false));
    // The higher priority is listed first although it was enabled second. Both children have the
    // same location name, so the mount name is what tells them apart when one is removed.
    EXPECT_EQ(MountsOf(mpDestination),
              (std::vector<Mount>{{kFolderNames[0], Symbol("high"), 9}, {kFolderNames[0], Symbol("low"), 1}}));

    ASSERT_TRUE(high->Disable(false, nullptr));
    EXPECT_EQ(MountsOf(mpDestination), (std::vector<Mount>{{kFolderNames[0], Symbol("low"), 1}}));
}

TEST_F(PatchSet, LooksResourcesUpInPairOrderSkippingMissingSources) {
    WriteDocIn(0, "shared.tdoc", 1);
    WriteDocIn(1, "shared.tdoc", 2);
    WriteDocIn(1, "only_b.tdoc", 3);
    // The pair order puts the second folder ahead of the first, the reverse of how the files were
    // written. The absent source comes first, so a look-up that stopped at a missing location
    // would find nothing at all.
    ResourcePatchSet* const set =
        NewSet("lookup", 0, {{Symbol("<Absent>/"), kDest}, {kFolderNames[1], kDest}, {kFolderNames[0], kDest}});

    struct Case {
        const char* name;
        ResourceConcreteLocation* expected;
    };
    const Case cases[] = {
        {"shared.tdoc", mFolderLocations[1].Get()},
        {"only_b.tdoc", mFolderLocations[1].Get()},
        {"nowhere.tdoc", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<ResourceConcreteLocation> found;
        set->LocateResource(found, Symbol(c.name));
        EXPECT_EQ(found.Get(), c.expected);
        ResourceAddress address;
        set->GetResourceAddress(address, Symbol(c.name));
        // The expected address is the folder's own address with the name as its child. A name
        // found nowhere must give an empty address, equal to a default-built one.
        const ResourceAddress expected =
            c.expected ? c.expected->GetAddress().CreateChild(Symbol(c.name)) : ResourceAddress();
        EXPECT_TRUE(address == expected);
    }
    EXPECT_FALSE(set->IsEnabled()) << "look-ups do not need the set enabled";

    // Three files exist but two distinct names, so the map has 2 entries. The shared name keeps
    // the address from the second folder, whose pair comes before the first folder's.
    ResourceAddressMap all;
    EXPECT_TRUE(set->GetResourceAddresses(all, nullptr));
    EXPECT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[Symbol("shared.tdoc")] == mFolderLocations[1]->GetAddress().CreateChild(Symbol("shared.tdoc")))
        << "the earlier pair's answer is kept";
}

TEST_F(PatchSet, FindGetAllAndDestroyAll) {
    ResourcePatchSet* const older = NewSet("twin", 1, {});
    ResourcePatchSet* const other = NewSet("other", 2, {});
    ResourcePatchSet* const newer = NewSet("twin", 3, {});
    // This set is tried and left pending so that the check after DestroyAll also shows that the
    // pending list is emptied.
    ResourcePatchSet* const waiting = NewSet("waiting", 4, {{Symbol("<Nowhere>"), kDest}});
    EXPECT_FALSE(waiting->Enable(false, false));

    EXPECT_EQ(ResourcePatchSet::Find(Symbol("twin")).Get(), older) << "the oldest of a name";
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("other")).Get(), other);
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("none")).Get(), nullptr);

    std::map<Symbol, Ptr<ResourcePatchSet>> all;
    ResourcePatchSet::GetAll(all);
    // Four sets share three names, so a map keyed by name holds three. For the doubled name Find
    // answers with the first made and GetAll with the last.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[Symbol("twin")].Get(), newer) << "the newest of a name";

    std::set<Symbol> names;
    ResourcePatchSet::GetAllNames(names);
    EXPECT_EQ(names, (std::set<Symbol>{Symbol("twin"), Symbol("other"), Symbol("waiting")}));

    // The map holds counted references, which are released before the sets are destroyed.
    all.clear();
    ResourcePatchSet::DestroyAll();
    EXPECT_EQ(ResourcePatchSet::Find(Symbol("twin")).Get(), nullptr);
    EXPECT_TRUE(Pending().empty());
    names.clear();
    ResourcePatchSet::GetAllNames(names);
    EXPECT_TRUE(names.empty());
}

TEST_F(PatchSet, ChangingTheTreeLetsFailedAndUnlocatedHandlesFindTheirResources) {
    WriteDocIn(0, "late.tdoc", 21);
    Handle<Doc> failed(Symbol("late.tdoc"));
    // The access has to happen before the set is enabled: it is what puts the handle into the
    // failed state. The file exists, but its folder is not yet mounted under the master.
    EXPECT_EQ(failed.Get(), nullptr);
    ASSERT_TRUE(failed.HasLoadFailed());
    ASSERT_EQ(failed.GetLocation().Get(), nullptr);

    ResourcePatchSet* const set = NewSet("late", 0, {{kFolderNames[0], kMaster}});
    ASSERT_TRUE(set->Enable(false, false));
    EXPECT_FALSE(failed.HasLoadFailed());
    EXPECT_EQ(failed.GetLocation().Get(), mFolderLocations[0].Get()) << "located again at once";
    // The same handle is used throughout, so this shows that an old failure is forgotten and the
    // next access loads the data.
    ASSERT_NE(failed.Get(), nullptr);
    EXPECT_EQ(failed->mValue, 21);
    EXPECT_EQ(SoundNotices::sChanges, 1);
    EXPECT_EQ(SoundNotices::sRemovals, 0);

    ASSERT_TRUE(set->Disable(false, nullptr));
    EXPECT_FALSE(failed.IsLoaded()) << "unloaded before the mount went away";
    // Enabling raised the change counter to 1 and disabling raises it to 2, while a removal is
    // reported for disabling alone.
    EXPECT_EQ(SoundNotices::sChanges, 2);
    EXPECT_EQ(SoundNotices::sRemovals, 1);
}

TEST_F(PatchSet, PairsAreDescribedWithTheirTwoNames) {
    MetaClassDescription* const description = GetMetaClassDescription<ResourcePatchSet::SetData>();
    ASSERT_NE(description, nullptr);
    // Two 8-byte symbols without padding: offsets 0 and 8, total size 16. Adding or reordering
    // members of the pair breaks these checks.
    EXPECT_EQ(description->mClassSize, 16u);
    const MetaMemberDescription* member = description->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mSrcLocation");
    EXPECT_EQ(member->mOffset, 0u);
    ASSERT_NE(member->mpNextMember, nullptr);
    EXPECT_STREQ(member->mpNextMember->mpName, "mDstLocation");
    EXPECT_EQ(member->mpNextMember->mOffset, 8u);
}

} // namespace PatchSetTest
