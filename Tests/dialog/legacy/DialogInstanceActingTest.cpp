// A legacy dialog run and acting: no run is current while none runs, and a
// run's instance that goes ends the palette idles started on its behalf,
// leaving those of other runs.

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using Status = ActingPaletteClass::PaletteClassStatus;

TEST(LegacyDialogActing, ARunThatGoesEndsItsPaletteIdles) {
    EXPECT_EQ(DialogManager::GetCurrentDialogID(), -1);
    const auto paletteClass = std::make_unique<ActingPaletteClass>();
    for (const auto& [agent, dialog] : {std::pair("teller", 7), std::pair("listener", 8)})
        ASSERT_TRUE(Status::SetPaletteClass(1, String(agent), Handle<StyleGuide>(), paletteClass.get(), false, -1,
                                            dialog));
    { const DialogInstance run(7); }
    EXPECT_EQ(Status::FindSlotStatus(1, String("teller")), nullptr);
    ASSERT_NE(Status::FindSlotStatus(1, String("listener")), nullptr);
    EXPECT_EQ(Status::FindSlotStatus(1, String("listener"))->GetOwnerDialogID(), 8);
    Status::DestroyAll();
}

} // namespace
