/*
 * Exercises the registry of type descriptions: building them on first request, finding them by
 * name, CRC or extension, walking their members, and tearing everything down. The small types in
 * RegistryTest supply builders with particular traits, such as base classes, a slow builder or a
 * reference back to itself. The registry is one global linked list whose order changes with
 * look-ups, so tests that depend on order first bring it into a known state or copy it.
 * Descriptions made at run time must be inserted before they can be found, and they stay in the
 * list for later tests until the registry is shut down.
 */
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "../support/RecordingEventLog.h"
#include "MetaTestTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace RegistryTest {

// Supplies an extension for the look-up tests. Its builder sets nothing else, so name, size and
// flags come from the general setup.
struct Scene {
    int32_t mValue = 0;
    static constexpr const char* kExtension = "scene";
    static void BuildMetaClassDescription(MetaClassDescription& description) { description.mpExt = kExtension; }
};

struct NamedMembers {
    MetaTest::Int32 mName;
    MetaTest::Float mSpeed;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        // The description links to these records by address, so they have to outlive the builder;
        // locals on the stack would leave dangling pointers. After a shutdown the builder runs
        // again and refills the same two.
        static MetaMemberDescription name, speed;
        MetaTest::FillMember(name, "mName", offsetof(NamedMembers, mName), GetMetaClassDescription<MetaTest::Int32>());
        MetaTest::FillMember(speed, "mSpeed", offsetof(NamedMembers, mSpeed), GetMetaClassDescription<MetaTest::Float>());
        description.AddMember(&name);
        description.AddMember(&speed);
    }
};

struct BaseA {
    int64_t mA = 1;
};
struct BaseB {
    int32_t mB = 2;
};
// Two bases, so that BaseB can't sit at offset 0 and a cast to it has to move the pointer.
struct Derived : BaseA, BaseB {
    int32_t mC = 3;
    static void BuildMetaClassDescription(MetaClassDescription& description);
};

struct Unrelated {
    int32_t mX = 0;
};

// Counts builder runs. Atomic, so that the count would still be right if several threads did enter
// the builder.
std::atomic<int> gSlowBuilds{0};
struct SlowBuilt {
    int32_t mX = 0;
    static void BuildMetaClassDescription(MetaClassDescription&) {
        ++gSlowBuilds;
        // Keeps the first build going long enough for the other threads to ask for the description
        // while it is unfinished.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

// A type whose builder reaches its own description through another type's builder.
struct TreeNode;
template <class T>
struct ChildList {
    T* mpFirst = nullptr;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaMemberDescription element;
        // The member is a pointer, but it is described by the type it points to. That request
        // closes the circle back to TreeNode, whose own build may still be running.
        MetaTest::FillMember(element, "mpFirst", 0, GetMetaClassDescription<T>(), MemberFlag_NotSerialized);
        description.AddMember(&element);
    }
};
struct TreeNode {
    ChildList<TreeNode> mChildren;
    static void BuildMetaClassDescription(MetaClassDescription& description) {
        static MetaMemberDescription children;
        MetaTest::FillMember(children, "mChildren", 0, GetMetaClassDescription<ChildList<TreeNode>>());
        description.AddMember(&children);
    }
};

// The builder sets an extra flag, so equal flags before and after a shutdown show that the builder
// ran again and not just the general setup.
struct RebuiltAfterShutdown {
    int32_t mX = 0;
    static void BuildMetaClassDescription(MetaClassDescription& description) { description.mFlags |= MetaFlag_NoChecksum; }
};

}

// The macro chooses the keyword put before the name: Scene is declared as a struct but is
// registered as "class RegistryTest::Scene".
ENGINE_CLASS_TYPE_NAME(RegistryTest::Scene);
ENGINE_STRUCT_TYPE_NAME(RegistryTest::NamedMembers);
ENGINE_STRUCT_TYPE_NAME(RegistryTest::BaseA);
ENGINE_STRUCT_TYPE_NAME(RegistryTest::BaseB);
ENGINE_STRUCT_TYPE_NAME(RegistryTest::Derived);
ENGINE_STRUCT_TYPE_NAME(RegistryTest::Unrelated);
ENGINE_STRUCT_TYPE_NAME(RegistryTest::SlowBuilt);
ENGINE_STRUCT_TYPE_NAME(RegistryTest::TreeNode);
ENGINE_STRUCT_TYPE_NAME(RegistryTest::RebuiltAfterShutdown);
template <class T>
struct TypeName<RegistryTest::ChildList<T>> {
    // The static is composed on the first call, and the same pointer is returned from then on.
    static const char* Get() { static const char* const name = ComposeTemplateTypeName<T>("struct RegistryTest::ChildList"); return name; }
};

// Lists the bases as members flagged MemberFlag_BaseClass, which is what CastToBase and
// IsDerivedFrom follow, and then the type's own member.
void RegistryTest::Derived::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription baseA, baseB, c;
    // Offsets are measured on a real object, because offsetof is not guaranteed to work for a type
    // whose data is spread over several base classes.
    const Derived probe;
    const auto offsetOf = [&probe](const void* part) {
        return uint32_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&probe));
    };
    MetaTest::FillMember(baseA, "Baseclass_RegistryTest::BaseA", offsetOf(static_cast<const BaseA*>(&probe)),
                         GetMetaClassDescription<BaseA>(), MemberFlag_BaseClass);
    // static_cast moves the pointer to the BaseB part before the distance is taken. With the usual
    // layout BaseA fills 8 bytes, so the offset is 8.
    MetaTest::FillMember(baseB, "Baseclass_RegistryTest::BaseB", offsetOf(static_cast<const BaseB*>(&probe)),
                         GetMetaClassDescription<BaseB>(), MemberFlag_BaseClass);
    MetaTest::FillMember(c, "mC", offsetOf(&probe.mC), GetMetaClassDescription<MetaTest::Int32>());
    description.AddMember(&baseA);
    description.AddMember(&baseB);
    description.AddMember(&c);
}

namespace {

using namespace RegistryTest;

TEST(MetaClassRegistry, FindsByNormalisedNameOnly) {
    MetaClassDescription* scene = GetMetaClassDescription<Scene>();
    EXPECT_STREQ(scene->mpTypeInfoName, "class RegistryTest::Scene");
    EXPECT_EQ(scene->mClassSize, sizeof(Scene));
    EXPECT_TRUE(scene->mFlags & MetaFlag_Initialized);
    EXPECT_EQ(FindMetaClassDescription(Symbol("RegistryTest::Scene")), scene);
    EXPECT_EQ(FindMetaClassDescription(Symbol("registrytest::scene")), scene);   // Symbols fold case
    // The keyword is stripped before hashing, so the full mpTypeInfoName is not a key.
    EXPECT_EQ(FindMetaClassDescription(Symbol("class RegistryTest::Scene")), nullptr);
    const uint64_t crc = scene->mHash.GetCRC();
    // The 64-bit CRC is passed as two halves, the low one first.
    EXPECT_EQ(FindMetaClassDescriptionBySymbolCrc(uint32_t(crc), uint32_t(crc >> 32)), scene);
    EXPECT_TRUE(scene->MatchesSymbolCrc(uint32_t(crc), uint32_t(crc >> 32)));
    String name;
    scene->GetTypeName(name);
    EXPECT_STREQ(name.c_str(), "RegistryTest::Scene");
}

TEST(MetaClassRegistry, FoundDescriptionMovesToFront) {
    MetaClassDescription* scene = GetMetaClassDescription<Scene>();
    MetaClassDescription* unrelated = GetMetaClassDescription<Unrelated>();
    // Each of the two is looked up in turn, so the check on the front of the list holds whatever
    // earlier tests left there.
    ASSERT_EQ(FindMetaClassDescription(scene->mHash), scene);
    EXPECT_EQ(GetFirstMetaClassDescription(), scene);
    ASSERT_EQ(FindMetaClassDescription(unrelated->mHash), unrelated);
    EXPECT_EQ(GetFirstMetaClassDescription(), unrelated);
    // The list still holds both exactly once.
    int seenScene = 0, seenUnrelated = 0;
    for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription) {
        seenScene += d == scene;
        seenUnrelated += d == unrelated;
    }
    EXPECT_EQ(seenScene, 1);
    EXPECT_EQ(seenUnrelated, 1);
}

