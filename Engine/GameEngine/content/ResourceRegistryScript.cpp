// The registry script: the description model of resource sets in Lua, run by
// every assembly before the description files. Description files create
// descriptions, register them here, and AssembleResources turns each
// registered description into locations and sets and enables them.

#include "GameEngine/content/ResourceFramer.h"

namespace {

// Running the text empties _resourceRegistry, so descriptions have to be registered again after
// each run. A name clash is won only by a higher descriptionPriority: 1 replaces 0, but a second 0
// is rejected with a message. AssembleResources mounts every description before it enables a set,
// because pairs() has no fixed order and a set may need a location that a later description
// creates. In MountDirectory, a logicalName of "<Menu>" with path equal to localDir gives
// "<Menu>/", which is mounted only if localDirIncludeBase is set.
const char kRegistryScript[] = R"LUA(
_resourceRegistry = {}

function AssembleResourcesStart() end
function AssembleResourcesEnd() end

local function CurrentDirectory()
    return rawget(_G, "_currentDirectory") or ""
end

local function CurrentFile()
    return rawget(_G, "_currentFile") or ""
end

-- Names kept for older description files.
function UnRegisterResourceDescription(name) return UnRegisterResourceLocationConfiguration(name) end
function CreateSetDescription(name) return CreateResourceLocationConfiguration(name) end
function CreateDevSetDescriptionFromBaseSet(base) return CreateDevConfigFromBaseConfig(base) end
function RegisterSetDescription(set) return RegisterResourceLocationConfiguration(set) end
function RegisterDescriptionWithResourceAssembler()
    print("Using legacy description file '" .. CurrentDirectory() .. CurrentFile() ..
          "'. Please remove and update _Project directory")
end

function UnRegisterResourceLocationConfiguration(name)
    if name ~= nil and name ~= "" then
        _resourceRegistry[name] = nil
    end
end

function CreateResourceLocationConfiguration(name)
    if name == nil or name == "" then
        print("cannot create set descriptions, missing name")
        name = ""
    end
    return {
        name = name,
        setName = name,
        logicalName = "<" .. name .. ">",
        priority = 0,
        localDir = CurrentDirectory(),
        enableMode = "bootable",
        version = "trunk",
        descriptionPriority = 0,
        gameDataName = name .. " Game Data",
        gameDataPriority = 0,
        gameDataEnableMode = "constant",
        localDirIncludeBase = true,
        localDirRecurse = true,
        localDirExclude = { "_dev/" },
        gameDataArchives = {},
    }
end

function CreateDevConfigFromBaseConfig(base)
    local dev = CreateResourceLocationConfiguration(base.name .. " Dev")
    dev.setName = "Dev"
    dev.logicalDestination = nil
    dev.priority = -9999
    dev.enableMode = "localization"
    dev.gameDataName = "Dev"
    dev.gameDataEnableMode = "localization"
    dev.logicalName = base.logicalName
    dev.localDir = base.localDir
    dev.localDirIncludeBase = false
    dev.localDirIncludeOnly = { "_dev/" }
    dev.localDirExclude = nil
    return dev
end

function RegisterResourceLocationConfiguration(set)
    if type(set) ~= "table" or set.name == nil or set.name == "" or not rawget(_G, "_registerCollections") then
        return
    end
    local existing = _resourceRegistry[set.name]
    if existing == nil or (existing.descriptionPriority or 0) < (set.descriptionPriority or 0) then
        _resourceRegistry[set.name] = set
        return
    end
    Print("Cannot apply set " .. set.name .. " from " .. CurrentDirectory() .. CurrentFile() ..
          " at priority " .. tostring(set.descriptionPriority or 0))
    Print("The existing resource set from " .. tostring(existing.localDir) ..
          " is applied at higher priority " .. tostring(existing.descriptionPriority or 0))
end

-- Whether the path ends with "/" followed by one of the entries.
local function EndsWithEntry(path, entries, lowerCase)
    for _, entry in pairs(entries) do
        local suffix = "/" .. (lowerCase and string.lower(tostring(entry)) or tostring(entry))
        if #suffix > 1 and string.sub(path, -#suffix) == suffix then
            return true
        end
    end
    return false
end

-- The set's local directory as a concrete location, mapped into the set's
-- logical location by the game-data set.
local function MountDirectory(set, path)
    if set.localDirIncludeOnly ~= nil and next(set.localDirIncludeOnly) ~= nil and
       not EndsWithEntry(string.lower(path), set.localDirIncludeOnly, true) then
        return
    end
    if set.localDirExclude ~= nil and EndsWithEntry(path, set.localDirExclude, false) then
        return
    end
    local logicalPath = set.logicalName .. "/" .. string.sub(path, #set.localDir + 1)
    if logicalPath == set.logicalName .. "/" and not set.localDirIncludeBase then
        return
    end
    if ResourceCreateConcreteDirectoryLocation(logicalPath, path) then
        ResourceSetMapLocation(set.gameDataName, set.logicalName, logicalPath)
    else
        print("Attempting to create concrete location " .. logicalPath .. " from directory " .. path ..
              " but it already has been defined.  Ignoring this assignment. Please fix!")
    end
    -- Subfolders are visited only by tool builds, which this runtime is not.
end

local function CacheModeOf(fileName)
    local lower = string.lower(fileName)
    if string.find(lower, "_mem", 1, true) then return "mem" end
    if string.find(lower, "_sync", 1, true) then return "hddsync" end
    if not string.find(lower, "_disc", 1, true) then return "hdd" end
    return "none"
end

local function MountArchives(set)
    for _, address in pairs(set.gameDataArchives or {}) do
        local locationId = ResourceResolveAddressToConcreteLocationID(address)
        local fileName = ResourceAddressGetResourceName(address)
        if locationId ~= nil and fileName ~= nil then
            local archiveId = locationId .. fileName .. "/"
            ResourceCreateConcreteArchiveLocation(archiveId, fileName, locationId, CacheModeOf(fileName))
            ResourceSetMapLocation(set.gameDataName, set.logicalName, archiveId)
        end
    end
end

-- The flags of a resource set by the description's enable mode.
local kSetFlagsByMode = {
    constant = {dynamic = false, bootable = false, sticky = false},
    bootable = {dynamic = true, bootable = true, sticky = false},
    localization = {dynamic = true, bootable = false, sticky = true},
}

local function CreateSet(name, priority, flags)
    ResourceSetCreate(name, priority, flags.dynamic, flags.bootable, flags.sticky)
end

local function MountDescription(set, autoApply)
    ResourceCreateLogicalLocation(set.logicalName)
    local mode = set.enableMode
    local mainFlags = kSetFlagsByMode[mode]
    local hasMainSet = mainFlags ~= nil
    if hasMainSet then
        CreateSet(set.setName, set.priority, mainFlags)
    end
    if hasMainSet and set.logicalDestination ~= nil and set.logicalDestination ~= "" then
        ResourceSetMapLocation(set.setName, set.logicalDestination, set.logicalName)
    end

    -- Game data of any other mode is constant.
    local dataFlags = kSetFlagsByMode[set.gameDataEnableMode] or kSetFlagsByMode.constant
    CreateSet(set.gameDataName, set.gameDataPriority, dataFlags)

    -- Tool builds mount archives first; this runtime mounts folders first.
    if set.localDir ~= nil and set.localDir ~= "" then
        MountDirectory(set, set.localDir)
    end
    MountArchives(set)

    autoApply[#autoApply + 1] = set.gameDataName
    if hasMainSet and mode == "constant" then
        autoApply[#autoApply + 1] = set.setName
    end
    RegisterResourceDescriptionWithEngine(set)
end

function AssembleResources()
    AssembleResourcesStart()
    local autoApply = {}
    for _, set in pairs(_resourceRegistry) do
        MountDescription(set, autoApply)
    end
    for _, name in ipairs(autoApply) do
        ResourceSetEnable(name)
    end
    AssembleResourcesEnd()
end
)LUA";

} // namespace

const char* ResourceFramer::GetRegistryScript() { return kRegistryScript; }
