#pragma once
// A correction table made in a test from its (pressure, factor) rows.

#include <initializer_list>
#include <utility>

#include "CorrectionTable.h"

namespace oz {

inline CorrectionTable tableRows(std::initializer_list<std::pair<double, double>> rows)
{
    CorrectionTable t;
    for (const auto& [p, f] : rows) {
        t.pressure[t.count] = p;
        t.factor[t.count] = f;
        ++t.count;
    }
    return t;
}

} // namespace oz
