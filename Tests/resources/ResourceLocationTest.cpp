/*
 * Tests the tree of resource locations through which a resource name is resolved. A logical
 * location holds mounted children with priorities, and a concrete location is a logical one that
 * also has resources of its own. A look-up starts at the master and goes down by descending
 * priority until a concrete location has the name, while listings gather the answers of the whole
 * tree. Locations are also kept on lists shared by the process, so the fixture makes a new master
 * before a test and lets go of it before the base class tears down.
 */
#include "LocationTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <atomic>
#include <map>
#include <thread>

namespace {

using Strings = std::vector<std::string>;

// A read-only location held in memory that cannot create, and whose name
// listing can be made to report failure.
class MemoryLocation final : public ResourceConcreteLocation {
public:
    // The address is built from the name, so "mem" gets "///memory/mem/", and locations of
    // different names can be told apart by address.
    MemoryLocation(const char* name, std::initializer_list<const char*> resources)
        : ResourceConcreteLocation(Symbol(name)),
          mAddress(ResourceAddress(eResourceAddress_File, Symbol((std::string("///memory/") + name + "/").c_str()))) {
        for (const char* resource : resources)
            mNames[Symbol(resource)] = String(resource);
    }
    // The names are handed over even when failure is to be reported, so a test can see whether a
    // caller keeps the partial result.
    bool GetResourceNames(ResourceSymbolSet& out, const String* mask) override {
        for (const auto& [key, name] : mNames)
            if (!mask || mask->WildcardMatch(name))
                out.insert(key);
        return !mbFailListing;
    }
    const ResourceAddress& GetAddress() const override { return mAddress; }
    bool HasResource(Symbol name) override { return mNames.count(name) != 0; }
    uint32_t GetResourceState(Symbol name) override { return HasResource(name) ? kResourceStateReadable : 0; }
    bool SetResourceState(Symbol, uint32_t) override { return false; }
    // Answers only whether the name exists; the info structure is not filled in.
    bool GetResourceInfo(Symbol name, ConcreteResourceInfo*) override { return HasResource(name); }
    void GetResourceName(String& out, Symbol name) override {
        const auto it = mNames.find(name);
        out = it == mNames.end() ? String() : it->second;
    }
    void OpenResource(Ptr<DataStream>& out, Symbol, uint32_t, uint32_t) override { out = nullptr; }
    bool Delete(Symbol) override { return false; }
    void CreateResource(Ptr<DataStream>& out, const String&, uint32_t) override { out = nullptr; }

    // One counter goes up and down, so its value is the number of activations not yet undone.
    void Activate() override { ++mActivations; }
    void Deactivate() override { --mActivations; }

    bool mbFailListing = false;
    int mActivations = 0;

private:
    ResourceAddress mAddress;
    std::map<Symbol, String> mNames;
};

class ResourceLocationTest : public TempFolderTest {
protected:
    // The master is made after the base fixture is ready and before any helper mounts something in
    // it.
    void SetUp() override {
        TempFolderTest::SetUp();
        CreateMasterLocation();
        mpMaster = GetMasterLocation();
    }
    // The fixture's own reference goes first, so that it holds no location while the base class
    // tears down.
    void TearDown() override {
        mpMaster = nullptr;
        TempFolderTest::TearDown();
    }

    // A directory location named "<name>/" over a folder holding `files`.
    Ptr<ResourceConcreteLocation> Directory(const std::string& name, std::initializer_list<const char*> files) {
        const std::string folder = Folder(name);
        // The contents name their origin: shared.txt in the folder low holds "low:shared.txt", so
        // a test can tell from the bytes which copy it got. The files are written before the
        // location is created so that its listing includes them.
        for (const char* file : files)
            WriteFile(folder + file, name + ":" + file);
        Ptr<ResourceConcreteLocation> location;
        ResourceConcreteLocation_Directory::Create(location, Symbol((name + "/").c_str()), String(folder), false);
        EXPECT_TRUE(location);
        return location;
    }

