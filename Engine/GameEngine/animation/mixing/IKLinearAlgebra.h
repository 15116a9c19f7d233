#pragma once

// The small float linear algebra of the inverse-kinematics solver: a dense
// vector, a row-compressed sparse matrix (the Jacobian the solver uses) and
// a dense matrix with the same operations (for comparing the two).
//
// Use: Resize a vector (existing entries stay, new ones are 0) and index it;
// Resize a matrix to its shape (all entries go), Insert entries (inserting
// row by row in column order only appends), then Multiply (A·x) or
// TransposeMultiply (Aᵀ·x). Sizes of operands must agree; nothing is checked
// beyond debug asserts. Not thread-safe; one owner at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

class IKVector {
public:
    IKVector() = default;
    explicit IKVector(uint32_t size) : mValues(size, 0.0f) {}

    uint32_t Size() const { return uint32_t(mValues.size()); }
    bool IsEmpty() const { return mValues.empty(); }
    // Entries below the new size keep their values; new entries are 0.
    void Resize(uint32_t size) { mValues.resize(size, 0.0f); }
    void SetZero();

    float& operator[](uint32_t i) { return mValues[i]; }
    float operator[](uint32_t i) const { return mValues[i]; }
    float* Data() { return mValues.data(); }
    const float* Data() const { return mValues.data(); }

    float Dot(const IKVector& other) const;
    float NormSquared() const { return Dot(*this); }
    void Scale(float factor);
    // this += other·factor.
    void AddScaled(const IKVector& other, float factor);
    // out = a + b and out = a − b, out resized to a's size.
    static void Add(const IKVector& a, const IKVector& b, IKVector& out);
    static void Subtract(const IKVector& a, const IKVector& b, IKVector& out);

private:
    std::vector<float> mValues;
};

// Row-compressed: the entries of row r are mColumns/mValues[mRowStart[r] ..
// mRowStart[r + 1]), in increasing column order.
class IKSparseMatrix {
public:
    uint32_t GetRowCount() const { return mRowCount; }
    uint32_t GetColumnCount() const { return mColumnCount; }
    uint32_t GetEntryCount() const { return uint32_t(mValues.size()); }

    // New shape with no stored entries.
    void Resize(uint32_t rows, uint32_t columns);
    // Removes every stored entry; the shape stays.
    void Clear();
    // Stores value at (row, column), replacing a stored one.
    void Insert(uint32_t row, uint32_t column, float value);
    // The stored value, 0 when nothing is stored there.
    float Find(uint32_t row, uint32_t column) const;
    bool IsStored(uint32_t row, uint32_t column) const;

    // out = A·x (x of the column count, out resized to the row count).
    void Multiply(const IKVector& x, IKVector& out) const;
    // out = Aᵀ·x (x of the row count, out resized to the column count).
    void TransposeMultiply(const IKVector& x, IKVector& out) const;

private:
    int64_t FindSlot(uint32_t row, uint32_t column) const;

    uint32_t mRowCount = 0;
    uint32_t mColumnCount = 0;
    std::vector<uint32_t> mRowStart{0};
    std::vector<uint32_t> mColumns;
    std::vector<float> mValues;
};

// Every entry stored, row-major.
class IKDenseMatrix {
public:
    uint32_t GetRowCount() const { return mRowCount; }
    uint32_t GetColumnCount() const { return mColumnCount; }

    void Resize(uint32_t rows, uint32_t columns);
    void Clear();
    void Insert(uint32_t row, uint32_t column, float value) { mValues[size_t(row) * mColumnCount + column] = value; }
    float Find(uint32_t row, uint32_t column) const { return mValues[size_t(row) * mColumnCount + column]; }

    void Multiply(const IKVector& x, IKVector& out) const;
    void TransposeMultiply(const IKVector& x, IKVector& out) const;

private:
    uint32_t mRowCount = 0;
    uint32_t mColumnCount = 0;
    std::vector<float> mValues;
};
