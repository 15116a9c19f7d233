// Which described types are values: the one rule that every maker of
// property values asks (IsValueType), keys refusing every other type, the
// start-up registration that makes each value type known by its name, and
// every registered value type kept through a "prop" file written and read
// again.

#include "PropertyTestSupport.h"

#include "../metastream/MetaStreamTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertyValueTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PropertyValueTypesTest {

// A described record that is not a value, and one described as a value.
struct Unmarked {
    int32_t mValue = 0;
};
// Has the same single field as Unmarked, so the mark set while building the description is the
// only thing that separates a value from a non-value here.
struct Marked {
    int32_t mValue = 0;
    static void BuildMetaClassDescription(MetaClassDescription& description) { MarkValueType(description); }
};

} // namespace PropertyValueTypesTest

ENGINE_STRUCT_TYPE_NAME(PropertyValueTypesTest::Unmarked);
ENGINE_STRUCT_TYPE_NAME(PropertyValueTypesTest::Marked);

namespace PropertyValueTypesTest {

using PropertyTest::PropertyFixture;

using SymbolSet = Set<Symbol, std::less<Symbol>>;

// Returns a std::string because the String is gone when the function ends. The type is
// dereferenced, so it must not be null.
std::string NameOf(const MetaClassDescription* type) {
    String name;
    type->GetTypeName(name);
    return name.c_str();
}

// The first group must be accepted and the second refused. A container is judged by what it holds,
// at any depth: DCArray<Marked> passes, DCArray<Unmarked> and DCArray<DCArray<Unmarked>> do not,
// and Map<String, Unmarked> fails although its key type is a value.
TEST(ValueTypes, TheRuleTakesValuesAndContainersOfValuesOnly) {
    const struct {
        MetaClassDescription* type;
        bool value;
    } cases[] = {
        {GetMetaClassDescription<int32_t>(), true},
        {GetMetaClassDescription<uint64_t>(), true},
        {GetMetaClassDescription<double>(), true},
        {GetMetaClassDescription<String>(), true},
        {GetMetaClassDescription<Symbol>(), true},
        {GetMetaClassDescription<Flags>(), true},
        {GetMetaClassDescription<Color>(), true},
        {GetMetaClassDescription<Vector3>(), true},
        {GetMetaClassDescription<Transform>(), true},
        {GetMetaClassDescription<TRange<float>>(), true},
        {GetMetaClassDescription<EnumHTextAlignmentType>(), true},
        {GetMetaClassDescription<HandleBase>(), true},
        {GetMetaClassDescription<Handle<PropertySet>>(), true},
        {GetMetaClassDescription<PropertySet>(), true},
        {GetMetaClassDescription<Marked>(), true},
        {GetMetaClassDescription<DCArray<int32_t>>(), true},
        {GetMetaClassDescription<DCArray<DCArray<String>>>(), true},
        {GetMetaClassDescription<DCArray<Marked>>(), true},
        {GetMetaClassDescription<DArray<int32_t>>(), true},
        {GetMetaClassDescription<SymbolSet>(), true},
        {GetMetaClassDescription<List<Handle<PropertySet>>>(), true},
        {GetMetaClassDescription<Map<String, String>>(), true},
        {GetMetaClassDescription<Map<int32_t, PropertySet>>(), true},
        {ScriptEnum::Declare(String("Tide"), {String("High"), String("Low")}), true},

        {nullptr, false},
        {GetMetaClassDescription<ContainerInterface>(), false},
        {GetMetaClassDescription<PropertyValue>(), false},
        {GetMetaClassDescription<PropertySet::KeyInfo>(), false},
        {GetMetaClassDescription<PropertySet::KeyMap>(), false},
        {GetMetaClassDescription<HandleObjectInfo>(), false},
        {GetMetaClassDescription<EnumBase>(), false},
        {GetMetaClassDescription<void*>(), false},
        {GetMetaClassDescription<Unmarked>(), false},
        {GetMetaClassDescription<DCArray<Unmarked>>(), false},
        {GetMetaClassDescription<List<Unmarked>>(), false},
        {GetMetaClassDescription<Map<String, Unmarked>>(), false},
        {GetMetaClassDescription<DCArray<DCArray<Unmarked>>>(), false},
    };
    for (const auto& c : cases) {
        // The table has a row with a null type, which IsValueType must answer with false but which
        // has no name to ask for.
        SCOPED_TRACE(c.type ? NameOf(c.type) : "no type");
        EXPECT_EQ(IsValueType(c.type), c.value);
    }
}

// A registry rebuilt from nothing knows every value type by its stored
// name once the registration has run, and only then.
TEST(ValueTypes, RegistrationMakesEveryValueTypeKnownByItsName) {
    // These are the stored names, which do not always match the C++ spelling: int32_t is "int32"
    // by itself but "int" inside a container, there is no blank in "unsigned__int64", and a set or
    // map names its comparison as well.
    const char* const names[] = {
        "int32",
        "double",
        "String",
        "Symbol",
        "Color",
        "Vector3",
        "Vector4",
        "Quaternion",
        "Polar",
        "Handle<PropertySet>",
        "PropertySet",
        "DCArray<int>",
        "DCArray<String>",
        "DCArray<unsigned__int64>",
        "DCArray<PropertySet>",
        "DCArray<Map<String,String,less<String>>>",
        "List<Symbol>",
        "List<Handle<PropertySet>>",
        "Set<Symbol,less<Symbol>>",
        "Set<String,StringCompareCaseInsensitive>",
        "Map<String,String,less<String>>",
        "Map<int,PropertySet,less<int>>",
        "Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>",
    };
    // Other tests in the same process may already have described some of these types, so the
    // registry is emptied first; otherwise a name could be found without the registration having
    // supplied it.
    ShutdownMetaClassRegistry();
    // Confirms that the registry really is empty, so that the lookups below say something about
    // the registration.
    EXPECT_EQ(FindMetaClassDescription(Symbol("DCArray<int>")), nullptr);
    RegisterPropertyValueTypes();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const MetaClassDescription* const type = FindMetaClassDescription(Symbol(name));
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(IsValueType(type));
    }
}

