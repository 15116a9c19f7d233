#include "GameEngine/dialog/DialogServices.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/TextDialogService.h"

namespace {

class DialogHandleTypes final : public DialogHandleTypeService {
public:
    MetaClassDescription* GetDialogHandleType() override { return GetMetaClassDescription<Handle<Dlg>>(); }
};

// Dialog trees and legacy dialog resources cannot be read yet, so no dialog
// loads and no text is found: text objects show their plain text.
class DialogTextNodes final : public TextDialogService {
public:
    bool GetTextNodeText(const Handle<Dlg>&, Symbol, String&) override { return false; }
    bool GetDialogResourceText(const Handle<DialogResource>&, const String&, String&) override { return false; }
};

DialogHandleTypes gDialogHandleTypes;
DialogTextNodes gTextNodes;

} // namespace

void InstallDialogServices() {
    Service<DialogHandleTypeService>::Install(gDialogHandleTypes);
    Service<TextDialogService>::Install(gTextNodes);
}

void RemoveDialogServices() {
    Service<TextDialogService>::Remove(gTextNodes);
    Service<DialogHandleTypeService>::Remove(gDialogHandleTypes);
}