    // Asks the master and returns the CRC of the holder's name as text, or "none". Crc below turns
    // an expected name into the same form for comparison.
    static std::string Holder(Symbol name) {
        Ptr<ResourceConcreteLocation> location;
        FindResourceLocation(location, name);
        return location ? std::to_string(location->GetName().GetCRC()) : "none";
    }
    static std::string NameOf(const Ptr<ResourceConcreteLocation>& location) {
        return std::to_string(location->GetName().GetCRC());
    }

    Ptr<ResourceLogicalLocation> mpMaster;
};

std::string Crc(const char* name) { return std::to_string(Symbol(name).GetCRC()); }

// Reduces the symbols to their CRCs in array order, so that a comparison checks the sequence as
// well as the members.
std::vector<uint64_t> Names(const DCArray<Symbol>& symbols) {
    std::vector<uint64_t> out;
    for (int32_t i = 0; i < symbols.GetSize(); ++i)
        out.push_back(symbols[i].GetCRC());
    return out;
}

} // namespace

TEST_F(ResourceLocationTest, ChildrenAreAskedByDescendingPriorityThenMountingOrder) {
    const auto low = Directory("low", {"shared.txt", "low.txt"});
    const auto high = Directory("high", {"shared.txt"});
    const auto equal = Directory("equal", {"shared.txt", "low.txt"});
    ASSERT_TRUE(mpMaster->AddChild(Symbol("a"), 5, low));
    ASSERT_TRUE(mpMaster->AddChild(Symbol("b"), 10, high));
    ASSERT_TRUE(mpMaster->AddChild(Symbol("c"), 5, equal));

    DCArray<Symbol> children, mounts;
    DCArray<int> priorities;
    // The three arrays run in parallel: one index gives a child's name, its mount name and its
    // priority. Mounting a at 5, b at 10 and c at 5 gives the order b, a, c.
    mpMaster->GetChildren(children, mounts, priorities);
    EXPECT_EQ((std::vector<uint64_t>{Symbol("high/").GetCRC(), Symbol("low/").GetCRC(), Symbol("equal/").GetCRC()}),
              Names(children));
    EXPECT_EQ((std::vector<uint64_t>{Symbol("b").GetCRC(), Symbol("a").GetCRC(), Symbol("c").GetCRC()}),
              Names(mounts));
    ASSERT_EQ(3, priorities.GetSize());
    EXPECT_EQ(10, priorities[0]);

    EXPECT_EQ(Crc("high/"), Holder(Symbol("SHARED.txt")));
    EXPECT_EQ(Crc("low/"), Holder(Symbol("low.txt")));  // equal priority: mounted first wins
    EXPECT_EQ("none", Holder(Symbol("absent.txt")));
    EXPECT_TRUE(MasterHasResource(Symbol("low.txt")));
    EXPECT_FALSE(MasterHasResource(Symbol("absent.txt")));

    // Removal needs the mount name and the location both.
    mpMaster->RemoveChild(Symbol("a"), Ptr<ResourceLogicalLocation>(high));
    // The mount name "a" belongs to low and not to high, so the call above removed nothing.
    EXPECT_EQ(Crc("high/"), Holder(Symbol("shared.txt")));
    mpMaster->RemoveChild(Symbol("b"), Ptr<ResourceLogicalLocation>(high));
    EXPECT_EQ(Crc("low/"), Holder(Symbol("shared.txt")));
    mpMaster->RemoveChild(Symbol("a"), Ptr<ResourceLogicalLocation>(low));
    // With b and a gone, c is the only child left that has the name.
    EXPECT_EQ(Crc("equal/"), Holder(Symbol("shared.txt")));

    // Mounted later with a higher priority, asked first.
    ASSERT_TRUE(mpMaster->AddChild(Symbol("d"), 20, low));
    EXPECT_EQ(Crc("low/"), Holder(Symbol("shared.txt")));
    mpMaster->ClearChildren();
    EXPECT_EQ("none", Holder(Symbol("shared.txt")));
}