// Each look-up moves its hit to the front, whichever way it was found; after a
// pass in a scrambled order the list holds every description once, most
// recently found first.
TEST(MetaClassRegistry, LookupsInAnyOrderKeepTheListMostRecentFirst) {
    std::vector<MetaClassDescription*> descriptions;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "OrderProbe" + std::to_string(i);
        descriptions.push_back(CreateRuntimeMetaClassDescription(name.c_str(), 4, 0));
        descriptions.back()->Insert();
    }
    std::vector<MetaClassDescription*> found;
    for (int step = 0; step < 40; ++step) {
        // 17 and 40 have no common factor, so the steps 0, 17, 34, 11 and so on reach all forty
        // descriptions once, in an order unlike that of insertion.
        MetaClassDescription* const wanted = descriptions[size_t(step * 17 % 40)];
        ASSERT_EQ(FindMetaClassDescription(wanted->mHash), wanted);
        ASSERT_EQ(GetFirstMetaClassDescription(), wanted);
        // Mirrors the move to the front, so found ends up with the latest look-up first.
        found.insert(found.begin(), wanted);
    }
    std::vector<MetaClassDescription*> listed;
    for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription)
        listed.push_back(d);
    // The list may also hold descriptions from elsewhere, so it can be longer; just its beginning
    // has to equal found.
    ASSERT_GE(listed.size(), found.size());
    EXPECT_TRUE(std::equal(found.begin(), found.end(), listed.begin()));
    for (MetaClassDescription* d : descriptions)
        EXPECT_EQ(std::count(listed.begin(), listed.end(), d), 1) << d->mpTypeInfoName;
}

// Runs of look-ups nobody watches: the list, read afterwards, is what moving
// each hit to the front in turn makes, whether the run is short or longer
// than the registry keeps pending at once.
TEST(MetaClassRegistry, UnwatchedRunsOfLookupsEndInMoveToFrontOrder) {
    std::vector<MetaClassDescription*> descriptions;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "RunProbe" + std::to_string(i);
        descriptions.push_back(CreateRuntimeMetaClassDescription(name.c_str(), 4, 0));
        descriptions.back()->Insert();
    }
    // The model starts as a copy of the whole list, entries of other tests included, so their
    // order is checked as well.
    std::vector<MetaClassDescription*> model;
    for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription)
        model.push_back(d);
    const size_t kRunLengths[] = {1, 3, 9, 200, 10000};
    uint32_t seed = 12345;
    for (const size_t length : kRunLengths) {
        for (size_t step = 0; step < length; ++step) {
            // A fixed seed makes the sequence the same in each run. The shift by 8 drops the
            // lowest bits, which repeat after very few steps in a generator of this kind and would
            // suit the 64 descriptions badly.
            seed = seed * 1103515245u + 12345u;
            MetaClassDescription* const wanted = descriptions[(seed >> 8) % descriptions.size()];
            // The list itself is not read inside the run. Asking for the front after each look-up,
            // as the test before does, could settle pending moves and hide a mistake in longer
            // runs.
            ASSERT_EQ(FindMetaClassDescription(wanted->mHash), wanted);
            model.erase(std::find(model.begin(), model.end(), wanted));
            model.insert(model.begin(), wanted);
        }
        std::vector<MetaClassDescription*> listed;
        for (MetaClassDescription* d = GetFirstMetaClassDescription(); d; d = d->pNextMetaClassDescription)
            listed.push_back(d);
        EXPECT_EQ(listed, model) << "run of " << length;
    }
}

// Two descriptions of one name: the one nearer the front answers, also after
// a look-up by extension moved the other one ahead.
TEST(MetaClassRegistry, SharedNameAnswersTheDescriptionNearestTheFront) {
    MetaClassDescription* older = CreateRuntimeMetaClassDescription("SharedNameProbe", 4, 0);
    MetaClassDescription* newer = CreateRuntimeMetaClassDescription("SharedNameProbe", 8, 0);
    older->mpExt = "olderprobe";
    newer->mpExt = "newerprobe";
    MetaClassDescription* spacer = CreateRuntimeMetaClassDescription("SharedNameSpacer", 4, 0);
    // Insert puts a description at the front, so after these three calls the order is spacer,
    // newer, older.
    older->Insert();
    newer->Insert();
    spacer->Insert();
    const Symbol name("SharedNameProbe");
    // Rows build on each other. At first newer is ahead of older and answers. The look-up of
    // "olderprobe" moves older ahead, and it keeps answering in the third row, until "newerprobe"
    // turns the order round again.
    const struct {
        const char* extensionFirst;
        MetaClassDescription* expected;
    } kCases[] = {{nullptr, newer}, {"olderprobe", older}, {nullptr, older}, {"newerprobe", newer}, {nullptr, newer}};
    for (const auto& c : kCases) {
        if (c.extensionFirst)
            FindMetaClassDescriptionByExtension(c.extensionFirst);
        // Neither of the two is first when the name is looked up.
        ASSERT_EQ(FindMetaClassDescription(spacer->mHash), spacer);
        EXPECT_EQ(FindMetaClassDescription(name), c.expected) << (c.extensionFirst ? c.extensionFirst : "-");
        EXPECT_EQ(GetFirstMetaClassDescription(), c.expected);
    }
}

