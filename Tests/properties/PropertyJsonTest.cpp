// JSON documents read into property sets: every value kind, nesting, the
// refusals with the keys read before them kept, and the notifications the
// stored keys post.

#include "PropertyTestSupport.h"

#include "../resources/TestSourceStream.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace PropertyJsonTest {

using PropertyTest::PropertyFixture;

Ptr<DataStream> Document(const std::string& text) { return MemoryWith(std::vector<uint8_t>(text.begin(), text.end())); }

// A value as "<kind> <text>": int, bool, double, String, or "set <keys>"
// for an embedded set.
std::string Render(const PropertyValue& value) {
    // Types are told apart by the address of their description, so an int32_t is not mistaken for
    // a double. A type not tested for below comes out as "other".
    MetaClassDescription* const type = value.GetType();
    const void* const data = value.GetValueAddress();
    if (type == GetMetaClassDescription<int32_t>())
        return "int " + std::to_string(*static_cast<const int32_t*>(data));
    if (type == GetMetaClassDescription<bool>())
        return std::string("bool ") + (*static_cast<const bool*>(data) ? "true" : "false");
    if (type == GetMetaClassDescription<double>()) {
        char text[40];
        // Seventeen significant digits tell any two doubles apart, which is why 2E-1 is expected
        // as 0.20000000000000001 while 1.5 stays short. The longest result, 7 characters of
        // prefix, 24 of number and the terminator, takes 32 of the 40 bytes.
        std::snprintf(text, sizeof(text), "double %.17g", *static_cast<const double*>(data));
        return text;
    }
    // The escapes case needs the characters after a zero byte, so the text must be taken over with
    // its length and not as a C string.
    if (type == GetMetaClassDescription<String>())
        return "String " + static_cast<const String*>(data)->ToStdString();
    if (type == GetMetaClassDescription<PropertySet>())
        return "set " + std::to_string(static_cast<PropertySet*>(value.GetValueAddress())->GetNumKeys(false));
    return "other";
}

// One expected key: its path of key names joined by "/" and its rendering.
struct Key {
    std::string path;
    std::string value;
};

// Walks the path one name at a time and renders the value at its end. A failed step returns a text
// that no expected rendering equals, so the comparison shows where the path broke.
std::string Lookup(PropertySet* set, const std::string& path) {
    size_t start = 0;
    // For "b/0" the slash is at 1: the walk enters the set under "b", start becomes 2, and "0" is
    // left as the key to look up. A path without a slash skips the loop.
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        set = set->GetKeyPropertySet(Symbol(path.substr(start, slash - start).c_str()), false);
        if (!set)
            return "no set at " + path.substr(0, slash);
    }
    PropertySet* owner = nullptr;
    // The local look-up keeps a parent's key from standing in for one the document should have
    // stored in this set.
    PropertySet::KeyInfo* const key =
        set->GetKeyInfo(Symbol(path.substr(start).c_str()), &owner, PropertySet::eLookup_Local);
    return key ? Render(key->mValue) : "missing";
}

// Keys that are not embedded sets, counting an empty embedded set as one.
int CountLeaves(PropertySet& set) {
    int count = 0;
    for (PropertySet::KeyInfo& key : set.GetKeyMap()) {
        // A value of another type gives null here and counts as one leaf. {"o": {}, "l": []}
        // counts 2; skipping empty sets would let an unexpected one go unnoticed.
        PropertySet* const nested = key.mValue.GetValue<PropertySet>();
        count += nested && nested->GetNumKeys(false) > 0 ? CountLeaves(*nested) : 1;
    }
    return count;
}

// The set holds exactly the expected keys.
void ExpectKeys(PropertySet& set, const std::vector<Key>& keys) {
    // Look-ups alone would miss a key that was stored but not expected, so the number of leaves
    // has to agree as well. This needs each path listed once.
    for (const Key& key : keys)
        EXPECT_EQ(Lookup(&set, key.path), key.value) << key.path;
    EXPECT_EQ(CountLeaves(set), int(keys.size()));
}

class PropertyJson : public PropertyFixture {};