TEST_F(ResourceLocationTest, MapsKeepTheHigherPriorityAnswerAndSetsTheUnion) {
    const auto low = Directory("low", {"shared.txt", "only_low.txt", "image.png"});
    const auto high = Directory("high", {"Shared.txt", "only_high.txt"});
    mpMaster->AddChild(Symbol("l"), 1, low);
    mpMaster->AddChild(Symbol("h"), 2, high);

    ResourceLocationMap locations;
    EXPECT_TRUE(GetAllResourceLocations(locations, nullptr));
    // The two folders hold five files, but shared.txt and Shared.txt are the same Symbol, which
    // leaves four keys.
    ASSERT_EQ(4u, locations.size());
    EXPECT_EQ(high.Get(), locations[Symbol("shared.txt")].Get());
    EXPECT_EQ(low.Get(), locations[Symbol("only_low.txt")].Get());

    ResourceAddressMap addresses;
    EXPECT_TRUE(GetAllResourceAddresses(addresses, nullptr));
    ASSERT_EQ(4u, addresses.size());
    // The address is formed from the holder's address and the symbol, so the spelling on disk
    // plays no part in it.
    EXPECT_EQ(high->GetAddress().CreateChild(Symbol("shared.txt")), addresses[Symbol("SHARED.TXT")]);

    ResourceNameSet texts;
    EXPECT_TRUE(GetAllResourceNames(texts, nullptr));
    // This set holds text, not symbols, so both spellings of the shared name remain and there are
    // five entries.
    EXPECT_EQ((Strings{"Shared.txt", "image.png", "only_high.txt", "only_low.txt", "shared.txt"}), Sorted(texts));

    const String mask("*.TXT");
    ResourceSymbolSet symbols;
    EXPECT_TRUE(GetAllResourceSymbols(symbols, &mask));
    EXPECT_EQ((ResourceSymbolSet{Symbol("shared.txt"), Symbol("only_low.txt"), Symbol("only_high.txt")}), symbols);
    const String none("*.none");
    symbols.clear();
    // A mask that matches nothing is a successful listing with no names, not a failure.
    EXPECT_TRUE(GetAllResourceSymbols(symbols, &none));
    EXPECT_TRUE(symbols.empty());

    ResourceAddress address;
    GetMasterResourceAddress(address, Symbol("only_low.txt"));
    EXPECT_EQ(low->GetAddress().CreateChild(Symbol("only_low.txt")), address);
    // The address still holds the previous answer, so a name that is not found has to reset it.
    GetMasterResourceAddress(address, Symbol("absent"));
    EXPECT_EQ(ResourceAddress(), address);
}

TEST_F(ResourceLocationTest, EveryChildIsAskedAndAnyFailureIsReported) {
    auto* const failing = new MemoryLocation("failing", {"m.txt"});
    failing->mbFailListing = true;
    const auto folder = Directory("dir", {"d.txt"});
    const Ptr<ResourceLogicalLocation> group(new ResourceLogicalLocation(Symbol("<Group>")));
    // The failing child has the higher priority and is asked first. Stopping at the first failure
    // would therefore lose d.txt.
    group->AddChild(Symbol("f"), 2, failing);
    group->AddChild(Symbol("d"), 1, folder);

    ResourceSymbolSet names;
    EXPECT_FALSE(group->GetResourceNames(names, nullptr));
    EXPECT_EQ((ResourceSymbolSet{Symbol("m.txt"), Symbol("d.txt")}), names);

    // Activation passes down to every child.
    group->Activate();
    group->Activate();
    group->Deactivate();
    // Two activations and one deactivation leave 1 + 1 - 1 = 1 at the child, so every call was
    // passed down. IsActive of the group is false all the same and does not show this balance.
    EXPECT_EQ(1, failing->mActivations);
    EXPECT_FALSE(group->IsActive());

    const Ptr<ResourceLogicalLocation> empty(new ResourceLogicalLocation(Symbol("<Empty>")));
    names.clear();
    // With no child to fail, the listing of an empty group counts as a success.
    EXPECT_TRUE(empty->GetResourceNames(names, nullptr));
    EXPECT_TRUE(names.empty());
    Ptr<ResourceConcreteLocation> found;
    empty->LocateResource(found, Symbol("d.txt"));
    EXPECT_FALSE(found);
}

