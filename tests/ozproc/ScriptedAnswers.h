#pragma once
// The file dialogs' scripted answers, taken in order; "" (cancelled) once
// the script runs out.

#include <QString>

#include <vector>

namespace oz {

inline QString takeNextAnswer(std::vector<QString>& answers)
{
    if (answers.empty())
        return {};
    QString a = answers.front();
    answers.erase(answers.begin());
    return a;
}

} // namespace oz
