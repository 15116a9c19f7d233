#pragma once

// Version record files ("Type(crc).vers") as resources: the reader that finds
// them through the master location "<>" and reads them with the binary meta
// stream, and a writer for tools and tests. The runtime itself writes none.

#include "GameEngine/meta/SerializedVersionInfo.h"

class ResourceConcreteLocation;
class String;

// Start-up and shutdown: while the stream layer's services are installed,
// RetrieveCompiledVersionInfo reads record files through ReadVersionInfoFile
// and the serializer takes its stored layouts from them.
void InstallMetaStreamServices();
void RemoveMetaStreamServices();

// Finds the name through "<>" and reads the record from it.
VersionInfoFileResult ReadVersionInfoFile(const String& fileName, SerializedVersionInfo& record);

// Stores the record in the location under its file name (normalised type
// name). True when the whole file was written; a "missing" remembered for
// that layout is then forgotten.
bool WriteVersionInfoFile(ResourceConcreteLocation& location, const SerializedVersionInfo& record);