TEST_F(ResourceLocationTest, AConcreteLocationAnswersFromItsChildrenFirst) {
    const auto outer = Directory("outer", {"both.txt", "outer.txt"});
    const auto inner = Directory("inner", {"both.txt"});
    // Mounting under a concrete location works as under a logical one. Even at priority 0 the
    // child comes before the parent's own files.
    outer->AddChild(Symbol("inner"), 0, inner);
    Ptr<ResourceConcreteLocation> found;
    outer->LocateResource(found, Symbol("both.txt"));
    EXPECT_EQ(inner.Get(), found.Get());
    outer->LocateResource(found, Symbol("outer.txt"));
    EXPECT_EQ(outer.Get(), found.Get());
    // The pointer still holds outer from the look-up before, so a miss has to clear it.
    outer->LocateResource(found, Symbol("nowhere.txt"));
    EXPECT_FALSE(found);

    // The own name texts only: children are not visited.
    ResourceNameSet texts;
    // The qualified call bypasses virtual dispatch and runs the version of
    // ResourceConcreteLocation itself, whatever the directory class overrides.
    outer->ResourceConcreteLocation::GetResourceNameStrings(texts, nullptr);
    EXPECT_EQ((Strings{"both.txt", "outer.txt"}), Sorted(texts));
}

TEST_F(ResourceLocationTest, MountingALocationInsideItselfIsRefused) {
    const Ptr<ResourceLogicalLocation> a(new ResourceLogicalLocation(Symbol("<A>")));
    const Ptr<ResourceLogicalLocation> b(new ResourceLogicalLocation(Symbol("<B>")));
    EXPECT_FALSE(a->AddChild(Symbol("self"), 0, a));
    EXPECT_TRUE(a->AddChild(Symbol("b"), 0, b));
    // b is already below a, so this mount would close a ring. A look-up descends through children
    // and would not come to an end in one.
    EXPECT_FALSE(b->AddChild(Symbol("a"), 0, a));
    EXPECT_FALSE(a->AddChild(Symbol("null"), 0, nullptr));
    EXPECT_TRUE(a->AddChild(Symbol("b twice"), 0, b));  // the same child twice is no cycle
    Ptr<ResourceConcreteLocation> found;
    // The look-up returns, which shows that the refused mounts left no loop behind.
    a->LocateResource(found, Symbol("x"));
    EXPECT_FALSE(found);
}

