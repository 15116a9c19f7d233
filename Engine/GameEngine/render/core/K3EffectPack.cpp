/*
 * Turns the bytes of an effect pack into tables, checking sizes and indices before they are used.
 * ReadEffectPack opens the container, reads the header and then the index from one forward cursor,
 * and hands each to its parser. Faults come back as fixed strings: a returned one refuses the
 * pack, while one stored in a shader or program entry refuses only what depends on it.
 * CheckEffectShaderBlob stands apart from that path and checks the bytes of a single blob.
 */
#include "GameEngine/render/core/K3EffectPack.h"

#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"

namespace {

// Bytes of a shader blob before its bindings.
constexpr uint32_t kBlobHeaderSize = 12;
// Vertex shader blobs carry this mask between the header and the bindings, so their smallest size
// is 20 bytes against 12 for pixel shaders.
constexpr uint32_t kBlobInputMaskSize = 8;
constexpr uint32_t kBlobBindingSize = 12;

// Reads forward through the index; every take is checked against what is left.
class IndexCursor {
public:
    // Borrows the bytes, which must outlive the cursor and any pointer Take gives out.
    IndexCursor(const uint8_t* bytes, size_t size) : mpBytes(bytes), mSize(size) {}

    size_t GetLeft() const { return mSize - mOffset; }
    const uint8_t* Take(size_t size) {
        // A refused take leaves the offset where it was. The offset therefore stays within the
        // size, and GetLeft cannot wrap.
        if (size > GetLeft())
            return nullptr;
        const uint8_t* const at = mpBytes + mOffset;
        mOffset += size;
        return at;
    }

private:
    const uint8_t* mpBytes;
    size_t mSize;
    size_t mOffset = 0;
};

uint32_t MinimumBlobSize(uint32_t kind) {
    return kBlobHeaderSize + (kind == eEffectShader_Vertex ? kBlobInputMaskSize : 0);
}

const char* CheckShaderEntry(const K3EffectPackShader& shader, uint64_t packLength) {
    if (shader.mKind != eEffectShader_Vertex && shader.mKind != eEffectShader_Pixel)
        return "a shader of unknown kind";
    if (shader.mSize < MinimumBlobSize(shader.mKind))
        return "a shader blob smaller than its header";
    // The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 gives 0x100000010, where 32
    // bits would wrap to 0x10 and pass.
    if (uint64_t(shader.mOffset) + shader.mSize > packLength)
        return "a shader blob runs past the end of the pack";
    return nullptr;
}

// A pass's shader index in its slot: none, or a sound entry of that kind.
// Indices past the table never get here: they refuse the whole pack.
const char* CheckPassShader(const K3EffectPackIndex& index, int32_t shaderIndex, uint32_t kind) {
    if (shaderIndex < 0)
        return nullptr;
    const K3EffectPackShader& shader = index.mShaders[size_t(shaderIndex)];
    // A fault in the table entry is handed on, so one bad blob refuses each program that uses it
    // and leaves the others alone.
    if (shader.mpFault)
        return shader.mpFault;
    if (shader.mKind != kind)
        return "a shader of the wrong kind for its slot";
    return nullptr;
}

// Runs once the program's overrides and passes are in the index's vectors, since it reads them
// back through mFirstSamplerOverride and mFirstPass. Its answer is stored in the program and does
// not stop the parse.
const char* CheckProgram(const K3EffectPackIndex& index, const K3EffectPackProgram& program) {
    if (program.mEffectType < 0 || program.mEffectType >= kEffectPackTypeCount)
        return "an unknown effect type";
    if (program.mTechnique >= kEffectPackTechniqueCount)
        return "an unknown technique";
    if (program.mPassCount > kEffectMaxPasses)
        return "more than 8 passes";
    for (uint32_t i = 0; i < program.mSamplerOverrideCount; ++i)
        if (index.mSamplerOverrides[program.mFirstSamplerOverride + i].mSamplerIndex >= uint32_t(kEffectSamplerCount))
            return "a sampler override past the sampler table";
    for (uint32_t i = 0; i < program.mPassCount; ++i) {
        const K3EffectPackPass& pass = index.mPasses[program.mFirstPass + i];
        if (const char* fault = CheckPassShader(index, pass.mVertexShader, eEffectShader_Vertex))
            return fault;
        if (const char* fault = CheckPassShader(index, pass.mPixelShader, eEffectShader_Pixel))
            return fault;
    }
    return nullptr;
}

} // namespace

