#pragma once

// The default meta operations of resource types over resource locations and
// data streams: load (25), save (68), copy to another location (70), delete
// from the location (71), and the embedded-resource registration run on
// attach (72) and detach (73). A type may install its own function for any of
// these ids; these apply otherwise.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <optional>

class DataStream;
class ResourceConcreteLocation;
class String;
struct ResourceCopyRequest;
struct ResourceLoadRequest;

// Member flag of a member whose object is itself a resource held by value.
inline constexpr uint32_t kMemberFlagEmbeddedResource = 0x800000;

// Installs the functions below as the process-wide defaults of their ids.
void InstallHandleMetaOperationDefaults();

// 25, user data ResourceLoadRequest. Mode 0 finds the location, mode 1 tells
// whether the resource exists, mode 2 reads a new object through the binary
// meta stream. The location is found by name through the master location when
// the request has none.
int32_t LoadObjectDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* request);
// What every load over a location does first: finds the location by name
// when the request has none, then answers modes 0 and 1. Empty for mode 2,
// whose object the caller makes.
std::optional<int32_t> AnswerLocationQuery(ResourceLoadRequest& request);
// Opens `name` at the location for reading and reads a new object of the
// description's type from it with the binary meta stream. The object is
// stored in `out` whenever one was made; the caller deletes it on false.
bool ReadResourceObject(ResourceConcreteLocation* location, Symbol name, MetaClassDescription* description,
                        void*& out);

// The object's bytes as a finished binary meta stream in a memory stream
// named `name`; null when serialising failed.
Ptr<DataStream> WriteObjectToMemory(void* object, MetaClassDescription* description, Symbol name);

// 68, user data ResourceSaveRequest. Serialises into memory first, then
// writes a temporary resource and renames it over the stored one, so a failed
// serialisation or write leaves the stored resource as it was. Needs a
// location that lets the name be written. A type with a load operation of
// its own (not LoadObjectDefault) is refused with a report: its files are
// not meta streams.
int32_t SaveObjectDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* request);
// 70, user data ResourceCopyRequest. The copy is usable (1) only when the
// source was read and the destination saved; a source that cannot be read
// leaves the destination untouched, and so does a failed write. Destination
// names that could leave their folder are refused. The new object (mpNewObject) is the caller's
// either way.
int32_t CopyResourceThroughStreams(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* request);
// The two halves of that copy, for a type that builds its copy its own way
// in between. The first reads the source into mpNewObject: false when the
// request is incomplete, the destination name is refused or the read fails.
// The second names mpNewObject (operation 22) and saves it at the
// destination, which keeps its old bytes when the save fails.
bool ReadResourceCopySource(ResourceCopyRequest* request, MetaClassDescription* description);
int32_t SaveResourceCopy(ResourceCopyRequest* request, MetaClassDescription* description);
// 71, user data ResourceSaveRequest: 1 when the location deleted the resource.
int32_t DeleteFromLocationDefault(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* request);

// 72 and 73, user data the HandleObjectInfo the object is attached to: every
// embedded member is registered (or unregistered) in the object cache under
// its embedded resource name. 0 when the object, description or record is missing.
int32_t RegisterEmbeddedResources(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* info);
int32_t UnregisterEmbeddedResources(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* info);
// "\"<owner name's decimal value>:<member name>\" Embedded Resource"
String MakeEmbeddedResourceText(Symbol owner, const char* memberName);
Symbol MakeEmbeddedResourceName(Symbol owner, const char* memberName);
bool IsEmbeddedResourceMember(const MetaMemberDescription* member);
