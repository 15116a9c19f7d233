// Replays the saved inputs of the JSON fuzzers (a small corpus and every
// crash found) through the fuzzers' own code, under the sanitizers of the
// test build. Every input goes to both the meta stream reader and the event
// parser.

#include "../fuzz/JsonFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonFuzzRegression, SavedInputsReadAndParseConsistently) {
    ConsoleCapture console;  // refusals are printed, as in the fuzzer
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "json");
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_TRUE(JsonFuzz::ReadMetaInput(input.bytes.data(), input.bytes.size()));
        EXPECT_TRUE(JsonFuzz::ParseEventInput(input.bytes.data(), input.bytes.size()));
    }
}

// The fuzzer's rewrite check only bites on documents that read cleanly: the
// engine's own versioned documents must.
TEST(JsonFuzzRegression, WrittenRecordsReadBackCleanly) {
    for (int scale : {0, 3}) {
        SCOPED_TRACE(scale);
        JsonFuzz::Record record = JsonFuzz::MakeRecord(scale);
        const std::string text = MetaStreamTest::WriteJSON(record);
        ASSERT_FALSE(text.empty());
        ConsoleCapture console;
        JsonFuzz::Record again;
        EXPECT_TRUE(JsonFuzz::ReadRecord(text, MetaStream_JSON::eVariant_Versioned, again)) << console.Text();
        EXPECT_EQ(MetaStreamTest::WriteJSON(again), text);
    }
}

} // namespace
