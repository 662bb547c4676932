#include "filter/line_feeds.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvale {

namespace {

// The bytes of a block equal to `kByte`, as a mask.
template <char kByte>
std::uint64_t bytes_portable(const char* block) {
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < kFeedBlock; ++i)
    mask |= static_cast<std::uint64_t>(block[i] == kByte) << i;
  return mask;
}
constexpr auto line_feeds_portable = bytes_portable<'\n'>;

#if defined(__x86_64__)
// Every x86-64 processor has SSE2: four 16-byte compares.
template <char kByte>
std::uint64_t bytes_sse2(const char* block) {
  const __m128i wanted = _mm_set1_epi8(kByte);
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 4; ++i) {
    __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    auto bits = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    mask |= static_cast<std::uint64_t>(bits) << (16 * i);
  }
  return mask;
}
constexpr auto line_feeds_sse2 = bytes_sse2<'\n'>;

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

// The mask of the first `count` bits, 0 < count <= 64.
std::uint64_t low_bits(std::size_t count) {
  return ~std::uint64_t{0} >> (kFeedBlock - count);
}

// A stretch finder from a block finder and a carriage-return finder of the
// same kind; the stretch's last block, whole or not, is trimmed to `size`.
template <std::uint64_t (*kFeeds)(const char*),
          std::uint64_t (*kReturns)(const char*)>
bool find_stretch(const char* bytes, std::size_t size, std::uint64_t* masks) {
  std::size_t last = (size - 1) / kFeedBlock;
  std::uint64_t returns = 0;
  for (std::size_t block = 0; block < last; ++block) {
    masks[block] = kFeeds(bytes + block * kFeedBlock);
    returns |= kReturns(bytes + block * kFeedBlock);
  }
  std::uint64_t keep = low_bits(size - last * kFeedBlock);
  masks[last] = kFeeds(bytes + last * kFeedBlock) & keep;
  returns |= kReturns(bytes + last * kFeedBlock) & keep;
  return returns != 0;
}

#if defined(__x86_64__)
// AVX2: the carriage returns gathered in one register and tested once, at
// the end; the last block's told apart by its mask.
__attribute__((target("avx2"))) bool stretch_avx2(const char* bytes,
                                                  std::size_t size,
                                                  std::uint64_t* masks) {
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i ret = _mm256_set1_epi8('\r');
  __m256i returns = _mm256_setzero_si256();
  std::size_t last = (size - 1) / kFeedBlock;
  for (std::size_t block = 0; block < last; ++block) {
    const char* at = bytes + block * kFeedBlock;
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    auto low_bits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feed)));
    auto high_bits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feed)));
    masks[block] = static_cast<std::uint64_t>(high_bits) << 32 | low_bits;
    returns = _mm256_or_si256(
        returns, _mm256_or_si256(_mm256_cmpeq_epi8(low, ret),
                                 _mm256_cmpeq_epi8(high, ret)));
  }
  const char* at = bytes + last * kFeedBlock;
  std::uint64_t keep = low_bits(size - last * kFeedBlock);
  masks[last] = line_feeds_avx2(at) & keep;
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  std::uint64_t last_returns =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, ret))))
          << 32 |
      static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, ret)));
  return !_mm256_testz_si256(returns, returns) || (last_returns & keep) != 0;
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

StretchFinder stretch_finder() {
#if defined(__x86_64__)
  static const StretchFinder chosen =
      __builtin_cpu_supports("avx2")
          ? stretch_avx2
          : find_stretch<line_feeds_sse2, bytes_sse2<'\r'>>;
  return chosen;
#else
  return find_stretch<line_feeds_portable, bytes_portable<'\r'>>;
#endif
}

std::vector<StretchFinder> usable_stretch_finders() {
  std::vector<StretchFinder> finders{
      find_stretch<line_feeds_portable, bytes_portable<'\r'>>};
#if defined(__x86_64__)
  finders.push_back(find_stretch<line_feeds_sse2, bytes_sse2<'\r'>>);
  if (__builtin_cpu_supports("avx2")) finders.push_back(stretch_avx2);
#endif
  return finders;
}

}  // namespace quorvale
