#include "GameEngine/dialog/Dlg.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

int32_t RefuseDialogTree(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream* const stream = static_cast<MetaStream*>(userData);
    if (!stream || !stream->IsReading())
        return eMetaOp_Succeed;
    return stream->RefuseRead("dialog", "dialog trees cannot be read yet");
}

} // namespace

Dlg::Dlg() = default;

Dlg::~Dlg() = default;

DlgNode* Dlg::AddNode(std::unique_ptr<DlgNode> node) {
    if (!node)
        return nullptr;
    mNodes.push_back(std::move(node));
    return mNodes.back().get();
}

void MetaClassBuilder<Dlg>::Build(MetaClassDescription& description) {
    static MetaOperationDescription operation{};
    description.mpExt = Dlg::kExtension;
    ContainerMeta::Install(description, operation, eMetaOpSerialize, &RefuseDialogTree);
}
