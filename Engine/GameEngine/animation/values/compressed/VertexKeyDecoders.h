#pragma once

// Decoders of the vertex keys of compressed vertex animation. A key is a
// header (range bits, the bit counts of the component width fields, the
// run-length bits, the range's minimum and maximum as raw floats) followed
// by runs until every vertex is covered. A run gives its range (quantised
// in the header's range or raw), one width per component and its vertex
// count; its vertices follow, each component a symmetric code in the run's
// width and range.
//
// Runs are clamped to the vertices left. A run of no vertices read past the
// end of the stream covers every vertex left (their bits read as 0), so a
// cut stream still ends and decodes the same from any history.
//
// Each decoder reads at the buffer's position and leaves it after the key.
// Strides are in bytes; vertices are three floats x, y, z.

#include <cstdint>

class BitBuffer;

// Key 0 of a position track. A vertex whose first bit is set repeats the
// previous one; any other adds its codes to it. The previous vertex starts
// at (0, 0, 0) and carries across runs.
void DecodeVertexPositions(uint8_t* out, uint32_t count, uint32_t outStride, BitBuffer& buffer);
// Key 0 of a normal track: two angle codes per vertex accumulate into
// (theta, phi), and the normal is (cos theta sin phi, sin theta sin phi, cos phi).
void DecodeVertexNormals(uint8_t* out, uint32_t count, uint32_t outStride, BitBuffer& buffer);
// A later position key, as differences from the key before (`source`). A
// vertex whose source lies within squared distance 1e-8 of the source of the
// last decoded vertex repeats that vertex's result and reads nothing.
void DecodeVertexPositionDeltas(uint8_t* out, const uint8_t* source, uint32_t count, uint32_t outStride,
                                uint32_t sourceStride, BitBuffer& buffer);
// A later normal key: source + codes, normalised (a squared length below
// 1e-20 stays as it is).
void DecodeVertexNormalDeltas(uint8_t* out, const uint8_t* source, uint32_t count, uint32_t outStride,
                              uint32_t sourceStride, BitBuffer& buffer);
