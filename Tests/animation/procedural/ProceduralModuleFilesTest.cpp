// The module files of the look-at and IK animations: each is written with
// exactly its keys and their defaults, read back through the resource
// system as a game reads an agent's module.

#include "../../app/EngineTestSupport.h"
#include "../../support/TempFolder.h"

#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/procedural/ProceduralServices.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

class ProceduralModuleFiles : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        ASSERT_FALSE(mFolder.Create("procedural_modules").empty());
        ResourceConcreteLocation_Directory::Create(mLocation, Symbol("<ProceduralModules>/"),
                                                   String(mFolder.Path().c_str()), false);
        ASSERT_TRUE(mLocation);
        WriteProceduralModuleFiles(*mLocation);
    }

    // The location goes while the engine that lists it still runs.
    void TearDown() override {
        mRead.clear();
        mLocation = nullptr;
        EngineFixture::TearDown();
    }

    // The file's set, held until the test ends; null when it is missing.
    PropertySet* Read(const char* file) {
        EXPECT_TRUE(mLocation->HasResource(Symbol(file))) << file;
        ResourceAddress address;
        mLocation->GetResourceAddress(address, Symbol(file));
        mRead.emplace_back(address);
        return mRead.back().Get();
    }

    TempFolder mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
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
        std::set<Symbol> keys;
        for (const PropertySet::KeyInfo& key : set->GetKeyMap())
            keys.insert(key.mKeyName);
        std::set<Symbol> expected;
        for (const std::string& key : file.keys)
            expected.insert(Symbol(key.c_str()));
        EXPECT_EQ(keys, expected);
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
    EXPECT_EQ(stage.mVal, 1);
    DCArray<Procedural_LookAt::Constraint> constraints;
    ASSERT_TRUE(lookAt->GetKeyValue(Symbol("Constraints"), constraints));
    ASSERT_EQ(constraints.GetSize(), 1);
    EXPECT_EQ(constraints[0], (Procedural_LookAt::Constraint{30.0f, -30.0f, 35.0f, -20.0f, 0.0f, 0.0f}));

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

} // namespace
