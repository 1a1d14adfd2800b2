/*
 * Checks the two hex conversions against tables of inputs, room sizes and expected results. The
 * output buffers are filled with a marker byte first and are mostly larger than the size passed
 * on, so each test can tell the bytes written from those left alone. BytesToHex answers 1 or 0,
 * while HexToBytes answers the number of bytes, with 0 for a failure as well as for no digits. A
 * failed call may leave the part converted so far. The last test joins both directions over all
 * byte values.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "wyvel.h"

namespace {

// Neither an ASCII hex digit nor a byte expected in the tables below, so a written byte cannot
// pass for an untouched one.
const unsigned char kMarker = 0xEE;

}  // namespace

TEST(BytesToHex, Cases) {
    struct Case {
        std::vector<unsigned char> data;
        // Success needs two characters a byte and the NUL: 7 for three bytes. With 6 the first two
        // pairs still go out, but the call fails and adds no NUL.
        int outSize;
        int result;
        const char* written;  // what out holds in front of the untouched markers
        bool nul;
    } cases[] = {
        {{0x00, 0xAB, 0x7F}, 7, 1, "00AB7F", true},
        {{0x00, 0xAB, 0x7F}, 6, 0, "00AB", false},
        {{0x00, 0xAB, 0x7F}, 3, 0, "00", false},
        {{0x00, 0xAB, 0x7F}, 2, 0, "", false},
        {{}, 1, 1, "", true},
        {{}, 0, 0, "", false},
        {{0x5A}, 3, 1, "5A", true},
        {{0x0C, 0x0B, 0x0A, 0x00, 0x45, 0x23, 0x01, 0x00}, 256, 1, "0C0B0A0045230100", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        SCOPED_TRACE(c.outSize);
        // The 8 markers beyond outSize catch an overrun while it is still inside the vector.
        std::vector<char> out(static_cast<size_t>(c.outSize) + 8, static_cast<char>(kMarker));
        int count = static_cast<int>(c.data.size());
        EXPECT_EQ(BytesToHex(c.data.data(), count, out.data(), c.outSize), c.result);
        size_t used = strlen(c.written);
        // Built with an explicit length, because a failed call leaves no NUL to stop at.
        EXPECT_EQ(std::string(out.data(), used), c.written);
        if (c.nul) {
            EXPECT_EQ(out[used], 0);
            ++used;
        }
        for (size_t i = used; i < out.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(out[i]), kMarker) << "changed at " << i;
    }
}

TEST(BytesToHex, NeverWritesPastTheRoomAtAnySize) {
    const unsigned char data[5] = {0x01, 0x23, 0x45, 0x67, 0x89};
    const char full[] = "0123456789";
    // Five bytes need 11 characters. At size 8, (8 - 1) / 2 gives 3 pairs, so "012345" is written,
    // no NUL follows and the result is 0.
    for (int outSize = 0; outSize <= 14; ++outSize) {
        SCOPED_TRACE(outSize);
        std::vector<char> out(32, static_cast<char>(kMarker));
        int fits = outSize >= 11;
        EXPECT_EQ(BytesToHex(data, 5, out.data(), outSize), fits);
        // The pairs that had room before it ran out, then the NUL on success only.
        size_t pairs = fits ? 5 : outSize > 0 ? static_cast<size_t>(outSize - 1) / 2 : 0;
        EXPECT_EQ(std::string(out.data(), 2 * pairs), std::string(full, 2 * pairs));
        size_t used = 2 * pairs + (fits ? 1 : 0);
        if (fits) {
            EXPECT_EQ(out[2 * pairs], 0);
        }
        ASSERT_LE(used, static_cast<size_t>(outSize));
        for (size_t i = used; i < out.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(out[i]), kMarker) << "changed at " << i;
    }
}

TEST(BytesToHex, NegativeCountWritesNothing) {
    const unsigned char data[1] = {0xFF};
    char out[8];
    memset(out, kMarker, sizeof out);
    // Room is plentiful here, so the negative count alone causes the refusal, and not even a NUL
    // is written.
    EXPECT_EQ(BytesToHex(data, -1, out, sizeof out), 0);
    for (char c : out) EXPECT_EQ(static_cast<unsigned char>(c), kMarker);
}

TEST(HexToBytes, Cases) {
    struct Case {
        const char* text;
        // -1 takes the text up to its NUL; another value limits how many characters count, so
        // "12AB" with 2 gives the single byte 0x12.
        int textLen;
        int outSize;
        // The count of bytes. An odd number of digits makes the first digit a byte of its own:
        // "abc" becomes 0x0A, 0xBC. Since 0 also stands for failure, the written column tells how
        // far a failed call came.
        int result;
        std::vector<unsigned char> written;
    } cases[] = {
        {"0x1F", -1, 8, 1, {0x1F}},
        {"0X1f", -1, 8, 1, {0x1F}},
        {"1fL", -1, 8, 1, {0x1F}},
        {"0x1fL", -1, 8, 1, {0x1F}},
        {"1fl", -1, 8, 1, {0x1F}},
        {"abc", -1, 8, 2, {0x0A, 0xBC}},
        {"aBcDeF", -1, 8, 3, {0xAB, 0xCD, 0xEF}},
        {"0x123", -1, 8, 2, {0x01, 0x23}},
        {"123456789ABCDEFL", 16, 8, 8, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
        {"0x12345678901234", 16, 8, 7, {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}},
        {"0C0B0A0045230100", 16, 8, 8, {0x0C, 0x0B, 0x0A, 0x00, 0x45, 0x23, 0x01, 0x00}},
        {"12AB", 2, 8, 1, {0x12}},
        {"12AB", 0, 8, 0, {}},
        {"00", -1, 1, 1, {0x00}},
        // No digits at all.
        {"", -1, 8, 0, {}},
        {"L", -1, 8, 0, {}},
        {"0xL", -1, 8, 0, {}},
        // Two characters are never a prefix, and x is no digit.
        {"0x", -1, 8, 0, {}},
        // A character that is no digit stops at once; earlier bytes stay.
        {"12AB 5", -1, 8, 0, {0x12, 0xAB}},
        {"12 34", -1, 8, 0, {0x01}},
        {"1g", -1, 8, 0, {}},
        {"x1", -1, 8, 0, {}},
        {"12\x80" "0", -1, 8, 0, {0x12}},
        {"0x0x", -1, 8, 0, {}},
        // Too many bytes for the room: nothing is written.
        {"12AB56", -1, 2, 0, {}},
        {"1", -1, 0, 0, {}},
        {"12", -1, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(c.textLen);
        // A negative outSize counts as 0 here, so that all 8 markers remain behind the room.
        std::vector<unsigned char> out(static_cast<size_t>(c.outSize > 0 ? c.outSize : 0) + 8,
                                       kMarker);
        EXPECT_EQ(HexToBytes(c.text, out.data(), c.outSize, c.textLen), c.result);
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + c.written.size()),
                  c.written);
        for (size_t i = c.written.size(); i < out.size(); ++i)
            ASSERT_EQ(out[i], kMarker) << "changed at " << i;
    }
}

TEST(HexToBytes, LengthPastTheNulReadsNothingBeyondIt) {
    // Exactly as long as the text, so a sanitizer sees any read past the NUL.
    struct Case {
        const char* text;
        // Larger than the text, so the NUL is met as a character that is no digit and the result
        // is 0. The pairing follows this length: "123" with 4 is even and yields 0x12 before the
        // NUL stops it, while "1" with 3 is odd and yields 0x01.
        int textLen;
        std::vector<unsigned char> written;
    } cases[] = {
        {"12", 4, {0x12}},
        {"123", 4, {0x12}},
        {"1", 3, {0x01}},
        {"", 5, {}},
        {"0", 5, {0x00}},
        {"0x", 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        size_t size = strlen(c.text) + 1;
        // A heap block of exactly this size has its end right behind the NUL, where a literal
        // might have other data.
        std::unique_ptr<char[]> text(new char[size]);
        memcpy(text.get(), c.text, size);
        unsigned char out[8];
        memset(out, kMarker, sizeof out);
        EXPECT_EQ(HexToBytes(text.get(), out, sizeof out, c.textLen), 0);
        EXPECT_EQ(std::vector<unsigned char>(out, out + c.written.size()), c.written);
        for (size_t i = c.written.size(); i < sizeof out; ++i) ASSERT_EQ(out[i], kMarker);
    }
}

TEST(HexCodec, EveryByteRoundTrips) {
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
    // Two characters for each of the 256 bytes, and the NUL.
    char text[513];
    ASSERT_EQ(BytesToHex(bytes, 256, text, sizeof text), 1);
    ASSERT_EQ(strlen(text), 512u);
    // Proves that all digits are upper case, which the way back would not show, as HexToBytes
    // takes both cases.
    EXPECT_EQ(strspn(text, "0123456789ABCDEF"), 512u);
    unsigned char back[256];
    ASSERT_EQ(HexToBytes(text, back, sizeof back, -1), 256);
    EXPECT_EQ(memcmp(bytes, back, sizeof bytes), 0);
}
