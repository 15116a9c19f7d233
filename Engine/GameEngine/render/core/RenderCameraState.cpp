#include "GameEngine/render/core/RenderCameraState.h"

void RenderClearValues::Reset() { *this = RenderClearValues{}; }

void RenderCameraState::Reset() {
    mClearValues.Reset();
    mView.SetIdentity();
    mPreviousView.SetIdentity();
    mProjection.SetIdentity();
    mPosition = {0, 0, 0};
    mNearClip = 0;
    mFarClip = 1.0f;
    mHorizontalFov = 0;
    mVerticalFov = 0;
    mAspectRatio = kDefaultAspectRatio;
    mExposure = 0;
    mTargetWidth = 0;
    mTargetHeight = 0;
}
