#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace oz {

TEST(Utf8, EveryByteOutsideAValidSequenceBecomesOneReplacement)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ascii", "f00.raw", "f00.raw"},
        {"two, three and four bytes", "M\xC3\xBCnchen \xE2\x82\xAC \xF0\x9F\x8E\x88",
         "M\xC3\xBCnchen \xE2\x82\xAC \xF0\x9F\x8E\x88"},
        {"a Latin-1 byte", "F\xFF.raw", "F" + r + ".raw"},
        {"a lone continuation byte", "a\x80z", "a" + r + "z"},
        {"overlong slash", "\xC0\xAF", r + r},
        {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"cut at the end", "ab\xE2\x82", "ab" + r + r},
        {"cut before a letter", "\xE2\x82x", r + r + "x"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validUtf8(c.in), c.out);
    }
}

} // namespace oz
