/*
 * Checks the type names that GetTypeName builds, their normalised form, and the class descriptions
 * whose symbols come from that form. The types declared first get names through macros or TypeName
 * specialisations; template names are composed from the names of their arguments. Each name then
 * goes through NormaliseTypeName, and the last test hashes the result as a Symbol and looks the
 * description up by it. A change in spelling at the first step therefore reaches the symbol by
 * which a description is found.
 */
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>

namespace TypeNameTest {
class Scene {};
struct Local {};
enum Mode { ModeA };
template <class T>
class Array {};
template <class K, class V, class Less>
class Table {};
}

// TypeName is a global template, so its specialisations have to stand outside namespace
// TypeNameTest, and before the first use of GetTypeName on these types.
ENGINE_CLASS_TYPE_NAME(TypeNameTest::Scene);
ENGINE_STRUCT_TYPE_NAME(TypeNameTest::Local);
ENGINE_ENUM_TYPE_NAME(TypeNameTest::Mode);
template <class T>
struct TypeName<TypeNameTest::Array<T>> {
    // The name is composed on the first call and the static pointer is returned from then on. The
    // text passed in has no namespace, so Array<Scene> becomes "class Array<class
    // TypeNameTest::Scene>": the argument shows its scope, the template does not.
    static const char* Get() { static const char* const name = ComposeTemplateTypeName<T>("class Array"); return name; }
};
template <class K, class V, class L>
struct TypeName<TypeNameTest::Table<K, V, L>> {
    // Arguments are passed in declaration order, the comparison type included, because all three
    // appear in the composed name.
    static const char* Get() { static const char* const name = ComposeTemplateTypeName<K, V, L>("class Table"); return name; }
};

