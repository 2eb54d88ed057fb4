#pragma once
// The command-line programs run without the window toolkit; their windows are
// a program of their own, started in place of the command when asked for.
// A batch run or a replay so never pays for loading the toolkit's libraries.

#include <string>

// Where the window program `name` lives for the program at `self`: beside it
// (a build tree) or in the libexec folder of an installation. Empty when
// neither exists.

namespace oz {

[[nodiscard]] std::string findWindowsProgram(const std::string& self, const std::string& name);

// Replaces this process with the window program, same arguments. Returns only
// on failure, with the exit status to use after printing why on stderr.
[[nodiscard]] int runWindowsProgram(const char* programName, const std::string& windowsName, int argc, char** argv);

// As runWindowsProgram for a developer program (the screenshot mode): it is
// built beside the programs in a build tree and never installed, so it is
// looked for beside this program only.
[[nodiscard]] int runDeveloperProgram(const char* programName, const std::string& name, int argc, char** argv);

} // namespace oz
