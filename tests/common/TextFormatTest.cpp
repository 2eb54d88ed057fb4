#include "TextFormat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>
#include <string>

#include <gtest/gtest.h>

namespace oz {

namespace {

// The fast path's text, or "(refused)" when it leaves the form to vsnprintf.
std::string fast(const char* format, ...)
{
    std::string out = "prefix|";
    va_list args;
    va_start(args, format);
    const bool done = appendFormatted(out, format, args);
    va_end(args);
    if (!done)
        return out == "prefix|" ? "(refused)" : "(refused, text left behind)";
    return out.substr(7);
}

std::string libc(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

TEST(TextFormat, FixedPointMatchesPrintf)
{
    const double values[] = {0.0,   -0.0,    1.0,      -1.0,    0.5,     1.5,       2.5,        0.125, 0.005,
                             1.005, -0.004,  -0.0049,  123.456, -105.25, 826.345,   9.995,      1e15,  -1e-12,
                             1e300, 3.14159, 99999.95, 0.05,    -273.15, 40.123456, 1234567.891};
    const char* formats[] = {"%8.2f", "%6.1f", "%9.0f", "%10.5f", "%11.6f", "%1.1f", "%f", "%-8.2f|", "%.3f", "%3.0f"};
    for (const char* f : formats) {
        for (double v : values) {
            SCOPED_TRACE(std::string(f) + " " + libc("%.17g", v));
            EXPECT_EQ(fast(f, v), libc(f, v));
        }
    }
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan(""),
                     -std::nan("")}) {
        SCOPED_TRACE(libc("%f", v));
        EXPECT_EQ(fast("%8.2f", v), libc("%8.2f", v));
    }
}

TEST(TextFormat, IntegersStringsAndMixedLines)
{
    EXPECT_EQ(fast("%04d/%02d/%02d, %02d:%02d:%02d.%03d,", 2025, 6, 15, 7, 5, 9, 42),
              libc("%04d/%02d/%02d, %02d:%02d:%02d.%03d,", 2025, 6, 15, 7, 5, 9, 42));
    EXPECT_EQ(fast("%04d|%6d|%-6d|%1d", -5, -42, 17, 1234567), libc("%04d|%6d|%-6d|%1d", -5, -42, 17, 1234567));
    EXPECT_EQ(fast("%d %u", std::numeric_limits<int>::min(), std::numeric_limits<unsigned>::max()),
              libc("%d %u", std::numeric_limits<int>::min(), std::numeric_limits<unsigned>::max()));
    EXPECT_EQ(fast("%zu %ld %lld %lu", std::size_t{7}, -8L, -9LL, 10UL),
              libc("%zu %ld %lld %lu", std::size_t{7}, -8L, -9LL, 10UL));
    EXPECT_EQ(fast("[%s] [%8s] [%-8s] 100%%", "abc", "abc", "abc"),
              libc("[%s] [%8s] [%-8s] 100%%", "abc", "abc", "abc"));
    EXPECT_EQ(fast("no conversion"), "no conversion");
    EXPECT_EQ(fast(""), "");
}

TEST(TextFormat, UnknownFormsAreLeftToPrintfWithNothingAppended)
{
    for (const char* f : {"%x", "%e", "%g", "%c", "%+d", "% d", "%*d", "%.3d", "%08.2f", "%hd", "%Lf", "%5.2s", "%"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(fast(f, 1), "(refused)");
    }
    // A refusal after some text: the text already appended is taken back.
    EXPECT_EQ(fast("%d then %x", 1, 2), "(refused)");
    EXPECT_EQ(fast("%99999999d", 1), "(refused)");
}

// Values where a shortcut through binary floating point goes wrong: ties and
// near-ties at the precision, carries into a new digit, powers of ten, huge
// and tiny values, negatives that round to zero.
TEST(TextFormat, FixedPointMatchesPrintfOnNastyValues)
{
    std::vector<double> values = {0.125,
                                  0.375,
                                  2.675,
                                  1.005,
                                  1.015,
                                  1.025,
                                  9.995,
                                  99.995,
                                  999.9995,
                                  0.0005,
                                  0.00049,
                                  -0.04,
                                  -0.05,
                                  -0.005,
                                  -0.0,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  1e15,
                                  1e15 + 1,
                                  -1e15,
                                  9.5e14,
                                  1.125e15,
                                  0x1p50,
                                  0x1p50 - 1,
                                  0x1p53,
                                  1e16,
                                  1e22,
                                  1e23,
                                  1.7976931348623157e308,
                                  5e-324,
                                  -5e-324,
                                  2.2250738585072014e-308,
                                  0.1,
                                  0.2,
                                  0.3,
                                  1e-5,
                                  0.999995,
                                  9.9999995,
                                  99999.95,
                                  1e6 - 0.05,
                                  4503599627370495.5,
                                  123456789.125};
    for (double p = 1.0; p <= 1e17; p *= 10.0) {
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 2 * p), p - 0.5, p - 0.05, p - 0.005}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    const char* formats[] = {"%.0f",  "%.1f",    "%.2f",  "%.3f",   "%.5f",     "%.9f",   "%.15f",    "%.16f", "%.20f",
                             "%8.2f", "%-8.2f|", "%3.1f", "%32.2f", "%-32.3f|", "%33.2f", "%-40.1f|", "%1.0f"};
    for (const char* f : formats) {
        for (double v : values) {
            SCOPED_TRACE(std::string(f) + " " + libc("%.17g", v));
            EXPECT_EQ(fast(f, v), libc(f, v));
        }
    }
}

// For each precision, the doubles nearest to (k + 1/2) / 10^precision and
// their neighbours: the cases the shortcut has to hand over to the exact path.
TEST(TextFormat, FixedPointMatchesPrintfAroundHalves)
{
    std::mt19937_64 random(20240611);
    for (int precision = 0; precision <= 15; ++precision) {
        const std::string format = "%." + std::to_string(precision) + "f";
        const double scale = std::pow(10.0, precision);
        for (int i = 0; i < 300; ++i) {
            const double k = static_cast<double>(random() % (i < 150 ? 2000 : 1000000000000ULL));
            const double tie = (k + 0.5) / scale;
            for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300), -tie}) {
                SCOPED_TRACE(format + " " + libc("%.17g", v));
                ASSERT_EQ(fast(format.c_str(), v), libc(format.c_str(), v));
            }
        }
    }
}

