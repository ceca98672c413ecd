#pragma once
// TEST_ADDRESS_SANITIZER is defined when the test is built with
// AddressSanitizer (GCC says so with __SANITIZE_ADDRESS__, clang with
// __has_feature). Its runtime holds freed blocks back, keeps its own
// allocator and cannot run under an address-space limit, so tests of a
// process's size or limits skip there; LeakSanitizer gives the verdict on
// memory instead.
#if defined(__SANITIZE_ADDRESS__)
#define TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ADDRESS_SANITIZER 1
#endif
#endif
