// What the Import command says about a damaged raw log: one message after the
// import naming the skipped lines, nothing for a clean log, the load message
// for a log that cannot be read.
#include "Main.h"

#include "MessageService.h"
#include "Sondesim.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace oz {

TEST(OzprocImportMessage, OneMessageNamesTheSkippedLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.filePath("flight").toStdString();
    sondesim::Options o;
    o.sondes = 1;
    o.burstHpa = 20;
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    std::filesystem::copy_file(base + ".cfg", base + "-damaged.cfg");
    {
        std::ifstream in(base + ".raw", std::ios::binary);
        std::ofstream out(base + "-damaged.raw", std::ios::binary);
        out << in.rdbuf() << std::string(30, '\0') << "\r\n2025/0";
    }
    std::filesystem::create_directories(base + "-dir.raw");
    std::filesystem::copy_file(base + ".cfg", base + "-dir.cfg");

    const struct {
        const char* name;
        std::string raw;
        const char* caption; // nullptr: no message at all
        const char* text;
    } cases[] = {
        {"clean log", base + ".raw", nullptr, ""},
        {"damaged log", base + "-damaged.raw", "Import",
         "Imported with 2 unreadable lines skipped (date unreadable: lines "},
        {"a directory", base + "-dir.raw", "Error", "Error loading flight data, load aborted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessageService messages;
        messages.defaultQuestionAnswer = MessageService::Answer::No;
        MessageService::install(&messages);
        {
            TMainFrm w(dir.filePath("ozproc.ini").toStdString(), false);
            FileChoosers choosers;
            choosers.open = [&](QWidget*, const QString&, const QString&, const QString&) {
                return QString::fromStdString(c.raw);
            };
            w.setFileChoosers(choosers);
            w.mImportClick();
        }
        MessageService::install(nullptr);
        // The surface questions of the computation aside.
        std::vector<MessageService::Shown> told;
        for (const MessageService::Shown& m : messages.shown) {
            if (m.buttons == MessageService::Buttons::Ok)
                told.push_back(m);
        }
        if (!c.caption) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].caption, c.caption);
        EXPECT_TRUE(told[0].text.startsWith(c.text)) << told[0].text.toStdString();
    }
}

} // namespace oz
