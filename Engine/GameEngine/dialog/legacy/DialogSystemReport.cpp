/*
 * Prints one printf-style line to the engine console under the dialog category, or drops it
 * without a console.
 */
#include "GameEngine/dialog/legacy/DialogSystemReport.h"

void DialogSystemReport(const char* format, ...) {
    ConsoleBase* const console = ConsoleBase::GetConsole();
    if (!console)
        return;
    console->SetStatus(0, "Dialog System");
    va_list arguments;
    va_start(arguments, format);
    console->VPrintf(format, arguments);
    va_end(arguments);
    console->Printf("\n");
}
