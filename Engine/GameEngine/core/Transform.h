#pragma once

// Rotation followed by translation. a * b applies b first: its rotation is
// a.mRot * b.mRot and its translation a.mTrans + a.mRot(b.mTrans).

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

struct Transform {
    Quaternion mRot;
    Vector3 mTrans;

    constexpr Transform() = default;
    constexpr Transform(const Quaternion& rot, const Vector3& trans) : mRot(rot), mTrans(trans) {}

    Transform operator*(const Transform& b) const { return {mRot * b.mRot, mTrans + mRot.Rotate(b.mTrans)}; }
    // This transform becomes itself composed with `other` (other applied first).
    void MultiplyInPlace(const Transform& other) {
        mTrans = mTrans + mRot.Rotate(other.mTrans);
        mRot = mRot * other.mRot;
    }
    Transform& operator*=(const Transform& b) { MultiplyInPlace(b); return *this; }

    Vector3 TransformPoint(const Vector3& p) const { return mRot.Rotate(p) + mTrans; }

    Transform Inverse() const {
        const Quaternion inv = mRot.Conjugate();
        return {inv, -inv.Rotate(mTrans)};
    }

    // This transform seen from frame: frame * RelativeTo(frame) == *this.
    // Rotations are taken as unit (the conjugate stands for the inverse).
    Transform RelativeTo(const Transform& frame) const {
        const Quaternion inv = frame.mRot.Conjugate();
        return {inv * mRot, inv.Rotate(mTrans - frame.mTrans)};
    }
};
