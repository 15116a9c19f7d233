#include "GameEngine/acting/Style.h"

#include "GameEngine/acting/LegacyDialogService.h"
#include "GameEngine/acting/PaletteClassStatus.h"

// The palette scheme of style idles: each agent's slot plays through the
// palette class runtime, on behalf of the legacy dialog that runs (if any).

namespace StylePaletteScheme {

using Status = ActingPaletteClass::PaletteClassStatus;

void SetPaletteClass(int32_t slot, const String& agentName, const Handle<StyleGuide>& guide,
                     ActingPaletteClass* paletteClass, bool bRefresh, int32_t groupId) {
    Status::SetPaletteClass(slot, agentName, guide, paletteClass, bRefresh, groupId, GetCurrentLegacyDialogID());
}

void SetDirectIdle(int32_t slot, const String& agentName, const AnimOrChore& idle, bool bRefresh) {
    Status::SetDirectIdle(slot, agentName, idle, bRefresh, GetCurrentLegacyDialogID());
}

int32_t FindSlotStatusOwner(int32_t slot, const String& agentName) {
    const Status* const status = Status::FindSlotStatus(slot, agentName);
    if (!status)
        return -1;
    return status->GetOwnerDialogID() >= 0 ? 1 : 0;
}

} // namespace StylePaletteScheme
