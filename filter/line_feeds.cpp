#include "filter/line_feeds.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvale {

namespace {

std::uint64_t line_feeds_portable(const char* block) {
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < kFeedBlock; ++i)
    mask |= static_cast<std::uint64_t>(block[i] == '\n') << i;
  return mask;
}

#if defined(__x86_64__)
// Every x86-64 processor has SSE2: four 16-byte compares.
std::uint64_t line_feeds_sse2(const char* block) {
  const __m128i feed = _mm_set1_epi8('\n');
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 4; ++i) {
    __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    auto bits = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
    mask |= static_cast<std::uint64_t>(bits) << (16 * i);
  }
  return mask;
}

// Two 32-byte compares, for processors that have AVX2.
__attribute__((target("avx2"))) std::uint64_t line_feeds_avx2(
    const char* block) {
  const __m256i feed = _mm256_set1_epi8('\n');
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  auto low_bits = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed)));
  auto high_bits = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)));
  return static_cast<std::uint64_t>(high_bits) << 32 | low_bits;
}

#endif

}  // namespace

LineFeedFinder line_feed_finder() {
#if defined(__x86_64__)
  static const LineFeedFinder chosen =
      __builtin_cpu_supports("avx2") ? line_feeds_avx2 : line_feeds_sse2;
  return chosen;
#else
  return line_feeds_portable;
#endif
}

std::vector<LineFeedFinder> usable_line_feed_finders() {
  std::vector<LineFeedFinder> finders{line_feeds_portable};
#if defined(__x86_64__)
  finders.push_back(line_feeds_sse2);
  if (__builtin_cpu_supports("avx2")) finders.push_back(line_feeds_avx2);
#endif
  return finders;
}

}  // namespace quorvale
