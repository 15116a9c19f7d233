// The module files of the look-at and IK animations: each is written with
// exactly its keys and their defaults, read back through the resource
// system as a game reads an agent's module. The walk animator's module
// defaults, published as a project's settings are: exactly its keys at
// their defaults, the auto-acting look-at set it names inheriting the
// look-at's module, and a stored module keeping its values while gaining
// the keys it lacks.

#include "../../app/EngineTestSupport.h"
#include "../../properties/KeyNames.h"
#include "../../support/TempFolder.h"

#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/procedural/ProceduralServices.h"
#include "GameEngine/animation/procedural/WalkAnimatorDefaults.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Writes the module files into a temporary folder that the engine knows as a resource location,
// then reads them back as property sets and checks keys and values. SetUp writes the look-at and
// IK modules; the walk tests add theirs with InstallWalkAnimatorDefaults before they read. Read
// passes out plain pointers, while the handles in mRead hold the sets until TearDown. The walk
// module is checked against a table of KeyCase rows, which serves both for the values and for the
// full list of keys.
class ProceduralModuleFiles : public EngineTest::EngineFixture {
protected:
    // The engine must run before the location is created and listed, and the files are written
    // last, into a location that can already be found. A failed assertion here skips the test
    // body, but TearDown still runs.
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        ASSERT_FALSE(mFolder.Create("procedural_modules").empty());
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("<ProceduralModules>/"),
                                                   String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
        // Found by name, as a game finds its modules and their parents.
        ASSERT_TRUE(GetMasterLocation()->AddChild(Symbol("proceduralmodules"), 10, mLocation.Get()));
        WriteProceduralModuleFiles(*mLocation);
    }

    // The location goes while the engine that lists it still runs.
    void TearDown() override {
        // The handles are let go first, while the location and the engine behind their sets are
        // still there.
        mRead.clear();
        // SetUp may have stopped before it made the location, so there may be nothing to remove.
        if (mLocation)
            GetMasterLocation()->RemoveChild(Symbol("proceduralmodules"), mLocation);
        mLocation = nullptr;
        EngineFixture::TearDown();
    }

    // The file's set, held until the test ends; null when it is missing.
    PropertySet* Read(const char* file) {
        // This is an EXPECT because an ASSERT returns without a value and cannot be used in a
        // function that returns a pointer. A missing file is reported here, and callers then stop
        // on the null pointer.
        EXPECT_TRUE(mLocation->HasResource(Symbol(file))) << file;
        ResourceAddress address;
        mLocation->GetResourceAddress(address, Symbol(file));
        mRead.emplace_back(address);
        return mRead.back().Get();
    }

    TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
    // Handles kept for the pointers that Read returned. They have to be emptied before the engine
    // shuts down, so TearDown does it instead of leaving it to the destructor.
    std::vector<Handle<PropertySet>> mRead;
};

TEST_F(ProceduralModuleFiles, EachFileHoldsItsKeys) {
    const struct {
        const char* file;
        std::vector<std::string> keys;
    } files[] = {
        {"module_procedual_look_at.prop",
         {"Target Agent", "Target Agent Node", "Target Agent Node Offset", "Use Private Node", "Rotate Host Node",
          "Maximum Per Second Angle Increment", "X Axis Chore", "Y Axis Chore", "Compute Stage", "Constraints",
          "Host Agent Node"}},
        {"module_inversekinematics.prop", {"Target Node", "Chain Length", "Match Rotation"}},
        {"module_inversekinematicsattach.prop", {"Target Node", "Chain Length", "Attach Agent", "Attach Node"}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.file);
        PropertySet* const set = Read(file.file);
        ASSERT_NE(set, nullptr);
        // Whole sets of names are compared, so an added key fails the test as surely as a lost
        // one. A new key in a module needs its name in the table above.
        EXPECT_EQ(PropertyTest::OwnKeyNames(*set), PropertyTest::KeyNames(file.keys));
    }
}

TEST_F(ProceduralModuleFiles, DefaultsReadBack) {
    PropertySet* const lookAt = Read("module_procedual_look_at.prop");
    ASSERT_NE(lookAt, nullptr);
    String node;
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Target Agent Node"), node));
    EXPECT_EQ(node, String("LookHere"));
    float increment = 0.0f;
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Maximum Per Second Angle Increment"), increment));
    EXPECT_EQ(increment, 300.0f);
    Procedural_LookAt::EnumLookAtComputeStage stage;
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Compute Stage"), stage));
    // The plain number is compared, not the enumerator, because the number is what ties this check
    // to the stored value. Renumbering the enum would show up here.
    EXPECT_EQ(stage.mVal, 1);
    DCArray<Procedural_LookAt::Constraint> constraints;
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Constraints"), constraints));
    ASSERT_EQ(constraints.GetSize(), 1);
    // Maxima come before minima: 30 and -30 across, then 35 and -20 up and down, then the two
    // offsets.
    EXPECT_EQ(constraints[0], (Procedural_LookAt::Constraint{30.0f, -30.0f, 35.0f, -20.0f, 0.0f, 0.0f}));

    // Both IK modules carry these two keys with the same defaults, so one loop serves them. The
    // keys found only in the attach module are read after it.
    for (const char* file : {"module_inversekinematics.prop", "module_inversekinematicsattach.prop"}) {
        SCOPED_TRACE(file);
        PropertySet* const set = Read(file);
        ASSERT_NE(set, nullptr);
        Symbol target;
        ASSERT_TRUE(set->GetKeyValue(Symbol("Target Node"), target));
        EXPECT_EQ(target, Symbol("root"));
        int32_t length = 0;
        ASSERT_TRUE(set->GetKeyValue(Symbol("Chain Length"), length));
        EXPECT_EQ(length, 1);
    }
    PropertySet* const attach = Read("module_inversekinematicsattach.prop");
    ASSERT_NE(attach, nullptr);
    Symbol attachAgent;
    ASSERT_TRUE(attach->GetKeyValue(Symbol("Attach Agent"), attachAgent));
    EXPECT_EQ(attachAgent, Symbol("default"));
}

// One key of the module: its value read as its type equals the default.
struct KeyCase {
    // Not owned, so it has to outlive the case; the table below passes string literals.
    const char* key;
    // Hides the value's type, which lets keys of different types share one table. It returns false
    // both for a key that cannot be read and for a wrong value.
    std::function<bool(PropertySet&, Symbol)> matches;
};

template <class T>
KeyCase Is(const char* key, T expected) {
    return {key, [expected](PropertySet& set, Symbol name) {
                T value{};
                return set.GetKeyValue(name, value) && value == expected;
            }};
}

// A resource of this type holds an animation handle and a chore handle, and it counts as empty
// only when both are.
KeyCase EmptyResource(const char* key) {
    return {key, [](PropertySet& set, Symbol name) {
                AnimOrChore value;
                return set.GetKeyValue(name, value) && value.mhAnim.IsEmpty() && value.mhChore.IsEmpty();
            }};
}

// The key does not reveal the handle's type, so the caller names it, as in EmptyHandle<WalkBoxes>.
template <class T>
KeyCase EmptyHandle(const char* key) {
    return {key, [](PropertySet& set, Symbol name) {
                Handle<T> value;
                return set.GetKeyValue(name, value) && value.IsEmpty();
            }};
}

// A new container is empty already, so emptiness alone would also pass for a missing key. The
// result of GetKeyValue, tested first, is what rules that out.
template <class T>
KeyCase EmptyContainer(const char* key) {
    return {key, [](PropertySet& set, Symbol name) {
                T value;
                return set.GetKeyValue(name, value) && value.empty();
            }};
}

TEST_F(ProceduralModuleFiles, WalkModuleHoldsItsKeysAtTheirDefaults) {
    // SetUp does not write the walk module, so it has to be installed before the Read further
    // down.
    InstallWalkAnimatorDefaults(*mLocation);
    const KeyCase cases[] = {
        EmptyResource("Walk Animation - Idle"),
        EmptyResource("Walk Animation - Idle Face"),
        EmptyResource("Walk Animation - Forward"),
        EmptyResource("Walk Animation - Eyes"),
        EmptyResource("Talking Idle"),
        Is("Talking", false),
        Is("Walk Animation - Blend Animations", true),
        Is("Walk Animation - Fade In Time", 0.1f),
        Is("Walk Animation - Fade Out Time", 0.1f),
        EmptyContainer<Set<String>>("Walk Animation - Animation Set"),
        Is("Look-at Target Node Name", String("LookHere")),
        Is("Look-at Target Node Position", Vector3(0.0f, 1.5f, 0.0f)),
        Is("Look-at Target Node Offset", Vector3(0.0f, 0.0f, 0.0f)),
        EmptyHandle<WalkBoxes>("Walk Animator - Walk Boxes"),
        EmptyHandle<PropertySet>("Shadow Properties"),
        Is("Turn Dampen", 12.5f),
        Is("Look-at Active", true),
        Is("Look-at Buffer Angle", 0.0f),
        Is("Look-at Fade Time", 1.0f),
        {"Idle Scale Range",
         [](PropertySet& set, Symbol name) {
             // Starts as zeros, so the expected 0.85 and 1.15 can only come from the stored key.
             TRange<float> range{};
             return set.GetKeyValue(name, range) && range.min == 0.85f && range.max == 1.15f;
         }},
        Is("Idle Force Start", -1.0f),
        EmptyHandle<PropertySet>("Eye Look-At Properties"),
        EmptyHandle<PropertySet>("Eye Look-At Child Properties"),
        Is("Eye Look-At Position", Vector3(0.0f, 1.5f, 1.5f)),
        Is("Use Forward Scale Min Clamp", false),
        Is("Forward Scale Min Clamp", 1.0f),
        Is("Walk Speed Scale", 1.0f),
        Is("Walk Animator - Enabled", true),
        Is("Walk Animator - Max Walk Speed", 1000000000.0f),
        Is("Skeleton Body", String("")),
        Is("Skeleton Face", String("")),
        EmptyContainer<Map<String, String>>("Idle Agent Remap"),
        {"Walk Animation - Auto Act Lookat",
         [](PropertySet& set, Symbol name) {
             // The handle is compared by the name of its resource, which ties this key to the file
             // that the next test opens.
             Handle<PropertySet> value;
             return set.GetKeyValue(name, value) &&
                    value.GetObjectName() == Symbol(WalkAnimatorDefaults::kAutoActLookAtFileName);
         }},
    };
    PropertySet* const module = Read(WalkAnimatorDefaults::kModuleFileName);
    ASSERT_NE(module, nullptr);
    // Filled from the same rows that check the values. A key added to the module therefore fails
    // the last check until it gets a row, and with it a tested default.
    std::set<Symbol> expected;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        expected.insert(Symbol(c.key));
        // The false limits the search to the module's own keys, so a value inherited from a parent
        // set cannot stand in for a missing one.
        EXPECT_TRUE(module->ExistKey(Symbol(c.key), false));
        EXPECT_TRUE(c.matches(*module, Symbol(c.key)));
    }
    EXPECT_EQ(PropertyTest::OwnKeyNames(*module), expected) << "no key more, none less";
}

