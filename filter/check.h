// Checks of what the code takes for granted (the REQUIRES of a header, the
// invariants between the parts). A check that fails reports its file, line
// and condition on standard error and aborts, so that a broken invariant
// crashes where a test or the fuzzer sees it instead of misordering bytes
// quietly. Checks are on in debug builds, in the sanitizer and fuzz builds
// and in the core the tests link (which define QUORVALE_CHECKS); in the
// program of a release build they cost nothing.
#pragma once

#if defined(QUORVALE_CHECKS) || !defined(NDEBUG)
#define QUORVALE_CHECKS_ON 1
#else
#define QUORVALE_CHECKS_ON 0
#endif

namespace quorvale {

// Reports the failed check and aborts the process.
[[noreturn]] void check_failed(const char* file, int line,
                               const char* condition);

}  // namespace quorvale

#if QUORVALE_CHECKS_ON
#define QUORVALE_CHECK(condition)                                      \
  (__builtin_expect(static_cast<bool>(condition), 1)                   \
       ? static_cast<void>(0)                                          \
       : ::quorvale::check_failed(__FILE__, __LINE__, #condition))
#else
// Not evaluated; still compiled, so that a check cannot rot unseen.
#define QUORVALE_CHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif
