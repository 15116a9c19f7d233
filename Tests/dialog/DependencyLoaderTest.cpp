// The dependency names of a dialog: an absent array is one false byte, a
// held one the array type's Symbol and the array; a stored type that is not
// the array of names is refused before anything of it is made.

#include "GameEngine/containers/DependencyLoader.h"

#include "DialogTestTypes.h"

#include "../metastream/MetaStreamFixture.h"
#include "../support/StoredSymbol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;
using namespace DialogTest;
using Names = std::optional<std::vector<std::string>>;
using Loader = DependencyLoader<1>;

// The flag is stored as a digit character, not as a byte of value 0 or 1.
constexpr uint8_t kFalse = '0';
constexpr uint8_t kTrue = '1';

// Gives the loader an array built from names, or null for nullopt. An empty list still makes an
// array, which is stored differently from none. The array is not freed here; it is left with the
// loader.
void Hold(Loader& loader, const Names& names) {
    if (!names) {
        loader.SetResourceNames(nullptr);
        return;
    }
    auto* const array = static_cast<DCArray<String>*>(GetMetaClassDescription<DCArray<String>>()->New());
    for (const std::string& name : *names)
        *array->AddElement() = String(name.c_str());
    loader.SetResourceNames(array);
}

// Copies the names out, keeping a missing array (nullopt) apart from an empty one, so that results
// compare directly with the test cases.
Names Held(const Loader& loader) {
    const DCArray<String>* const array = loader.GetResourceNames();
    if (!array)
        return std::nullopt;
    std::vector<std::string> names;
    for (const String& name : *array)
        names.emplace_back(name.data(), name.size());
    return names;
}

// Builds the expected bytes by hand, independently of the loader's own writing. No array is 1
// byte; an empty one is 13: the flag, an 8-byte type Symbol and a 4-byte count of 0. Names follow
// the count in order.
Bytes Stored(const Names& names) {
    ByteWriter w;
    if (!names)
        return w.U8(kFalse).bytes;
    w.U8(kTrue).U64(StoredSymbol("DCArray<String>")).U32(uint32_t(names->size()));
    for (const std::string& name : *names)
        w.Str(name);
    return w.bytes;
}

class DependencyLoaderStream : public MetaStreamFixture {};

TEST_F(DependencyLoaderStream, StoresTheOptionalArrayOfNames) {
    const std::vector<Names> cases = {
        std::nullopt,
        std::vector<std::string>{},
        std::vector<std::string>{"harbour.landb", "keeper.chore"},
    };
    for (const Names& names : cases) {
        const std::string label = names ? std::to_string(names->size()) + " names" : "no array";
        Loader written;
        Hold(written, names);
        EXPECT_EQ(FirstSection(WriteObject(written)), Stored(names)) << label;

        // Read over a loader that held other names: the stored ones replace them.
        Loader read;
        Hold(read, std::vector<std::string>{"stale.prop"});
        // Reads the handmade bytes rather than the output of written, so a mistake shared by
        // writing and reading cannot cancel itself out.
        ASSERT_EQ(ReadObject(MakeVersion5(Stored(names)), read), eMetaOp_Succeed) << label << console.Text();
        EXPECT_EQ(Held(read), names) << label;
    }
}

TEST_F(DependencyLoaderStream, RefusesWhatIsNotAnArrayOfNames) {
    struct Case {
        const char* name;
        Bytes stored;
        const char* refusal;
    };
    // The first three rows fail on the stored type. The last two have the right type but lie about
    // their data: a count of 1000 with one name present, and a length of 9 followed by two
    // letters. A null refusal means that no message is checked.
    const std::vector<Case> cases = {
        {"a type that is not known", ByteWriter().U8(kTrue).U64(StoredSymbol("DCArray<Rope>")).U32(0).bytes,
         "not known"},
        {"a record that is not an array", ByteWriter().U8(kTrue).U64(StoredSymbol(kCountedRecordName)).U32(0).bytes,
         "is not an array of names"},
        {"an array of other elements", ByteWriter().U8(kTrue).U64(StoredSymbol("DCArray<Symbol>")).U32(0).bytes,
         "is not an array of names"},
        {"a count past the data", ByteWriter().U8(kTrue).U64(StoredSymbol("DCArray<String>")).U32(1000).Str("a").bytes,
         nullptr},
        {"a name cut short", ByteWriter().U8(kTrue).U64(StoredSymbol("DCArray<String>")).U32(1).U32(9).Text("ab").bytes,
         nullptr},
    };
    // Asking for these descriptions first makes both types known, so their rows reach the check
    // for an array of names instead of stopping at "not known".
    GetMetaClassDescription<DCArray<Symbol>>();
    GetMetaClassDescription<CountedRecord>();
    for (const Case& c : cases) {
        // Cleared for each row, so a refusal found below cannot come from an earlier one.
        console.Clear();
        CountedRecord::sMade = 0;
        Loader read;
        Hold(read, std::vector<std::string>{"stale.prop"});
        EXPECT_EQ(ReadObject(MakeVersion5(c.stored), read), eMetaOp_Fail) << c.name;
        // A failed read leaves no array at all, neither the stale names nor a partly read list.
        EXPECT_EQ(Held(read), std::nullopt) << c.name;
        // Shows that the record type was refused by its description, before an object of it was
        // made.
        EXPECT_EQ(CountedRecord::sMade, 0) << c.name;
        if (c.refusal)
            EXPECT_NE(console.Text().find(c.refusal), std::string::npos) << c.name << ": " << console.Text();
    }
}

} // namespace
