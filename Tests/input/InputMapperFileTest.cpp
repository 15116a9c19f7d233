// Input mappers as stored data and as lists of mappings: the descriptions
// the ".imap" files rely on, the stored form through both meta streams, and
// the mapping operations with indices in and out of range.

#include "../fuzz/InputMapperFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"
#include "../support/MetaExpect.h"

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/InputMapperRawEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Most tests here compare a mapper with a table of plain rows: MakeMapper turns rows into a mapper
// through AddEvent, MappingsOf turns a mapper back into rows, and ExpectMappings compares them
// field by field. The stream tests write a mapper, read it into a fresh one and compare that with
// the same rows, while the edit tests run one operation between building and comparing.
// CodeRecorder is used where the calls themselves matter, and writes the codes it receives into a
// vector owned by the test. Rows hold function names as bare pointers and own no text.
struct Mapping {
    int32_t code;
    int32_t event;
    const char* function;
    int32_t override;
};

InputMapper MakeMapper(const char* name, const std::vector<Mapping>& mappings) {
    InputMapper mapper;
    mapper.SetName(name);
    for (const Mapping& m : mappings)
        mapper.AddEvent(m.code, m.event, m.function, m.override);
    return mapper;
}

std::vector<Mapping> MappingsOf(const InputMapper& mapper) {
    std::vector<Mapping> out;
    for (int32_t i = 0; i < mapper.GetMappingCount(); ++i) {
        const InputMapper::EventMapping& m = mapper.GetMapping(i);
        // The row keeps a pointer into the mapping's own string, so rows made here have to be used
        // before the mapper is edited or destroyed.
        out.push_back({m.mInputCode, m.mEvent, m.mScriptFunction.c_str(), m.mControllerIndexOverride});
    }
    return out;
}

void ExpectMappings(const InputMapper& mapper, const std::vector<Mapping>& expected) {
    const std::vector<Mapping> actual = MappingsOf(mapper);
    // A different count ends this helper at once, which keeps the loop below from indexing past
    // the shorter list. The calling test still carries on, as a fatal assertion only leaves the
    // function it stands in.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].code, expected[i].code);
        EXPECT_EQ(actual[i].event, expected[i].event);
        // One side is made a std::string so that the texts are compared. Two bare char pointers
        // would be compared by address.
        EXPECT_EQ(std::string(actual[i].function), expected[i].function);
        EXPECT_EQ(actual[i].override, expected[i].override);
    }
}

// A native callback that writes down the code of each raw event it gets.
class CodeRecorder final : public FunctionBase {
public:
    // The vector is borrowed, so it has to outlive every mapper that holds this recorder.
    explicit CodeRecorder(std::vector<int32_t>* codes) : mpCodes(codes) {}
    // Equality is identity: two recorders that write to the same vector still count as different
    // callbacks.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        // The argument arrives untyped, so its description is checked before the cast; a value of
        // another type is ignored.
        if (type == GetMetaClassDescription<InputMapper::RawEvent>())
            mpCodes->push_back(static_cast<const InputMapper::RawEvent*>(value)->mKey);
    }

private:
    std::vector<int32_t>* mpCodes;
};

InputMapper::RawEvent EventOf(int32_t code, int32_t type) {
    InputMapper::RawEvent event;
    event.mKey = code;
    event.mType = type;
    return event;
}

class InputMapperStream : public ::testing::Test {
protected:
    // Its text is added to the messages of the stream assertions, so a failed read shows the
    // console output beside the failing case.
    ConsoleCapture console;
};

} // namespace

TEST(InputMapperFile, DescriptionsFixTheStoredLayout) {
    MetaExpect::ExpectRecord(GetMetaClassDescription<InputMapper>(), "class InputMapper", "imap",
                             {"mName", "mMappedEvents"});
    MetaExpect::ExpectRecord(GetMetaClassDescription<InputMapper::EventMapping>(), "struct InputMapper::EventMapping",
                             nullptr, {"mInputCode", "mEvent", "mScriptFunction", "mControllerIndexOverride"});
    EXPECT_EQ(GetMetaClassDescription<DCArray<InputMapper::EventMapping>>()->mpTypeInfoName,
              std::string("class DCArray<struct InputMapper::EventMapping>"));
}

