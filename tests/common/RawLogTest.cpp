#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DateTime.h"
#include "RawLog.h"

namespace oz {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File fileWith(const std::string& text)
{
    File f(std::tmpfile());
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f.get());
        std::rewind(f.get());
    }
    return f;
}

std::string contents(std::FILE* f)
{
    std::rewind(f);
    std::string text;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

double at(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return encodeDateTime({y, mo, d, h, mi, s, ms});
}

const Bytes kPtu = {0x01, 0x01, 0x00, 0x00, 0x40, 0x8D, 0x01, 0x38, 0xFF, 0x10, 0x27, 0x5A, 0xAB, 0xCD};

} // namespace

TEST(RawLogTest, RecordFormat)
{
    const double t = at(2004, 3, 5, 7, 8, 9, 10);
    EXPECT_EQ(formatRawRecord(t, kPtu.data(), kPtu.size()), "2004/03/05, 07:08:09.010, 01010000408D0138FF10275AABCD");
    const std::uint8_t mark = 0x00;
    EXPECT_EQ(formatRawRecord(t, &mark, 1), "2004/03/05, 07:08:09.010, 00");
    EXPECT_EQ(formatRawRecord(t, nullptr, 0), "2004/03/05, 07:08:09.010, ");
    EXPECT_EQ(formatRawRecord(at(987, 12, 31, 23, 59, 59, 999), &mark, 1), " 987/12/31, 23:59:59.999, 00");
    // Milliseconds are rounded, not truncated.
    EXPECT_EQ(formatRawRecord(t + 0.0004 / kSecondsPerDay, &mark, 1), "2004/03/05, 07:08:09.010, 00");
    EXPECT_EQ(formatRawRecord(t - 0.0004 / kSecondsPerDay, &mark, 1), "2004/03/05, 07:08:09.010, 00");
}

TEST(RawLogTest, WriterEndsLinesWithCrLfAndFlushes)
{
    File f(std::tmpfile());
    ASSERT_TRUE(f);
    const double t = at(2004, 3, 5, 7, 8, 9, 10);
    ASSERT_TRUE(writeRawRecord(f.get(), t, kPtu.data(), kPtu.size()));
    const std::uint8_t mark = 0x00;
    ASSERT_TRUE(writeRawRecord(f.get(), t, &mark, 1));
    EXPECT_EQ(contents(f.get()), "2004/03/05, 07:08:09.010, 01010000408D0138FF10275AABCD\r\n"
                                 "2004/03/05, 07:08:09.010, 00\r\n");
}

TEST(RawLogTest, WriterReportsFailure)
{
    EXPECT_FALSE(writeRawRecord(nullptr, 0.0, kPtu.data(), kPtu.size()));

    // A write that cannot reach the disk is not reported as written.
    File full(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(full);
    EXPECT_FALSE(writeRawRecord(full.get(), at(2004, 3, 5, 7, 8, 9, 10), kPtu.data(), kPtu.size()));

    File readOnly(std::fopen("/dev/null", "rb"));
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(writeRawRecord(readOnly.get(), 0.0, kPtu.data(), kPtu.size()));
}

TEST(RawLogTest, RoundTrip)
{
    Bytes longest(260);
    for (std::size_t i = 0; i < longest.size(); ++i)
        longest[i] = static_cast<std::uint8_t>(i * 7);
    struct Record {
        double time;
        Bytes bytes;
    };
    const std::vector<Record> records = {
        {at(2004, 3, 5, 7, 8, 9, 10), kPtu},  {at(2004, 3, 5, 23, 59, 59, 999), longest},
        {at(2004, 3, 6, 0, 0, 0, 0), {0x00}}, {at(2026, 12, 15, 12, 0, 0, 1) + 0.3 / kMillisecondsPerDay, {0xFF, 0x00}},
        {at(987, 1, 2, 3, 4, 5, 6), {}},
    };
    File f(std::tmpfile());
    ASSERT_TRUE(f);
    for (const auto& r : records)
        ASSERT_TRUE(writeRawRecord(f.get(), r.time, r.bytes.data(), r.bytes.size()));
    std::rewind(f.get());

    std::vector<std::uint8_t> buffer(kRawReadBufferSize);
    for (const auto& r : records) {
        SCOPED_TRACE(formatRawRecord(r.time, r.bytes.data(), r.bytes.size()));
        double time = -1.0;
        std::size_t count = 9999;
        ASSERT_TRUE(readRawRecord(f.get(), time, buffer.data(), buffer.size(), count));
        EXPECT_EQ(diffMilliseconds(r.time, time), 0);
        EXPECT_EQ(formatRawRecord(time, buffer.data(), count), formatRawRecord(r.time, r.bytes.data(), r.bytes.size()));
        ASSERT_EQ(count, r.bytes.size());
        EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), buffer.begin()));
    }

    // At the end of the file the outputs stay as they were.
    double time = 42.0;
    std::size_t count = 7;
    buffer[0] = 0x5A;
    EXPECT_FALSE(readRawRecord(f.get(), time, buffer.data(), buffer.size(), count));
    EXPECT_FALSE(readRawRecord(f.get(), time, buffer.data(), buffer.size(), count));
    EXPECT_EQ(time, 42.0);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(buffer[0], 0x5A);
}

