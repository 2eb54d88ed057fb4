// Arbitrary .bkg/.eff files through the correction-table reader, with the line
// buffers of both programs and a tiny one.

#include <cstdint>

#include "CorrectionTable.h"
#include "FuzzSupport.h"

using namespace oz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzFile file("table.bkg");
    const std::string& path = file.write(data, size);

    for (const std::size_t lineBuffer : {kTableLineAcq, kTableLinePost, std::size_t{2}, std::size_t{0}}) {
        CorrectionTable table;
        (void)readCorrectionTable(table, path, lineBuffer);
        if (table.count > kTableRows)
            __builtin_trap();
    }
    return 0;
}
