#pragma once

// What the post effects take from a scene and its camera, copied by the
// scene renderer when it records the scene: the colour-grading switches,
// the depth-of-field blur maxima and sharp shadows. The defaults turn every
// effect off.

#include <cstdint>

struct PostEffectSceneSettings {
    bool mbSharpShadows = false;        // "FX Sharp Shadows Enabled"

    bool mbTonemap = false;             // "FX Tonemap Enabled"
    int32_t mTonemapType = 0;           // "FX Tonemap Type"; 2 is filmic
    bool mbTonemapDOF = false;          // "FX Tonemap DOF Enabled"
    float mTonemapIntensity = 0.0f;     // "FX Tonemap Intensity"
    bool mbTonemapRGB = false;          // "FX Tonemap RGB Enabled"
    bool mbTonemapRGBDOF = false;       // "FX Tonemap RGB DOF Enabled"
    bool mbLevels = false;              // "FX Levels Enabled"
    float mLevelsBlack = 0.0f;          // "FX Levels Black Point"
    float mLevelsWhite = 1.0f;          // "FX Levels White Point"
    float mLevelsIntensity = 1.0f;      // "FX Levels Intensity"
    bool mbVignetteTint = false;        // "FX Vignette Tint Enabled"
    bool mbRadialBlur = false;          // the camera's radial blur is active

    // The camera's depth of field wins over the scene's.
    bool mbCameraDOF = false;
    float mCameraDOFNearMax = 0.0f;
    float mCameraDOFFarMax = 0.0f;
    bool mbSceneDOF = false;            // "FX DOF Enabled"
    float mSceneDOFNearMax = 0.0f;      // "FX DOF Near Max"
    float mSceneDOFFarMax = 0.0f;       // "FX DOF Far Max"
};