TEST_F(ResourceLocationTest, FindByNameAndByAddress) {
    const auto folder = Directory("dir", {"a.txt"});
    auto* const memory = new MemoryLocation("mem", {});
    const Ptr<ResourceLogicalLocation> logical(new ResourceLogicalLocation(Symbol("<Logical>")));

    EXPECT_EQ(folder.Get(), ResourceConcreteLocation::Find(Symbol("DIR/")).Get());
    EXPECT_EQ(memory, ResourceConcreteLocation::Find(Symbol("mem")).Get());
    // The concrete search must not return a location that is purely logical, while the logical
    // search below finds both kinds.
    EXPECT_FALSE(ResourceConcreteLocation::Find(Symbol("<Logical>")));
    EXPECT_EQ(logical.Get(), FindLogicalLocation(Symbol("<Logical>")).Get());
    // The cast brings both sides to the same base class pointer before they are compared.
    EXPECT_EQ(static_cast<ResourceLogicalLocation*>(folder.Get()), FindLogicalLocation(Symbol("dir/")).Get());
    EXPECT_FALSE(FindLogicalLocation(Symbol("nothing")));

    EXPECT_EQ(folder.Get(), ResourceConcreteLocation::FindByAddress(folder->GetAddress()).Get());
    EXPECT_EQ(memory, ResourceConcreteLocation::FindByAddress(memory->GetAddress()).Get());
    EXPECT_FALSE(ResourceConcreteLocation::FindByAddress(ResourceAddress::ConstructFromString(String("/no/where/"))));

    // Another name over the same folder spelled differently shares its
    // directory and address; the newest location is found first.
    Ptr<ResourceConcreteLocation> second;
    // "dir//./" reduces to the same normal path as the first folder, so the two locations share
    // one ResourceDirectory.
    ResourceConcreteLocation_Directory::Create(second, Symbol("again/"), String(mRoot + "dir//./"), false);
    ASSERT_TRUE(second);
    EXPECT_EQ(folder->GetAddress(), second->GetAddress());
    EXPECT_EQ(second.Get(), ResourceConcreteLocation::FindByAddress(folder->GetAddress()).Get());

    ResourceSymbolSet names;
    ResourceConcreteLocation::GetAllNames(names);
    EXPECT_EQ((ResourceSymbolSet{Symbol("dir/"), Symbol("mem"), Symbol("again/")}), names);
    ResourceSymbolSet logicalNames;
    GetAllLogicalLocationNames(logicalNames);
    // Concrete locations are on the logical list too: dir/, mem and again/ make three, and the two
    // named here bring it to five.
    EXPECT_EQ(5u, logicalNames.size());  // with "<>" and "<Logical>"
}

TEST_F(ResourceLocationTest, DirectoryFactoryKeepsTheFirstLocationOfAName) {
    const auto first = Directory("first", {"one.txt"});
    Folder("second");
    Ptr<ResourceConcreteLocation> again;
    // The name is taken, so the existing location is returned and the folder asked for is not
    // used.
    ResourceConcreteLocation_Directory::Create(again, Symbol("first/"), String(mRoot + "second"), false);
    EXPECT_EQ(first.Get(), again.Get());
    const Ptr<ResourceDirectory> directory = ResourceDirectory::Get(String(mRoot + "second"), false);
    ResourceConcreteLocation_Directory::CreateForDirectory(again, Symbol("first/"), directory);
    EXPECT_EQ(first.Get(), again.Get());
    // The pointer still holds the first location; a null directory must clear it and register
    // nothing.
    ResourceConcreteLocation_Directory::CreateForDirectory(again, Symbol("other/"), nullptr);
    EXPECT_FALSE(again);
    ResourceConcreteLocation_Directory::CreateForDirectory(again, Symbol("other/"), directory);
    ASSERT_TRUE(again);
    EXPECT_EQ(directory->GetAddress(), again->GetAddress());
    // Only first/ and other/ count. Neither the repeated names nor the null directory added a
    // location.
    EXPECT_EQ(2u, ResourceConcreteLocation::GetCount());
    // A folder name of 300 characters makes the path too long, and asking for creation does not
    // change that.
    ResourceConcreteLocation_Directory::Create(again, Symbol("long/"), String(mRoot + std::string(300, 'x')), true);
    EXPECT_FALSE(again);
}

