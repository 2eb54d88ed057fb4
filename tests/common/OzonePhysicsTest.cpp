// The two programs' variants of the ozone physics on the same inputs: where
// they agree and where they differ on purpose.

#include "OzonePhysics.h"

#include <gtest/gtest.h>

#include "TableRows.h"

namespace oz {

TEST(OzonePhysics, TableLookupsOfBothPrograms)
{
    const CorrectionTable rows = tableRows({{1000, 1.00}, {100, 1.02}, {10, 1.10}});
    const CorrectionTable twinLast = tableRows({{1000, 1.00}, {10, 1.10}, {10, 1.20}});
    const CorrectionTable oneRow = tableRows({{500, 1.30}});
    const CorrectionTable none;
    const struct {
        const char* name;
        const CorrectionTable& t;
        double p;
        double acqBackground, acqEfficiency, postBackground, postEfficiency;
    } cases[] = {
        {"above the first row", rows, 1300, 1.0, 1.0, 1.0, 1.0},
        {"on the first row", rows, 1000, 1.0, 1.0, 1.0, 1.0},
        {"between rows", rows, 55, 1.06, 1.06, 1.06, 1.06},
        {"on a row", rows, 10, 1.10, 1.10, 1.10, 1.10},
        {"below the last row", rows, 4.5, 1.10, 1.104888888888889, 1.10, 1.104888888888889},
        {"lowest pressure ozproc corrects", rows, 0.5, 1.10, 1.1084444444444446, 1.10, 1.1084444444444446},
        {"below what ozproc corrects", rows, 0.4, 1.10, 1.1085333333333334, 1.0, 1.0},
        {"two last rows of one pressure", twinLast, 5, 1.20, 1.20, 1.20, 1.20},
        {"one row", oneRow, 10, 1.30, 1.30, 1.30, 1.30},
        {"empty table", none, 55, 1.0, 1.0, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Ozone::acq::backgroundFactor(c.t, c.p), c.acqBackground, 1e-12);
        EXPECT_NEAR(Ozone::acq::efficiencyFactor(c.t, c.p), c.acqEfficiency, 1e-12);
        EXPECT_NEAR(Ozone::post::backgroundFactor(c.t, c.p), c.postBackground, 1e-12);
        EXPECT_NEAR(Ozone::post::efficiencyFactor(c.t, c.p), c.postEfficiency, 1e-12);
    }
}

TEST(OzonePhysics, BackgroundReferredToTheSurface)
{
    const CorrectionTable t = tableRows({{1050, 0.8}, {1000, 0.8}, {100, 1.2}});
    const struct {
        const char* name;
        double surface;
        double background;
        double acq, post;
    } cases[] = {
        {"on a row", 1000, 0.04, 0.05, 0.05},
        {"between rows", 500, 0.04, 0.0391304347826087, 0.0391304347826087},
        {"below 100 hPa only ozproc refers", 95, 0.04, 0.04, 0.03333333333333333},
        {"above the first row", 1250, 0.04, 0.04, 0.04},
        {"no surface pressure", 0, 0.04, 0.04, 0.04},
        {"no background", 1000, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Ozone::acq::referToSurface(t, c.surface, c.background), c.acq, 1e-15);
        EXPECT_NEAR(Ozone::post::referToSurface(t, c.surface, c.background), c.post, 1e-15);
    }
    const CorrectionTable zero = tableRows({{1000, 0.0}});
    EXPECT_EQ(Ozone::acq::referToSurface(zero, 900, 0.04), 0.04);
    EXPECT_EQ(Ozone::post::referToSurface(zero, 900, 0.04), 0.04);
}

TEST(OzonePhysics, CellEquationAndItsInverse)
{
    // 5.0 uA, 30 degC, 28 s per 100 ml, 0.05 uA background, no tables.
    EXPECT_NEAR(Ozone::cellOzone(5.0, 0.05, 30.0, 28.0), 180.97, 0.005);
    const CorrectionTable none;
    EXPECT_EQ(Ozone::post::partialPressure(none, none, 500, 5.0, 30.0, 0.05, 28.0),
              Ozone::cellOzone(5.0, 0.05, 30.0, 28.0));

    // ozproc recovers the partial pressure sondesim derived the current from,
    // with both tables, inside and outside the pressures they correct.
    const CorrectionTable bkg = tableRows({{1000, 0.9}, {100, 1.0}, {10, 1.3}});
    const CorrectionTable eff = tableRows({{1000, 1.00}, {100, 1.02}, {10, 1.10}});
    for (const double p : {1500.0, 900.0, 55.0, 4.5, 0.3}) {
        for (const double ozone : {0.0, 35.0, 150.0}) {
            SCOPED_TRACE(testing::Message() << p << " hPa, " << ozone << " nb");
            const double current = Ozone::post::cellCurrentFor(bkg, eff, p, ozone, 21.5, 0.05, 28.5);
            EXPECT_NEAR(Ozone::post::partialPressure(bkg, eff, p, current, 21.5, 0.05, 28.5), ozone, 1e-9);
        }
    }
}

} // namespace oz
