// The per-user places a program keeps its files in, and the checks and
// steps around them.
#pragma once

#include <string>

namespace platform {

// The directory for the user's settings: $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config (the home directory from the user
// database when $HOME is unset); on Windows %APPDATA% (from the shell when
// the variable is unset). Empty when none can be found.
std::string userConfigDirectory();

// The directory for what the program keeps of its own between runs (records,
// not settings): $XDG_STATE_HOME when it is an absolute path, else
// $HOME/.local/state; on Windows %LOCALAPPDATA% (from the shell when the
// variable is unset). Empty when none can be found.
std::string userStateDirectory();
// The same for people, with `below` (a relative path, '/'-separated) inside
// it: "$XDG_STATE_HOME/x (by default ~/.local/state/x)", "%LOCALAPPDATA%\x".
std::string userStateDirectoryText(const std::string& below);

// True when this process may create files in `dir`.
bool directoryWritable(const std::string& dir);

// True when `dir` is a place of the user's own for a program's settings
// file: a copy of the program that the user keeps there, not an installed
// one. On Linux the directory (links resolved) must belong to the calling
// user, be writable, and lie outside the install prefix and the system's
// own trees (/usr, /opt, /etc, /var, ...): root owns /usr/bin, and a
// settings file there would belong to no package. On Windows it must be
// writable and lie outside Program Files and the Windows folder.
bool userOwnsDirectory(const std::string& dir);

// Creates `dir` and any missing parents, each new one readable and writable
// by the user alone. True when `dir` exists as a directory afterwards.
bool makePrivateDirectories(const std::string& dir);

}  // namespace platform