TEST_F(ResourceLocationTest, AFolderLocationInsideADataOnlyFolderIsDataOnly) {
    Ptr<ResourceConcreteLocation> user;
    ResourceConcreteLocation_Directory::Create(user, Symbol("<User>/"), String(Folder("user")), false);
    ASSERT_TRUE(user);
    // The flag is set before the other locations are made, because the loop below expects them to
    // have it as soon as they are created.
    user->SetDataOnly(true);
    // The decision goes by the resolved folder path, whether or not the folder exists. A plain
    // text prefix would not do: "username" starts with "user", but "username/" does not start with
    // "user/", so it stays outside.
    const struct {
        const char* mName;
        std::string mFolder;
        bool mDataOnly;
    } cases[] = {
        {"<Same>/", mRoot + "user", true},
        {"<Below>/", Folder("user/mods"), true},
        {"<Missing>/", mRoot + "user/missing/deeper", true},
        {"<LinkedIn>/", mRoot + "link_to_user/mods", true},
        {"<LongerName>/", Folder("username"), false},
        {"<Beside>/", Folder("game"), false},
    };
    // The table holds the linked path only as text, so the link may be made after it, but it must
    // exist before the first Create resolves the path.
    std::filesystem::create_directory_symlink(mRoot + "user", mRoot + "link_to_user");
    for (const auto& c : cases) {
        Ptr<ResourceConcreteLocation> location;
        ResourceConcreteLocation_Directory::Create(location, Symbol(c.mName), String(c.mFolder), false);
        ASSERT_TRUE(location) << c.mName;
        EXPECT_EQ(location->IsDataOnly(), c.mDataOnly) << c.mName;
    }
}

