#include "yuyv.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#define YUYV_X86 1
#endif

// Per pixel, with C = Y - 16, D = U - 128, E = V - 128:
//   R = (298 C + 409 E + 128) >> 8
//   G = (298 C - 100 D - 208 E + 128) >> 8
//   B = (298 C + 516 D + 128) >> 8
// The vector paths split off the multiples of 256 so that every product
// fits 16 bits, which gives the same integers:
//   R = C + 2E + ((42 C - 103 E + 128) >> 8)
//   G = C - E + ((42 C - 100 D + 48 E + 128) >> 8)
//   B = C + 2D + ((42 C + 4 D + 128) >> 8)
// (the bracketed sums stay within -19388..29062).

namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void Pixel(int y, int d, int e, uint8_t* out) {
  const int c = 298 * (y - 16) + 128;
  out[0] = Clamp((c + 409 * e) >> 8);
  out[1] = Clamp((c - 100 * d - 208 * e) >> 8);
  out[2] = Clamp((c + 516 * d) >> 8);
  out[3] = 255;
}

inline void PixelPair(const uint8_t* in, uint8_t* out) {
  const int d = in[1] - 128, e = in[3] - 128;
  Pixel(in[0], d, e, out);
  Pixel(in[2], d, e, out + 4);
}

#ifdef YUYV_X86

// Eight pixels: 16 source bytes to 32 destination bytes.
inline void Step8Sse2(const uint8_t* in, uint8_t* out) {
  const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i c = _mm_sub_epi16(_mm_and_si128(src, _mm_set1_epi16(0x00FF)), _mm_set1_epi16(16));
  const __m128i uv = _mm_sub_epi16(_mm_srli_epi16(src, 8), _mm_set1_epi16(128));  // D0 E0 D1 E1 ...
  const __m128i d = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xA0), 0xA0);      // D0 D0 D1 D1 ...
  const __m128i e = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xF5), 0xF5);      // E0 E0 E1 E1 ...
  const __m128i k = _mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(42)), _mm_set1_epi16(128));
  const __m128i r = _mm_add_epi16(_mm_add_epi16(c, _mm_add_epi16(e, e)),
                                  _mm_srai_epi16(_mm_sub_epi16(k, _mm_mullo_epi16(e, _mm_set1_epi16(103))), 8));
  const __m128i gInner = _mm_add_epi16(_mm_sub_epi16(k, _mm_mullo_epi16(d, _mm_set1_epi16(100))),
                                       _mm_mullo_epi16(e, _mm_set1_epi16(48)));
  const __m128i g = _mm_add_epi16(_mm_sub_epi16(c, e), _mm_srai_epi16(gInner, 8));
  const __m128i b = _mm_add_epi16(_mm_add_epi16(c, _mm_add_epi16(d, d)),
                                  _mm_srai_epi16(_mm_add_epi16(k, _mm_slli_epi16(d, 2)), 8));
  const __m128i rg = _mm_packus_epi16(r, g);                        // R0..R7 G0..G7
  const __m128i ba = _mm_packus_epi16(b, _mm_set1_epi16(255));      // B0..B7 FF..
  const __m128i rb = _mm_unpacklo_epi8(rg, ba);                     // R0 B0 R1 B1 ...
  const __m128i ga = _mm_unpackhi_epi8(rg, ba);                     // G0 FF G1 FF ...
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(rb, ga));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(rb, ga));
}

long ConvertSse2(const uint8_t* in, uint8_t* out, long pixels) {
  long i = 0;
  for (; i + 16 <= pixels; i += 16) {
    Step8Sse2(in + 2 * i, out + 4 * i);
    Step8Sse2(in + 2 * i + 16, out + 4 * i + 32);
  }
  return i;
}

// Sixteen pixels a step; each 128-bit half holds eight of them.
__attribute__((target("avx2"))) long ConvertAvx2(const uint8_t* in, uint8_t* out, long pixels) {
  const __m256i lowByte = _mm256_set1_epi16(0x00FF);
  const __m256i dMask = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13,
                                         0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
  const __m256i eMask = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15,
                                         2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
  long i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
    const __m256i c = _mm256_sub_epi16(_mm256_and_si256(src, lowByte), _mm256_set1_epi16(16));
    const __m256i uv = _mm256_sub_epi16(_mm256_srli_epi16(src, 8), _mm256_set1_epi16(128));
    const __m256i d = _mm256_shuffle_epi8(uv, dMask);
    const __m256i e = _mm256_shuffle_epi8(uv, eMask);
    const __m256i k = _mm256_add_epi16(_mm256_mullo_epi16(c, _mm256_set1_epi16(42)), _mm256_set1_epi16(128));
    const __m256i r = _mm256_add_epi16(
        _mm256_add_epi16(c, _mm256_add_epi16(e, e)),
        _mm256_srai_epi16(_mm256_sub_epi16(k, _mm256_mullo_epi16(e, _mm256_set1_epi16(103))), 8));
    const __m256i gInner = _mm256_add_epi16(_mm256_sub_epi16(k, _mm256_mullo_epi16(d, _mm256_set1_epi16(100))),
                                            _mm256_mullo_epi16(e, _mm256_set1_epi16(48)));
    const __m256i g = _mm256_add_epi16(_mm256_sub_epi16(c, e), _mm256_srai_epi16(gInner, 8));
    const __m256i b = _mm256_add_epi16(_mm256_add_epi16(c, _mm256_add_epi16(d, d)),
                                       _mm256_srai_epi16(_mm256_add_epi16(k, _mm256_slli_epi16(d, 2)), 8));
    const __m256i rg = _mm256_packus_epi16(r, g);
    const __m256i ba = _mm256_packus_epi16(b, _mm256_set1_epi16(255));
    const __m256i rb = _mm256_unpacklo_epi8(rg, ba);
    const __m256i ga = _mm256_unpackhi_epi8(rg, ba);
    const __m256i lo = _mm256_unpacklo_epi8(rb, ga);  // pixels 0-3 | 8-11
    const __m256i hi = _mm256_unpackhi_epi8(rb, ga);  // pixels 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return i;
}

