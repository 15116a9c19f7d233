// Writes a few valid streams into the directory given, as the fuzzer's
// starting corpus: plain, compressed, with async data and a nested stream,
// and the same object under older headers (an empty version table).

#include "../metastream/MetaStreamTestSupport.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace MetaStreamTest;

namespace {

// Binary mode keeps the bytes exact: on Windows, text mode would turn each 0x0A into 0x0D 0x0A.
void Save(const std::string& path, const Bytes& bytes) {
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
}

// Each container gets scale entries, so 0 would leave them all empty; row i of mGrid holds the
// single value i, while the arrays in mGroups stay empty.
Bundle MakeBundle(int scale) {
    Bundle b;
    b.mId = 5;
    b.mName = "seed";
    b.mTag = Symbol("seed tag");
    for (int i = 0; i < scale; ++i) {
        b.mInts.PushBack(i);
        b.mNames.PushBack(String("n"));
        b.mWords.push_back(String("w"));
        DCArray<int32_t> row;
        row.PushBack(i);
        b.mGrid.PushBack(row);
        b.mGroups.push_back(DCArray<String>());
        b.mSymbols.PushBack(Symbol("s"));
        b.mCounters.PushBack(Counter());
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    ContainerServices services;
    Bundle small = MakeBundle(3);
    const Bytes plain = WriteObject(small);
    Save(dir + "/bundle", plain);

    // The default section of the plain file behind older headers.
    uint32_t count = 0;
    uint32_t section1 = 0;
    // The header keeps the default section's size at byte 4 and the version count at byte 16.
    // Version entries of 12 bytes start at byte 20, so with 2 entries the body starts at 20 + 24 =
    // 44.
    memcpy(&section1, plain.data() + 4, 4);
    memcpy(&count, plain.data() + 16, 4);
    const Bytes body(plain.begin() + 20 + 12 * count, plain.begin() + 20 + 12 * count + section1);
    const struct {
        const char* name;
        uint32_t magic;
        bool extraWord;
    } older[] = {{"nibm", 0x4D42494E, false}, {"ertm", 0x4D545245, false}, {"mocm", 0x4D434F4D, true},
                 {"sebm", 0x4D424553, false}, {"v3_enciphered", 0x64AFDEBB, true}};
    for (const auto& o : older) {
        ByteWriter w;
        w.U32(o.magic);
        if (o.extraWord)
            w.U32(0);
        // This zero is the empty version table's count, so the body starts at byte 8, or at byte
        // 12 where extraWord adds a word.
        Save(dir + "/" + o.name, w.U32(0).Append(body).bytes);
    }
    // At this scale the mGrid values alone take 9000 * 4 = 36,000 bytes, giving the compressed
    // form real bulk.
    Bundle large = MakeBundle(9000);
    Save(dir + "/bundle_compressed", WriteObject(large, true));

    MetaStream_Binary stream;
    stream.OpenForWriteToMemory(ResourceAddress());
    MetaSerializeFull(&stream, &small, GetMetaClassDescription<Bundle>());
    // The async section is ended before the nested stream begins, so neither encloses the other,
    // and both are ended before the stream is closed.
    stream.BeginAsyncSection();
    HasCounter counter;
    MetaSerializeFull(&stream, &counter, GetMetaClassDescription<HasCounter>());
    stream.EndAsyncSection();
    stream.BeginNestedStream();
    OneInt inner;
    MetaSerializeFull(&stream, &inner, GetMetaClassDescription<OneInt>());
    stream.EndNestedStream();
    Ptr<DataStream> out;
    stream.CloseAndGetStream(out);
    Save(dir + "/async_nested", BytesOf(out));
    return 0;
}