TEST_F(ResourceLocationTest, DirectoryLocationPassesResourceOperationsToItsFolder) {
    const auto folder = Directory("dir", {"Read.txt"});
    const std::string path = mRoot + "dir/";

    EXPECT_TRUE(folder->HasResource(Symbol("read.TXT")));
    // 3 is readable and writable, and 0 on the next line means that the resource does not exist.
    EXPECT_EQ(3u, folder->GetResourceState(Symbol("read.txt")));
    EXPECT_EQ(0u, folder->GetResourceState(Symbol("missing")));
    String name;
    folder->GetResourceName(name, Symbol("READ.TXT"));
    EXPECT_EQ("Read.txt", name);

    Ptr<DataStream> stream;
    folder->OpenResource(stream, Symbol("read.txt"), kResourceOpenRead, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ("dir:Read.txt", ReadStream(stream));
    // A stream opened through a location knows the address of its resource, here one of the file
    // type.
    EXPECT_EQ(eResourceAddress_File, stream->GetResourceAddress().mType);
    folder->OpenResource(stream, Symbol("missing"), kResourceOpenRead, 0);
    EXPECT_FALSE(stream);

    EXPECT_TRUE(folder->SetResourceState(Symbol("read.txt"), kResourceStateReadable));
    EXPECT_EQ(1u, folder->GetResourceState(Symbol("read.txt")));
    EXPECT_TRUE(folder->MakeResourceWritable(Symbol("read.txt")));
    EXPECT_EQ(3u, folder->GetResourceState(Symbol("read.txt")));
    EXPECT_FALSE(folder->MakeResourceWritable(Symbol("missing")));
    // Making a missing resource writable fails and must not create the file as a side effect.
    EXPECT_FALSE(Exists(path + "missing"));
    EXPECT_FALSE(folder->ReservedResourceQuery(Symbol("read.txt")));
    EXPECT_FALSE(folder->IsCaching());

    ConcreteResourceInfo info;
    EXPECT_TRUE(folder->GetResourceInfo(Symbol("read.txt"), &info));
    // The file holds "dir:Read.txt", four characters and then eight, which makes 12.
    EXPECT_EQ(12u, info.mSize);

    folder->CreateResource(stream, String("new.txt"), kResourceOpenWrite);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(WriteStream(stream, "made"));
    // The new file is released before it is renamed and read back.
    stream = nullptr;
    EXPECT_TRUE(folder->Rename(Symbol("new.txt"), String("renamed.txt")));
    EXPECT_EQ("made", ReadFile(path + "renamed.txt"));
    EXPECT_TRUE(folder->Delete(Symbol("renamed.txt")));
    EXPECT_FALSE(Exists(path + "renamed.txt"));

    const String mask("*.none");
    ResourceSymbolSet none;
    EXPECT_TRUE(folder->GetResourceNames(none, &mask));
    EXPECT_TRUE(none.empty());

    // A folder that could not be listed still answers true, with nothing.
    Ptr<ResourceConcreteLocation> missing;
    ResourceConcreteLocation_Directory::Create(missing, Symbol("missing/"), String(mRoot + "not/there"), false);
    ASSERT_TRUE(missing);
    ResourceSymbolSet nothing;
    EXPECT_TRUE(missing->GetResourceNames(nothing, nullptr));
    EXPECT_TRUE(nothing.empty());
}

namespace {
// The handle layer as the locations see it: what was unloaded and created.
class RecordingHandles final : public ResourceHandleService {
public:
    void UnloadResource(Symbol name) override {
        // Recording is switched off after the first creation. Later unloads would otherwise fail
        // the order check below, since mCreated is no longer empty by then.
        if (!mbRecordUnloads)
            return;
        // The handle has to go before the new file is made, or it could still stand for the old
        // contents.
        EXPECT_TRUE(mCreated.empty());  // unloaded before the file is made
        mUnloaded.push_back(name);
    }
    void OnResourceCreated(const ResourceAddress& address) override { mCreated.push_back(address); }

    std::vector<ResourceAddress> mCreated;
    std::vector<Symbol> mUnloaded;
    bool mbRecordUnloads = true;
};
} // namespace

TEST_F(ResourceLocationTest, CreateTellsTheHandleLayerOnlyWhenSomethingWasMade) {
    RecordingHandles handles;
    // Declared after handles and so destroyed before it: the service is withdrawn while the
    // recorder still exists.
    const ScopedService<ResourceHandleService> installed(handles);
    const std::vector<ResourceAddress>& created = handles.mCreated;
    const auto folder = Directory("dir", {});
    Ptr<DataStream> stream;
    folder->Create(stream, String("Made.txt"), kResourceOpenWrite);
    handles.mbRecordUnloads = false;
    ASSERT_TRUE(stream);
    // The file was created as "Made.txt", but the handle layer is told its Symbol, which ignores
    // case.
    EXPECT_EQ((std::vector<Symbol>{Symbol("made.txt")}), handles.mUnloaded);
    ASSERT_EQ(1u, created.size());
    EXPECT_EQ(folder->GetAddress().CreateChild(Symbol("made.txt")), created[0]);

    folder->Create(stream, String("../escape.txt"), kResourceOpenWrite);
    EXPECT_FALSE(stream);
    const Ptr<ResourceConcreteLocation> memory(new MemoryLocation("mem", {}));
    // This location cannot create and gives back a null stream, so no creation may be announced,
    // just as for the refused name above.
    memory->Create(stream, String("x.txt"), kResourceOpenWrite);
    EXPECT_FALSE(stream);
    EXPECT_EQ(1u, created.size());
}

TEST_F(ResourceLocationTest, CopyAllCopiesEveryResourceAndCanDeleteTheOthers) {
    const auto source = Directory("source", {"a.txt", "b.txt"});
    WriteFile(mRoot + "source/empty.txt", "");
    // empty.txt was written after the location had been made, so the source's listing needs
    // renewing or the copy would miss it.
    static_cast<ResourceConcreteLocation_Directory*>(source.Get())->GetDirectory()->Refresh();
    const auto target = Directory("target", {"a.txt", "stale.txt", "empty.txt"});

    // Three resources are copied: a.txt, b.txt and empty.txt. The last argument asks for those the
    // source lacks to be deleted, which removes stale.txt.
    EXPECT_EQ(3u, ResourceConcreteLocation::CopyAll(target, source, true));
    EXPECT_EQ("source:a.txt", ReadFile(mRoot + "target/a.txt"));
    EXPECT_EQ("source:b.txt", ReadFile(mRoot + "target/b.txt"));
    EXPECT_TRUE(Exists(mRoot + "target/empty.txt"));  // an empty copy is kept
    EXPECT_FALSE(Exists(mRoot + "target/stale.txt"));
    // Copying a location onto itself is recognised and copies nothing. Otherwise each file would
    // be opened for writing while it is also the source.
    EXPECT_EQ(0u, ResourceConcreteLocation::CopyAll(target, target, true));
}

TEST_F(ResourceLocationTest, ReferenceCountsAreSeparateAndFreeNothing) {
    auto* const memory = new MemoryLocation("mem", {});
    {
        Ptr<ResourceConcreteLocation> concrete(memory);
        Ptr<ResourceLogicalLocation> logical(memory);
        Ptr<ResourceConcreteLocation> copy = concrete;
        // Pointers to the concrete type and to the logical type use separate counts on the same
        // object: concrete and copy make 2, logical makes 1.
        EXPECT_EQ(2, memory->GetConcreteRefCount());
        EXPECT_EQ(1, memory->GetRefCount());
    }
    EXPECT_EQ(0, memory->GetConcreteRefCount());
    // Reaching zero does not delete the location. It stays listed, so the raw pointer is still
    // good here.
    EXPECT_EQ(memory, ResourceConcreteLocation::Find(Symbol("mem")).Get());  // still listed
}

TEST_F(ResourceLocationTest, DestroyAllLocationsEmptiesEveryList) {
    auto folder = Directory("dir", {"a.txt"});
    mpMaster->AddChild(Symbol("d"), 0, folder);
    Ptr<ResourceLogicalLocation> user(new ResourceLogicalLocation(Symbol("<User>")));
    user->AddChild(Symbol("d"), 0, folder);
    // Being mounted in two places does not make it two locations, and the logical ones are not in
    // this count.
    EXPECT_EQ(1u, ResourceConcreteLocation::GetCount());

    // These variables are not const, unlike in the other tests, so that they can be emptied before
    // the shutdown.
    folder = nullptr;  // nobody may hold a location past shutdown
    user = nullptr;
    mpMaster = nullptr;
    DestroyAllLocations();
    EXPECT_EQ(0u, ResourceConcreteLocation::GetCount());
    EXPECT_FALSE(FindLogicalLocation(Symbol("<User>")));
    EXPECT_FALSE(GetMasterLocation());
    Ptr<ResourceConcreteLocation> found;
    // With no master left, the free functions answer "not found" instead of failing.
    FindResourceLocation(found, Symbol("a.txt"));
    EXPECT_FALSE(found);
    EXPECT_FALSE(MasterHasResource(Symbol("a.txt")));

    // A new master after shutdown starts empty.
    CreateMasterLocation();
    ResourceNameSet names;
    EXPECT_TRUE(GetAllResourceNames(names, nullptr));
    EXPECT_TRUE(names.empty());
}

TEST_F(ResourceLocationTest, LookUpsOnOtherThreadsSurviveMountingAndUnmounting) {
    const auto first = Directory("first", {"name.txt"});
    const auto second = Directory("second", {"name.txt"});
    // This child stays mounted throughout, while the second, of higher priority, comes and goes.
    // Both answers are therefore right while the readers run.
    mpMaster->AddChild(Symbol("first"), 1, first);

    std::atomic<bool> stop{false};
    std::atomic<int> strays{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // The threads capture locals by reference, so they have to be joined before this function
        // returns.
        readers.emplace_back([&] {
            while (!stop.load()) {
                Ptr<ResourceConcreteLocation> found;
                FindResourceLocation(found, Symbol("name.txt"));
                if (found && found.Get() != first.Get() && found.Get() != second.Get())
                    ++strays;
                ResourceNameSet names;
                GetAllResourceNames(names, nullptr);
                // Both folders spell the name alike, so the union holds one text whether one or
                // both are mounted.
                if (names.size() > 1)
                    ++strays;
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        mpMaster->AddChild(Symbol("second"), 2, second);
        mpMaster->RemoveChild(Symbol("second"), Ptr<ResourceLogicalLocation>(second));
    }
    // Set before the joins, since the readers loop until they see it and a join would otherwise
    // wait forever.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, strays.load());
    // The last step of the loop was a removal, so the first location answers again.
    EXPECT_EQ(Crc("first/"), Holder(Symbol("name.txt")));
}
