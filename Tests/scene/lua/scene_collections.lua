-- The scene subsystem's seven script collections, each function listed in
-- registration order.
SceneCollections = {
    {name = "SaveLoad", functions = {
        "SaveGame", "IsSaving", "SetupSaveIndicatorFlipBook", "SetupSaveIndicatorSpinner",
        "SetSaveIndicatorColors", "SetupSaveIndicatorDisplay", "DbgListSaveData", "SaveGameToBundle",
        "SaveGameIncremental", "LoadGame", "ResetGame", "NewGame", "SaveLoadClearRuntimeProperties",
        "SaveLoadGetRuntimeProperties", "SaveLoadPreSave", "SaveLoadPostSave", "SetSaveFinishedCallback",
        "CacheSaveGameImage", "GetSaveGameImage", "SaveLoadSetSaveDisplayName",
        "SaveLoadGetSystemWriteOpUnderwayMessage", "SaveLoadRemoveUserFiles", "SaveLoadHasAvailableSpace",
        "SaveLoadCreateBanner",
    }},
    {name = "Physics", functions = {
        "PhysicsSetDoneMovingCallback", "PhysicsMoveAgentToByTime", "PhysicsMoveAgentToBySpeed",
        "PhysicsMoveAgentThroughByTime", "PhysicsMoveAgentThroughBySpeed", "PhysicsMoveAgent",
        "PhysicsStopMovingAgent", "PhysicsStopAllMovingAgents", "PhysicsGetMovingAgentPos",
    }},
    {name = "PathAgent", functions = {
        "PathAgentTo", "PathAgentToAndWait", "PathAgentWait", "PathAgentFacePos", "PathAgentFaceAgent",
        "PathAgentMatchAgent", "PathAgentFaceCamera", "PathAgentIsPathing", "PathAgentStop",
        "PathAgentGetSpeedScale", "PathAgentSetSpeedScale", "PathAgentGetUsePosition",
        "PathAgentSetMaxPathLength", "PathAgentGetWalkBoxes", "PathAgentDoesPathReachDestination",
        "PathAgentIsBlocked", "PathAgentGetPathDistanceRemaining", "PathAgentSamplePath",
    }},
    {name = "WalkBoxes", functions = {
        "WalkBoxesGetClickPos", "WalkBoxesPosOnWalkBoxes", "WalkBoxesEnableAll", "WalkBoxesDisableTri",
        "WalkBoxesDisableAreaAroundAgent", "WalkBoxesEnableAreaAroundAgent", "WalkBoxesValidatePosition",
        "WalkBoxesSetVertexPos",
    }},
    {name = "Scene", functions = {
        "SceneOpen", "SceneAdd", "SceneRemove", "SceneRemoveAll", "ScenePrepareToRender",
        "SceneCaptureAgentInfo", "SceneAddReference", "SceneAddAgent", "SceneSetAgentStartPosition",
        "SceneSetAgentStartQuaternion", "SceneDeleteAgent", "SceneSetWalkBoxes", "SceneHide", "SceneIsHidden",
        "SceneGetCamera", "SceneGetSceneCamera", "SceneGetReferencedScene", "SceneGetSceneAgent", "SceneFind",
        "SceneIsActive", "SceneIsActiveByName", "SceneGetAgentSceneProps", "SceneGetAgentScenePropNames",
        "SceneGetBottomScene", "SceneGetActiveSceneNames", "SceneSetRenderPriority", "SceneRestoreAllAgents",
        "SceneGetAgentNames", "SceneGetAgents", "SceneGetSelectableAgents",
        "SceneGetSelectableAgentsInCamera", "SceneAddOnCameraChangeCallback",
        "SceneSetSkipRenderResroucesDuringPreload", "ScenePreload", "SceneGetAgentAttachAgent",
    }},
    {name = "Camera", functions = {
        "CameraActivate", "CameraGetScreenPosFromWorldPos", "CameraPush", "CameraPop", "CameraSettle",
        "CameraGetFOV", "CameraSetFOV", "CameraSetNavTarget", "CameraSetNavTargetOffset", "CameraSetNavHome",
        "CameraSetNavMode", "CameraSetNavResetOnActivate", "CameraSetNavChore", "CameraGetSettled",
        "CameraGetLogicalScreenPos", "CameraGetWorldPosFromLogicalScreenPos",
    }},
    {name = "Agent", functions = {
        "AgentCreate", "AgentDuplicate", "AgentDestroy", "AgentAtCursorPos", "AgentPreLoad",
        "AgentIsUnderCursor", "AgentAtScreenPos", "AgentAtLogicalScreenPos", "AgentsAtLogicalScreenPos",
        "IsAgentAtLogicalScreenPos", "AgentSelectionIsOccluded", "AgentAttach", "AgentAttachToNode",
        "AgentDetach", "AgentCollide", "AgentContaining", "AgentFind", "AgentExists", "AgentGetPos",
        "AgentSetPos", "AgentGetRot", "AgentGetQuat", "AgentSetRot", "AgentSetRotFromQuat", "AgentIncYRot",
        "AgentIncRot", "AgentGetForwardVec", "AgentGetRightVec", "AgentGetName", "AgentSetName",
        "AgentIsAncestor", "AgentGetParent", "AgentGetParentNode", "AgentHasChild", "AgentGetChild",
        "AgentGetAttachments", "AgentGetChildren", "AgentGetScreenPos", "AgentGetLogicalScreenPos",
        "AgentSetWorldPosFromLogicalScreenPos", "AgentGetSelectionScreenPos", "AgentGetWorldRot",
        "AgentGetWorldRotQuat", "AgentSetWorldRot", "AgentSetWorldRotFromQuat", "AgentGetWorldPos",
        "AgentHasNode", "AgentSetWorldPos", "AgentSetWorldPosFromScreenPos", "AgentGetWorldPosFromScreenPos",
        "AgentSetWorldPosFromCursorPos", "AgentGetWorldPosFromCursorPos", "AgentHide", "AgentInsert",
        "AgentIsHidden", "AgentFacePos", "AgentGetProperties", "AgentGetTransientProperties",
        "AgentGetRuntimeProperties", "AgentGetSceneProperties", "AgentGetClassProperties", "AgentGetProperty",
        "AgentHasProperty", "AgentSetProperty", "AgentSetSceneProperty", "AgentRemovePropertyKeyValues",
        "AgentImportPropertyKeyValues", "AgentImportAgentPropertyKeyValues", "AgentIsParentProperty",
        "AgentRestore", "AgentSetSelectable", "AgentGetCamera", "AgentEnableMover", "AgentGetScene",
        "AgentGetPixelScale", "AgentDistanceToAgent", "AgentDistanceToScreenPos", "AgentGetSelectionCenter",
        "AgentLocalToWorld", "AgentWorldToLocal", "AgentRotateToWorld", "AgentRotateToLocal",
        "AgentGetAnglesTo", "AgentIsOnScreen", "AgentIsReferenced", "AgentIsValid", "AgentTurnTowards",
        "AgentAddOnDestroyCallback", "AgentGetCorner", "AgentResetSkeletonHomogenousInfo",
        "AgentSetLightingForAllTextures", "AgentHasAlphaBlendedTexture", "AgentGetControllers",
        "AgentGetPriorityOfHighestPriorityContoller",
    }},
}

