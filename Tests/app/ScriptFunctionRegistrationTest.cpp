// What a game's scripts can call, against the source tree: every script
// function defined in the engine's sources is registered exactly once by the
// start-up registration of the library the executable links, and nothing is
// registered that no source defines. The sources are read as text, so a
// function that a file defines but no registration reaches is found whatever
// the linker kept.

#include "GameEngine/app/EngineScriptLibrary.h"
#include "GameEngine/script/ScriptFunctions.h"

#include "ScriptFunctionSources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Name -> how many times the registry holds it (globals and the "table"
// library alike).
std::map<std::string, int> RegisteredNames() {
    std::map<std::string, int> names;
    for (const ScriptCollection* collection : GetScriptCollections()) {
        for (size_t i = 0; i < collection->mCount; ++i)
            ++names[collection->mpFunctions[i].mpName];
    }
    return names;
}

TEST(ScriptFunctionRegistration, EveryDefinedFunctionIsRegisteredOnceAndNothingElse) {
    RegisterEngineScriptFunctions();
    RegisterEngineScriptFunctions();   // a second start-up changes nothing
    const ScriptFunctionSources engine = ScanScriptFunctionSources(ENGINE_SCRIPT_SOURCE_DIR, true);
    // Functions this test program defines for its own tests may be
    // registered by them, once at most.
    const ScriptFunctionSources tests = ScanScriptFunctionSources(ENGINE_SCRIPT_TEST_SOURCE_DIR, false);
    ASSERT_GT(engine.size(), 100u) << "the sources were not found at " << ENGINE_SCRIPT_SOURCE_DIR;
    const std::map<std::string, int> registered = RegisteredNames();

    for (const auto& [name, files] : engine) {
        const auto found = registered.find(name);
        const int count = found == registered.end() ? 0 : found->second;
        EXPECT_EQ(count, 1) << name << " defined in " << files.front().mFile << " (" << files.size() << " definitions)";
    }
    for (const auto& [name, count] : registered) {
        if (engine.count(name))
            continue;
        const bool bTestFunction = tests.count(name) != 0;
        EXPECT_TRUE(bTestFunction) << name << " is registered but no source defines it";
        if (bTestFunction) {
            EXPECT_EQ(count, 1) << name;
        }
    }
}

}  // namespace