// The auto-acting look-at: its own keys over the look-at module's.
TEST_F(ProceduralModuleFiles, WalkAutoActLookAtInheritsTheLookAtModule) {
    InstallWalkAnimatorDefaults(*mLocation);
    PropertySet* const lookAt = Read(WalkAnimatorDefaults::kAutoActLookAtFileName);
    ASSERT_NE(lookAt, nullptr);
    bool bFlag = true;
    // The false leaves the parent out. Without it a key missing here would be answered by the
    // look-at module, and the test could not tell the two apart. The flag starts at true so that
    // the expected false must have been read.
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Use Private Node"), bFlag, false));
    EXPECT_FALSE(bFlag);
    bFlag = true;
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Rotate Host Node"), bFlag, false));
    EXPECT_FALSE(bFlag);
    float increment = -1.0f;
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Maximum Per Second Angle Increment"), increment, false));
    EXPECT_EQ(increment, 0.0f);
    DCArray<Procedural_LookAt::Constraint> constraints;
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Constraints"), constraints, false));
    // One element means that the wide window replaces the parent's window of 30 and 35 degrees and
    // is not added to it.
    ASSERT_EQ(constraints.GetSize(), 1);
    EXPECT_EQ(constraints[0], (Procedural_LookAt::Constraint{170.0f, -170.0f, 80.0f, -80.0f, 0.0f, 0.0f}));
    // The rest comes from the look-at's module.
    EXPECT_FALSE(lookAt->ExistKey(Symbol("Target Agent Node"), false));
    String node;
    // The key was just shown to be absent from the set itself, so finding it with the parents
    // included proves the link. That link is resolved by name, which is why SetUp lists the
    // location with the master location.
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Target Agent Node"), node, true));
    EXPECT_EQ(node, String("LookHere"));
}

// A project that stored the module keeps its values; the keys it lacks are
// added at their defaults.
TEST_F(ProceduralModuleFiles, WalkStoredModuleKeepsItsValues) {
    PropertySet stored;
    // 3 differs from the default of 12.5, so the value read at the end tells whether the stored
    // one was kept or written over.
    stored.SetKeyValue(Symbol("Turn Dampen"), 3.0f);
    // Despite its name, the call serves here to put this set under the module's file name; the 3
    // read back below has no other source. It must come before the install, which then meets a
    // module that already exists.
    LoadPropertySetFromLocation(*mLocation, String(WalkAnimatorDefaults::kModuleFileName), stored, 0);
    InstallWalkAnimatorDefaults(*mLocation);
    PropertySet* const module = Read(WalkAnimatorDefaults::kModuleFileName);
    ASSERT_NE(module, nullptr);
    float dampen = 0.0f;
    ASSERT_TRUE(module->GetKeyValue(Symbol("Turn Dampen"), dampen));
    EXPECT_EQ(dampen, 3.0f);
    // The stored set never had this key. Reading 1 from a variable that starts at 0 shows that the
    // install added it to the stored module.
    float speed = 0.0f;
    ASSERT_TRUE(module->GetKeyValue(Symbol("Walk Speed Scale"), speed));
    EXPECT_EQ(speed, 1.0f);
}

} // namespace
