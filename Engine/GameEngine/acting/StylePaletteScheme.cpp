#include "GameEngine/acting/Style.h"

#include "GameEngine/core/Console.h"

// The palette class runtime is not built yet: the palette scheme of style
// idles plays nothing and says so once.

namespace {

void NoteNotBuilt() {
    static bool sbNoted = false;
    if (sbNoted)
        return;
    sbNoted = true;
    ConsolePrintf("Style idles: the palette scheme is not built yet; palette idles do not play\n");
}

} // namespace

namespace StylePaletteScheme {

void SetPaletteClass(int32_t, const String&, const Handle<StyleGuide>&, ActingPaletteClass*, bool, int32_t) {
    NoteNotBuilt();
}

void SetDirectIdle(int32_t, const String&, const AnimOrChore&, bool) { NoteNotBuilt(); }

int32_t FindSlotStatusOwner(int32_t, const String&) { return -1; }

} // namespace StylePaletteScheme
