// Bytes that lie inside an allocation but that no code may touch, made
// visible to AddressSanitizer: in a build with it, an access to poisoned
// bytes is reported like one past the end of an allocation. Elsewhere both
// calls do nothing and cost nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(BRINDLO_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

// Marks count bytes from start as not to be touched.
inline void PoisonBytes([[maybe_unused]] const void* start, [[maybe_unused]] size_t count) {
#if defined(BRINDLO_ADDRESS_SANITIZER)
    ASAN_POISON_MEMORY_REGION(start, count);
#endif
}

// Marks count bytes from start as usable again.
inline void UnpoisonBytes([[maybe_unused]] const void* start, [[maybe_unused]] size_t count) {
#if defined(BRINDLO_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(start, count);
#endif
}
