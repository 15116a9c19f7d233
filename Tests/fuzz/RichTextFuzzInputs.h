#pragma once

// What the rich-text fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a marked-up text, parsed in a base
// style with one font and one texture loaded under plain names. The parse
// gives spans that are never empty, characters no more than the bytes, only
// the loaded texture as an image and only the two loaded fonts.

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/objects/RichText.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RichTextFuzz {

constexpr uint32_t kImageWidth = 48;

// The font and texture markup may name ("serif", "sign"), and the base
// font, loaded while it lives; needs the handle registry up.
class Session {
public:
    Session() {
        mImage.mWidth = kImageWidth;
        mhBase = Hold("base.font", &mBaseFont, GetMetaClassDescription<Font>());
        mhSerif = Hold("serif.font", &mSerifFont, GetMetaClassDescription<Font>());
        mhImage = Hold("sign.d3dtx", &mImage, GetMetaClassDescription<K3Texture>());
    }
    ~Session() {
        for (HandleBase* handle : {&mhBase, &mhSerif, &mhImage}) {
            handle->GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
            handle->Clear();
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    static HandleBase Hold(const char* name, void* object, MetaClassDescription* type) {
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromString(String(name)),
                                                   object, type);
        return handle;
    }

    Font mBaseFont;
    Font mSerifFont;
    K3Texture mImage;
    HandleBase mhBase;
    HandleBase mhSerif;
    HandleBase mhImage;
};

// False when a parse breaks the rule above. Call with a Session alive.
inline bool ReadRichTextInput(const uint8_t* data, size_t size) {
    TextStyle base;
    base.mhFont.SetObject(ResourceAddress::ConstructFromString(String("base.font")));
    ElementSpanList spans;
    ParseRichText(String(reinterpret_cast<const char*>(data), size), base, spans);
    size_t characters = 0;
    for (const Ptr<IElementSpan>& span : spans) {
        if (span->GetCount() < 1)
            return false;
        const Symbol font = span->GetStyle().mhFont.GetObjectName();
        if (!(font == Symbol("base.font")) && !(font == Symbol("serif.font")))
            return false;
        if (span->GetCodePoints()) {
            characters += size_t(span->GetCount());
            continue;
        }
        TextStyle unscaled = span->GetStyle();
        unscaled.mImageScale = 1.0f;
        if (span->GetCount() != 1 || span->GetElement(0).GetWidth(unscaled) != float(kImageWidth))
            return false;
    }
    return characters <= size;
}

inline std::vector<std::vector<uint8_t>> MakeSeeds() {
    const char* const texts[] = {
        "The harbour ^color:#ff8000^lamp^color:^ is lit.",
        "^font:serif^^kerning:1.5^^glyphScale:2^Title^^ body\ntext",
        "x<sign:4>y<sign.d3dtx>z<missing>w",
        "a\\^b\\\\c\\<d^shadowColor:dark-blue^^shadowHeight:2^e",
        "\xE3\x81\x82\xE3\x80\x82^imageColor: gray ^<sign: -2.5>^imageScale:.5^<sign>",
        "ab^nocolon^cd",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* text : texts)
        seeds.emplace_back(text, text + std::string(text).size());
    return seeds;
}

} // namespace RichTextFuzz
