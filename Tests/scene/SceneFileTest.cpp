// The "scene" file: a scene written with the binary and the JSON meta
// stream reads back the same and writes the same bytes again; what is never
// stored; transient records dropped on load; a second record of one name
// kept but not found; damaged agent lists refused; source links kept out
// of the file; scenes written from the stored layout by the fixture script.

#include "SceneTestSupport.h"

#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/SceneFuzzInputs.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/scene/PreloadPackage.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SceneTest {
namespace {

const Symbol kCountKey("Test Count");
const Symbol kLabelKey("Test Label");

// Every listed record's name finds the first record listed under it.
void ExpectListAndMapAgree(Scene& scene) {
    EXPECT_TRUE(SceneFuzz::ListAndMapAgree(scene));
}

SceneLayout HarbourLayout() {
    SceneLayout layout;
    layout.mName = "harbour.scene";
    layout.mbHidden = true;
    layout.mReferencedScenes = {"shared.scene", "sea.scene"};
    AgentLayout boat;
    boat.mName = "Boat";
    boat.mParents = {"boat.prop", "module_renderable.prop"};
    boat.mStartVisible = false;
    boat.mFill = [](PropertySet& props) {
        props.SetKeyValue<int32_t>(kCountKey, 7);
        props.SetKeyValue<String>(kLabelKey, String("red sail"));
    };
    AgentLayout keeper;
    keeper.mName = "Keeper";
    keeper.mTransient = false;
    layout.mAgents = {boat, keeper};
    return layout;
}

class SceneFile : public SceneFixture {};

TEST_F(SceneFile, WrittenSceneReadsBackAndWritesTheSameBytes) {
    MakePropFile("boat.prop");
    MakePropFile("module_renderable.prop");
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "JSON" : "binary");
        Scene written;
        BuildScene(written, HarbourLayout());
        written.SetTimeScale(3.0f);
        std::vector<int32_t> locks;
        for (const HandleLock<Scene>& scene : written.GetReferencedScenes())
            locks.push_back(scene.GetHandleObjectInfo()->GetLockCount());
        const Bytes first = WriteObjectBytes(written, bJson);
        ASSERT_FALSE(first.empty());

        Scene read;
        ASSERT_EQ(ReadObjectBytes(first, read, bJson), eMetaOp_Succeed);
        EXPECT_STREQ(read.GetName().c_str(), "harbour.scene");
        EXPECT_TRUE(read.IsHidden());
        EXPECT_EQ(read.GetTimeScale(), 1.0f) << "the time scale is never stored";
        EXPECT_FALSE(read.IsActive());
        EXPECT_EQ(RecordNames(read), (std::vector<std::string>{"harbour.scene", "Boat", "Keeper"}));
        ExpectListAndMapAgree(read);

        Scene::AgentInfo* const boat = read.FindAgentInfo(Symbol("Boat"));
        ASSERT_NE(boat, nullptr);
        int32_t count = 0;
        String label;
        bool bVisible = true;
        EXPECT_TRUE(boat->mAgentSceneProps.GetKeyValue<int32_t>(kCountKey, count, 0));
        EXPECT_EQ(count, 7);
        EXPECT_TRUE(boat->mAgentSceneProps.GetKeyValue<String>(kLabelKey, label, 0));
        EXPECT_STREQ(label.c_str(), "red sail");
        EXPECT_TRUE(boat->mAgentSceneProps.GetKeyBool(StartVisibility(), bVisible, 0));
        EXPECT_FALSE(bVisible);
        std::vector<Symbol> parents;
        for (const PropertySet::ParentInfo& parent : boat->mAgentSceneProps.GetParentList())
            parents.push_back(parent.mhParent.GetObjectName());
        EXPECT_EQ(parents, (std::vector<Symbol>{Symbol("boat.prop"), Symbol("module_renderable.prop")}));

        std::vector<Symbol> referenced;
        for (const HandleLock<Scene>& scene : read.GetReferencedScenes()) {
            EXPECT_EQ(scene.GetHandleObjectInfo()->GetLockCount(), locks[referenced.size()] + 1)
                << "each entry read holds one lock";
            referenced.push_back(scene.GetObjectName());
        }
        EXPECT_EQ(referenced, (std::vector<Symbol>{Symbol("shared.scene"), Symbol("sea.scene")}));

