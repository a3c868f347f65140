#pragma once
// Which sanitizer a build runs under, the same for both compilers: gcc defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang before 15 answers only __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define VEK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VEK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_THREAD_SANITIZER 1
#endif
#endif