// The length test comes first because the loads below read all 20 bytes. The version is stored
// without being judged here.
const char* ParseEffectPackHeader(const uint8_t* bytes, uint64_t packLength, K3EffectPackHeader& out) {
    if (packLength < kEffectPackHeaderSize)
        return "the header is cut short";
    if (LoadLittleU32(bytes) != kEffectPackMagic)
        return "not an effect pack";
    out.mVersion = LoadLittleU32(bytes + 4);
    out.mProgramCount = LoadLittleU32(bytes + 8);
    out.mShaderCount = LoadLittleU32(bytes + 12);
    out.mDataOffset = LoadLittleU32(bytes + 16);
    // Both ends are allowed: an offset of 20 means an empty index, and one equal to the pack
    // length means no bytes follow the index.
    if (out.mDataOffset < kEffectPackHeaderSize || out.mDataOffset > packLength)
        return "the data offset lies outside the pack";
    return nullptr;
}

// Fills the output as it goes, so after a fault it may hold part of a pack and must not be used.
const char* ParseEffectPackIndex(const K3EffectPackHeader& header, const uint8_t* index, size_t indexSize,
                                 uint64_t packLength, K3EffectPackIndex& out) {
    out = K3EffectPackIndex();
    out.mHeader = header;
    IndexCursor cursor(index, indexSize);
    // Counts are bounded by the bytes they need before anything is reserved.
    if (uint64_t(header.mShaderCount) * kEffectPackShaderEntrySize > cursor.GetLeft())
        return "the shader table runs past the index";
    // The subtraction cannot wrap, because the shader table was just found to fit. With 100 index
    // bytes and 2 shaders, 48 bytes go to the table and 52 remain, so two program headers of 32
    // bytes are refused.
    if (uint64_t(header.mProgramCount) * kEffectPackProgramHeaderSize >
        cursor.GetLeft() - size_t(header.mShaderCount) * kEffectPackShaderEntrySize)
        return "the program records run past the index";

    out.mShaders.resize(header.mShaderCount);
    for (K3EffectPackShader& shader : out.mShaders) {
        // Needs no null test: the whole table was measured against the index above.
        const uint8_t* const entry = cursor.Take(kEffectPackShaderEntrySize);
        shader.mKind = LoadLittleU32(entry);
        for (uint32_t word = 0; word < 3; ++word)
            shader.mParameterSet[word] = LoadLittleU32(entry + 4 + 4 * word);
        shader.mSize = LoadLittleU32(entry + 16);
        shader.mOffset = LoadLittleU32(entry + 20);
        shader.mpFault = CheckShaderEntry(shader, packLength);
    }

    out.mPrograms.resize(header.mProgramCount);
    for (K3EffectPackProgram& program : out.mPrograms) {
        const uint8_t* const record = cursor.Take(kEffectPackProgramHeaderSize);
        // The earlier test counted only the fixed headers. Overrides and passes of previous
        // programs use up bytes too, so a later record can still run out.
        if (!record)
            return "a program record runs past the index";
        program.mEffectType = int32_t(LoadLittleU32(record));
        program.mFeatures = LoadLittleU64(record + 4);
        program.mExtraKey = LoadLittleU64(record + 12);
        program.mTechnique = LoadLittleU32(record + 20);
        program.mPassCount = LoadLittleU32(record + 24);
        program.mSamplerOverrideCount = LoadLittleU32(record + 28);
        const uint64_t bodySize = uint64_t(program.mSamplerOverrideCount) * kEffectPackSamplerOverrideSize +
                                  uint64_t(program.mPassCount) * kEffectPackPassSize;
        // Covers all the takes in the two loops below, and bounds how far the vectors can grow. It
        // precedes the pass limit in CheckProgram, so a program with too many passes is still read
        // through and the cursor reaches the next record.
        if (bodySize > cursor.GetLeft())
            return "a program's passes run past the index";

        // Kept as a position rather than a pointer, since the vector may move its elements while
        // it grows.
        program.mFirstSamplerOverride = uint32_t(out.mSamplerOverrides.size());
        for (uint32_t i = 0; i < program.mSamplerOverrideCount; ++i) {
            const uint8_t* const entry = cursor.Take(kEffectPackSamplerOverrideSize);
            out.mSamplerOverrides.push_back({LoadLittleU32(entry), LoadLittleU32(entry + 4), LoadLittleU32(entry + 8)});
        }
        program.mFirstPass = uint32_t(out.mPasses.size());
        for (uint32_t i = 0; i < program.mPassCount; ++i) {
            const uint8_t* const entry = cursor.Take(kEffectPackPassSize);
            K3EffectPackPass pass;
            // Three value words come first, at bytes 0 to 11, then three mask words at 12 to 23.
            for (uint32_t word = 0; word < 3; ++word) {
                pass.mStateValues[word] = LoadLittleU32(entry + 4 * word);
                pass.mStateMask[word] = LoadLittleU32(entry + 12 + 4 * word);
            }
            pass.mVertexShader = int32_t(LoadLittleU32(entry + 24));
            pass.mPixelShader = int32_t(LoadLittleU32(entry + 28));
            // An index past the table says the table itself is wrong, so
            // nothing of the pack is trusted.
            for (const int32_t shader : {pass.mVertexShader, pass.mPixelShader})
                if (shader >= 0 && uint32_t(shader) >= header.mShaderCount)
                    return "a shader index past the shader table";
            out.mPasses.push_back(pass);
        }
        program.mpFault = CheckProgram(out, program);
    }
    return nullptr;
}

