#pragma once

#include <string>

#include "platform/base/error.h"

// The one place that knows where each system keeps a user's folders.
namespace platform::fs {

// The user's home folder: %USERPROFILE% on Windows, $HOME elsewhere.
Result<std::string> UserHomeDir();

// The user's configuration folder: %AppData% (roaming) on Windows,
// ~/Library/Application Support on macOS, $XDG_CONFIG_HOME or ~/.config
// elsewhere.
Result<std::string> UserConfigDir();

// The user's pictures folder: the Pictures known folder on Windows,
// ~/Pictures elsewhere.
Result<std::string> UserPicturesDir();

// Where a program keeps data of this machine's user that is not roamed:
// %LocalAppData% on Windows, ~/.local/share elsewhere.
Result<std::string> UserLocalDataDir();

}  // namespace platform::fs
