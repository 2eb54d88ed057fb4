#include "TextFormat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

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

} // namespace