// Walks the blob in stored order. A vertex blob with 2 bindings and 100 bytes of bytecode needs 12
// + 8 + 24 + 100 = 144 bytes; a longer one passes too.
const char* CheckEffectShaderBlob(uint32_t kind, const uint8_t* blob, size_t size) {
    IndexCursor cursor(blob, size);
    const uint8_t* const header = cursor.Take(kBlobHeaderSize);
    if (!header || (kind == eEffectShader_Vertex && !cursor.Take(kBlobInputMaskSize)))
        return "the shader header is cut short";
    const uint32_t bindingCount = LoadLittleU32(header + 4);
    const uint32_t bytecodeSize = LoadLittleU32(header + 8);
    // Once the bindings are known to fit, the takes in the loop cannot answer null.
    if (uint64_t(bindingCount) * kBlobBindingSize > cursor.GetLeft())
        return "the shader bindings run past the blob";
    for (uint32_t i = 0; i < bindingCount; ++i)
        if (LoadLittleU32(cursor.Take(kBlobBindingSize)) >= uint32_t(kEffectParameterCount))
            return "a shader binding names an unknown parameter";
    if (bytecodeSize > cursor.GetLeft())
        return "the shader bytecode runs past the blob";
    return nullptr;
}

// The container is set before the contents are checked, so callers must go by the returned string
// and not by whether they got a stream.
const char* ReadEffectPack(const Ptr<DataStream>& stream, Ptr<DataStream>& container, K3EffectPackIndex& out) {
    DataStream_Container::Open(container, stream);
    if (!container)
        return "not a container";
    const uint64_t length = container->GetSize();
    uint8_t headerBytes[kEffectPackHeaderSize];
    DataStreamCursor cursor(container, 0);
    if (length < kEffectPackHeaderSize || !cursor.ReadExact(headerBytes, kEffectPackHeaderSize))
        return "the header is cut short";
    K3EffectPackHeader header;
    if (const char* fault = ParseEffectPackHeader(headerBytes, length, header))
        return fault;
    // The header check has ensured that the data offset is at least 20, so this size cannot wrap.
    // The bytes are needed only during the parse, which copies its results out.
    std::vector<uint8_t> index(header.mDataOffset - kEffectPackHeaderSize);
    if (!cursor.ReadExact(index.data(), uint32_t(index.size())))
        return "the index cannot be read whole";
    return ParseEffectPackIndex(header, index.data(), index.size(), length, out);
}
