// The simulated cell's fast and slow reactions and the sidecar they come with.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "ProfileFile.h"
#include "SondeMetadata.h"
#include "Sondesim.h"

namespace oz {

using namespace sondesim;
namespace fs = std::filesystem;

namespace {

Options shortFlight(bool response)
{
    Options o;
    o.surfaceMinutes = 2.0;
    o.burstHpa = 300.0;
    o.sondes = 2;
    o.seed = 7;
    o.cellResponse = response;
    return o;
}

std::vector<double> currents(const Flight& f, int sonde)
{
    std::vector<double> out;
    for (const SimFrame& fr : f.frames())
        if (const auto* o = std::get_if<OzoneSample>(&fr.values); o && o->ozonesonde == sonde)
            out.push_back(o->cellCurrent);
    return out;
}

} // namespace

// Off by default: the flight is the one the classic processing reads back.
TEST(SondesimCellResponse, OffLeavesTheFlightAsItWas)
{
    Command c;
    std::string error;
    ASSERT_TRUE(parseCommandLine({"--write", "x"}, c, error));
    EXPECT_FALSE(c.options.cellResponse);
    ASSERT_TRUE(parseCommandLine({"--write", "x", "--cell-response"}, c, error)) << error;
    EXPECT_TRUE(c.options.cellResponse);

    const Flight plain(shortFlight(false));
    const Flight responding(shortFlight(true));
    // The same air, pump and radiosonde; only the cell current differs.
    ASSERT_EQ(plain.frames().size(), responding.frames().size());
    for (std::size_t i = 0; i < plain.frames().size(); ++i) {
        if (std::holds_alternative<OzoneSample>(plain.frames()[i].values))
            continue;
        EXPECT_EQ(plain.frames()[i].frame.bytes, responding.frames()[i].frame.bytes) << i;
    }
    EXPECT_NE(currents(plain, 1), currents(responding, 1));
    EXPECT_EQ(responding.truth().cellModels[0].beta, 0.0148); // ENSCI 0.5 %, as published
}

// The cell's constants from the command line; each left out is the published
// one of the sonde chosen.
TEST(SondesimCellResponse, ConstantsFromTheCommandLine)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Gaw268::CellModel model;
    };
    const Case cases[] = {
        {"published SPC 1.0 %",
         {"--cell-sonde", "SPC,SST1.0"},
         {0.0512, 21.0, 1500.0, Gaw268::PumpTableId::Jma, 7.83, -2.07}},
        {"every constant its own",
         {"--cell-beta", "0.03", "--cell-tau-fast", "30", "--cell-tau-slow", "1200", "--cell-pump-table", "komhyr1995",
          "--cell-calibration", "1.5,-0.5"},
         {0.03, 30.0, 1200.0, Gaw268::PumpTableId::Komhyr1995, 1.5, -0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--write", "x", "--cell-response"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Command cmd;
        std::string error;
        ASSERT_TRUE(parseCommandLine(args, cmd, error)) << error;
        Options o = cmd.options;
        o.surfaceMinutes = 2.0;
        o.burstHpa = 300.0;
        const Gaw268::CellModel m = Flight(o).truth().cellModels[0]; // a copy: the flight is a temporary
        EXPECT_EQ(m.beta, c.model.beta);
        EXPECT_EQ(m.tauFast, c.model.tauFast);
        EXPECT_EQ(m.tauSlow, c.model.tauSlow);
        EXPECT_EQ(m.pumpTable, c.model.pumpTable);
        EXPECT_EQ(m.calA, c.model.calA);
        EXPECT_EQ(m.calB, c.model.calB);
    }
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--cell-beta", "-0.1"},
                                                                                     {"--cell-tau-fast", "0"},
                                                                                     {"--cell-pump-table", "vaisala"},
                                                                                     {"--cell-calibration", "3"},
                                                                                     {"--cell-sonde", "SPC,SST2.0"}}) {
        SCOPED_TRACE(bad[0] + " " + bad[1]);
        std::vector<std::string> args = {"--write", "x", "--cell-response"};
        args.insert(args.end(), bad.begin(), bad.end());
        Command cmd;
        std::string error;
        EXPECT_FALSE(parseCommandLine(args, cmd, error));
        EXPECT_NE(error.find(bad[0]), std::string::npos) << error;
    }
}

// --write with the response writes a sidecar the processing reads whole, and
// the truth names the response's parameters.
TEST(SondesimCellResponse, WritesTheSidecarAndTheTruth)
{
    const fs::path dir = fs::temp_directory_path() / ("sondesim_cell_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string base = (dir / "f").string();
    std::string error;
    ASSERT_TRUE(writeFlight(shortFlight(false), base, error)) << error;
    EXPECT_FALSE(fs::exists(base + ".meta"));
    ASSERT_TRUE(writeFlight(shortFlight(true), base, error)) << error;
    ASSERT_TRUE(fs::exists(base + ".meta"));
    const Flight flight(shortFlight(true));
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        Gaw268::SondeInputs in;
        EXPECT_EQ(readSondeMetadata("", base + ".meta", slot, in), "");
        const Gaw268::SondeInputs& truth = flight.truth().sondeInputs[static_cast<std::size_t>(slot)];
        EXPECT_EQ(in.ib0, truth.ib0);
        EXPECT_EQ(in.ib1, truth.ib1);
        EXPECT_EQ(in.flowCalHumidity, truth.flowCalHumidity);
        EXPECT_EQ(in.maker, Gaw268::SondeMaker::Ensci);
        EXPECT_EQ(in.solution, Gaw268::Solution::Sst05);
        EXPECT_EQ(in.ib1Seconds, truth.ib1Seconds);
        EXPECT_GT(in.ib1, in.ib0);
    }
    const ProfileReader truth(base + ".truth");
    EXPECT_EQ(truth.readString("ozonesonde#2", "slowTimeConstant", "", 64), "1500.0");
    EXPECT_EQ(truth.readString("ozonesonde#2", "beta", "", 64), "0.01480");
    EXPECT_EQ(truth.readString("ozonesonde#1", "pumpTable", "", 64), "jma");
    fs::remove_all(dir);
}

} // namespace oz
