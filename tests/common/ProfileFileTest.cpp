#include "ProfileFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "Numbers.h"
#include "TempFolder.h"

namespace oz {

namespace {

std::size_t entriesIn(const std::string& dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(ProfileFile, HandEditedFileKeepsCommentsOrderAndLineEndsAfterWrites)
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

    EXPECT_TRUE(ProfileWriteString("station", "name", "\"New, Place  X\"", file));
    EXPECT_TRUE(ProfileWriteFloat("STATION", "lat", "%1.4f", -33.9f, file));
    EXPECT_TRUE(ProfileWriteFloat("station", "alt", "%1.1f", narrowToFloat(1234.55), file));
    EXPECT_TRUE(ProfileWriteInt("acq", "windInterval", 5, file));
    EXPECT_TRUE(ProfileWriteInt("recovery", "active", 1, file));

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

TEST(ProfileFile, EditorMakesTheSameEditsAsSingleWrites)
{
    TempFolder dir;
    const std::string original = "; hand-made\n[S]\nk = 1\n\n[t]\nx=\"q\"";
    const std::string single = dir.write("single.ini", original);
    const std::string batch = dir.write("batch.ini", original);

    EXPECT_TRUE(ProfileWriteInt("s", "K", 2, single));
    EXPECT_TRUE(ProfileWriteString("s", "new", "a b", single));
    EXPECT_TRUE(ProfileWriteFloat("T", "f", "%1.2f", 2.345f, single));
    EXPECT_TRUE(ProfileWriteString("u", "x", "", single));

    ProfileEditor editor(batch);
    editor.writeInt("s", "K", 2);
    editor.writeString("s", "new", "a b");
    editor.writeFloat("T", "f", "%1.2f", 2.345f);
    editor.writeString("u", "x", "");
    EXPECT_EQ(TempFolder::read(batch), original) << "nothing is written before save()";
    EXPECT_TRUE(editor.save());
    EXPECT_EQ(TempFolder::read(batch), TempFolder::read(single));
}

TEST(ProfileFile, MissingFileIsCreatedWithCrLfLines)
{
    TempFolder dir;
    const std::string file = dir.file("new.cfg");
    EXPECT_EQ(ProfileReadInt("a", "x", 7, file), 7);
    EXPECT_EQ(ProfileReadString("a", "s", "dflt", 255, file), "dflt");
    EXPECT_FLOAT_EQ(ProfileReadFloat("a", "f", 2.5f, file), 2.5f);
    EXPECT_FALSE(std::filesystem::exists(file)) << "a read creates nothing";

    EXPECT_TRUE(ProfileWriteInt("a", "x", 1, file));
    EXPECT_TRUE(ProfileWriteString("b", "s", "", file));
    EXPECT_TRUE(ProfileWriteInt("a", "y", -2, file));
    EXPECT_EQ(TempFolder::read(file), "[a]\r\nx=1\r\ny=-2\r\n[b]\r\ns=\r\n");
}

TEST(ProfileFile, ReadsValuesTrimmedAndStrippedOfOnePairOfQuotes)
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

TEST(ProfileFile, ReadStringCutsValueAndDefaultToBufferSize)
{
    TempFolder dir;
    const std::string file = dir.write("v.ini", "[s]\r\nk=\"abcdef\"\r\n");
    EXPECT_EQ(ProfileReadString("s", "k", "", 4, file), "abc");
    EXPECT_EQ(ProfileReadString("s", "none", "xyz123", 4, file), "xyz");
    EXPECT_EQ(ProfileReadString("s", "k", "", 1, file), "");
    EXPECT_EQ(ProfileReadString("s", "k", "", 0, file), "");
}

TEST(ProfileFile, IntReadTakesLeadingDigitsAndDefaultsOnlyWhenMissing)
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

TEST(ProfileFile, FloatReadTakesLeadingNumberAndDefaultsWhenEmpty)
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

TEST(ProfileFile, FloatTextsAreCutAtEachProgramsLength)
{
    TempFolder dir;
    // 499 characters: the exponent is the last thing the acquisition read sees.
    const std::string fits = "1." + std::string(495, '0') + "e5";
    const std::string tooLong = "1." + std::string(496, '0') + "e5";
    ASSERT_EQ(fits.size(), 499u);
    const std::string file = dir.write("f.ini", "[s]\r\nfits=" + fits + "\r\nlong=" + tooLong + "\r\n");
    EXPECT_FLOAT_EQ(ProfileReadFloat("s", "fits", 0.0f, file), 1e5f);
    EXPECT_FLOAT_EQ(ProfileReadFloat("s", "long", 0.0f, file), 1.0f);
    EXPECT_FLOAT_EQ(ProfileReadFloat("s", "fits", 0.0f, file, kFloatTextPost), 1.0f);

    EXPECT_TRUE(ProfileWriteFloat("s", "w", "%0600.1f", 1.0f, file));
    EXPECT_TRUE(ProfileWriteFloat("s", "p", "%0600.1f", 1.0f, file, kFloatTextPost));
    EXPECT_EQ(ProfileReadString("s", "w", "", 1000, file).size(), kFloatTextAcq);
    EXPECT_EQ(ProfileReadString("s", "p", "", 1000, file).size(), kFloatTextPost);
}

TEST(ProfileFile, FloatWriteFormatsTheSinglePrecisionValue)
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
        EXPECT_TRUE(ProfileWriteFloat("s", "v", c.format, narrowToFloat(c.value), file));
        EXPECT_EQ(ProfileReadString("s", "v", "", 255, file), c.expected);
    }
}

TEST(ProfileFile, LineBreaksInAWrittenValueCannotAddKeysOrSections)
{
    TempFolder dir;
    const std::string file = dir.file("x.ini");
    EXPECT_TRUE(ProfileWriteString("recovery", "file", "\"a\r\n[recovery]\r\nactive=1\"", file));
    EXPECT_EQ(ProfileReadInt("recovery", "active", 0, file), 0);
    EXPECT_EQ(ProfileReadString("recovery", "file", "", 255, file), "a  [recovery]  active=1");
}

TEST(ProfileFile, SurvivesHugeLinesBinaryJunkAndNoFinalLineEnd)
{
    TempFolder dir;
    std::string junk(1 << 20, 'x');
    for (std::size_t i = 0; i < junk.size(); i += 97) {
        junk[i] = static_cast<char>(i % 256);
    }
    const std::string original = "[s]\r\n" + junk + "\r\n[t]\r\nk=v";
    const std::string file = dir.write("j.ini", original);
    EXPECT_EQ(ProfileReadString("t", "k", "", 255, file), "v");
    EXPECT_TRUE(ProfileWriteString("t", "k", "w", file));
    EXPECT_TRUE(ProfileWriteString("t", "n", "1", file));
    EXPECT_EQ(TempFolder::read(file), "[s]\r\n" + junk + "\r\n[t]\r\nk=w\r\nn=1\r\n");
}

TEST(ProfileFile, WriteKeepsPermissionsAndSkipsAnUnchangedFile)
{
    TempFolder dir;
    const std::string file = dir.write("p.ini", "[s]\r\nk=1\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    EXPECT_TRUE(ProfileWriteInt("s", "k", 2, file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const ino_t before = st.st_ino;
    EXPECT_TRUE(ProfileWriteInt("s", "k", 2, file));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before);
}

TEST(ProfileFile, WriteThroughASymlinkUpdatesItsTarget)
{
    TempFolder dir;
    const std::string target = dir.write("real.ini", "[s]\r\nk=1\r\n");
    const std::string link = dir.file("link.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_TRUE(ProfileWriteInt("s", "k", 2, link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempFolder::read(target), "[s]\r\nk=2\r\n");
}

TEST(ProfileFile, WriteIntoAMissingOtherDirectoryCreatesNothing)
{
    TempFolder dir;
    const std::string file = dir.file("nodir/sub/o3.ini");
    EXPECT_FALSE(ProfileWriteInt("s", "k", 1, file));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nodir")));
}

// The reader that parses a file once must read every key as the one-key reads do.
TEST(ProfileFile, ReaderGivesWhatTheOneKeyReadsGive)
{
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"quotes and blanks", "[Station]\r\n name = \" Eskerfield, A \" \r\nlat= 40.5x\r\n"},
        {"key above every section", "k=1\n[s]\nk=2\n"},
        {"section of no name", "[]\nk=3\n[s]\n"},
        {"repeated section, first key wins", "[s]\na=1\n[t]\nk=9\n[S]\nK=4\nk=5\n"},
        {"LF, CR LF and no last line end", "[s]\r\nk=-7\n[t]\nf=\r\ng=12abc"},
        {"line without =", "[s]\nk\nk = 6 \n"},
        {"huge line", "[s]\n" + std::string(70000, 'y') + "=1\nk=" + std::string(70000, '8') + "\n"},
        {"empty file", ""},
    };
    const struct {
        const char* section;
        const char* key;
    } keys[] = {{"station", "NAME"}, {"STATION", "lat"}, {"s", "k"}, {"", "k"},       {"t", "k"},
                {"t", "f"},          {"t", "g"},         {"s", "a"}, {"s", "missing"}};
    TempFolder dir;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string file = dir.write("r.ini", f.text);
        const ProfileReader reader(file);
        EXPECT_TRUE(reader.opened());
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(k.section) + "/" + k.key);
            EXPECT_EQ(reader.readInt(k.section, k.key, -3), ProfileReadInt(k.section, k.key, -3, file));
            EXPECT_EQ(reader.readFloat(k.section, k.key, 2.5f), ProfileReadFloat(k.section, k.key, 2.5f, file));
            EXPECT_EQ(reader.readFloat(k.section, k.key, 2.5f, kFloatTextPost),
                      ProfileReadFloat(k.section, k.key, 2.5f, file, kFloatTextPost));
            for (std::size_t size : {std::size_t{0}, std::size_t{4}, std::size_t{100000}}) {
                EXPECT_EQ(reader.readString(k.section, k.key, "dflt", size),
                          ProfileReadString(k.section, k.key, "dflt", size, file));
            }
        }
    }
    const ProfileReader missing(dir.file("none.ini"));
    EXPECT_FALSE(missing.opened());
    EXPECT_EQ(missing.readString("s", "k", "dflt", 255), "dflt");
    EXPECT_FALSE(ProfileReader(dir.path()).opened());
}

} // namespace oz
