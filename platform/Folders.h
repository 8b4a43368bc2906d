#pragma once

// Where the system lives on disk: the installation folder (macros, factory presets)
// and the data folder (the banks of "Default Show" and the show folders), plus the
// small file helpers the rest of the code uses. Message thread or the host link
// caller's thread; the install folder text is guarded so any thread may read it.

#include <string>
#include <vector>

namespace velta
{

// An XDG base folder: the variable when it holds an absolute path, else $HOME followed
// by "/" and homeDefault. Relative paths are ignored, as the XDG base directory rules
// say (they would name folders under whatever the host's working folder is), also in
// HOME; empty when neither names a folder.
std::string getXdgFolder (const char* variable, const std::string& homeDefault);

// The program-files folder: "ProgramFiles(x86)" when set and not empty,
// else ${XDG_DATA_HOME:-$HOME/.local/share}.
std::string getProgramFilesFolder();

// The process-wide installation folder; empty until the processor's start-up sets it.
std::string getInstallFolder();
void setInstallFolder (const std::string& path);

// path := the installation folder; false with "The installation directory is not
// available." in message when it does not exist.
bool checkInstallFolder (std::string& path, std::string& message);

// ${XDG_DOCUMENTS_DIR:-$HOME/Documents}/TORLEN/VELTA/, created when missing; always
// "/"-separated with a trailing "/". Empty when no documents folder can be named.
std::string getUserDataFolder();

// The same path, without creating anything.
std::string findUserDataFolder();

// True when the path names an existing file or folder.
bool fileExists (const std::string& path);

// Names (not paths) of the visible sub-folders of folder whose name contains filter
// (an empty filter takes all), sorted by name. Hidden means a name starting with ".".
std::vector<std::string> listFolder (const std::string& folder, const std::string& filter);

// Every "\" becomes "/" and every character is lower-cased (C locale).
std::string normalisePath (const std::string& path);

// Rounds halves away from zero.
int roundNearest (float x);

} // namespace velta