        EXPECT_EQ(WriteObjectBytes(read, bJson), first);
    }
}

TEST_F(SceneFile, EmptyAgentListLoadsEmpty) {
    SceneLayout layout;
    layout.mName = "empty.scene";
    layout.mbSceneAgent = false;
    Scene written;
    BuildScene(written, layout);
    Scene read;
    ASSERT_EQ(ReadObjectBytes(WriteObjectBytes(written), read), eMetaOp_Succeed);
    EXPECT_EQ(read.GetAgentList().GetCount(), 0u);
    EXPECT_TRUE(read.FindAgentInfo(Symbol("empty.scene")) == nullptr);
}

// Loaded through its handle: transient records are gone, whether the key is
// the record's own or inherited; the scene knows its handle.
TEST_F(SceneFile, TransientRecordsAreDroppedWhenTheSceneLoads) {
    MakePropFile("temporary.prop", [](PropertySet& props) { props.SetKeyBool(Transient(), true); });
    MakePropFile("lasting.prop", [](PropertySet& props) { props.SetKeyBool(Transient(), false); });

    const struct Case {
        const char* name;
        std::optional<bool> own;
        const char* parent;
        bool bKept;
    } cases[] = {
        {"NoKey", std::nullopt, nullptr, true},
        {"OwnFalse", false, nullptr, true},
        {"OwnTrue", true, nullptr, false},
        {"InheritedTrue", std::nullopt, "temporary.prop", false},
        {"InheritedFalse", std::nullopt, "lasting.prop", true},
        {"OwnFalseOverInheritedTrue", false, "temporary.prop", true},
    };
    SceneLayout layout;
    layout.mName = "dock.scene";
    for (const Case& c : cases) {
        AgentLayout agent;
        agent.mName = c.name;
        agent.mTransient = c.own;
        if (c.parent)
            agent.mParents = {c.parent};
        layout.mAgents.push_back(agent);
    }
    const Handle<Scene> handle = MakeScene(layout);
    Scene* const scene = handle.Get();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetHandle(), handle);
    for (const Case& c : cases)
        EXPECT_EQ(scene->FindAgentInfo(Symbol(c.name)) != nullptr, c.bKept) << c.name;
    ExpectListAndMapAgree(*scene);
    EXPECT_EQ(scene->GetAgentList().GetCount(), 1u + 4u) << "the scene agent and the kept records";
}

// The file is made with distinct names, then the third name is overwritten
// with the first in the stored bytes: both records stay listed, the first is
// found by the name.
TEST_F(SceneFile, SecondRecordOfOneNameStaysListedAndTheFirstIsFound) {
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "JSON" : "binary");
        SceneLayout layout;
        layout.mName = "pier.scene";
        layout.mbSceneAgent = false;
        const char* const labels[] = {"one", "two", "three"};
        int32_t index = 0;
        for (const char* name : {"Gull", "Crab", "Gulx"}) {
            AgentLayout agent;
            agent.mName = name;
            const char* const label = labels[index++];
            agent.mFill = [label](PropertySet& props) { props.SetKeyValue<String>(kLabelKey, String(label)); };
            layout.mAgents.push_back(agent);
        }
        Scene written;
        BuildScene(written, layout);
        Bytes bytes = WriteObjectBytes(written, bJson);
        // Only the record names hold the text: keys are Symbols.
        const std::string needle = "Gulx";
        auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
        ASSERT_NE(at, bytes.end());
        at[3] = 'l';
        ASSERT_EQ(std::search(at + 1, bytes.end(), needle.begin(), needle.end()), bytes.end());

        ConsoleCapture console;
        Scene read;
        EXPECT_EQ(ReadObjectBytes(bytes, read, bJson), eMetaOp_Succeed);
        EXPECT_EQ(RecordNames(read), (std::vector<std::string>{"Gull", "Crab", "Gull"}));
        ExpectListAndMapAgree(read);
        String label;
        ASSERT_NE(read.FindAgentInfo(Symbol("Gull")), nullptr);
        read.FindAgentInfo(Symbol("Gull"))->mAgentSceneProps.GetKeyValue<String>(kLabelKey, label);
        EXPECT_STREQ(label.c_str(), "one") << "the first record of the name is found";
        EXPECT_EQ(console.Text(), "");
    }
}