namespace TypeNameTest {
namespace {

// One name with its two expected spellings. Where runTimeName is a literal input and not a
// GetTypeName result, expectedRunTimeName stays null and is not compared.
struct NameCase {
    const char* runTimeName;
    const char* expectedRunTimeName;
    const char* normalised;
};

TEST(TypeName, GivesTheWindowsCompilersSpelling) {
    // The spellings are fixed text, whichever compiler builds the test: 64-bit integers read
    // __int64, const follows the type it qualifies, and a space precedes the asterisk. A comma has
    // no space after it, but two closing angle brackets are kept apart, as in "class Array<class
    // Array<int> >".
    const NameCase cases[] = {
        {GetTypeName<bool>(), "bool", "bool"},
        {GetTypeName<unsigned int>(), "unsigned int", "unsignedint"},
        {GetTypeName<int64_t>(), "__int64", "__int64"},
        {GetTypeName<uint64_t>(), "unsigned __int64", "unsigned__int64"},
        {GetTypeName<long long>(), "__int64", "__int64"},
        {GetTypeName<unsigned char>(), "unsigned char", "unsignedchar"},
        {GetTypeName<const char*>(), "char const *", "charconst*"},
        {GetTypeName<Scene*>(), "class TypeNameTest::Scene *", "TypeNameTest::Scene*"},
        {GetTypeName<Scene>(), "class TypeNameTest::Scene", "TypeNameTest::Scene"},
        {GetTypeName<Local>(), "struct TypeNameTest::Local", "TypeNameTest::Local"},
        {GetTypeName<Mode>(), "enum TypeNameTest::Mode", "TypeNameTest::Mode"},
        {GetTypeName<std::less<unsigned int>>(), "struct std::less<unsigned int>", "less<unsignedint>"},
        {GetTypeName<std::pair<int, float>>(), "struct std::pair<int,float>", "pair<int,float>"},
        {GetTypeName<Array<Scene>>(), "class Array<class TypeNameTest::Scene>", "Array<TypeNameTest::Scene>"},
        {GetTypeName<Array<Array<int>>>(), "class Array<class Array<int> >", "Array<Array<int>>"},
        {GetTypeName<Array<const char*>>(), "class Array<char const *>", "Array<charconst*>"},
        {GetTypeName<Table<unsigned int, Local, std::less<unsigned int>>>(),
         "class Table<unsigned int,struct TypeNameTest::Local,struct std::less<unsigned int> >",
         "Table<unsignedint,TypeNameTest::Local,less<unsignedint>>"},
    };
    for (const NameCase& c : cases) {
        EXPECT_STREQ(c.runTimeName, c.expectedRunTimeName);
        String normalised;
        NormaliseTypeName(c.runTimeName, normalised);
        // The run-time name is streamed so that a failure shows which input was normalised.
        EXPECT_STREQ(normalised.c_str(), c.normalised) << c.runTimeName;
    }
}

TEST(TypeName, ComposedNamesAreInternedOnce) {
    // EXPECT_EQ on two const char pointers compares addresses, not text, so this asks for the same
    // stored string.
    EXPECT_EQ(GetTypeName<Array<Array<int>>>(), GetTypeName<Array<Array<int>>>());
    const char* const args[] = {"class String"};
    const char* const first = TypeNameDetail::ComposeTemplate("class DCArray", args, 1);
    EXPECT_STREQ(first, "class DCArray<class String>");
    // The direct call has no static pointer in front of it, so an equal address here shows that
    // ComposeTemplate itself returns the earlier string for equal input.
    EXPECT_EQ(TypeNameDetail::ComposeTemplate("class DCArray", args, 1), first);
}

TEST(TypeName, NormalisationRemovesKeywordsStdAndSpaces) {
    // The two Map rows differ only in their class and struct keywords and must give the same
    // result, so that both spellings lead to one symbol. Only the std scope is dropped:
    // Outer::Inner keeps its own. Keywords go inside template arguments too, not just at the
    // front.
    const NameCase cases[] = {
        {"class Scene", nullptr, "Scene"},
        {"struct Foo", nullptr, "Foo"},
        {"enum BlendMode", nullptr, "BlendMode"},
        {"int32", nullptr, "int32"},
        {"class Map<unsigned int,class SerializedVersionInfo,struct std::less<unsigned int> >", nullptr,
         "Map<unsignedint,SerializedVersionInfo,less<unsignedint>>"},
        {"Map<unsigned int,SerializedVersionInfo,std::less<unsigned int> >", nullptr,
         "Map<unsignedint,SerializedVersionInfo,less<unsignedint>>"},
        {"class DCArray<class String>", nullptr, "DCArray<String>"},
        {"class Outer::Inner", nullptr, "Outer::Inner"},
        {"class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >", nullptr,
         "basic_string<char,char_traits<char>,allocator<char>>"},
        {"", nullptr, ""},
    };
    for (const NameCase& c : cases) {
        String normalised;
        NormaliseTypeName(c.runTimeName, normalised);
        EXPECT_STREQ(normalised.c_str(), c.normalised) << c.runTimeName;
    }
}

TEST(TypeName, BoundedNormalisationRefusesASmallBuffer) {
    // Eight bytes hold "Scene" with its terminator, which needs six, but not "SceneAgent", which
    // needs eleven. The size of the result counts, not that of the input: "class Scene" alone is
    // longer than the buffer.
    char buffer[8];
    EXPECT_TRUE(NormaliseTypeName("class Scene", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "Scene");
    // The fill replaces the earlier result, so the check on the first byte can tell that a refused
    // call wrote nothing there.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_FALSE(NormaliseTypeName("class SceneAgent", buffer, sizeof(buffer)));
    EXPECT_EQ(buffer[0], 'x');
}

TEST(TypeName, DescriptionSymbolsComeFromTheNormalisedName) {
    struct SymbolCase {
        MetaClassDescription* description;
        const char* normalised;
    };
    // The const row expects the plain name, since const Local shares the description of Local.
    const SymbolCase cases[] = {
        {GetMetaClassDescription<Scene>(), "TypeNameTest::Scene"},
        {GetMetaClassDescription<Array<Array<Local>>>(), "Array<Array<TypeNameTest::Local>>"},
        {GetMetaClassDescription<Table<unsigned int, Local, std::less<unsigned int>>>(),
         "Table<unsignedint,TypeNameTest::Local,less<unsignedint>>"},
        {GetMetaClassDescription<const Local>(), "TypeNameTest::Local"},
    };
    for (const SymbolCase& c : cases) {
        // The hash must equal that of the normalised text, not of the run-time name with its
        // keywords and spaces.
        EXPECT_EQ(c.description->mHash, Symbol(c.normalised)) << c.normalised;
        Symbol symbol;
        c.description->GetTypeSymbol(symbol);
        EXPECT_EQ(symbol, c.description->mHash);
        // Looking up by symbol must return the very same description object, so the comparison is
        // by address.
        EXPECT_EQ(FindMetaClassDescription(Symbol(c.normalised)), c.description);
    }
    EXPECT_EQ(GetMetaClassDescription<const Local>(), GetMetaClassDescription<Local>());
}

} // namespace
} // namespace TypeNameTest