TEST_F(PropertyJson, DocumentsBecomeTypedKeysAndEmbeddedSets) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Key> keys;
    };
    // Array elements become keys "0", "1" and so on in an embedded set, and null is stored as an
    // int32_t 0. A number with a fraction or an exponent is a double, so 1e3 is the double 1000.
    // In the escapes case the expected text has 12 characters, 7 for "String " and 5 for the
    // value, and the length is given because the value holds a zero byte.
    const Case cases[] = {
        {"members and an array", R"({"a": 1, "b": [true, "x"]})",
         {{"a", "int 1"}, {"b/0", "bool true"}, {"b/1", "String x"}}},
        {"an empty member name", R"({"": 5})", {{"Zero length JSON Key String", "int 5"}}},
        {"null", R"({"n": null, "f": false})", {{"n", "int 0"}, {"f", "bool false"}}},
        {"numbers with a fraction or an exponent", R"({"a": 1.5, "b": 1e3, "c": -0.25, "d": 2E-1})",
         {{"a", "double 1.5"}, {"b", "double 1000"}, {"c", "double -0.25"}, {"d", "double 0.20000000000000001"}}},
        {"the ends of the 32-bit range", R"({"lo": -2147483648, "hi": 2147483647, "zero": -0})",
         {{"lo", "int -2147483648"}, {"hi", "int 2147483647"}, {"zero", "int 0"}}},
        {"a repeated key keeps the last value", R"({"a": 1, "a": "two"})", {{"a", "String two"}}},
        {"a repeated object replaces the set", R"({"o": {"x": 1}, "o": {"y": 2}})", {{"o/y", "int 2"}}},
        {"comments", "// leading\n{/* inside */ \"a\": /* here */ 3} // trailing", {{"a", "int 3"}}},
        {"a top-level array fills the set", R"([10, "s", null])",
         {{"0", "int 10"}, {"1", "String s"}, {"2", "int 0"}}},
        {"arrays in arrays", "[[1], [2, [3]]]", {{"0/0", "int 1"}, {"1/0", "int 2"}, {"1/1/0", "int 3"}}},
        {"objects in an array", R"({"list": [{"a": 1}, {"a": 2}], "after": 3})",
         {{"list/0/a", "int 1"}, {"list/1/a", "int 2"}, {"after", "int 3"}}},
        {"empty containers", R"({"o": {}, "l": []})", {{"o", "set 0"}, {"l", "set 0"}}},
        {"escapes and bytes that are not UTF-8", "{\"s\": \"a\\u0000b\\n\xFF\"}",
         {{"s", std::string("String a\0b\n\xFF", 12)}}},
        {"a top-level scalar is not stored", "7", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* const set = NewSet();
        Ptr<DataStream> stream = Document(c.text);
        EXPECT_TRUE(set->LoadFromJSON(stream));
        // A reference taken during the load must be given back, leaving the one held by the local
        // pointer.
        EXPECT_EQ(stream->GetRefCount(), 1);
        ExpectKeys(*set, c.keys);
    }
}

// A load does not clear the set first: "kept" is not in the document and stays, while "a" changes
// both its value and its type.
TEST_F(PropertyJson, DocumentsAreReadIntoWhatTheSetAlreadyHolds) {
    PropertySet* const set = NewSet();
    set->SetKeyValue<int32_t>(Symbol("kept"), 4);
    set->SetKeyValue<String>(Symbol("a"), String("old"));
    EXPECT_TRUE(set->LoadFromJSON(Document(R"({"a": 2.5})")));
    ExpectKeys(*set, {{"kept", "int 4"}, {"a", "double 2.5"}});
}

