/*
 * Implements elementwise vector arithmetic and matrix products that write into a vector the caller
 * supplies and the method resizes, so repeated calls can reuse its storage. Sparse lookups run a
 * binary search inside one row, which works only while Insert keeps that row's columns sorted and
 * moves the starts of the later rows. The dense matrix gives the same products over a full
 * row-major array.
 */
#include "GameEngine/animation/mixing/IKLinearAlgebra.h"

#include <algorithm>
#include <cassert>

void IKVector::SetZero() {
    std::fill(mValues.begin(), mValues.end(), 0.0f);
}

float IKVector::Dot(const IKVector& other) const {
    assert(other.Size() == Size());
    float sum = 0.0f;
    for (size_t i = 0; i < mValues.size(); ++i)
        sum += mValues[i] * other.mValues[i];
    return sum;
}

void IKVector::Scale(float factor) {
    for (float& value : mValues)
        value *= factor;
}

void IKVector::AddScaled(const IKVector& other, float factor) {
    assert(other.Size() == Size());
    for (size_t i = 0; i < mValues.size(); ++i)
        mValues[i] += other.mValues[i] * factor;
}

void IKVector::Add(const IKVector& a, const IKVector& b, IKVector& out) {
    assert(a.Size() == b.Size());
    // out may be a or b: the resize then changes nothing, and each entry is read before it is
    // written.
    out.Resize(a.Size());
    for (uint32_t i = 0; i < a.Size(); ++i)
        out[i] = a[i] + b[i];
}

void IKVector::Subtract(const IKVector& a, const IKVector& b, IKVector& out) {
    assert(a.Size() == b.Size());
    out.Resize(a.Size());
    for (uint32_t i = 0; i < a.Size(); ++i)
        out[i] = a[i] - b[i];
}

void IKSparseMatrix::Resize(uint32_t rows, uint32_t columns) {
    mRowCount = rows;
    mColumnCount = columns;
    // One start more than there are rows, so mRowStart[r + 1] exists for the last row too; all
    // zeros make every row an empty range.
    mRowStart.assign(size_t(rows) + 1, 0);
    mColumns.clear();
    mValues.clear();
}

void IKSparseMatrix::Clear() {
    std::fill(mRowStart.begin(), mRowStart.end(), 0u);
    mColumns.clear();
    mValues.clear();
}

int64_t IKSparseMatrix::FindSlot(uint32_t row, uint32_t column) const {
    const auto begin = mColumns.begin() + mRowStart[row];
    const auto end = mColumns.begin() + mRowStart[row + 1];
    const auto at = std::lower_bound(begin, end, column);
    // The search gives the first column not below the one sought, which may be a larger one or the
    // row's end; both mean nothing is stored.
    return at != end && *at == column ? int64_t(at - mColumns.begin()) : -1;
}

void IKSparseMatrix::Insert(uint32_t row, uint32_t column, float value) {
    assert(row < mRowCount && column < mColumnCount);
    const uint32_t rowEnd = mRowStart[row + 1];
    // Appending at the end of the last filled row is the common case.
    uint32_t slot = rowEnd;
    // With columns 0, 2, 5 in the row and a new 3, the last column 5 is not below 3, so the search
    // finds the slot of 5 and 3 goes in there. That same test keeps the search short of the row's
    // end, so *at can be read.
    if (rowEnd > mRowStart[row] && mColumns[rowEnd - 1] >= column) {
        const auto at = std::lower_bound(mColumns.begin() + mRowStart[row], mColumns.begin() + rowEnd, column);
        slot = uint32_t(at - mColumns.begin());
        if (*at == column) {
            mValues[slot] = value;
            return;
        }
    }
    if (slot == mColumns.size()) {
        mColumns.push_back(column);
        mValues.push_back(value);
    } else {
        mColumns.insert(mColumns.begin() + slot, column);
        mValues.insert(mValues.begin() + slot, value);
    }
    // Every later row now begins one slot further on: starts 0, 2, 3 become 0, 3, 4 after an
    // insert in row 0.
    for (size_t r = size_t(row) + 1; r <= mRowCount; ++r)
        ++mRowStart[r];
}

float IKSparseMatrix::Find(uint32_t row, uint32_t column) const {
    const int64_t slot = FindSlot(row, column);
    return slot < 0 ? 0.0f : mValues[size_t(slot)];
}

bool IKSparseMatrix::IsStored(uint32_t row, uint32_t column) const {
    return FindSlot(row, column) >= 0;
}

void IKSparseMatrix::Multiply(const IKVector& x, IKVector& out) const {
    assert(x.Size() == mColumnCount);
    // out must not be x, as its entries are written while later rows still read x.
    out.Resize(mRowCount);
    for (uint32_t r = 0; r < mRowCount; ++r) {
        float sum = 0.0f;
        for (uint32_t k = mRowStart[r]; k < mRowStart[r + 1]; ++k)
            sum += mValues[k] * x[mColumns[k]];
        out[r] = sum;
    }
}

void IKSparseMatrix::TransposeMultiply(const IKVector& x, IKVector& out) const {
    assert(x.Size() == mRowCount);
    out.Resize(mColumnCount);
    // Each row adds its share to out, so the sums must start at 0; passing x as out would wipe the
    // input.
    out.SetZero();
    for (uint32_t r = 0; r < mRowCount; ++r)
        for (uint32_t k = mRowStart[r]; k < mRowStart[r + 1]; ++k)
            out[mColumns[k]] += mValues[k] * x[r];
}

void IKDenseMatrix::Resize(uint32_t rows, uint32_t columns) {
    mRowCount = rows;
    mColumnCount = columns;
    mValues.assign(size_t(rows) * columns, 0.0f);
}

void IKDenseMatrix::Clear() {
    std::fill(mValues.begin(), mValues.end(), 0.0f);
}

void IKDenseMatrix::Multiply(const IKVector& x, IKVector& out) const {
    assert(x.Size() == mColumnCount);
    out.Resize(mRowCount);
    for (uint32_t r = 0; r < mRowCount; ++r) {
        const float* row = &mValues[size_t(r) * mColumnCount];
        float sum = 0.0f;
        for (uint32_t c = 0; c < mColumnCount; ++c)
            sum += row[c] * x[c];
        out[r] = sum;
    }
}

void IKDenseMatrix::TransposeMultiply(const IKVector& x, IKVector& out) const {
    assert(x.Size() == mRowCount);
    out.Resize(mColumnCount);
    out.SetZero();
    for (uint32_t r = 0; r < mRowCount; ++r) {
        const float* row = &mValues[size_t(r) * mColumnCount];
        for (uint32_t c = 0; c < mColumnCount; ++c)
            out[c] += row[c] * x[r];
    }
}