TEST_F(SceneFile, AddingARecordOfATakenNameIsRefused) {
    ConsoleCapture console;
    Scene scene;
    scene.SetName("pier.scene");
    Scene::AgentInfo* const first = scene.AddAgentInfo("Gull");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(scene.AddAgentInfo("Gull"), nullptr);
    EXPECT_EQ(scene.FindAgentInfo(Symbol("Gull")), first);
    EXPECT_EQ(scene.GetAgentList().GetCount(), 1u);
    EXPECT_NE(console.Text().find("\"Gull\""), std::string::npos);
}

// Damaged agent lists of a binary file: the read fails, the records read
// before the damage stay, and list and map agree.
TEST_F(SceneFile, DamagedAgentListFailsAndKeepsWhatWasRead) {
    SceneLayout layout;
    layout.mName = "reef.scene";
    layout.mbSceneAgent = false;
    for (const char* name : {"Alpha", "Bravo"}) {
        AgentLayout agent;
        agent.mName = name;
        layout.mAgents.push_back(agent);
    }
    Scene written;
    BuildScene(written, layout);
    const Bytes good = WriteObjectBytes(written);
    // The count sits before the first record's name block: block size, then length.
    const std::string first = "Alpha";
    const auto name = std::search(good.begin(), good.end(), first.begin(), first.end());
    ASSERT_NE(name, good.end());
    const size_t countAt = size_t(name - good.begin()) - 12;
    int32_t storedCount = 0;
    std::memcpy(&storedCount, &good[countAt], 4);
    ASSERT_EQ(storedCount, 2);

    const auto withCount = [&](int32_t count) {
        Bytes bytes = good;
        std::memcpy(&bytes[countAt], &count, 4);
        return bytes;
    };
    const struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> kept;
    } cases[] = {
        {"count past the records", withCount(3), {"Alpha", "Bravo"}},
        {"negative count", withCount(-1), {}},
        {"count larger than the file", withCount(0x7fffffff), {}},
        {"file cut inside the last record", Bytes(good.begin(), good.end() - 3), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleCapture console;
        Scene read;
        EXPECT_NE(ReadObjectBytes(c.bytes, read), eMetaOp_Succeed);
        if (!c.kept.empty()) {
            EXPECT_EQ(RecordNames(read), c.kept);
        }
        ExpectListAndMapAgree(read);
    }
}

// A damaged scene file loaded through its handle is reported by its file
// name, not by the number of its Symbol.
TEST_F(SceneFile, DamagedFileIsReportedByItsName) {
    SceneLayout layout;
    layout.mName = "Reef.scene";
    Scene written;
    BuildScene(written, layout);
    const Bytes good = WriteObjectBytes(written);
    ASSERT_TRUE(WriteFileBytes(Folder() + layout.mName, Bytes(good.begin(), good.begin() + 40)));

    ConsoleCapture console;
    const Handle<Scene> scene(Symbol("reef.scene"));
    EXPECT_EQ(scene.Get(), nullptr);
    EXPECT_NE(console.Text().find("meta stream Reef.scene: "), std::string::npos) << console.Text();
    EXPECT_EQ(console.Text().find(Symbol("reef.scene").AsCrcText()), std::string::npos) << console.Text();
}

