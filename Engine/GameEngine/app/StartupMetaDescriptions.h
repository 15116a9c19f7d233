#pragma once

// The descriptions the engine builds at start-up, one after another, so that
// records and containers stored in files can be found by name before the
// first frame asks for any of them.

void RegisterStartupMetaClassDescriptions();
