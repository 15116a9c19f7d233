#pragma once

// What the style-guide fuzzer does with one input, shared with the test
// that replays its saved inputs: the first byte picks the reader (even: a
// "style" file into a style guide; odd: a stored style-guide reference),
// the rest is the file. A read either fails or gives an object that writes
// and reads back to the same bytes; a reference read has no palette-class
// index left waiting.

#include "StoredFile.h"

#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/acting/StyleGuideRef.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace StyleGuideFuzz {

using StoredFile::Bytes;

constexpr uint8_t kGuide = 0;
constexpr uint8_t kReference = 1;

inline bool ReadStyleGuideInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return true;
    const Bytes file(data + 1, data + size);
    if ((data[0] & 1) == kGuide) {
        StyleGuide guide;
        if (MetaStreamTest::ReadObject(file, guide) != eMetaOp_Succeed)
            return true;
        return StoredFile::ReadsBackAsWritten(guide);
    }
    StyleGuideRef reference;
    if (MetaStreamTest::ReadObject(file, reference) != eMetaOp_Succeed)
        return true;
    return reference.mPaletteClassIndex == -1 && StoredFile::ReadsBackAsWritten(reference);
}

// The guide handle, the class and group ids, the overridden flag, the
// waiting class index and the used palettes (a count, then each flag).
inline Bytes ReferenceFile(const char* guide, int32_t classId, int32_t groupId, bool overridden, int32_t index,
                           const std::vector<bool>& palettesUsed) {
    StoredFile::Writer w;
    w.U8(kReference);
    StoredFile::Writer object;
    object.HandleMember(guide, "StyleGuide").I32(classId).I32(groupId).Bool(overridden).I32(index);
    object.Block([&](StoredFile::Writer& used) {
        used.I32(int32_t(palettesUsed.size()));
        for (const bool flag : palettesUsed)
            used.Bool(flag);
    });
    return w.Append(StoredFile::File(object)).bytes;
}

// An empty guide file (refused; the guides written from their layout come
// from Tests/acting/fixtures/make_style.py); a reference to no guide; one by id to
// the keeper's guide; one with an index still to resolve, as older data
// stores it; and that one cut short.
inline std::vector<Bytes> MakeSeeds() {
    StoredFile::Writer guide;
    guide.U8(kGuide).Append(StoredFile::File(StoredFile::Writer()));
    const Bytes byIndex = ReferenceFile("keeper.style", -1, -1, false, 2, {true, false, true});
    return {guide.bytes, ReferenceFile(nullptr, -1, -1, false, -1, {}),
            ReferenceFile("keeper.style", 17, 4, true, -1, {false}), byIndex, StoredFile::CutShort(byIndex, 2)};
}

} // namespace StyleGuideFuzz
