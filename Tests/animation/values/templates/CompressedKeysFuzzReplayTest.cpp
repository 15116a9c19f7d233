// The value-keys fuzzer's saved inputs and seeds, replayed: every one keeps
// the reader's rules (see ValueKeysFuzzInputs.h). The descriptions of the
// same types against the name keys fixtures/make_compressed_keys.py derives
// from their run-time names.

#include "../../../fuzz/SavedFuzzInputs.h"
#include "../../../fuzz/ValueKeysFuzzInputs.h"
#include "../../../support/HandleRegistryFixture.h"

#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/D3DMesh.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/WalkBoxes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Adds nothing to the handle registry set-up; it gives these tests a suite name of their own. The
// registry is needed because some value types hold handles.
class CompressedKeysFuzzInputs : public HandleRegistryFixture {};

TEST_F(CompressedKeysFuzzInputs, SavedInputsAndSeedsKeepTheRules) {
    const std::vector<FuzzInputs::SavedInput> saved = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "keys");
    // A lower bound, so that a wrong or empty directory cannot pass by replaying nothing, while
    // new inputs can be added without a change here.
    EXPECT_GE(saved.size(), 33u);
    for (const FuzzInputs::SavedInput& input : saved)
        EXPECT_TRUE(ValueKeysFuzz::ReadValueKeysInput(input.bytes.data(), input.bytes.size())) << input.name;
    // The first byte of a seed selects the value type. It is printed as an int because a uint8_t
    // would be streamed as a character.
    for (const std::vector<uint8_t>& seed : ValueKeysFuzz::MakeSeeds())
        EXPECT_TRUE(ValueKeysFuzz::ReadValueKeysInput(seed.data(), seed.size())) << "seed of type " << int(seed[0]);
}

template <class T>
void ExpectDescription(const std::string& key) {
    // The key is attached to any failure below, since the same checks run for many types. A failed
    // ASSERT leaves this function alone, and the next type is still checked.
    SCOPED_TRACE(key);
    MetaClassDescription* const description = GetMetaClassDescription<CompressedKeys<T>>();
    EXPECT_EQ(description->GetTypeSymbol(), Symbol(key.c_str()));
    // Finding the same pointer by symbol shows that the description is registered under the key,
    // not just named after it.
    EXPECT_EQ(FindMetaClassDescription(Symbol(key.c_str())), description);
    const MetaObjectOperations* const ops = description->mpObjectOperations;
    ASSERT_NE(ops, nullptr);
    EXPECT_TRUE(ops->mpNew && ops->mpDelete && ops->mpConstruct && ops->mpCopyConstruct && ops->mpDestroy &&
                ops->mpCastToConcreteObject);
    const MetaMemberDescription* const base = description->mpFirstMember;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(base->mFlags, 0x10u);
    EXPECT_EQ(base->mpNextMember, nullptr);
    // A value made by the description answers both descriptions.
    auto* const value = static_cast<CompressedKeys<T>*>(ops->mpNew());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetMetaClassDescription(), description);
    EXPECT_EQ(value->GetValueType(), GetMetaClassDescription<T>());
    ops->mpDelete(value);
}

template <class... T>
void ExpectDescriptions(const std::vector<std::string>& keys, ValueKeysFuzz::TypeList<T...>) {
    // The counts must agree before the keys are indexed. The comma fold below runs left to right,
    // so line i of the file belongs to type i of the list, and changing the order of either breaks
    // the pairing.
    ASSERT_EQ(keys.size(), sizeof...(T));
    size_t i = 0;
    (ExpectDescription<T>(keys[i++]), ...);
}

TEST_F(CompressedKeysFuzzInputs, EveryTypeIsDescribedUnderItsNameKey) {
    std::ifstream file(std::string(COMPRESSED_KEYS_FIXTURES) + "/name_keys.txt");
    std::vector<std::string> keys;
    for (std::string line; std::getline(file, line);)
        keys.push_back(line);
    ExpectDescriptions(keys, ValueKeysFuzz::ValueTypes());
    // Looked up after the listed types have been described, so a null here means that none of them
    // registered this name.
    EXPECT_EQ(FindMetaClassDescription(Symbol("CompressedKeys<Handle<Chore>>")), nullptr);
}

} // namespace