// A reference naming the scene itself, by its file or its own name, is
// reported with the file's name and dropped; the others stay.
TEST_F(SceneFile, ReferenceToItselfIsReportedAndDropped) {
    const struct {
        const char* mpFile;
        const char* mpSelf;   // the reference, in the spelling it is stored in
        int32_t mIndex;
    } cases[] = {{"Reef.scene", "reef.scene", 1}, {"Shoal.scene", "Shoal.scene", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        SceneLayout layout;
        layout.mName = c.mpFile;
        layout.mReferencedScenes = c.mIndex == 0 ? std::vector<std::string>{c.mpSelf, "sea.scene"}
                                                 : std::vector<std::string>{"sea.scene", c.mpSelf};
        Scene written;
        BuildScene(written, layout);
        ASSERT_TRUE(WriteFileBytes(Folder() + layout.mName, WriteObjectBytes(written)));

        ConsoleCapture console;
        const Handle<Scene> scene(Symbol(c.mpFile));
        ASSERT_NE(scene.Get(), nullptr) << console.Text();
        EXPECT_EQ(console.Text(), std::string("ERROR: scene ") + c.mpFile + ": reference " + std::to_string(c.mIndex) +
                                      " names the scene itself; it is dropped\n");
        std::vector<Symbol> referenced;
        for (const HandleLock<Scene>& entry : scene.Get()->GetReferencedScenes())
            referenced.push_back(entry.GetObjectName());
        EXPECT_EQ(referenced, std::vector<Symbol>{Symbol("sea.scene")});
    }
}

// A scene held by the object cache, with an empty record of each name.
Handle<Scene> CacheScene(ObjectCacheManager& cache, const char* name, std::initializer_list<const char*> agents) {
    Scene* const scene = new Scene();
    scene->SetName(name);
    for (const char* agent : agents)
        scene->AddAgentInfo(agent);
    return cache.AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol(name)), scene,
                                 GetMetaClassDescription<Scene>());
}

Handle<PropertySet> LampSetOf(const Handle<Scene>& scene) {
    Scene::AgentInfo* const record = scene.Get()->FindAgentInfo(Symbol("Lamp"));
    return record ? record->mAgentSceneProps.GetHandle() : Handle<PropertySet>();
}

std::vector<PropertySet*> ParentsOf(PropertySet& props) {
    std::vector<PropertySet*> parents;
    for (const PropertySet::ParentInfo& parent : props.GetParentList())
        parents.push_back(parent.mhParent.Get());
    return parents;
}

bool HasParent(PropertySet& props, const Handle<PropertySet>& parent) {
    const std::vector<PropertySet*> parents = ParentsOf(props);
    return std::find(parents.begin(), parents.end(), parent.Get()) != parents.end();
}

// Writing a record that stands for the record of the same name in its source
// scene: the file never holds a parent flagged as scene properties (the
// record's own link, one found on the way, or the links of the source chain);
// afterwards each record of the chain has its source record's set as a
// parent and the stripped links are back. Scenes naming each other and a
// source scene without the record end the walk.
TEST_F(SceneFile, SourceLinksAreLeftOutOfTheFileAndReattached) {
    MakePropFile("lamp.prop");
    const Handle<PropertySet> stray = MakePropFile("stray.prop");
    ASSERT_NE(stray.Get(), nullptr);
    stray.Get()->SetFlags(Scene::kScenePropsFlag);

    enum class Earlier { None, Base, Lighthouse };   // where the shared record came from
    const struct Case {
        const char* what;
        bool bSourceHasLamp;
        Earlier earlier;
    } cases[] = {
        {"source record", true, Earlier::None},
        {"a chain of two sources", true, Earlier::Base},
        {"scenes naming each other", true, Earlier::Lighthouse},
        {"source scene without the record", false, Earlier::None},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string suffix = std::to_string(index++) + ".scene";
        const std::string lighthouseName = "lighthouse" + suffix;
        SceneLayout layout;
        layout.mName = lighthouseName;
        AgentLayout lamp;
        lamp.mName = "Lamp";
        lamp.mParents = {"lamp.prop"};
        layout.mAgents = {lamp};
        Scene* const scene = new Scene();
        BuildScene(*scene, layout);
        const Bytes unlinked = WriteObjectBytes(*scene);
        const Handle<Scene> lighthouse =
            mpCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol(lighthouseName.c_str())), scene,
                                     GetMetaClassDescription<Scene>());
        const Handle<Scene> shared = CacheScene(*mpCache, ("shared" + suffix).c_str(), {c.bSourceHasLamp ? "Lamp" : "Gull"});
        const Handle<Scene> base = CacheScene(*mpCache, ("base" + suffix).c_str(), {"Lamp"});
        ASSERT_TRUE(lighthouse.IsLoaded() && shared.IsLoaded() && base.IsLoaded());

        Scene::AgentInfo* const record = scene->FindAgentInfo(Symbol("Lamp"));
        record->mhOriginScene = shared;
        ASSERT_TRUE(record->mAgentSceneProps.AddParent(stray));
        Scene::AgentInfo* const sharedRecord = shared.Get()->FindAgentInfo(Symbol("Lamp"));
        if (sharedRecord && c.earlier != Earlier::None)
            sharedRecord->mhOriginScene = c.earlier == Earlier::Base ? base : lighthouse;

        EXPECT_EQ(WriteObjectBytes(*scene), unlinked);
        PropertySet& props = record->mAgentSceneProps;
        EXPECT_TRUE(HasParent(props, Handle<PropertySet>(Symbol("lamp.prop"))));
        EXPECT_TRUE(HasParent(props, stray)) << "a stripped link comes back";
        if (sharedRecord) {
            EXPECT_TRUE(HasParent(props, LampSetOf(shared))) << "the source record's set is a parent";
            EXPECT_TRUE(sharedRecord->mAgentSceneProps.HasFlags(Scene::kScenePropsFlag));
            EXPECT_EQ(WriteObjectBytes(*scene), unlinked) << "and the next write leaves it out again";
        } else {
            EXPECT_EQ(ParentsOf(props).size(), 2u);
        }
        if (c.earlier == Earlier::Base)
            EXPECT_TRUE(HasParent(sharedRecord->mAgentSceneProps, LampSetOf(base))) << "the chain goes on";

        for (const Handle<Scene>& each : {lighthouse, shared, base})
            for (Scene::AgentInfo* held : each.Get()->GetAgentList()) {
                held->mAgentSceneProps.ClearParents(0);
                held->mhOriginScene.Clear();
            }
    }
}

