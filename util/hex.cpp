// Bytes to hexadecimal text and back.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "util/hex.h"

namespace {

// Each byte's two digits, and each character's digit value (-1 for any other,
// the NUL included), made once at compile time.
struct Tables {
    char pairs[256][2];
    signed char value[256];
};

constexpr Tables MakeTables() {
    Tables t{};
    const char hex[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        t.pairs[b][0] = hex[b >> 4];
        t.pairs[b][1] = hex[b & 0x0F];
        t.value[b] = -1;
    }
    for (int c = '0'; c <= '9'; ++c) t.value[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t.value[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t.value[c] = static_cast<signed char>(c - 'A' + 10);
    return t;
}

constexpr Tables kTables = MakeTables();

inline int DigitValue(char c) { return kTables.value[static_cast<unsigned char>(c)]; }

void EncodeScalar(const unsigned char* data, size_t count, char* out) {
    for (size_t i = 0; i < count; ++i) memcpy(out + 2 * i, kTables.pairs[data[i]], 2);
}

// Decodes count bytes from 2 * count digits; the bytes before the first pair
// holding a non-digit are written, and false returned there.
bool DecodeScalar(const char* text, size_t count, unsigned char* out) {
    for (size_t i = 0; i < count; ++i) {
        int high = DigitValue(text[2 * i]);
        if (high < 0) return false;
        int low = DigitValue(text[2 * i + 1]);
        if (low < 0) return false;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

#if defined(__SSE2__)

// Sixteen nibbles (0..15) to their upper-case digits.
inline __m128i NibblesToDigits(__m128i nibbles) {
    __m128i letter = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    __m128i digits = _mm_add_epi8(nibbles, _mm_set1_epi8('0'));
    return _mm_add_epi8(digits, _mm_and_si128(letter, _mm_set1_epi8('A' - '0' - 10)));
}

// Whole blocks of 16 bytes; the number of bytes done.
size_t EncodeVector(const unsigned char* data, size_t count, char* out) {
    const __m128i low4 = _mm_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i high = NibblesToDigits(_mm_and_si128(_mm_srli_epi16(bytes, 4), low4));
        __m128i low = NibblesToDigits(_mm_and_si128(bytes, low4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(high, low));
    }
    return i;
}

// Sixteen characters to their digit values, and to a quantity that is at most
// 9 exactly where the character is a digit: for a decimal digit c - '0' is
// 0..9, for a letter digit (c | 0x20) - 'a' is 0..5, and saturation keeps every
// other character above both ranges.
inline __m128i DigitValues(__m128i chars, __m128i* check) {
    __m128i decimal = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
    __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    *check = _mm_min_epu8(decimal, _mm_adds_epu8(letter, _mm_set1_epi8(4)));
    return _mm_min_epu8(decimal, _mm_adds_epu8(letter, _mm_set1_epi8(10)));
}

// Eight pairs of digit values (the first digit in the low byte of each 16-bit
// lane) to eight bytes, one in the low byte of each lane.
inline __m128i JoinPairs(__m128i values) {
    return _mm_srli_epi16(_mm_or_si128(_mm_slli_epi16(values, 12), values), 8);
}

// Whole blocks of 16 bytes (32 digits) while every character is a digit; the
// number of bytes done. The block holding a non-digit is left to the caller.
size_t DecodeVector(const char* text, size_t count, unsigned char* out) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i checkA, checkB;
        __m128i a = DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i)), &checkA);
        __m128i b = DigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 2 * i + 16)), &checkB);
        // Above 9 anywhere: the high bit set after adding 118.
        __m128i over = _mm_adds_epu8(_mm_max_epu8(checkA, checkB), _mm_set1_epi8(118));
        if (_mm_movemask_epi8(over) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(JoinPairs(a), JoinPairs(b)));
    }
    return i;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HEX_CODEC_AVX2 1

// As DigitValues and JoinPairs, 32 characters at a time.
__attribute__((target("avx2"))) inline __m256i DigitValues32(__m256i chars, __m256i* check) {
    __m256i decimal = _mm256_sub_epi8(chars, _mm256_set1_epi8('0'));
    __m256i letter = _mm256_sub_epi8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    *check = _mm256_min_epu8(decimal, _mm256_adds_epu8(letter, _mm256_set1_epi8(4)));
    return _mm256_min_epu8(decimal, _mm256_adds_epu8(letter, _mm256_set1_epi8(10)));
}

