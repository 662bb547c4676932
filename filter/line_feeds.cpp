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
template <char kByte>
__attribute__((target("avx2"))) std::uint64_t bytes_avx2(const char* block) {
  const __m256i wanted = _mm256_set1_epi8(kByte);
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  __m256i high =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  auto low_bits = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
  auto high_bits = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
  return static_cast<std::uint64_t>(high_bits) << 32 | low_bits;
}
constexpr auto line_feeds_avx2 = bytes_avx2<'\n'>;

#endif

// The mask of the first `count` bits, 0 < count <= 64.
std::uint64_t low_bits(std::size_t count) {
  return ~std::uint64_t{0} >> (kFeedBlock - count);
}

// A stretch finder from a finder of line feeds and one of carriage returns
// of the same kind; the stretch's last block, whole or not, is trimmed to
// `size`. Inlined into each finder below, so that the block finders are
// inlined in turn, with the instructions of their kind.
template <std::uint64_t (*kFeeds)(const char*),
          std::uint64_t (*kReturns)(const char*)>
[[gnu::always_inline]] inline bool find_stretch(const char* bytes,
                                                std::size_t size,
                                                std::uint64_t* masks) {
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

bool stretch_portable(const char* bytes, std::size_t size,
                      std::uint64_t* masks) {
  return find_stretch<line_feeds_portable, bytes_portable<'\r'>>(bytes, size,
                                                                 masks);
}

#if defined(__x86_64__)
bool stretch_sse2(const char* bytes, std::size_t size, std::uint64_t* masks) {
  return find_stretch<line_feeds_sse2, bytes_sse2<'\r'>>(bytes, size, masks);
}

__attribute__((target("avx2"))) bool stretch_avx2(const char* bytes,
                                                  std::size_t size,
                                                  std::uint64_t* masks) {
  return find_stretch<line_feeds_avx2, bytes_avx2<'\r'>>(bytes, size, masks);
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
      __builtin_cpu_supports("avx2") ? stretch_avx2 : stretch_sse2;
  return chosen;
#else
  return stretch_portable;
#endif
}

std::vector<StretchFinder> usable_stretch_finders() {
  std::vector<StretchFinder> finders{stretch_portable};
#if defined(__x86_64__)
  finders.push_back(stretch_sse2);
  if (__builtin_cpu_supports("avx2")) finders.push_back(stretch_avx2);
#endif
  return finders;
}

}  // namespace quorvale