// The agent list's checksum is its records' in list order: equal lists
// agree, and a changed key, name or order shows.
TEST_F(SceneFile, AgentListChecksumFollowsItsRecordsInOrder) {
    const auto checksum = [](const std::vector<std::pair<const char*, int32_t>>& records) {
        SceneLayout layout;
        layout.mName = "sum.scene";
        layout.mbSceneAgent = false;
        for (const auto& [name, count] : records) {
            AgentLayout agent;
            agent.mName = name;
            const int32_t value = count;
            agent.mFill = [value](PropertySet& props) { props.SetKeyValue<int32_t>(kCountKey, value); };
            layout.mAgents.push_back(agent);
        }
        Scene scene;
        BuildScene(scene, layout);
        MetaComputeChecksumRecord record{0, false};
        auto& list = const_cast<Scene::AgentList&>(scene.GetAgentList());
        EXPECT_EQ(PerformMetaOperation(&list, GetMetaClassDescription<Scene::AgentList>(), nullptr,
                                       eMetaOpComputeChecksum, nullptr, &record),
                  eMetaOp_Succeed);
        return record.mCrc;
    };
    const uint32_t base = checksum({{"Boat", 7}, {"Keeper", 1}});
    EXPECT_EQ(checksum({{"Boat", 7}, {"Keeper", 1}}), base);
    EXPECT_NE(checksum({{"Boat", 8}, {"Keeper", 1}}), base);
    EXPECT_NE(checksum({{"Boot", 7}, {"Keeper", 1}}), base);
    EXPECT_NE(checksum({{"Keeper", 1}, {"Boat", 7}}), base);
    EXPECT_EQ(checksum({}), 0u);
}