// Random doubles over many magnitudes, precisions, widths and both justifications.
TEST(TextFormat, FixedPointMatchesPrintfOnRandomValues)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> exponent(-30, 60);
    for (int i = 0; i < 60000; ++i) {
        const double mantissa = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
        const double v = std::ldexp(mantissa, exponent(random));
        const int precision = static_cast<int>(random() % 18);
        const int width = static_cast<int>(random() % 36); // 0: none
        const std::string format = std::string(random() % 4 == 0 ? "%-" : "%") +
                                   (width > 0 ? std::to_string(width) : "") + "." + std::to_string(precision) + "f|";
        SCOPED_TRACE(format + " " + libc("%.17g", v));
        ASSERT_EQ(fast(format.c_str(), v), libc(format.c_str(), v));
    }
}

TEST(TextFormat, IntegersMatchPrintfAtEveryWidthAndFlag)
{
    std::mt19937_64 random(11);
    const long long edges[] = {0,
                               1,
                               -1,
                               9,
                               10,
                               99,
                               100,
                               -100,
                               4294967295LL,
                               4294967296LL,
                               -4294967296LL,
                               std::numeric_limits<long long>::max(),
                               std::numeric_limits<long long>::min()};
    for (int i = 0; i < 20000; ++i) {
        const long long v = i < 13 * 8 ? edges[i % 13] : static_cast<long long>(random()) >> (random() % 64);
        const int width = static_cast<int>(random() % 40);
        const char* flags[] = {"%", "%0", "%-", "%-0"};
        const std::string flag = flags[i % 4];
        const std::string d = flag + std::to_string(width) + "lld|";
        const std::string u = flag + std::to_string(width) + "llu|";
        SCOPED_TRACE(d + " " + std::to_string(v));
        ASSERT_EQ(fast(d.c_str(), v), libc(d.c_str(), v));
        ASSERT_EQ(fast(u.c_str(), static_cast<unsigned long long>(v)),
                  libc(u.c_str(), static_cast<unsigned long long>(v)));
    }
}

std::string parsedWrite(const ParsedFormat& parsed, std::size_t room, ...)
{
    std::vector<char> buffer(room + 64, '#');
    va_list args;
    va_start(args, room);
    char* end = parsed.write(buffer.data(), &args);
    va_end(args);
    // Nothing past the room it asks for is touched.
    EXPECT_EQ(std::string(buffer.data() + room, 64), std::string(64, '#'));
    return std::string(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

TEST(TextFormat, ParsedFormatsWriteWhatPrintfWritesWithinTheirBound)
{
    const char* row =
        "%04d/%02d/%02d, %02d:%02d:%02d.%03d,%10.5f,%11.5f,%8.1f,%6d, 100%% and a long literal piece,%9.0f";
    const ParsedFormat parsed(row);
    ASSERT_TRUE(parsed.known());
    ASSERT_GT(parsed.bound(), 0u);
    for (double v : {0.0, -0.004, 40.015, -105.25, 1e30, -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(parsedWrite(parsed, parsed.bound(), 2025, 6, 15, 7, 5, 9, 42, v, v, v, -17, v),
                  libc(row, 2025, 6, 15, 7, 5, 9, 42, v, v, v, -17, v));
    }
    EXPECT_EQ(parsedWrite(ParsedFormat("plain"), ParsedFormat("plain").bound()), "plain");
    EXPECT_EQ(ParsedFormat("%s and %d").bound(), 0u); // a string has no bound
    EXPECT_TRUE(ParsedFormat("%s and %d").known());
    EXPECT_FALSE(ParsedFormat("%d and %x").known());
}

} // namespace

TEST(TextFormat, FormatCGivesPrintfTextsOfAnyLength)
{
    EXPECT_EQ(formatC("%-8.1f|%1.3f|%02d", 10.0, 0.5, 3), "10.0    |0.500|03");
    EXPECT_EQ(formatC("%s", std::string(1000, 'a').c_str()).size(), 1000u);
}

} // namespace oz