struct ParseCase {
    const char* name;
    const char* line;
    bool ok;
    std::size_t count; // expected count when ok or when the bytes field was reached
    Bytes bytes;
};

TEST(RawLogTest, ParseLines)
{
    const ParseCase cases[] = {
        {"CR LF", "2004/03/05, 07:08:09.010, 0102\r\n", true, 2, {0x01, 0x02}},
        {"LF", "2004/03/05, 07:08:09.010, 0102\n", true, 2, {0x01, 0x02}},
        {"no line end", "2004/03/05, 07:08:09.010, 0102", true, 2, {0x01, 0x02}},
        {"flight mark", "2004/03/05, 07:08:09.010, 00\r\n", true, 1, {0x00}},
        {"odd last digit ignored", "2004/03/05, 07:08:09.010, 01020\r\n", true, 2, {0x01, 0x02}},
        {"pair that is not hexadecimal", "2004/03/05, 07:08:09.010, G1AB\r\n", true, 2, {0x00, 0xAB}},
        {"lower case hexadecimal", "2004/03/05, 07:08:09.010, 0aff\r\n", true, 2, {0x0A, 0xFF}},
        {"date and time only", "2004/03/05, 07:08:09.010\r\n", true, 0, {}},
        {"empty bytes field", "2004/03/05, 07:08:09.010, \r\n", true, 0, {}},
        {"runs of separators", "  2004/03/05 ,, 07:08:09.010 , ,0102 \r\n", true, 2, {0x01, 0x02}},
        {"blank-padded year", " 987/01/02, 03:04:05.006, 01\r\n", true, 1, {0x01}},
        {"single-digit month and day", "2004/3/5, 07:08:09.010, 01\r\n", true, 1, {0x01}},
        {"date with dashes", "2004-03-05, 07:08:09.010, 0102\r\n", false, 0, {}},
        {"month 13", "2004/13/05, 07:08:09.010, 0102\r\n", false, 0, {}},
        {"30 February", "2004/02/30, 07:08:09.010, 0102\r\n", false, 0, {}},
        {"year 0", "0/01/01, 07:08:09.010, 0102\r\n", false, 0, {}},
        {"trailing date text", "2004/03/05x, 07:08:09.010, 0102\r\n", false, 0, {}},
        {"hour 24", "2004/03/05, 24:00:00.000, 0102\r\n", false, 0, {}},
        {"no milliseconds", "2004/03/05, 07:08:09, 0102\r\n", false, 0, {}},
        {"time with letters", "2004/03/05, 07:0x:09.010, 0102\r\n", false, 0, {}},
        {"date only", "2004/03/05\r\n", false, 0, {}},
        {"empty line", "\r\n", false, 0, {}},
        {"nothing", "", false, 0, {}},
        {"text", "hello, world\r\n", false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double time = -1.0;
        std::size_t count = 9999;
        std::uint8_t buffer[16] = {};
        const bool ok = parseRawRecord(c.line, std::strlen(c.line), time, buffer, sizeof buffer, count);
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(count, 9999u);
            continue;
        }
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), buffer));
    }

    double time = 0.0;
    std::size_t count = 0;
    std::uint8_t buffer[2];
    ASSERT_TRUE(parseRawRecord(cases[0].line, std::strlen(cases[0].line), time, buffer, sizeof buffer, count));
    EXPECT_EQ(time, at(2004, 3, 5, 7, 8, 9, 10));
}

