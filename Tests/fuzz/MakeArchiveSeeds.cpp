// Writes the starting corpus of the archive fuzzer: archives of formats 2, 3
// and 4 made by the test writer, small enough to mutate quickly (name tables
// end after their last name).
//   archive_fuzz_seeds <corpus dir>

#include "ArchiveFuzzInputs.h"

#include <cstdio>
#include <string>

namespace {

void Save(const std::string& path, const ArchiveTest::Bytes& bytes) {
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
}

ArchiveTest::Bytes Pattern(size_t size, uint32_t seed) {
    ArchiveTest::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i / 7) * 13 + (i % 5) + seed);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    const struct {
        const char* name;
        int count;
        size_t nameLength;  // extra characters per name
        size_t dataSize;
    } shapes[] = {
        {"empty", 0, 0, 0},
        {"one", 1, 0, 16},
        {"few", 6, 4, 40},
        {"many", 60, 2, 3},
        // Names long enough that they fill more than one page.
        {"paged", 5, 20000, 8},
    };
    for (const int format : {2, 3, 4}) {
        for (const auto& shape : shapes) {
            ArchiveTest::ArchiveWriter writer(format);
            writer.SetTrimLastPage(true);
            writer.SetFormatField(uint32_t(format == 3 ? 14 : 0));
            for (int i = 0; i < shape.count; ++i) {
                const std::string name = "dir/res" + std::to_string(i) + std::string(shape.nameLength, 'n') +
                                         (i % 2 ? ".lua" : ".PROP");
                writer.Add(name, Pattern(shape.dataSize + size_t(i % 3), uint32_t(i)), uint32_t(i));
            }
            Save(dir + "/format" + std::to_string(format) + "_" + shape.name, writer.Build());
        }
    }
    return 0;
}
