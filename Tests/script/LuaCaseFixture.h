#pragma once

// Fixture of the script functions' Lua case tables: the script fixture, named
// property sets for the cases to use, and the helpers of lua/common.lua with
// the functions they call: `Sym(text)` (the Symbol of a name) and
// `Reports(label)` (the reports made under the label so far).

#include "ScriptTestSupport.h"

#include "GameEngine/properties/PropertySet.h"

#include <vector>

namespace ScriptTest {

class LuaCaseFixture : public ScriptFixture {
protected:
    void SetUp() override;
    // Closes the state first: script objects let go of the sets before they die.
    void TearDown() override;

    // A new empty set cached under `name` (mNamed holds its handle);
    // destroyed, children first, by TearDown.
    PropertySet* NewNamedSet(const char* name);

    std::vector<PropertySet*> mSets;
    std::vector<Handle<PropertySet>> mNamed;
};

}  // namespace ScriptTest