__attribute__((target("avx2"))) inline __m256i JoinPairs32(__m256i values) {
    return _mm256_srli_epi16(_mm256_or_si256(_mm256_slli_epi16(values, 12), values), 8);
}

// As DecodeVector, 32 bytes (64 digits) a block, where the processor has the wider registers.
__attribute__((target("avx2"))) size_t DecodeVector32(const char* text, size_t count, unsigned char* out) {
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i checkA, checkB;
        __m256i a = DigitValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i)), &checkA);
        __m256i b = DigitValues32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 2 * i + 32)), &checkB);
        __m256i over = _mm256_adds_epu8(_mm256_max_epu8(checkA, checkB), _mm256_set1_epi8(118));
        if (_mm256_movemask_epi8(over) != 0) break;
        // The packing works within each half of the register: put the quarters in order.
        __m256i packed = _mm256_packus_epi16(JoinPairs32(a), JoinPairs32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}

// Asked here rather than with __builtin_cpu_supports, whose runtime probes every feature at each start.
bool HasAvx2() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    // The processor has it, and the system saves the wide registers (OSXSAVE, then XCR0's SSE and AVX state).
    if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
    unsigned xcrLow, xcrHigh;
    __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    if ((xcrLow & 6) != 6) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_AVX2) != 0;
}

#endif

// The widest block decoder the processor runs, then the 16-byte one for what is left.
size_t DecodeBlocks(const char* text, size_t count, unsigned char* out) {
    size_t done = 0;
#if defined(HEX_CODEC_AVX2)
    static const bool wide = HasAvx2();
    if (wide) done = DecodeVector32(text, count, out);
#endif
    return done + DecodeVector(text + 2 * done, count - done, out + done);
}

#else

size_t EncodeVector(const unsigned char*, size_t, char*) { return 0; }
size_t DecodeBlocks(const char*, size_t, unsigned char*) { return 0; }

#endif

}  // namespace

namespace util {

int HexEncode(const unsigned char* data, int count, char* out, int outSize) {
    if (count < 0 || outSize < 1) return 0;
    // The pairs that fit in front of the NUL; as many are written when not all do.
    size_t fit = static_cast<size_t>(outSize - 1) / 2;
    size_t n = static_cast<size_t>(count) < fit ? static_cast<size_t>(count) : fit;
    size_t done = EncodeVector(data, n, out);
    EncodeScalar(data + done, n - done, out + 2 * done);
    if (n < static_cast<size_t>(count)) return 0;
    out[2 * n] = 0;
    return 1;
}

int HexDecode(const char* text, unsigned char* out, int outSize, int textLen) {
    size_t n = textLen < 0 ? strlen(text) : static_cast<size_t>(textLen);
    // The characters known to be in the text: a length that reaches past the
    // NUL must not make us read beyond it.
    size_t readable = textLen < 0 ? n : strnlen(text, n);
    if (n > 2 && readable >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        n -= 2;
        readable -= 2;
    }
    // The suffix is looked for only when the whole length lies inside the text.
    if (n > 0 && readable == n && (text[n - 1] == 'l' || text[n - 1] == 'L')) {
        --n;
        --readable;
    }

    size_t count = n / 2 + n % 2;
    if (outSize < 0 || count > static_cast<size_t>(outSize)) return 0;

    if (n % 2) {
        // readable is 0 here only when the first character is the NUL.
        int digit = readable > 0 ? DigitValue(text[0]) : -1;
        if (digit < 0) return 0;
        *out++ = static_cast<unsigned char>(digit);
        ++text;
        --n;
        --readable;
    }
    size_t pairs = n / 2;
    // Only pairs wholly in front of the NUL go through the vector path; the
    // scalar one stops at the NUL, as it is no digit.
    size_t done = DecodeBlocks(text, readable / 2 < pairs ? readable / 2 : pairs, out);
    if (!DecodeScalar(text + 2 * done, pairs - done, out + done)) return 0;
    return static_cast<int>(count);
}

}  // namespace util
