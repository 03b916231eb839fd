#pragma once
// Facts about the loaded module and the process that the plug-in needs.
#include <string>

namespace plat {

// Full path of the shared object (or executable) this code was linked into.
std::string modulePath();

// Raises the process's limit of open files to at least the given number
// (never lowers it). Returns the limit in force afterwards.
long raiseOpenFileLimit(long atLeast);

// Folder for per-user application data: the user's roaming application-data
// folder as the system knows it on Windows, the XDG config folder on Linux.
std::string userApplicationDataFolder();

// Whether windows can be shown at all (a display to show them on).
bool hasGraphicalDisplay();

} // namespace plat
