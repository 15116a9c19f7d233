// The lip-sync script functions called from Lua as a game calls them
// (lua/phoneme_tables.lua), on the held table "mouth.ptable" with the
// animation "aa.anm", the chore "oo.chore" and the property set "face.prop".

#include "ActingScriptFixture.h"

#include "GameEngine/acting/ActingScriptLibrary.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"

#include <lua.hpp>

#include <memory>

namespace LipSyncScriptTest {

PhonemeTable* gpTable = nullptr;

// entry(phoneme) -> "aa.anm", "oo.chore", "empty", "other", or nothing when the
// table has no entry for the phoneme.
int Entry(lua_State* L) {
    const PhonemeTable::PhonemeEntry* const entry = gpTable->FindEntry(Symbol(lua_tostring(L, 1)));
    if (!entry)
        return 0;
    const AnimOrChore& played = entry->mAnimation;
    const char* text = "other";
    if (played.mhAnim.IsEmpty() && played.mhChore.IsEmpty())
        text = "empty";
    else if (played.mhChore.IsEmpty() && played.mhAnim.GetObjectName() == Symbol("aa.anm"))
        text = "aa.anm";
    else if (played.mhAnim.IsEmpty() && played.mhChore.GetObjectName() == Symbol("oo.chore"))
        text = "oo.chore";
    lua_pushstring(L, text);
    return 1;
}

class LipSyncFunctions : public ActingScriptFixture {
protected:
    LipSyncFunctions() { mbWithPreferences = false; }

    void SetUp() override {
        ActingScriptFixture::SetUp();
        gpTable = &mTable;
        mHeld.Hold("mouth.ptable", &mTable);
        mHeld.Hold("aa.anm", &mOpen);
        mHeld.Hold("oo.chore", &mRound);
        mHeld.Hold("face.prop", &mFace);
        lua_register(L, "entry", &Entry);
    }
    void TearDown() override {
        ActingScriptFixture::TearDown();
        gpTable = nullptr;
    }

    PhonemeTable mTable;
    Animation mOpen;
    Chore mRound;
    PropertySet mFace;
};

TEST_F(LipSyncFunctions, PhonemeTableAddAnimationAsAGameCallsIt) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("phoneme_tables.lua"));
}

} // namespace LipSyncScriptTest
