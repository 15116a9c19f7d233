#pragma once

// The descriptions the engine builds at start-up, one after another, so that
// records and containers stored in files can be found by name before the
// first frame asks for any of them.

void RegisterStartupMetaClassDescriptions();

// Every value type a script or a stored "prop" file may name: those of the
// property layer and below (RegisterPropertyValueTypes), then the value
// records, handles and containers of the layers above. Runs before the
// preferences are read.
void RegisterStartupValueTypes();
