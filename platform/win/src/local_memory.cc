/*
 * Heap blocks over malloc and calloc: a zero-byte request still gets one byte, and LocalFree
 * returns null.
 */
#include "win/local_memory.h"

#include <cstdlib>

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* mem = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!mem) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return mem;
}

HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}
