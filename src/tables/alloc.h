#ifndef KV_TABLES_ALLOC_H
#define KV_TABLES_ALLOC_H

#include <cstddef>

namespace kv {

// How a row accessor allocates the record it hands out. The exported calls
// pass std::malloc, since callers release records with free(); tests pass an
// allocator that fails.
using AllocFn = void* (*)(std::size_t);

}  // namespace kv

#endif
