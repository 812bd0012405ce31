// What quenlow-cli asks of its system besides its terminal (terminal.h): its arguments as the system
// gives them, the folder of a project as the system names it, and the processors it may use. One
// implementation per platform: system_posix.cpp, system_win32.cpp.
#pragma once

#include <string>

namespace quenlow::cli {

// The program (main.cpp), given its arguments as C strings. Each system's entry point calls it: on
// Windows with the wide command line's arguments in UTF-8, as the engine carries native paths.
int Main(int argc, char** argv);

// The folder in which a project's listed names are found: the folder of its absolute path, as the
// window takes it from the path the file dialog gives, so that "p.hpj", "./p.hpj" and "/x/p.hpj"
// find the same files.
std::string ProjectFolder(const std::string& project);

// The number of processors this process may run on (at least 1).
unsigned AvailableProcessors();

}  // namespace quenlow::cli