TEST(MetaClassRegistry, ExtensionLookupIgnoresCaseAndMapsSoundFiles) {
    MetaClassDescription* scene = GetMetaClassDescription<Scene>();
    // No extension is set on it: "wav" and "ogg" lead here through the name SoundData.
    MetaClassDescription* soundData = CreateRuntimeMetaClassDescription("SoundData", 8, 0);
    ASSERT_NE(soundData, nullptr);
    soundData->Insert();
    struct Case {
        const char* extension;
        MetaClassDescription* expected;
    };
    // Case is ignored for an extension stored in a description, but not for the two sound
    // extensions, so "WAV" finds nothing. An empty extension must not match the descriptions that
    // have none, and "scen" shows that a prefix is not enough.
    const Case cases[] = {
        {"scene", scene}, {"SCENE", scene}, {"ScEnE", scene}, {"wav", soundData}, {"ogg", soundData},
        {"WAV", nullptr}, {"", nullptr},   {"scen", nullptr}, {"txt", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindMetaClassDescriptionByExtension(c.extension), c.expected) << c.extension;
    EXPECT_EQ(FindMetaClassDescriptionByExtension(nullptr), nullptr);
}

TEST(MetaClassRegistry, FindMemberIsCaseSensitive) {
    MetaClassDescription* description = GetMetaClassDescription<NamedMembers>();
    MetaMemberDescription* name = description->FindMember("mName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->mpHostClass, description);
    EXPECT_EQ(description->FindMember(String("mSpeed"))->mOffset, offsetof(NamedMembers, mSpeed));
    EXPECT_EQ(description->FindMember("mname"), nullptr);
    EXPECT_EQ(description->FindMember("mNam"), nullptr);
    // The cast selects the overload for C strings, since FindMember also takes a String.
    EXPECT_EQ(description->FindMember(static_cast<const char*>(nullptr)), nullptr);
}

TEST(MetaClassRegistry, CastToBaseFollowsBaseMembersAtTheirOffsets) {
    MetaClassDescription* derived = GetMetaClassDescription<Derived>();
    MetaClassDescription* baseA = GetMetaClassDescription<BaseA>();
    MetaClassDescription* baseB = GetMetaClassDescription<BaseB>();
    Derived object;
    EXPECT_EQ(derived->CastToBase(&object, derived), &object);
    EXPECT_EQ(derived->CastToBase(&object, baseA), static_cast<BaseA*>(&object));
    // The result must point into the object, at the BaseB part, and not at its start as for the
    // type itself.
    EXPECT_EQ(derived->CastToBase(&object, baseB), static_cast<BaseB*>(&object));
    EXPECT_EQ(derived->CastToBase(&object, GetMetaClassDescription<Unrelated>()), nullptr);
    // A type counts as derived from itself, a base is not derived from its derived type, and null
    // is answered with false.
    EXPECT_TRUE(derived->IsDerivedFrom(baseB));
    EXPECT_TRUE(derived->IsDerivedFrom(derived));
    EXPECT_FALSE(baseB->IsDerivedFrom(derived));
    EXPECT_FALSE(derived->IsDerivedFrom(nullptr));
}

TEST(MetaClassRegistry, ObjectOperationsRunThroughTheTable) {
    MetaClassDescription* description = GetMetaClassDescription<MetaTest::Text>();
    // The heap use is noted first, so that the comparison at the end covers the object and
    // whatever its text allocates there.
    const uint64_t before = EngineHeap::GetBytesInUse();
    auto* made = static_cast<MetaTest::Text*>(description->New());
    ASSERT_NE(made, nullptr);
    made->value = "copied through the description";
    alignas(MetaTest::Text) unsigned char storage[sizeof(MetaTest::Text)];
    description->CopyConstruct(storage, made);
    auto* copy = reinterpret_cast<MetaTest::Text*>(storage);
    EXPECT_EQ(copy->value, made->value);
    // Destroy ends the copy's life but does not free its memory, which belongs to the stack here.
    // Delete on made does both.
    description->Destroy(copy);
    description->Delete(made);
    description->Delete(nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);

    // A zeroed description has no table of object operations, so New and Construct answer null.
    MetaClassDescription bare = {};
    EXPECT_EQ(bare.New(), nullptr);
    EXPECT_EQ(bare.Construct(storage), nullptr);
    bare.Destroy(storage);   // no table: nothing happens
}

TEST(MetaClassRegistry, RacingThreadsGetOneDescriptionBuiltOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so the vector never reallocates and each thread writes a
    // slot of its own. The slots are read after all threads have been joined.
    std::vector<MetaClassDescription*> results(4, nullptr);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = GetMetaClassDescription<SlowBuilt>(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(gSlowBuilds.load(), 1);
    for (MetaClassDescription* result : results)
        EXPECT_EQ(result, results[0]);
}

TEST(MetaClassRegistry, BuilderReachingItsOwnTypeDoesNotDeadlock) {
    // Asking for TreeNode starts its builder, which asks for ChildList<TreeNode>, whose builder
    // asks for TreeNode again on the same thread. That inner request has to return the unfinished
    // description; waiting for the build to end would block forever.
    MetaClassDescription* node = GetMetaClassDescription<TreeNode>();
    MetaClassDescription* children = GetMetaClassDescription<ChildList<TreeNode>>();
    ASSERT_NE(node->mpFirstMember, nullptr);
    EXPECT_EQ(node->mpFirstMember->mpMemberDesc, children);
    EXPECT_EQ(children->mpFirstMember->mpMemberDesc, node);
    EXPECT_STREQ(children->mpTypeInfoName, "struct RegistryTest::ChildList<struct RegistryTest::TreeNode>");
}

TEST(MetaClassRegistry, DamagedCyclicListEndsTheSearch) {
    MetaClassDescription* first = CreateRuntimeMetaClassDescription("CycleFirst", 4, 0);
    MetaClassDescription* second = CreateRuntimeMetaClassDescription("CycleSecond", 4, 0);
    first->Insert();
    second->Insert();
    ASSERT_EQ(GetFirstMetaClassDescription(), second);
    // Kept so that the list can be repaired below; the loop cuts off everything behind first.
    MetaClassDescription* const rest = first->pNextMetaClassDescription;
    first->pNextMetaClassDescription = second;   // second -> first -> second ...
    // An unknown name is the hard case: no hit ends the walk, so the search has to notice the loop
    // itself.
    EXPECT_EQ(FindMetaClassDescription(Symbol("NotRegisteredAnywhere")), nullptr);
    // Later tests walk the same global list and would not come to an end without this.
    first->pNextMetaClassDescription = rest;
    EXPECT_EQ(FindMetaClassDescription(Symbol("CycleFirst")), first);
}

TEST(MetaClassRegistry, InitializeRecordsTheNormalisedSymbol) {
    MetaClassDescription description = {};
    std::vector<EventLogTest::Event> events;
    {
        EventLogTest::RecordingEventLog recorder;
        // Normalising drops the keywords and "std::" and closes the gap in "> >", also inside
        // template arguments, which leaves "Foo::Bar<less<int>>".
        description.Initialize("class Foo::Bar<struct std::less<int> >");
        events = recorder.Events();
    }
    EXPECT_EQ(description.mHash, Symbol("Foo::Bar<less<int>>"));
    ASSERT_EQ(events.size(), 1u);
    const std::vector<EventValue> initialized = events[0].Find("Meta Class Initialized");
    ASSERT_EQ(initialized.size(), 1u);
    EXPECT_EQ(initialized[0].mType, EventValue::eType_Symbol);
    EXPECT_EQ(initialized[0].GetSymbol(), description.mHash);
    EXPECT_EQ(initialized[0].mSeverity, 10);
}

TEST(MetaClassRegistry, LegacyNamesMapToCurrentOnes) {
    struct Case {
        const char* old;
        const char* current;
    };
    // The old name is replaced wherever it stands, also inside Handle<...>, and the sample type
    // gains a second template argument. A name without a legacy form stays as it is.
    const Case cases[] = {
        {"D3DTexture", "K3Texture"},
        {"Handle<D3DTexture>", "Handle<K3Texture>"},
        {"K3VertexBufferSample<K3NormalSampleData>", "K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>"},
        {"D3DTexture,D3DTexture", "K3Texture,D3DTexture"},   // first occurrence only
        {"Scene", "Scene"},
    };
    for (const Case& c : cases) {
        String name(c.old);
        MapLegacyTypeName(name);
        EXPECT_STREQ(name.c_str(), c.current);
    }
}

TEST(MetaClassRegistry, ShutdownFreesRuntimeDescriptionsAndRebuildsStaticOnes) {
    MetaClassDescription* rebuilt = GetMetaClassDescription<RebuiltAfterShutdown>();
    // Copied, because the shutdown resets the description they are read from.
    const Symbol symbol = rebuilt->mHash;
    const uint32_t flags = rebuilt->mFlags;
    MetaClassDescription* runtime = CreateRuntimeMetaClassDescription("ScriptEnum:Mood", 4, 0);
    ASSERT_NE(runtime, nullptr);
    // Taken from the engine heap because the shutdown has to free it, as MemberFlag_RuntimeCreated
    // tells it to. The static records of the builders carry no such flag and must not be freed.
    auto* member = static_cast<MetaMemberDescription*>(EngineHeap::Alloc(sizeof(MetaMemberDescription)));
    MetaTest::FillMember(*member, "mVal", 0, rebuilt, MemberFlag_RuntimeCreated);
    runtime->AddMember(member);
    auto* operation = static_cast<MetaOperationDescription*>(EngineHeap::Alloc(sizeof(MetaOperationDescription)));
    *operation = {eMetaOpToString, MetaOperation_ReturnFailure, nullptr};
    runtime->InstallOperation(operation);
    runtime->Insert();
    // Builds the table before the shutdown, so that a static description also has something to
    // release.
    GetMetaClassDescription<NamedMembers>()->BuildSerializeTable();

    ShutdownMetaClassRegistry();   // leak and double-free checks run under the sanitizers
    EXPECT_EQ(GetFirstMetaClassDescription(), nullptr);
    // A static description is emptied but stays in memory, and it can't be found again until
    // someone asks for its type.
    EXPECT_EQ(rebuilt->mFlags, 0u);
    EXPECT_EQ(FindMetaClassDescription(symbol), nullptr);

    // The request builds the description anew at the same address, so pointers to static
    // descriptions survive a shutdown, while pointers to runtime ones such as runtime do not.
    EXPECT_EQ(GetMetaClassDescription<RebuiltAfterShutdown>(), rebuilt);
    EXPECT_EQ(rebuilt->mHash, symbol);
    EXPECT_EQ(rebuilt->mFlags, flags);
    EXPECT_EQ(FindMetaClassDescription(symbol), rebuilt);
    // The second build links the same static member records again, so they must not carry over
    // links from the first.
    EXPECT_NE(GetMetaClassDescription<NamedMembers>()->FindMember("mSpeed"), nullptr);
}

}
