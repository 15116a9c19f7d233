// Bare pointer descriptions and the described containers of script pointers.

#include "GameEngine/script/ScriptPointerContainers.h"

#include <gtest/gtest.h>

namespace {

// Each description is checked field by field: a name, a hash and a size are present, while
// members, operations and construction are absent.
TEST(ScriptPointerDescriptions, CarryOnlyTheirNameAndAPointersSize) {
    const struct {
        MetaClassDescription* description;
        const char* typeName;
        const char* symbolName;
    } cases[] = {
        {GetMetaClassDescription<LuaCallback*>(), "class LuaCallback *", "LuaCallback*"},
        {GetMetaClassDescription<ScriptObject*>(), "class ScriptObject *", "ScriptObject*"},
        {GetMetaClassDescription<void*>(), "void *", "void*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName);
        MetaClassDescription* const d = c.description;
        EXPECT_STREQ(d->mpTypeInfoName, c.typeName);
        // The hash comes from the short spelling without the class keyword, so "ScriptObject*" is
        // hashed although the type name reads "class ScriptObject *".
        EXPECT_EQ(d->mHash, Symbol(c.symbolName));
        EXPECT_EQ(d->mClassSize, sizeof(void*));
        EXPECT_EQ(d->mpFirstMember, nullptr);
        EXPECT_EQ(d->mMetaOperationsList, nullptr);
        EXPECT_EQ(d->mpObjectOperations, nullptr);
        // New answers null here instead of storage for a pointer, in line with the missing object
        // operations.
        EXPECT_EQ(d->New(), nullptr);
        EXPECT_TRUE(d->IsInitialized());
    }
}

TEST(ScriptPointerDescriptions, ContainersNameAndReachTheirPointerTypes) {
    List<LuaCallback*> callbacks;
    EXPECT_STREQ(GetMetaClassDescription<List<LuaCallback*>>()->mpTypeInfoName, "class List<class LuaCallback *>");
    // Comparing addresses instead of names shows that the container hands out the very description
    // the type lookup returns.
    EXPECT_EQ(callbacks.GetElementClassDescription(), GetMetaClassDescription<LuaCallback*>());

    Map<void*, ScriptObject*> objects;
    using ObjectMap = Map<void*, ScriptObject*>;
    // The alias gives two template arguments, but the recorded name also spells out the default
    // comparator as a third.
    EXPECT_STREQ(GetMetaClassDescription<ObjectMap>()->mpTypeInfoName,
                 "class Map<void *,class ScriptObject *,struct std::less<void *> >");
    EXPECT_EQ(objects.GetKeyClassDescription(), GetMetaClassDescription<void*>());
    EXPECT_EQ(objects.GetElementClassDescription(), GetMetaClassDescription<ScriptObject*>());
}

} // namespace
