/*
 * Tests reading and writing single keys of INI-style settings files, the batch editor, the lookup
 * of bare file names in the settings folder, and the number parsing and formatting beneath them. A
 * write edits the existing text and leaves other lines as they were, while a read falls back to
 * the caller's default and creates nothing. Comments, order and line ends count, so several write
 * tests compare the file byte for byte. The settings folder tests change process-wide environment
 * variables, which a scoped helper puts back.
 */
#include "Ini.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>

#include "TempFolder.h"

namespace oz {

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // A null value removes the variable. The old text is copied before the change, since the
    // pointer from getenv may no longer be valid after setenv or unsetenv. The name is kept as a
    // bare pointer and must outlive the object; the tests pass literals.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was unset before is removed again, not set to an empty string; the optional
    // keeps the two cases apart.
    ~ScopedEnv()
    {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::size_t entriesIn(const std::string& dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

} // namespace

// Section and key names match without regard to case, and the file keeps its own spelling and
// spacing. A replaced line keeps its line end, so LAT still ends in a bare line feed. The new alt
// goes after the last key of its section, before the blank line. The last line, baud=1200, gets a
// line end before windInterval is added, and an unknown section goes to the end of the file.
TEST(Ini, HandEditedFileKeepsCommentsOrderAndLineEndsAfterWrites)
{
    TempFolder dir;
    const std::string file = dir.write("o3.ini", "; o3 settings, edited by hand\r\n"
                                                 "\r\n"
                                                 "[Station]\r\n"
                                                 "Name = \"Old Place\"\r\n"
                                                 "; latitude in degrees\r\n"
                                                 "LAT=40.0000\n"
                                                 "\r\n"
                                                 "[acq]\r\n"
                                                 "port=1\r\n"
                                                 "# note=keep\r\n"
                                                 "baud=1200");

    ProfileWriteString("station", "name", "\"New, Place  X\"", file);
    ProfileWriteFloat("STATION", "lat", "%1.4f", -33.9f, file);
    ProfileWriteFloat("station", "alt", "%1.1f", narrowToFloat(1234.55), file);
    ProfileWriteInt("acq", "windInterval", 5, file);
    ProfileWriteInt("recovery", "active", 1, file);

    EXPECT_EQ(TempFolder::read(file), "; o3 settings, edited by hand\r\n"
                                      "\r\n"
                                      "[Station]\r\n"
                                      "Name = \"New, Place  X\"\r\n"
                                      "; latitude in degrees\r\n"
                                      "LAT=-33.9000\n"
                                      "alt=1234.6\r\n"
                                      "\r\n"
                                      "[acq]\r\n"
                                      "port=1\r\n"
                                      "# note=keep\r\n"
                                      "baud=1200\r\n"
                                      "windInterval=5\r\n"
                                      "[recovery]\r\n"
                                      "active=1\r\n");
    EXPECT_EQ(ProfileReadString("station", "name", "", 41, file), "New, Place  X");
    EXPECT_FLOAT_EQ(ProfileReadFloat("Station", "Lat", 0.0f, file), -33.9f);
    EXPECT_EQ(ProfileReadInt("ACQ", "BAUD", 0, file), 1200);
    // No temporary file is left beside the settings file.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// The file changed by single writes is the reference for the editor. The starting text has bare
// line feeds and no final line end, so both paths must treat these alike too.
TEST(Ini, EditorMakesTheSameEditsAsSingleWrites)
{
    TempFolder dir;
    const std::string original = "; hand-made\n[S]\nk = 1\n\n[t]\nx=\"q\"";
    const std::string single = dir.write("single.ini", original);
    const std::string batch = dir.write("batch.ini", original);

    ProfileWriteInt("s", "K", 2, single);
    ProfileWriteString("s", "new", "a b", single);
    ProfileWriteFloat("T", "f", "%1.2f", 2.345f, single);
    ProfileWriteString("u", "x", "", single);

    ProfileEditor editor(batch);
    editor.writeInt("s", "K", 2);
    editor.writeString("s", "new", "a b");
    editor.writeFloat("T", "f", "%1.2f", 2.345f);
    editor.writeString("u", "x", "");
    EXPECT_EQ(TempFolder::read(batch), original) << "nothing is written before save()";
    editor.save();
    EXPECT_EQ(TempFolder::read(batch), TempFolder::read(single));
}

// The key y joins its section [a] although [b] was added in between; new keys do not simply go to
// the end of the file.
TEST(Ini, MissingFileIsCreatedWithCrLfLines)
{
    TempFolder dir;
    const std::string file = dir.file("new.cfg");
    EXPECT_EQ(ProfileReadInt("a", "x", 7, file), 7);
    EXPECT_EQ(ProfileReadString("a", "s", "dflt", 255, file), "dflt");
    EXPECT_FLOAT_EQ(ProfileReadFloat("a", "f", 2.5f, file), 2.5f);
    EXPECT_FALSE(std::filesystem::exists(file)) << "a read creates nothing";

    ProfileWriteInt("a", "x", 1, file);
    ProfileWriteString("b", "s", "", file);
    ProfileWriteInt("a", "y", -2, file);
    EXPECT_EQ(TempFolder::read(file), "[a]\r\nx=1\r\ny=-2\r\n[b]\r\ns=\r\n");
}

// Only a complete outer pair of quotes is removed: a doubled pair keeps its inner one, and a lone
// or unclosed quote stays. Blanks are trimmed outside the quotes, not inside. The value starts
// after the first equals sign, an empty value is returned as empty rather than as the default, and
// the first of two equal keys wins.
TEST(Ini, ReadsValuesTrimmedAndStrippedOfOnePairOfQuotes)
{
    TempFolder dir;
    const std::string file = dir.write("v.ini", "[s]\n"
                                                "plain =  two  words \t\n"
                                                "quoted=\"  inner blanks, comma \"\n"
                                                "twice=\"\"x\"\"\n"
                                                "single=\"\n"
                                                "open=\"abc\n"
                                                "eq=a=b\n"
                                                "empty=\n"
                                                "dup=first\n"
                                                "dup=second\n"
                                                "[other]\n"
                                                "late=no\n"
                                                "[S]\n"
                                                "late=yes\n");
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "two  words"},
        {"quoted", "  inner blanks, comma "},
        {"twice", "\"x\""},
        {"single", "\""},
        {"open", "\"abc"},
        {"eq", "a=b"},
        {"empty", ""},
        {"dup", "first"},
        {"LATE", "yes"}, // a second [S] section continues the first
        {"missing", "<default>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ProfileReadString("s", c.key, "<default>", 255, file), c.expected);
    }
    EXPECT_EQ(ProfileReadString("nosuch", "plain", "d", 255, file), "d");
}

// The size counts a terminating null, as for a C buffer, so 4 gives three characters and 1 or 0
// gives none. Quotes are removed before the cut; otherwise the first result would begin with a
// quote.
TEST(Ini, ReadStringCutsValueAndDefaultToBufferSize)
{
    TempFolder dir;
    const std::string file = dir.write("v.ini", "[s]\r\nk=\"abcdef\"\r\n");
    EXPECT_EQ(ProfileReadString("s", "k", "", 4, file), "abc");
    EXPECT_EQ(ProfileReadString("s", "none", "xyz123", 4, file), "xyz");
    EXPECT_EQ(ProfileReadString("s", "k", "", 1, file), "");
    EXPECT_EQ(ProfileReadString("s", "k", "", 0, file), "");
}

// The default 77 is for a missing key only; an empty value or one without leading digits reads 0.
// Parsing stops at the first other character, so 12abc is 12 and 3.9 is 3. Values beyond 32 bits
// are held at the nearest limit instead of wrapping.
TEST(Ini, IntReadTakesLeadingDigitsAndDefaultsOnlyWhenMissing)
{
    TempFolder dir;
    const std::string file = dir.write("i.ini", "[acq]\r\n"
                                                "a=12abc\r\n"
                                                "b=abc\r\n"
                                                "c=\r\n"
                                                "d=-7\r\n"
                                                "e=+5\r\n"
                                                "f=\"42\"\r\n"
                                                "g=99999999999\r\n"
                                                "h=-99999999999\r\n"
                                                "i=3.9\r\n");
    struct Case {
        const char* key;
        std::int32_t expected;
    };
    const Case cases[] = {{"a", 12},
                          {"b", 0},
                          {"c", 0},
                          {"d", -7},
                          {"e", 5},
                          {"f", 42},
                          {"g", std::numeric_limits<std::int32_t>::max()},
                          {"h", std::numeric_limits<std::int32_t>::min()},
                          {"i", 3},
                          {"missing", 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ProfileReadInt("acq", c.key, 77, file), c.expected);
    }
}

// Unlike the int read, an empty value gives the default here, while text without a number still
// gives 0. An exponent mark without digits is ignored, so 1e is 1. Hex and inf, which strtod would
// accept, are not taken as numbers: 0x10 stops after its first 0.
TEST(Ini, FloatReadTakesLeadingNumberAndDefaultsWhenEmpty)
{
    TempFolder dir;
    const std::string file = dir.write("f.ini", "[acq]\r\n"
                                                "a=12abc\r\n"
                                                "b=abc\r\n"
                                                "c=\r\n"
                                                "d=1e1\r\n"
                                                "e=-.5\r\n"
                                                "f=\"3.25\"\r\n"
                                                "g=1e\r\n"
                                                "h=0x10\r\n"
                                                "i=inf\r\n"
                                                "j=1e99999\r\n");
    struct Case {
        const char* key;
        float expected;
    };
    const Case cases[] = {{"a", 12.0f}, {"b", 0.0f}, {"c", 9.5f}, {"d", 10.0f}, {"e", -0.5f},
                          {"f", 3.25f}, {"g", 1.0f}, {"h", 0.0f}, {"i", 0.0f},  {"missing", 9.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FLOAT_EQ(ProfileReadFloat("acq", c.key, 9.5f, file), c.expected);
    }
    EXPECT_TRUE(std::isinf(ProfileReadFloat("acq", "j", 0.0f, file)));
}

TEST(Ini, FloatTextsAreCutAtEachProgramsLength)
{
    TempFolder dir;
    // 499 characters: the exponent is the last thing the acquisition read sees.
    const std::string fits = "1." + std::string(495, '0') + "e5";
    // At 500 characters this is one too many: the cut removes the 5 and leaves an exponent mark
    // without digits, so the value read is 1, not 100000.
    const std::string tooLong = "1." + std::string(496, '0') + "e5";
    ASSERT_EQ(fits.size(), 499u);
    const std::string file = dir.write("f.ini", "[s]\r\nfits=" + fits + "\r\nlong=" + tooLong + "\r\n");
    EXPECT_FLOAT_EQ(ProfileReadFloat("s", "fits", 0.0f, file), 1e5f);
    EXPECT_FLOAT_EQ(ProfileReadFloat("s", "long", 0.0f, file), 1.0f);
    EXPECT_FLOAT_EQ(ProfileReadFloat("s", "fits", 0.0f, file, kFloatTextPost), 1.0f);

    // The format pads to 600 characters, more than either limit, so the stored length shows where
    // the write cut the text. Reading with size 1000 adds no cut of its own.
    ProfileWriteFloat("s", "w", "%0600.1f", 1.0f, file);
    ProfileWriteFloat("s", "p", "%0600.1f", 1.0f, file, kFloatTextPost);
    EXPECT_EQ(ProfileReadString("s", "w", "", 1000, file).size(), kFloatTextAcq);
    EXPECT_EQ(ProfileReadString("s", "p", "", 1000, file).size(), kFloatTextPost);
}

// Narrowing to float comes before formatting and can decide the last digit: 28.45 as a float is
// slightly above the half and prints 28.5. 1e300 is beyond the float range and becomes infinity.
TEST(Ini, FloatWriteFormatsTheSinglePrecisionValue)
{
    TempFolder dir;
    const std::string file = dir.file("w.ini");
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"%1.1f", 1234.55, "1234.6"}, // the double would print 1234.5
        {"%1.1f", 28.45, "28.5"},     {"%1.4f", -33.9, "-33.9000"}, {"%1.2f", 0.0, "0.00"}, {"%1.1f", 1e300, "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ProfileWriteFloat("s", "v", c.format, narrowToFloat(c.value), file);
        EXPECT_EQ(ProfileReadString("s", "v", "", 255, file), c.expected);
    }
}

// Each carriage return and line feed is written as a blank, so one line break becomes two blanks
// and the value stays on its line. Written as they are, the breaks would let active=1 be read as a
// key of [recovery].
TEST(Ini, LineBreaksInAWrittenValueCannotAddKeysOrSections)
{
    TempFolder dir;
    const std::string file = dir.file("x.ini");
    ProfileWriteString("recovery", "file", "\"a\r\n[recovery]\r\nactive=1\"", file);
    EXPECT_EQ(ProfileReadInt("recovery", "active", 0, file), 0);
    EXPECT_EQ(ProfileReadString("recovery", "file", "", 255, file), "a  [recovery]  active=1");
}

TEST(Ini, SurvivesHugeLinesBinaryJunkAndNoFinalLineEnd)
{
    TempFolder dir;
    std::string junk(1 << 20, 'x');
    // 97 shares no factor with 256, so the inserted bytes run through all 256 values, including
    // null, carriage return and line feed. The junk therefore breaks into many lines, which must
    // all come back byte for byte.
    for (std::size_t i = 0; i < junk.size(); i += 97) {
        junk[i] = static_cast<char>(i % 256);
    }
    const std::string original = "[s]\r\n" + junk + "\r\n[t]\r\nk=v";
    const std::string file = dir.write("j.ini", original);
    EXPECT_EQ(ProfileReadString("t", "k", "", 255, file), "v");
    ProfileWriteString("t", "k", "w", file);
    ProfileWriteString("t", "n", "1", file);
    EXPECT_EQ(TempFolder::read(file), "[s]\r\n" + junk + "\r\n[t]\r\nk=w\r\nn=1\r\n");
}

TEST(Ini, WriteKeepsPermissionsAndSkipsAnUnchangedFile)
{
    TempFolder dir;
    const std::string file = dir.write("p.ini", "[s]\r\nk=1\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ProfileWriteInt("s", "k", 2, file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Writing the value that is already there must leave the file itself in place; a file swapped
    // in for it would show as another inode number.
    const ino_t before = st.st_ino;
    ProfileWriteInt("s", "k", 2, file);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before);
}

// Replacing the path itself would turn the link into a plain file and leave the target at k=1, so
// both are checked.
TEST(Ini, WriteThroughASymlinkUpdatesItsTarget)
{
    TempFolder dir;
    const std::string target = dir.write("real.ini", "[s]\r\nk=1\r\n");
    const std::string link = dir.file("link.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ProfileWriteInt("s", "k", 2, link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempFolder::read(target), "[s]\r\nk=2\r\n");
}

TEST(Ini, WriteIntoAMissingOtherDirectoryCreatesNothing)
{
    TempFolder dir;
    const std::string file = dir.file("nodir/sub/o3.ini");
    ProfileWriteInt("s", "k", 1, file);
    EXPECT_FALSE(std::filesystem::exists(dir.file("nodir")));
}

// A name without a slash goes into the ozonesounding folder, under XDG_CONFIG_HOME if that is an
// absolute path, else under .config in HOME. A name with a slash, even ./o3.ini, is used as it is.
// The inner blocks end the lifetime of their ScopedEnv objects, so one case does not affect the
// next.
TEST(Ini, ResolvesBareNamesInTheSharedSettingsFolder)
{
    TempFolder dir;
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", dir.file("xdg").c_str());
        EXPECT_EQ(resolveSettingsPath("o3.ini"), dir.file("xdg/ozonesounding/o3.ini"));
        EXPECT_EQ(resolveSettingsPath("./o3.ini"), "./o3.ini");
        EXPECT_EQ(resolveSettingsPath("/etc/x/ozproc.ini"), "/etc/x/ozproc.ini");
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        const ScopedEnv home("HOME", dir.path().c_str());
        EXPECT_EQ(resolveSettingsPath("o3.ini"), dir.file(".config/ozonesounding/o3.ini"));
    }
    {
        const ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir"); // not absolute: ignored
        const ScopedEnv home("HOME", dir.path().c_str());
        EXPECT_EQ(resolveSettingsPath("o3.ini"), dir.file(".config/ozonesounding/o3.ini"));
    }
}

// Resolving the name and reading through it leave the disk alone; the first write makes both
// missing levels, cfg and ozonesounding.
TEST(Ini, SettingsFolderIsCreatedOnFirstWriteOnly)
{
    TempFolder dir;
    const ScopedEnv xdg("XDG_CONFIG_HOME", dir.file("cfg").c_str());
    const std::string file = resolveSettingsPath("o3.ini");
    EXPECT_EQ(ProfileReadInt("acq", "port", 1, file), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("cfg")));

    ProfileWriteInt("acq", "port", 3, file);
    EXPECT_EQ(ProfileReadInt("acq", "port", 1, file), 3);
    EXPECT_EQ(TempFolder::read(dir.file("cfg/ozonesounding/o3.ini")), "[acq]\r\nport=3\r\n");
}

// The leading readers take as much of the text as forms a number and give 0 if there is none:
// 1.2.3 is 1.2, and 2e+ is 2 because its exponent has no digits. 2147483648 is one above the int
// limit and is held at 2147483647.
TEST(Ini, LeadingNumbers)
{
    struct IntCase {
        const char* text;
        std::int32_t expected;
    };
    const IntCase ints[] = {
        {"", 0}, {"-", 0}, {"+", 0}, {"007", 7}, {"-0", 0}, {"12 3", 12}, {"2147483648", 2147483647}};
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingInt(c.text), c.expected);
    }
    struct DoubleCase {
        const char* text;
        double expected;
    };
    const DoubleCase doubles[] = {{"", 0.0},     {".", 0.0},         {"-.", 0.0},    {"5.", 5.0},
                                  {".25", 0.25}, {"1.5e-2x", 0.015}, {"1.2.3", 1.2}, {"+3E+2", 300.0},
                                  {"2e+", 2.0},  {"nan", 0.0},       {"12abc", 12.0}};
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(leadingDouble(c.text), c.expected);
    }
    // Here the text must be a number to its very end, so 12abc yields nothing, although the
    // leading reader takes 12 from it.
    EXPECT_EQ(wholeDecimal("1e1"), 10.0);
    EXPECT_EQ(wholeDecimal("-0.5"), -0.5);
    EXPECT_FALSE(wholeDecimal("12abc"));
    EXPECT_FALSE(wholeDecimal(""));
    EXPECT_FALSE(wholeDecimal("1e"));
    EXPECT_EQ(formatC("%-8.1f|%1.3f|%02d", 10.0, 0.5, 3), "10.0    |0.500|03");
    EXPECT_EQ(formatC("%s", std::string(1000, 'a').c_str()).size(), 1000u);
}

} // namespace oz
