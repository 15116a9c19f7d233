#include "GameEngine/dialog/DialogServices.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/render/objects/K3OverlayData.h"

namespace {

class DialogHandleTypes final : public DialogHandleTypeService {
public:
    MetaClassDescription* GetDialogHandleType() override { return GetMetaClassDescription<Handle<Dlg>>(); }
};

DialogHandleTypes gDialogHandleTypes;

} // namespace

void InstallDialogServices() { Service<DialogHandleTypeService>::Install(gDialogHandleTypes); }

void RemoveDialogServices() { Service<DialogHandleTypeService>::Remove(gDialogHandleTypes); }
