#pragma once

#include <string>

namespace tavro::app {

// The folder where `make install` puts the shipped tables, found from the
// running program's own place (PREFIX/bin/tavro -> PREFIX/share/tavro/tables),
// so an install under any prefix or DESTDIR finds its own tables.
std::string InstalledTablesFolder();

// The table file that `-t NAME` means: NAME itself when it names a file here
// or has a folder in it, else the installed table of that name when there is
// one, else NAME (so that the error names what the user typed).
std::string TablePath(const std::string& name, const std::string& installed_folder);
std::string TablePath(const std::string& name);

}  // namespace tavro::app
