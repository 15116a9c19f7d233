#pragma once

// Registers this folder's script functions: the general script functions: properties, time and random, script control and hashes, threads and tables, containers, maths, text and engine queries.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterGeneralScriptFunctions();
