#pragma once

// Whether values of a type are plain bytes: trivially copied and destroyed,
// and equal exactly when their bytes are (the type's equivalence compares
// bytes, so NaN equals a NaN of the same bits and -0 differs from 0). A
// holder may compare such a value with memcmp and store it with memcpy.

class MetaClassDescription;

bool IsPlainBytesType(const MetaClassDescription* type);