TEST_F(PropertyJson, RefusedDocumentsKeepTheKeysReadBeforeTheFault) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Key> keys;
        const char* message;   // part of the console line; null for none
    };
    // Keys are stored as they are read, so the ones before the fault remain: the truncated
    // document keeps even b/0 from an array that never closes, while "c" after a refused integer
    // is not stored. 2147483648 is one above the largest int32_t and -2147483649 one below the
    // smallest.
    const Case cases[] = {
        {"an integer one above the 32-bit range", R"({"a": 1, "b": 2147483648, "c": 3})", {{"a", "int 1"}},
         "integer 2147483648 is outside the 32-bit range (at byte "},
        {"an integer one below the 32-bit range", R"({"a": -2147483649})", {}, "integer -2147483649 is outside"},
        {"an integer beyond 64 bits", R"({"a": 1, "b": 99999999999999999999})", {{"a", "int 1"}}, "(at byte "},
        {"a double that overflows", R"({"a": 1, "b": 1e999})", {{"a", "int 1"}}, "(at byte "},
        {"a truncated document", R"({"a": 1, "b": [true)", {{"a", "int 1"}, {"b/0", "bool true"}}, "(at byte "},
        {"a missing comma", R"({"a": 1 "b": 2})", {{"a", "int 1"}}, "(at byte "},
        {"text after the document", R"({"a": 1} {"b": 2})", {{"a", "int 1"}}, "(at byte "},
        {"a bare word", R"({"a": yes})", {}, "(at byte "},
        {"blanks only", "  \n ", {}, "(at byte "},
        {"an empty stream", "", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        PropertySet* const set = NewSet();
        Ptr<DataStream> stream = Document(c.text);
        EXPECT_FALSE(set->LoadFromJSON(stream));
        EXPECT_EQ(stream->GetRefCount(), 1);
        ExpectKeys(*set, c.keys);
        // Null is a check of its own: the empty stream is refused without a console line.
        if (c.message)
            EXPECT_NE(console.Text().find(c.message), std::string::npos) << console.Text();
        else
            EXPECT_EQ(console.Text(), "");
    }
}

TEST_F(PropertyJson, TheByteOffsetOfARefusalIsWhereTheParserStopped) {
    ConsoleCapture console;
    PropertySet* const set = NewSet();
    // The parser has taken the integer's 10 digits when it is refused.
    const std::string text = R"({"a": 2147483648})";
    // Six characters come before the integer and its ten digits bring the position to 16; the
    // closing brace is the 17th byte and has not been taken.
    EXPECT_FALSE(set->LoadFromJSON(Document(text)));
    EXPECT_NE(console.Text().find("(at byte 16 of 17)"), std::string::npos) << console.Text();
}

TEST_F(PropertyJson, NestingIsRefusedBeyondTheDepthLimit) {
    const auto nested = [](int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); };
    PropertySet* const deepest = NewSet();
    EXPECT_TRUE(deepest->LoadFromJSON(Document(nested(1024))));
    // The outermost array fills the set itself, so 1024 brackets give 1023 embedded sets. The path
    // starts with one "0" and the loop adds 1022 more, which leads to the innermost, empty set.
    std::string path = "0";
    for (int i = 2; i < 1024; ++i)
        path += "/0";
    EXPECT_EQ(Lookup(deepest, path), "set 0");

    ConsoleCapture console;
    PropertySet* const tooDeep = NewSet();
    EXPECT_FALSE(tooDeep->LoadFromJSON(Document(nested(1025))));
    EXPECT_NE(console.Text().find("nests too deeply"), std::string::npos) << console.Text();
}

TEST_F(PropertyJson, AStreamThatCannotBeReadChangesNothing) {
    ConsoleCapture console;
    const std::string text = R"({"a": 1})";
    Ptr<TestSourceStream> source(new TestSourceStream(std::vector<uint8_t>(text.begin(), text.end())));
    source->mFailFrom = 0;
    PropertySet* const set = NewSet();
    EXPECT_FALSE(set->LoadFromJSON(Ptr<DataStream>(source)));
    EXPECT_EQ(source->GetRefCount(), 1);
    // Unlike a malformed document, a failed read leaves no keys behind.
    EXPECT_EQ(set->GetNumKeys(false), 0);
    EXPECT_NE(console.Text().find("could not be read"), std::string::npos) << console.Text();
}

// Counts its calls and remembers the last value it was given.
class CountingCallback : public FunctionBase {
public:
    // Kept outside the callback, because the test gives its only pointer to the callback to the
    // set and reads the counts later. The log has to outlive the callback's last call.
    struct Log {
        int calls = 0;
        MetaClassDescription* lastType = nullptr;
    };
    explicit CountingCallback(Log* log) : mpLog(log) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription* type) override {
        ++mpLog->calls;
        mpLog->lastType = type;
    }

private:
    Log* mpLog;
};

