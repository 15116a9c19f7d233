#pragma once

// The current user's folders for one game, following the XDG base directory
// rules:
//   user data   $XDG_DATA_HOME/<maker>/<game>/      (default ~/.local/share)
//   temporary   $XDG_CACHE_HOME/<maker>/<game>/Temp/ (default ~/.cache)
//   disk cache  $XDG_CACHE_HOME/<maker>/<game>/DiskCache/
//   crash dumps $XDG_DATA_HOME/<maker>/CrashDumps/  (one for all games)
//   key store   $XDG_DATA_HOME/<maker>/             (one for all games)
//   runtime     $XDG_RUNTIME_DIR/                   (no default; see below)
//   documents   $XDG_DOCUMENTS_DIR/                 (default ~/Documents; never made)
// A variable that is unset, empty or not an absolute path counts as unset.
// Each folder is made on demand (mode 0700 for the parts made) and given with
// a trailing "/"; empty when it cannot be made. The maker and game names
// must each be one plain file name: the caller checks them with the
// engine's name rule before they get here.

#include <string>

namespace Win32 {

inline constexpr const char* kMakerFolderName = "Quobrine Games";

std::string GetUserDataFolder(const std::string& maker, const std::string& game);
std::string GetUserTempFolder(const std::string& maker, const std::string& game);
std::string GetUserDiskCacheFolder(const std::string& maker, const std::string& game);
std::string GetCrashDumpFolder(const std::string& maker);
std::string GetMakerDataFolder(const std::string& maker);
// The maker's data folder, made on demand, when the user may write in it;
// otherwise empty, with `problem` saying which folder and why ("<path>
// cannot be written: Permission denied").
std::string GetWritableMakerDataFolder(const std::string& maker, std::string& problem);
// The runtime folder when it is a folder the user owns and no one else may
// write in (so no one else can make or replace a file there); empty
// otherwise (never made here).
std::string GetUserRuntimeFolder();
// The user's documents folder, whether or not it exists yet; empty when no
// home folder is known.
std::string GetUserDocumentsFolder();

} // namespace Win32
