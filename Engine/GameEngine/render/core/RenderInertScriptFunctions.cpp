// Render functions that scripts of other platforms and older games call and
// that have nothing to act on here: each takes its arguments, changes
// nothing and gives a fixed answer.

#include "GameEngine/script/ScriptFunctions.h"

#include <cstdint>

namespace {

// The quality value RenderGetQualityLevel answers.
constexpr int64_t kFixedQualityLevel = 0;

} // namespace

SCRIPT_FUNCTION(RenderSetRebootTexture) { return call.Return(); }
SCRIPT_FUNCTION(RenderFullscreenTexture) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(RenderLightmaps) { return call.Return(); }
SCRIPT_FUNCTION(RenderGetQualityLevel) { return call.ReturnInteger(kFixedQualityLevel); }
SCRIPT_FUNCTION(RenderSetQualityLevel) { return call.Return(); }
SCRIPT_FUNCTION(ScreenShot) { return call.Return(); }
SCRIPT_FUNCTION(RenderUseLightsRadiusForDistances) { return call.Return(); }
SCRIPT_FUNCTION(RenderSetIphoneEmulation) { return call.Return(); }
SCRIPT_FUNCTION(ResetShaderEmulation) { return call.Return(); }
SCRIPT_FUNCTION(RenderSetSelectDimAmountAE) { return call.Return(); }
SCRIPT_FUNCTION(RenderSetFXToonRenderingQuality) { return call.Return(); }
SCRIPT_FUNCTION(RenderSetFXShadowsRenderingQuality) { return call.Return(); }
SCRIPT_FUNCTION(RenderAfterEffectsOnOff) { return call.Return(); }
SCRIPT_FUNCTION(RenderPreloadShader) { return call.Return(); }

SCRIPT_COLLECTION(RenderInert,
    SCRIPT_ENTRY(RenderSetRebootTexture),
    SCRIPT_ENTRY(RenderFullscreenTexture),
    SCRIPT_ENTRY(RenderLightmaps),
    SCRIPT_ENTRY(RenderGetQualityLevel),
    SCRIPT_ENTRY(RenderSetQualityLevel),
    SCRIPT_ENTRY(ScreenShot),
    SCRIPT_ENTRY(RenderUseLightsRadiusForDistances),
    SCRIPT_ENTRY(RenderSetIphoneEmulation),
    SCRIPT_ENTRY(ResetShaderEmulation),
    SCRIPT_ENTRY(RenderSetSelectDimAmountAE),
    SCRIPT_ENTRY(RenderSetFXToonRenderingQuality),
    SCRIPT_ENTRY(RenderSetFXShadowsRenderingQuality),
    SCRIPT_ENTRY(RenderAfterEffectsOnOff),
    SCRIPT_ENTRY(RenderPreloadShader))
