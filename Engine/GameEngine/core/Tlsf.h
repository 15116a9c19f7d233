#pragma once

// Two-level segregated fit allocator over caller-supplied memory. Blocks are
// kept in free lists by size class: a power-of-two first level split into 32
// linear second-level lists, with a bitmap over each level so that finding a
// fitting list takes two find-first-set scans. Neighbouring free blocks are
// merged as soon as a block is freed. No locking: the owner serialises calls.
//
// Messages about refused memory go to standard output.

#include <cstddef>

using tlsf_t = void*;
using pool_t = void*;

// Builds an empty control structure (tlsf_size() bytes) at `mem`.
tlsf_t tlsf_create(void* mem);
// A control structure at `mem` with one pool over the rest of the `bytes`.
// Null when the memory is misaligned or the pool is refused.
tlsf_t tlsf_create_with_pool(void* mem, size_t bytes);
pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes);
// The pool that tlsf_create_with_pool placed after the control structure.
pool_t tlsf_get_pool(tlsf_t tlsf);
void tlsf_destroy(tlsf_t tlsf);

void* tlsf_malloc(tlsf_t tlsf, size_t bytes);
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes);
// Null pointer allocates; size 0 frees and answers null. On failure the old
// block is left as it was and the result is null.
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t bytes);
void tlsf_free(tlsf_t tlsf, void* ptr);

// The data size of a block (what the caller may use); 0 for null.
size_t tlsf_block_size(void* ptr);

// Calls `walker` for every block of the pool in address order; a null walker
// prints each block.
void tlsf_walk_pool(pool_t pool, void (*walker)(void* ptr, size_t size, int used, void* user), void* user);

// Consistency checks: 0 when sound, otherwise minus the number of faults.
int tlsf_check(tlsf_t tlsf);
int tlsf_check_pool(pool_t pool);

size_t tlsf_size();
size_t tlsf_align_size();
size_t tlsf_block_size_min();
size_t tlsf_block_size_max();
size_t tlsf_pool_overhead();
size_t tlsf_alloc_overhead();
