#pragma once
// How a computation asks the user and reports errors: message boxes in the
// windows, a command-line policy in the batch front end, a script in tests.

#include <string>

namespace oz {

class ProcessUi {
public:
    virtual ~ProcessUi() = default;
    // A question with the buttons Yes and No; true for Yes.
    [[nodiscard]] virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;
    // An error message with the title "Error".
    virtual void showError(const std::string& text) = 0;
};

} // namespace oz