#endif

// Workers that convert bands of one frame beside the caller. One frame at a
// time: a caller that finds them busy converts on its own.
constexpr unsigned kMaxHelpers = 7;

// Threads that convert bands of one frame beside the caller. The bands are
// handed out one at a time to whoever is free, the caller too, so a helper
// the machine wakes late leaves its share to the others. One frame at a
// time: a caller that finds the helpers busy converts on its own.
class BandWorkers {
 public:
  static BandWorkers& Instance() {
    static BandWorkers workers;
    return workers;
  }
  bool HasHelpers() const { return !threads.empty(); }
  // job(band) for every band in [0, bands); false (nothing run) when another
  // frame holds the helpers.
  bool Run(int bands, const std::function<void(int)>& job) {
    std::unique_lock<std::mutex> frame(frameLock, std::try_to_lock);
    if (!frame.owns_lock()) return false;
    uint64_t round;
    {
      std::lock_guard<std::mutex> guard(lock);
      current = &job;
      count = bands;
      left = bands;
      round = ++generation;
      ticket = round << 32;
    }
    wake.notify_all();
    Take(round, bands, job);
    while (left.load() != 0) std::this_thread::yield();  // bands already taken, each a few microseconds
    return true;
  }

 private:
  BandWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned helpers = std::min(kMaxHelpers, cores > 1 ? cores - 1 : 0u);
    for (unsigned i = 0; i < helpers; ++i) threads.emplace_back([this] { Work(); });
  }
  ~BandWorkers() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stopping = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }
  // Converts the bands of `round` that nobody has taken yet.
  void Take(uint64_t round, int bands, const std::function<void(int)>& job) {
    for (uint64_t t = ticket.load();;) {
      if (t >> 32 != round || static_cast<int>(t & 0xFFFFFFFFu) >= bands) return;
      if (!ticket.compare_exchange_weak(t, t + 1)) continue;
      job(static_cast<int>(t & 0xFFFFFFFFu));
      left.fetch_sub(1);
      t = ticket.load();
    }
  }
  void Work() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      wake.wait(guard, [&] { return stopping || generation != seen; });
      if (stopping) return;
      seen = generation;
      const std::function<void(int)>* job = current;
      const int bands = count;
      guard.unlock();
      Take(seen, bands, *job);
      guard.lock();
    }
  }

  std::mutex frameLock;  // held by the frame being converted
  std::mutex lock;       // generation, current, count, stopping
  std::condition_variable wake;
  const std::function<void(int)>* current = nullptr;
  int count = 0;
  uint64_t generation = 0;
  bool stopping = false;
  std::atomic<uint64_t> ticket{0};  // generation << 32 | next band
  std::atomic<int> left{0};         // bands not yet converted
  std::vector<std::thread> threads;
};

void ConvertPixels(const uint8_t* source, long pixels, uint8_t* destination, YuyvPath path) {
  long i = 0;
  // 16 pixels a step, then the pairs that remain.
#ifdef YUYV_X86
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (path == YuyvPath::kBest && avx2)
    i = ConvertAvx2(source, destination, pixels);
  else if (path != YuyvPath::kScalar)
    i = ConvertSse2(source, destination, pixels);
#endif
  for (; i + 16 <= pixels; i += 16)
    for (int k = 0; k < 16; k += 2) PixelPair(source + 2 * (i + k), destination + 4 * (i + k));
  for (; i + 2 <= pixels; i += 2) PixelPair(source + 2 * i, destination + 4 * i);
}

}  // namespace

void ConvertYuyvToRgba(const uint8_t* source, int width, int height, uint8_t* destination) {
  ConvertYuyvToRgba(source, width, height, destination, YuyvPath::kBest);
}

void ConvertYuyvToRgba(const uint8_t* source, int width, int height, uint8_t* destination, YuyvPath path) {
  const long pixels = static_cast<long>(width) * height;
  // Frames of a few hundred rows and more go in bands of whole rows (whole
  // pixel pairs) over the helpers; smaller ones are not worth waking them.
  constexpr long kBandPixels = 32 * 1024;
  BandWorkers& workers = BandWorkers::Instance();
  if (path == YuyvPath::kBest && width % 2 == 0 && pixels >= 4 * kBandPixels && workers.HasHelpers()) {
    const int bands = static_cast<int>(std::min<long>(height, pixels / kBandPixels));
    const auto job = [&](int band) {
      const long row0 = static_cast<long>(height) * band / bands, row1 = static_cast<long>(height) * (band + 1) / bands;
      ConvertPixels(source + 2 * row0 * width, (row1 - row0) * width, destination + 4 * row0 * width, path);
    };
    if (workers.Run(bands, job)) return;
  }
  ConvertPixels(source, pixels, destination, path);
}
