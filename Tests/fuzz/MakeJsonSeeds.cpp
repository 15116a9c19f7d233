// Writes valid JSON documents into the two directories given, as the
// starting corpora of the JSON fuzzers: records of a few sizes written by the
// engine's own JSON writer in both variants (for both fuzzers), and a few
// hand-made documents with comments, escapes and edge numbers (for the
// event parser).

#include "JsonFuzzInputs.h"

#include <cstdio>
#include <string>

namespace {

void Save(const std::string& path, const std::string& text) {
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 1;
    const std::string metaDir = argv[1];
    const std::string eventDir = argv[2];
    int failures = 0;
    for (int scale : {0, 1, 3, 8}) {
        JsonFuzz::Record record = JsonFuzz::MakeRecord(scale);
        const struct {
            const char* name;
            int32_t variant;
        } variants[] = {{"versioned", MetaStream_JSON::eVariant_Versioned},
                        {"plain", MetaStream_JSON::eVariant_Plain}};
        for (const auto& v : variants) {
            const std::string text = MetaStreamTest::WriteJSON(record, v.variant);
            if (text.empty()) {
                ++failures;
                continue;
            }
            const std::string name = std::string("/record_") + v.name + "_" + std::to_string(scale) + ".json";
            Save(metaDir + name, text);
            Save(eventDir + name, text);
        }
    }
    const char* const handMade[] = {
        "{\"a\":[1,-2,3.5e10,true,false,null],\"b\":{\"c\":\"\\u00e9\\n\\\"\"}}",
        "/* comment */ [9223372036854775807, -9223372036854775808, 1e-300, 0.0] // end\n",
        "{\"\":\"\",\"k\":[[],{},[{}]]}",
        "\"\\ud83d\\ude00 text\"",
    };
    int index = 0;
    for (const char* text : handMade)
        Save(eventDir + "/hand_" + std::to_string(index++) + ".json", text);
    return failures == 0 ? 0 : 1;
}
