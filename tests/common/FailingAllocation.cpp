#include "common/FailingAllocation.h"

#include <new>

namespace {

size_t s_failingBytes = 0;  // 0: none fails

}  // namespace

void FailNothrowArrayNew(size_t bytes) { s_failingBytes = bytes; }

// As the library's own: the throwing form, its failure turned into null.
// Blocks so made are released by the library's (or the sanitizer's) array
// delete, as they come from its array new.
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    if (s_failingBytes != 0 && bytes == s_failingBytes) return nullptr;
    try {
        return ::operator new[](bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
