/*
 * Prints a console line for each slot without an installed service and returns their count; an
 * empty span gives 0.
 */
#include "GameEngine/core/Service.h"

#include "GameEngine/core/Console.h"

uint32_t ReportServicesNotInstalled(std::span<const ServiceSlotState> slots) {
    uint32_t missing = 0;
    for (const ServiceSlotState& slot : slots) {
        if (slot.mbInstalled)
            continue;
        ConsolePrintf("Service not installed: %s\n", slot.mpName);
        ++missing;
    }
    return missing;
}
