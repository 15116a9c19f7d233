// Feeds arbitrary bytes to the binary meta stream reader: the header, the
// version table and sections, then an object with every kind of member,
// blocks, async data and a nested stream. Anything but a clean failure or a
// clean read (a crash, a sanitizer report, a huge allocation) is a finding.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/resources/Blowfish.h"

#include <cstddef>
#include <cstdint>

using namespace MetaStreamTest;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static ContainerServices services;
    Blowfish::InitSharedKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    MetaStream_Binary stream;
    if (!stream.Open(StreamOf(bytes), MetaStream::eMetaStream_Read))
        return 0;
    Bundle bundle;
    MetaSerializeFull(&stream, &bundle, GetMetaClassDescription<Bundle>());
    if (stream.BeginAsyncSection()) {
        HasCounter counter;
        MetaSerializeFull(&stream, &counter, GetMetaClassDescription<HasCounter>());
        stream.EndAsyncSection();
    }
    if (stream.BeginNestedStream()) {
        OneInt inner;
        MetaSerializeFull(&stream, &inner, GetMetaClassDescription<OneInt>());
        stream.EndNestedStream();
    }
    stream.Close();
    return 0;
}
