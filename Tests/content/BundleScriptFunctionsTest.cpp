// The Bundle script functions as a game calls them, on a real bundle file in
// a mounted folder: entries made, fetched, listed by type and removed, kept
// through a save and a reload, and bundles that cannot be had.

#include "ResourceLayoutFixture.h"

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/properties/PropertySet.h"
#include "../support/JoinedText.h"

#include <algorithm>
#include <vector>

namespace BundleScriptFunctionsTest {

// Gives each test a new slot.bundle, holding an empty bundle, in a folder mounted under the master
// location, so scripts can reach it by bare name.
class BundleFunctions : public ContentTest::ResourceLayoutFixture {
protected:
    void SetUp() override {
        ResourceLayoutFixture::SetUp();
        StartBundleServices();
        Ptr<ResourceConcreteLocation> location;
        mFolder = MountFolder("Saves", "<Saves>/", {}, &location);
        ResourceBundle empty;
        // The file holds a serialized empty bundle rather than no bytes, since the scripts load it
        // before they add an entry. It is written before the location is added, so no lookup meets
        // the folder without it.
        ScriptTest::MountedScriptFolder::WriteFileAt(mFolder + "slot.bundle", MetaStreamTest::WriteObject(empty));
        ASSERT_TRUE(location && GetMasterLocation()->AddChild(Symbol("saves"), 10, location.Get()));
    }

    // The order matters: a save still running needs the queues and the location, so it is waited
    // for first. The bundle is unloaded next, then the base fixture is taken down, and the call
    // queue and job scheduler stop last.
    void TearDown() override {
        ResourceBundle::WaitForAllPending();
        // The bundle leaves the list of bundles before its location goes.
        if (HandleObjectInfo* const info = SlotHandle().GetHandleObjectInfo())
            info->Unload();
        ResourceLayoutFixture::TearDown();
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
    }

    // Asks the registry on each call, so the fixture itself holds no handle to the bundle between
    // calls.
    static HandleBase SlotHandle() {
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->GetHandle(handle, ResourceAddress::ConstructFromSymbol(Symbol("slot.bundle")),
                                                   GetMetaClassDescription<ResourceBundle>());
        return handle;
    }

    std::string mFolder;
};

// Lua: `listed(bundle, type)` gives the listed names as one text in table
// order, and checks the table's keys are 1 to n.
const char* const kListed = R"(
    function listed(...)
        local names = BundleGetResources(...)
        local texts, keys = {}, 0
        for _ in pairs(names) do keys = keys + 1 end
        for k, v in ipairs(names) do texts[k] = tostring(v) end
        expect_eq(keys, #texts, "keys 1 to n")
        return table.concat(texts, ",")
    end
)";

TEST_F(BundleFunctions, EntriesAreMadeFetchedListedByTypeAndRemoved) {
    ASSERT_TRUE(ScriptTest::RunLua(kListed));
    // Builds the text listed() should return. Entries are listed in Symbol order, not in the order
    // they were made, so the names are sorted by Symbol first. Each is then written as a Symbol
    // prints in Lua, with its CRC in decimal.
    const auto sorted = [](std::vector<const char*> names) {
        std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return Symbol(a) < Symbol(b); });
        std::string list;
        for (const char* name : names)
            list += TestText::Joined(list.empty() ? "" : ",", "symbol: \"", std::to_string(Symbol(name).GetCRC()),
                                     "\"");
        return list;
    };
    // Fill puts the expected lists in place of $ALL, $PROPS and the rest. A type may be given by
    // extension or by class name, and an unknown type lists everything, as nil does. The second
    // removal of first.prop returns false because the first already took the entry out.
    EXPECT_TRUE(ScriptTest::RunLua(ContentTest::Fill(R"(
        local first = BundleCreateResource("slot", "first.prop")
        assert(first, "an entry is made")
        expect_eq(BundleCreateResource("slot.bundle", "first.prop"), first, "the same entry again")
        assert(BundleCreateResource("slot", "second.prop"), "a second entry")
        assert(BundleCreateResource("slot", "inner.bundle"), "an entry of another type")
        expect_eq(BundleGetResource("slot", "first.prop"), first)
        expect_eq(BundleGetResource("slot", "missing.prop"), nil)

        local cases = {
            -- type argument, listed names
            { nil, [[$ALL]] },
            { "prop", [[$PROPS]] },
            { "PropertySet", [[$PROPS]] },
            { "bundle", [[$BUNDLES]] },
            { "nosuchtype", [[$ALL]] },
        }
        for i, case in ipairs(cases) do
            expect_eq(listed("slot", case[1]), case[2], "case " .. i)
        end

        expect_eq(BundleRemoveResource("slot", "first.prop"), true)
        expect_eq(BundleRemoveResource("slot", "first.prop"), false)
        expect_eq(BundleRemoveResource("slot", "never.prop"), false)
        expect_eq(BundleGetResource("slot", "first.prop"), nil)
        expect_eq(listed("slot", "prop"), [[$SECOND]])
    )", {{"ALL", sorted({"first.prop", "second.prop", "inner.bundle"})},
         {"PROPS", sorted({"first.prop", "second.prop"})},
         {"BUNDLES", sorted({"inner.bundle"})},
         {"SECOND", sorted({"second.prop"})}})));
}

TEST_F(BundleFunctions, EntriesOutliveASaveAndAReload) {
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local set = BundleCreateResource("slot", "kept.prop")
        assert(set, "an entry is made")
        assert(BundleCreateResource("slot", "dropped.prop"))
        expect_eq(BundleRemoveResource("slot", "dropped.prop"), true)
    )"));
    ASSERT_TRUE(SlotHandle().Save());
    // The file is written in the background after Save returns, so the wait must come before the
    // data is released. Releasing and reloading then makes the bundle take its data from the
    // written file.
    ResourceBundle::WaitForAllPending();
    ResourceBundle::ReleaseAllData();
    ResourceBundle::ReloadAll();
    EXPECT_TRUE(ScriptTest::RunLua("local kept = " + ContentTest::SymbolText("kept.prop") + R"(
        local names = BundleGetResources("slot")
        expect_eq(#names, 1)
        expect_eq(tostring(names[1]), kept)
        -- A listed Symbol names the entry too.
        assert(BundleGetResource("slot", names[1]), "found by its Symbol")
        assert(BundleGetResource("slot", "kept.prop"), "the stored entry loads")
        expect_eq(BundleGetResource("slot", "dropped.prop"), nil)
    )"));
}

TEST_F(BundleFunctions, BundlesThatCannotBeHadGiveEmptyAnswers) {
    // The count runs on from earlier scripts, so only its growth is checked: 3 * 4 + 2 gives 14
    // new errors.
    const int before = ScriptErrors();
    EXPECT_TRUE(ContentTest::RunCaseFile("bundle/unavailable.lua"));
    // Four calls for each reported bundle argument, and the two refused names.
    EXPECT_EQ(ScriptErrors(), before + 3 * 4 + 2);
}

} // namespace BundleScriptFunctionsTest