TEST_F(PropertyJson, StoredKeysNotifyTheirCallbacksAtTheFlush) {
    PropertySet* const set = NewSet();
    CountingCallback::Log scalar, embedded, untouched;
    set->AddKeyCallback(Symbol("a"), new CountingCallback(&scalar));
    set->AddKeyCallback(Symbol("o"), new CountingCallback(&embedded));
    set->AddKeyCallback(Symbol("z"), new CountingCallback(&untouched));
    EXPECT_TRUE(set->LoadFromJSON(Document(R"({"a": "x", "o": {"in": 1}})")));
    EXPECT_EQ(scalar.calls, 0);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(scalar.calls, 1);
    EXPECT_EQ(scalar.lastType, GetMetaClassDescription<String>());
    // One call for the object as a whole: storing its member "in" does not notify the key "o"
    // again.
    EXPECT_EQ(embedded.calls, 1);
    EXPECT_EQ(embedded.lastType, GetMetaClassDescription<PropertySet>());
    EXPECT_EQ(untouched.calls, 0);
}

// Removes a key of its set when called.
class RemovingCallback : public FunctionBase {
public:
    RemovingCallback(PropertySet* set, Symbol key) : mpSet(set), mKey(key) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override { mpSet->RemoveKey(mKey); }

private:
    PropertySet* mpSet;
    Symbol mKey;
};

TEST_F(PropertyJson, AnImmediateCallbackThatRemovesAnObjectsKeyDropsItsMembers) {
    PropertySet* const set = NewSet();
    // With this flag the callback runs during the load rather than at a flush, so "o" disappears
    // while the document is still being read.
    set->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
    set->AddKeyCallback(Symbol("o"), new RemovingCallback(set, Symbol("o")));
    EXPECT_TRUE(set->LoadFromJSON(Document(R"({"o": {"in": [1, 2]}, "after": 2})")));
    // Neither in/0 nor in/1 may turn up in the set, and the reader has to go on to "after".
    ExpectKeys(*set, {{"after", "int 2"}});
}

TEST_F(PropertyJson, ObjectsReadIntoANamedSetAreRegisteredAtEveryDepth) {
    StartObjectCache();
    const Handle<PropertySet> owner = NewNamedSetHandle("web.prop");
    const std::string text = R"({"profile": {"tags": ["a", {"deep": 1}]}})";
    HandleObjectInfo* firstRecord = nullptr;
    // The second load replaces every set; the registrations follow.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        ASSERT_TRUE(owner->LoadFromJSON(Document(text)));
        PropertySet* const profile = owner->GetKeyPropertySet(Symbol("profile"), false);
        ASSERT_NE(profile, nullptr);
        PropertySet* const tags = profile->GetKeyPropertySet(Symbol("tags"), false);
        ASSERT_NE(tags, nullptr);
        PropertySet* const element = tags->GetKeyPropertySet(Symbol("1"), false);
        ASSERT_NE(element, nullptr);
        for (PropertySet* set : {profile, tags, element}) {
            EXPECT_TRUE(set->HasFlags(PropertySet::eFlag_Embedded));
            ASSERT_NE(set->GetOwnHandleInfo(), nullptr);
            // On the second load this catches a record that still points at the set just replaced.
            EXPECT_EQ(set->GetOwnHandleInfo()->GetObject(), set);
        }
        // The record found in the first load must serve the new set at the same place.
        if (load == 0)
            firstRecord = profile->GetOwnHandleInfo();
        else
            EXPECT_EQ(profile->GetOwnHandleInfo(), firstRecord);
        ExpectKeys(*owner.Get(), {{"profile/tags/0", "String a"}, {"profile/tags/1/deep", "int 1"}});
    }
}

TEST_F(PropertyJson, KeysGoToTheEndOfTheRedirectChain) {
    PropertySet* const set = NewSet();
    const Handle<PropertySet> target = NewSetHandle();
    set->SetRedirect(target);
    EXPECT_TRUE(set->LoadFromJSON(Document(R"({"a": 1, "o": {"b": 2}})")));
    // Neither the scalar nor the embedded set may be left in the redirecting set.
    EXPECT_EQ(set->GetKeyMap().size(), 0u);
    ExpectKeys(*target.Get(), {{"a", "int 1"}, {"o/b", "int 2"}});
}

} // namespace PropertyJsonTest
