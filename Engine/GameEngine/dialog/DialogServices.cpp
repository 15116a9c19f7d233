#include "GameEngine/dialog/DialogServices.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/render/objects/TextDialogService.h"

namespace {

// No dialog resource type exists yet, so no dialog loads and no text node is
// found: text layouts show their plain text.
class DialogTextNodes final : public TextDialogService {
public:
    bool GetTextNodeText(const Handle<Dlg>&, Symbol, String&) override { return false; }
};

DialogTextNodes gTextNodes;

}

void InstallDialogServices() { Service<TextDialogService>::Install(gTextNodes); }

void RemoveDialogServices() { Service<TextDialogService>::Remove(gTextNodes); }