class ValueTypeKeys : public PropertyFixture {};

// Making a key of a type that is not a value, or changing a key to one,
// is refused with a report naming the type; the set stays as it was.
TEST_F(ValueTypeKeys, KeysRefuseTypesThatAreNotValues) {
    // One key exists and the other does not, so each type is refused both as a change to a key and
    // as a new key.
    const Symbol kept("kept");
    const Symbol fresh("fresh");
    MetaClassDescription* const refused[] = {
        GetMetaClassDescription<ContainerInterface>(), GetMetaClassDescription<PropertyValue>(),
        GetMetaClassDescription<PropertySet::KeyInfo>(), GetMetaClassDescription<HandleObjectInfo>(),
        GetMetaClassDescription<Unmarked>(),
    };
    const int32_t stored = 3;
    for (MetaClassDescription* const type : refused) {
        SCOPED_TRACE(NameOf(type));
        // A new set for each type, so that a change wrongly made for one type cannot affect the
        // checks of the next.
        PropertySet* const set = NewSet();
        set->SetKeyValue<int32_t>(kept, stored);
        // Declared inside the loop, so the text searched below belongs to this type alone.
        ConsoleCapture console;
        EXPECT_EQ(set->CreateKey(kept, type), nullptr);
        EXPECT_EQ(set->CreateKey(fresh, type), nullptr);
        EXPECT_FALSE(set->SetKeyValue(fresh, nullptr, type, true));
        // The source is not null here but points at an int32_t. Were the type accepted, those four
        // bytes would be read as an object of another type.
        EXPECT_FALSE(set->SetKeyValue(kept, &stored, type, true));
        // The same rule must hold on the key record itself, when the set's own functions are
        // bypassed.
        PropertySet::KeyInfo* const key = set->GetKeyInfo(kept, nullptr, PropertySet::eLookup_Local);
        ASSERT_NE(key, nullptr);
        EXPECT_FALSE(key->SetValue(set, nullptr, type));

        // Five calls have been refused by now, and the set must look as it did before them: no new
        // key, and the old one still an int32_t of 3.
        EXPECT_FALSE(set->ExistKey(fresh, true));
        EXPECT_EQ(set->GetKeyType(kept), GetMetaClassDescription<int32_t>());
        int32_t value = 0;
        EXPECT_TRUE(set->GetKeyValue<int32_t>(kept, value));
        EXPECT_EQ(value, stored);
        // The type's name is searched for together with the message, so a report about some other
        // type would not satisfy the test.
        EXPECT_NE(console.Text().find(NameOf(type) + " is not a value type"), std::string::npos) << console.Text();
    }
}

// Every registered value type, at its default, is written, read back under
// the same type and written again to the same bytes.
TEST_F(ValueTypeKeys, EveryRegisteredValueTypeIsKeptThroughAPropFile) {
    // The loop below sees only types that are in the registry, so the registration has to run
    // before it.
    RegisterPropertyValueTypes();
    std::vector<MetaClassDescription*> values;
    // Types created at run time are left out even if they are values. Collecting the types first
    // keeps this walk apart from the writing and reading below, which may describe further types
    // while they run.
    for (MetaClassDescription* type = GetFirstMetaClassDescription(); type; type = type->pNextMetaClassDescription)
        if (IsValueType(type) && !type->HasFlags(MetaFlag_RuntimeCreated))
            values.push_back(type);
    // A lower bound, not an exact count: with a nearly empty registry the loop below would pass
    // while testing next to nothing.
    ASSERT_GT(values.size(), 60u);
    const Symbol key("value");
    for (MetaClassDescription* const type : values) {
        SCOPED_TRACE(NameOf(type));
        PropertySet* const set = NewSet();
        // The key is created without a source, so the value stays at its default; what is tested
        // is that the type is stored and found again.
        ASSERT_NE(set->CreateKey(key, type), nullptr);
        const MetaStreamTest::Bytes written = MetaStreamTest::WriteObject(*set);
        ASSERT_FALSE(written.empty());
        PropertySet* const read = NewSet();
        ASSERT_EQ(MetaStreamTest::ReadObject(written, *read), eMetaOp_Succeed);
        // Compares addresses: the reader must arrive at the same description, not merely a similar
        // one.
        EXPECT_EQ(read->GetKeyType(key), type);
        // Comparing the bytes works for each type without needing an equality operator, and
        // whatever the reading lost shows up as a difference in the second writing.
        EXPECT_EQ(MetaStreamTest::WriteObject(*read), written);
    }
}

} // namespace PropertyValueTypesTest
