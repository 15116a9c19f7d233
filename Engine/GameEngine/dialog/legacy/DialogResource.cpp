#include "GameEngine/dialog/legacy/DialogResource.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaStream.h"

#include <climits>

namespace {

int32_t RefuseDialogResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    if (!stream || !stream->IsReading())
        return eMetaOp_Succeed;
    return stream->RefuseRead("dialog resource", "legacy dialog resources cannot be read yet");
}

} // namespace

int32_t DialogResource::NextTextID() {
    while (mResTexts.count(miNextTextID))
        miNextTextID = miNextTextID == INT32_MAX ? 1 : miNextTextID + 1;
    return miNextTextID;
}

Ptr<DialogText> DialogResource::AddNewText() {
    String name;
    for (int32_t n = 1;; ++n) {
        name = String("text ");
        name += String::FromInt(n);
        if (!FindTextByName(name))
            break;
    }
    const int32_t id = NextTextID();
    std::unique_ptr<DialogText>& text = mResTexts[id];
    text = std::make_unique<DialogText>();
    text->mName = name;
    mTexts.push_back(id);
    return Ptr<DialogText>(text.get());
}

Ptr<DialogText> DialogResource::GetResText(int32_t id) const {
    const auto found = mResTexts.find(id);
    return Ptr<DialogText>(found == mResTexts.end() ? nullptr : found->second.get());
}

Ptr<DialogText> DialogResource::FindTextByName(const String& name) const {
    for (const int32_t id : mTexts) {
        const Ptr<DialogText> text = GetResText(id);
        if (text && text->mName.EqualsLowerCase(name))
            return text;
    }
    return Ptr<DialogText>();
}

void MetaClassBuilder<DialogResource>::Build(MetaClassDescription& description) {
    static MetaOperationDescription operation{};
    description.mpExt = DialogResource::kExtension;
    ContainerMeta::Install(description, operation, eMetaOpSerialize, &RefuseDialogResource);
}
