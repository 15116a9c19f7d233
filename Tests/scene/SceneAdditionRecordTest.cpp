// Descriptions of the pending scene addition and of the resource address it
// holds: no members, no meta operations, and object operations that make
// empty records, copy every field and release the string.

#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <new>

namespace SceneAdditionRecordTest {

// Interning gives one shared object for equal addresses. The copy test relies on that when it
// compares parents by pointer across two calls of this function.
const ResourceAddress& Archive() {
    return *ResourceAddress::Intern(ResourceAddress(eResourceAddress_QbArch, Symbol("props.qba")));
}

// Checks both descriptions against the same list: the type name with its struct or class keyword,
// the size, no members, no meta operations, and all five object operations present.
TEST(SceneAdditionRecord, DescriptionsHaveNoMembersAndNoOperations) {
    const struct {
        MetaClassDescription* description;
        const char* name;
        uint32_t size;
    } cases[] = {
        {GetMetaClassDescription<Scene::AddSceneInfo>(), "struct Scene::AddSceneInfo",
         uint32_t(sizeof(Scene::AddSceneInfo))},
        {GetMetaClassDescription<ResourceAddress>(), "class ResourceAddress", uint32_t(sizeof(ResourceAddress))},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.description->mpTypeInfoName, c.name);
        EXPECT_EQ(c.description->mClassSize, c.size) << c.name;
        EXPECT_EQ(c.description->mpFirstMember, nullptr) << c.name;
        EXPECT_EQ(c.description->mMetaOperationsList, nullptr) << c.name;
        const MetaObjectOperations* const operations = c.description->mpObjectOperations;
        ASSERT_NE(operations, nullptr) << c.name;
        // The operations have different function types, so they are cast to one pointer type to
        // fit a single list.
        for (const void* operation : {(const void*)operations->mpNew, (const void*)operations->mpDelete,
                                      (const void*)operations->mpConstruct, (const void*)operations->mpCopyConstruct,
                                      (const void*)operations->mpDestroy})
            EXPECT_NE(operation, nullptr) << c.name;
    }
}

// Takes one record through its life by the description alone: made on the heap, filled, copied
// into raw storage, and then each of the two released in its own way.
TEST(SceneAdditionRecord, NewIsEmptyAndCopyKeepsSchemeNameParentAndEntry) {
    MetaClassDescription* const description = GetMetaClassDescription<Scene::AddSceneInfo>();
    auto* const made = static_cast<Scene::AddSceneInfo*>(description->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mSceneAddress, ResourceAddress());
    EXPECT_EQ(made->mSceneAddress.GetParent(), nullptr);
    EXPECT_TRUE(made->mEntryCall.empty());

    made->mSceneAddress = ResourceAddress(eResourceAddress_Locator, Symbol("harbour.scene"), &Archive());
    made->mEntryCall = "OnHarbourEntered";
    // Plain bytes with the record's size and alignment, because CopyConstruct builds into storage
    // the caller provides.
    alignas(Scene::AddSceneInfo) unsigned char place[sizeof(Scene::AddSceneInfo)];
    description->CopyConstruct(place, made);
    // The bytes now hold a record, and launder gives a pointer that may be used to reach it.
    auto* const copy = std::launder(reinterpret_cast<Scene::AddSceneInfo*>(place));
    EXPECT_EQ(copy->mSceneAddress.GetType(), eResourceAddress_Locator);
    EXPECT_EQ(copy->mSceneAddress.GetName(), Symbol("harbour.scene"));
    EXPECT_EQ(copy->mSceneAddress.GetParent(), &Archive());
    EXPECT_EQ(copy->mEntryCall, "OnHarbourEntered");
    // The source goes first, so that a copy sharing its text would be caught by the next check.
    description->Delete(made);
    // The copy owns its own text: it survives the source.
    EXPECT_EQ(copy->mEntryCall, "OnHarbourEntered");
    // The copy lies in a local array, so it is only destroyed; Delete is for the record that came
    // from New.
    description->Destroy(copy);

    // Null objects and addresses are ignored.
    description->Delete(nullptr);
    // With no storage given, nothing is built and null comes back.
    EXPECT_EQ(description->Construct(nullptr), nullptr);
}

} // namespace