TEST_F(InputMapperStream, ReadsBackThroughBothStreams) {
    const struct {
        const char* what;
        const char* name;
        // Numbers have to come back as given, with no range applied: the last case stores code -5
        // with event 99, and uses code 800 twice, once with an empty function name and override 7.
        std::vector<Mapping> mappings;
    } cases[] = {
        {"no mappings", "empty", {}},
        {"click and key",
         "menu",
         {{816, 0, "OnClick", -1}, {13, 1, "OnReturnUp", -1}, {1026, 0, "OnTrigger", 2}}},
        {"agent names and text that is not ASCII",
         "h\xC3\xA9ros",
         {{800, 0, "Over_<AGENT>", -1}, {800, 1, "", 7}, {-5, 99, "caf\xC3\xA9(1)", -1}}},
    };
    for (const auto& c : cases) {
        for (const MetaStreamTest::StoredForm& form : MetaStreamTest::kStoredForms) {
            SCOPED_TRACE(std::string(c.what) + ", " + form.name);
            InputMapper written = MakeMapper(c.name, c.mappings);
            // A fresh mapper for each stored form, so nothing left from the previous read can pass
            // for data of this one.
            InputMapper read;
            ASSERT_EQ(MetaStreamTest::WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
            EXPECT_EQ(read.GetName(), String(c.name));
            ExpectMappings(read, c.mappings);
            // The active state does not come from reading: a mapper that was just loaded stays
            // inactive until SetActive is called.
            EXPECT_FALSE(read.IsActive());
        }
    }
}

// The fuzzer's seeds, written from the stored layout, load with their names
// and mappings; they and its saved inputs keep the reader's rules
// (InputMapperFuzzInputs.h).
TEST_F(InputMapperStream, SeedsAndSavedFuzzInputsReadConsistently) {
    InputMapperFuzz::DescribeTypes();
    for (const InputMapperFuzz::StoredMapper& stored : InputMapperFuzz::StoredMappers()) {
        SCOPED_TRACE(stored.mpName);
        const MetaStreamTest::Bytes seed = InputMapperFuzz::WriteStoredMapper(stored);
        InputMapper mapper;
        ASSERT_TRUE(InputMapperFuzz::ReadMapper(seed, mapper)) << console.Text();
        EXPECT_EQ(mapper.GetName(), String(stored.mpName));
        // The seed's own table is turned into rows, so the loaded mapper is checked against the
        // source of the bytes and not against another read.
        std::vector<Mapping> expected;
        for (const InputMapperFuzz::StoredMapping& m : stored.mMappings)
            expected.push_back({m.mCode, m.mEvent, m.mpFunction, m.mOverride});
        ExpectMappings(mapper, expected);
        // Written again, the mapper is the stored bytes.
        EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(mapper)),
                  MetaStreamTest::FirstSection(seed));
        EXPECT_TRUE(InputMapperFuzz::ReadMapperInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "imap");
    // Without this check an empty list would let the loop below pass without having read a single
    // input.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(InputMapperFuzz::ReadMapperInput(input.bytes.data(), input.bytes.size())) << input.name;
}

TEST(InputMapperMappings, EditsChangeOnlyIndicesInsideTheMappings) {
    using Edit = void (*)(InputMapper&);
    // Each row has its own code and name, so an edit that hits the wrong mapping shows up in the
    // comparison.
    const std::vector<Mapping> three = {{1, 0, "A", -1}, {2, 0, "B", -1}, {3, 0, "C", -1}};
    const struct {
        const char* what;
        std::vector<Mapping> start;
        // Captureless lambdas convert to this plain function pointer. Edits that return a result
        // check it inside the lambda, since the pointer itself returns nothing.
        Edit edit;
        // With three mappings the valid indices are 0 to 2. The setters refuse 3 and -1 and leave
        // the list alone, but DeleteEvent(7) still removes index 2 and leaves codes 1 and 2.
        // SetCallback stores "Go(x)(y)" as "Go", while AddEvent keeps "Go(1)" whole.
        std::vector<Mapping> expected;
    } cases[] = {
        {"delete the first", three, [](InputMapper& m) { m.DeleteEvent(0); }, {{2, 0, "B", -1}, {3, 0, "C", -1}}},
        {"delete past the end removes the last", three, [](InputMapper& m) { m.DeleteEvent(7); },
         {{1, 0, "A", -1}, {2, 0, "B", -1}}},
        {"delete a negative index removes nothing", three, [](InputMapper& m) { m.DeleteEvent(-1); }, three},
        {"delete on an empty mapper", {}, [](InputMapper& m) { m.DeleteEvent(0); }, {}},
        {"set input", three, [](InputMapper& m) { EXPECT_TRUE(m.SetInput(1, 65)); },
         {{1, 0, "A", -1}, {65, 0, "B", -1}, {3, 0, "C", -1}}},
        {"set input at count", three, [](InputMapper& m) { EXPECT_FALSE(m.SetInput(3, 65)); }, three},
        {"set input below zero", three, [](InputMapper& m) { EXPECT_FALSE(m.SetInput(-1, 65)); }, three},
        {"set event", three, [](InputMapper& m) { EXPECT_TRUE(m.SetEvent(2, 1)); },
         {{1, 0, "A", -1}, {2, 0, "B", -1}, {3, 1, "C", -1}}},
        {"set event far out", three, [](InputMapper& m) { EXPECT_FALSE(m.SetEvent(1 << 30, 1)); }, three},
        {"set override", three, [](InputMapper& m) { EXPECT_TRUE(m.SetControllerOverride(0, 3)); },
         {{1, 0, "A", 3}, {2, 0, "B", -1}, {3, 0, "C", -1}}},
        {"set override out", three, [](InputMapper& m) { EXPECT_FALSE(m.SetControllerOverride(-2, 3)); }, three},
        {"set callback cuts at the bracket", three, [](InputMapper& m) { EXPECT_TRUE(m.SetCallback(1, "Go(x)(y)")); },
         {{1, 0, "A", -1}, {2, 0, "Go", -1}, {3, 0, "C", -1}}},
        {"set callback out", three, [](InputMapper& m) { EXPECT_FALSE(m.SetCallback(3, "Go")); }, three},
        {"add callback out", three, [](InputMapper& m) { EXPECT_FALSE(m.AddCallback(5, nullptr)); }, three},
        {"add keeps the name whole", {}, [](InputMapper& m) { m.AddEvent(13, 0, "Go(1)", -1); },
         {{13, 0, "Go(1)", -1}}},
        {"clear", three, [](InputMapper& m) { m.Clear(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from its own mapper, so edits do not add up from row to row.
        InputMapper mapper = MakeMapper("edits", c.start);
        c.edit(mapper);
        ExpectMappings(mapper, c.expected);
    }
}

// Native callbacks belong to their mapping: they move with it when an
// earlier mapping is deleted, take only matching events, and go with their
// mapping. An inactive mapper calls nothing.
TEST(InputMapperMappings, NativeCallbacksMoveWithTheirMapping) {
    // Declared before the mapper and therefore destroyed after it, as the recorders inside the
    // mapper point to this vector.
    std::vector<int32_t> codes;
    InputMapper mapper;
    // This mapping takes index 0 and has no function name. It gives the later step an earlier
    // mapping to delete, and gets its recorder from AddCallback(0, ...) below.
    mapper.AddEvent(1, 0, "", -1);
    ASSERT_TRUE(mapper.AddEventCallback(816, 0, new CodeRecorder(&codes), -1));
    ASSERT_TRUE(mapper.AddCallback(0, new CodeRecorder(&codes)));
    mapper.HandleEvent(EventOf(816, 0));
    EXPECT_TRUE(codes.empty()) << "an inactive mapper calls nothing";

    mapper.SetActive(true);
    // Unlike the edit table above, these steps share one mapper and depend on their order. The
    // first records 816 and 1 and drops the second 816, whose type is 1 and not 0. The next
    // deletes index 0, so code 1 goes unanswered while 816 is still recorded. The last clears what
    // is left.
    const struct {
        const char* what;
        void (*edit)(InputMapper&);
        std::vector<InputMapper::RawEvent> events;
        std::vector<int32_t> expected;
    } cases[] = {
        {"each mapping's callback takes its own code", [](InputMapper&) {},
         {EventOf(816, 0), EventOf(1, 0), EventOf(816, 1)}, {816, 1}},
        {"the callback moves down with its mapping", [](InputMapper& m) { m.DeleteEvent(0); },
         {EventOf(816, 0), EventOf(1, 0)}, {816}},
        {"a cleared mapper calls nothing", [](InputMapper& m) { m.Clear(); }, {EventOf(816, 0)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both recorders write to this one vector, so it is emptied before each step to hold that
        // step's calls alone.
        codes.clear();
        c.edit(mapper);
        for (const InputMapper::RawEvent& event : c.events)
            mapper.HandleEvent(event);
        EXPECT_EQ(codes, c.expected);
    }
    mapper.SetActive(false);
}