// The scenes the fixture script wrote from the stored layout, loaded through
// their handles: transient records (by their own key or a parent's) are
// gone, a transient key of another type keeps its record, two records of
// one name stay listed with the first found, the runtime members have their
// defaults and the preload record is the one named after the scene.
TEST_F(SceneFile, ScenesWrittenFromTheStoredLayoutLoad) {
    for (const auto& entry : std::filesystem::directory_iterator(ENGINE_SCENE_FIXTURES))
        if (entry.path().extension() != ".py")
            std::filesystem::copy_file(entry.path(), std::filesystem::path(Folder()) / entry.path().filename());
    ResourceDirectory::RefreshAll();

    const struct Case {
        const char* file;
        std::vector<std::string> listed;
        std::vector<std::pair<const char*, int32_t>> found;   // a record and its count key
    } cases[] = {
        {"transient_own.scene", {"Lamp", "Keeper"}, {{"Lamp", 1}, {"Keeper", 3}}},
        {"transient_parent.scene", {"Lamp", "Keeper"}, {{"Lamp", 1}, {"Keeper", 3}}},
        {"transient_other_type.scene", {"Lamp", "Gull", "Keeper"}, {{"Lamp", 1}, {"Gull", 2}, {"Keeper", 3}}},
        {"duplicate_names.scene", {"Gull", "Crab", "Gull"}, {{"Gull", 1}, {"Crab", 2}}},
        {"harbour_pier.scene", {"harbour_pier.scene", "Boat"}, {{"Boat", 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ConsoleCapture console;
        const Handle<Scene> handle(Symbol(c.file));
        Scene* const scene = handle.Get();
        ASSERT_NE(scene, nullptr) << console.Text();
        EXPECT_STREQ(scene->GetName().c_str(), c.file);
        EXPECT_EQ(RecordNames(*scene), c.listed);
        ExpectListAndMapAgree(*scene);
        for (const auto& [name, expected] : c.found) {
            Scene::AgentInfo* const record = scene->FindAgentInfo(Symbol(name));
            ASSERT_NE(record, nullptr) << name;
            int32_t count = 0;
            EXPECT_TRUE(record->mAgentSceneProps.GetKeyValue<int32_t>(kCountKey, count, 0)) << name;
            EXPECT_EQ(count, expected) << name;
        }
        EXPECT_EQ(scene->GetTimeScale(), 1.0f);
        EXPECT_FALSE(scene->IsActive());
        EXPECT_EQ(scene->GetPreloadPackageHandle().GetObjectName(),
                  Symbol((std::string(c.file) + ".preloadpackagerts").c_str()));
    }

    Scene* const harbour = Handle<Scene>(Symbol("harbour_pier.scene")).Get();
    EXPECT_TRUE(harbour->IsHidden());
    std::vector<Symbol> referenced;
    for (const HandleLock<Scene>& entry : harbour->GetReferencedScenes())
        referenced.push_back(entry.GetObjectName());
    EXPECT_EQ(referenced, (std::vector<Symbol>{Symbol("shared.scene"), Symbol("sea.scene")}));
    const PreloadPackage::RuntimeDataScene* const package =
        PreloadPackage::GetLoadedScenePackage(harbour->GetPreloadPackageHandle());
    ASSERT_NE(package, nullptr);
    EXPECT_STREQ(package->mName.c_str(), "harbour_pier.scene.preloadpackagerts");
    ASSERT_EQ(package->mResources.GetSize(), 2);
    EXPECT_EQ(package->mResources[0].mResourceName, Symbol("boat.d3dtx"));
}

// A scene whose records inherit from class sets whose stored parents lead
// back to them (written by the fixture script) loads: the record whose
// class holds the transient flag across a cycle is dropped, the others find
// their inherited keys, and each cycle is reported once by its files' names.
TEST_F(SceneFile, RecordsWhoseClassSetsLeadBackToThemselvesLoad) {
    for (const auto& entry : std::filesystem::directory_iterator(ENGINE_SCENE_FIXTURES))
        if (entry.path().filename().string().rfind("cycle_", 0) == 0)
            std::filesystem::copy_file(entry.path(), std::filesystem::path(Folder()) / entry.path().filename());
    ResourceDirectory::RefreshAll();

    ConsoleCapture console;
    const Handle<Scene> handle(Symbol("cycle_classes.scene"));
    Scene* const scene = handle.Get();
    ASSERT_NE(scene, nullptr) << console.Text();
    EXPECT_EQ(RecordNames(*scene), (std::vector<std::string>{"Lamp", "Crab", "Keeper"}));
    const std::pair<const char*, int32_t> inherited[] = {{"Lamp", 1}, {"Crab", 3}, {"Keeper", 4}};
    for (const auto& [name, expected] : inherited) {
        Scene::AgentInfo* const record = scene->FindAgentInfo(Symbol(name));
        ASSERT_NE(record, nullptr) << name;
        int32_t count = 0;
        EXPECT_TRUE(record->mAgentSceneProps.GetKeyValue<int32_t>(kCountKey, count)) << name;
        EXPECT_EQ(count, expected) << name;
        EXPECT_FALSE(record->mAgentSceneProps.ExistKey(Symbol("Nowhere"), true)) << name;
    }
    const std::string text = console.Text();
    for (const char* cycle : {"cycle_self.prop -> cycle_self.prop", "cycle_b.prop", "cycle_right.prop"})
        EXPECT_NE(text.find(cycle), std::string::npos) << cycle << " in " << text;
    size_t reports = 0;
    for (size_t at = text.find("lead back"); at != std::string::npos; at = text.find("lead back", at + 1))
        ++reports;
    EXPECT_EQ(reports, 3u) << text;
}

// A scene's JSON text is JSON to another reader: Python's json module loads
// it and writes it out again, and the engine reads that back to the same
// scene.
TEST_F(SceneFile, JsonOutputLoadsInPythonAndReadsBackEqual) {
    MakePropFile("boat.prop");
    MakePropFile("module_renderable.prop");
    Scene written;
    BuildScene(written, HarbourLayout());
    const Bytes json = WriteObjectBytes(written, true);
    ASSERT_FALSE(json.empty());
    const std::string input = Folder() + "harbour.json";
    const std::string output = Folder() + "harbour_python.json";
    ASSERT_TRUE(WriteFileBytes(input, json));
    const std::string command = "python3 -c 'import json, sys; json.dump(json.load(open(sys.argv[1])), "
                                "open(sys.argv[2], \"w\"))' '" + input + "' '" + output + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "json.load refused the scene's JSON";

    std::ifstream file(output, std::ios::binary);
    const Bytes again((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(again.empty());
    Scene read;
    ASSERT_EQ(ReadObjectBytes(again, read, true), eMetaOp_Succeed);
    EXPECT_EQ(WriteObjectBytes(read), WriteObjectBytes(written));
}

// The scene fuzzer's seeds, written from the stored layout, all read
// cleanly with their names, references, records and keys, transient records
// dropped; they and the saved inputs replay through the fuzzer's own code.
TEST_F(SceneFile, SeedsAndSavedFuzzInputsReadConsistently) {
    ConsoleCapture console;   // refusals are printed, as in the fuzzer
    SceneFuzz::DescribeTypes();
    for (const SceneFuzz::StoredScene& expected : SceneFuzz::StoredScenes()) {
        SCOPED_TRACE(expected.mpName);
        const Bytes seed = SceneFuzz::WriteStoredScene(expected);
        bool clean = false;
        {
            const SceneFuzz::ScenePtr scene = SceneFuzz::ReadScene(seed, clean);
            ASSERT_TRUE(clean) << console.Text();
            EXPECT_EQ(expected.mpName, std::string(scene->GetName().c_str()));
            EXPECT_EQ(expected.mbHidden, scene->IsHidden());
            EXPECT_EQ(int32_t(expected.mReferences.size()), scene->GetReferencedScenes().GetSize());
            std::vector<std::string> names;
            for (Scene::AgentInfo* record : scene->GetAgentList())
                names.push_back(record->mAgentName.c_str());
            std::vector<std::string> kept;
            for (const SceneFuzz::StoredAgent& agent : expected.mAgents) {
                if (agent.mbTransient)
                    continue;
                kept.push_back(agent.mpName);
                Scene::AgentInfo* const record = scene->FindAgentInfo(Symbol(agent.mpName));
                ASSERT_NE(nullptr, record) << agent.mpName;
                for (const SceneFuzz::StoredKey& key : agent.mKeys) {
                    int32_t value = 0;
                    EXPECT_TRUE(record->mAgentSceneProps.GetKeyValue<int32_t>(Symbol(key.mpName), value, 0));
                    EXPECT_EQ(key.mValue, value) << key.mpName;
                }
            }
            EXPECT_EQ(kept, names);
        }
        EXPECT_TRUE(SceneFuzz::ReadSceneInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "scene");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(SceneFuzz::ReadSceneInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
} // namespace SceneTest