TEST(RawLogTest, CountBeyondCapacityFailsButIsReturned)
{
    const char line[] = "2004/03/05, 07:08:09.010, 0102030405\r\n";
    std::uint8_t buffer[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    double time = 0.0;
    std::size_t count = 0;
    EXPECT_FALSE(parseRawRecord(line, std::strlen(line), time, buffer, 4, count));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_TRUE(parseRawRecord(line, std::strlen(line), time, buffer, 5, count));
    EXPECT_EQ(buffer[4], 0x05);
}

TEST(RawLogTest, LongLineIsReadInPartsOf999Characters)
{
    // 26 characters of date and time, then 980 hexadecimal digits: 1006 before the line end.
    std::string line = "2004/03/05, 07:08:09.010, ";
    for (int i = 0; i < 490; ++i)
        line += "A5";
    File f = fileWith(line + "\r\n" + "2004/03/05, 07:08:10.010, 01\r\n");
    ASSERT_TRUE(f);
    std::vector<std::uint8_t> buffer(kRawReadBufferSize);
    double time = 0.0;
    std::size_t count = 0;
    ASSERT_TRUE(readRawRecord(f.get(), time, buffer.data(), buffer.size(), count));
    EXPECT_EQ(count, (999u - 26u) / 2u);
    // The rest of the long line is taken as a line of its own, and it is not a record.
    EXPECT_FALSE(readRawRecord(f.get(), time, buffer.data(), buffer.size(), count));
    ASSERT_TRUE(readRawRecord(f.get(), time, buffer.data(), buffer.size(), count));
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(readRawRecord(f.get(), time, buffer.data(), buffer.size(), count));
}

TEST(RawLogTest, ReaderWithoutFileOrAtEndFails)
{
    double time = 1.0;
    std::size_t count = 3;
    std::uint8_t buffer[4] = {};
    EXPECT_FALSE(readRawRecord(nullptr, time, buffer, sizeof buffer, count));
    File empty = fileWith("");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(readRawRecord(empty.get(), time, buffer, sizeof buffer, count));
    EXPECT_EQ(time, 1.0);
    EXPECT_EQ(count, 3u);

    // A last line without a line end is still a record.
    File last = fileWith("2004/03/05, 07:08:09.010, 01");
    ASSERT_TRUE(readRawRecord(last.get(), time, buffer, sizeof buffer, count));
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(readRawRecord(last.get(), time, buffer, sizeof buffer, count));
}

TEST(RawLogTest, GarbageNeverCrashes)
{
    std::mt19937 random(20040305);
    const std::string alphabet = "0123456789/:., \r\nAFGaz-\t";
    std::uint8_t buffer[8];
    for (int i = 0; i < 2000; ++i) {
        std::string line(random() % 60, ' ');
        for (auto& c : line)
            c = (i % 2) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        double time = 0.0;
        std::size_t count = 0;
        if (parseRawRecord(line.data(), line.size(), time, buffer, sizeof buffer, count)) {
            EXPECT_LE(count, sizeof buffer);
        }
    }
}

} // namespace oz