-- Every name is a global function, and no name is listed twice.
function check_scene_collection_globals()
    local seen, count = {}, 0
    for _, collection in ipairs(SceneCollections) do
        for _, name in ipairs(collection.functions) do
            expect_eq(seen[name], nil, name .. " is listed twice")
            seen[name] = true
            count = count + 1
            expect_eq(type(_G[name]), "function", collection.name .. ": " .. name)
        end
    end
    expect_eq(count, 204)
end

-- Argument lists none of which names anything that exists.
local nothing = {
    {label = "no arguments", args = {}},
    {label = "nil arguments", args = {nil, nil, nil, nil, nil, nil, nil, nil}, n = 8},
    {label = "names of nothing", args = {"attic", "attic", "attic", "attic", "attic", "attic"}},
}

-- Argument lists whose first names something of the open room.
local function beside_the_room(room)
    return {
        {label = "the scene, then names of nothing", args = {room, "attic", "attic", "attic", "attic"}},
        {label = "a camera, then names of nothing", args = {"eye", "attic", "attic", "attic", "attic"}},
        {label = "an agent without a camera, then names of nothing",
         args = {"lamp", "attic", "attic", "attic", "attic"}},
    }
end

-- Functions that wait for their work, which a plain call cannot do.
local waits = {PathAgentToAndWait = true, PathAgentWait = true}

-- Each call must end normally, with whatever empty answer and report its
-- family gives, never a Lua error.
local function call_with(name, rows)
    if waits[name] then
        return
    end
    for _, row in ipairs(rows) do
        local ok, message = pcall(_G[name], table.unpack(row.args, 1, row.n or #row.args))
        assert(ok, name .. " with " .. row.label .. ": " .. tostring(message))
    end
end

function call_with_nothing(collectionName)
    for _, collection in ipairs(SceneCollections) do
        if collection.name == collectionName then
            for _, name in ipairs(collection.functions) do
                call_with(name, nothing)
            end
            return
        end
    end
    assert(false, "no collection is named " .. tostring(collectionName))
end

function call_beside_the_room(name, room)
    call_with(name, beside_the_room(room))
end
