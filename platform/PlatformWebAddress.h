#pragma once
// Opening a web address in the desktop's browser. The address comes from an
// instrument file, so only a plain http or https address is ever handed on,
// as one argument and without a shell.
#include <functional>
#include <string>

namespace plat {

// Hands one checked address to the desktop; true when it was handed on.
using WebAddressLauncher = std::function<bool(const std::string& address)>;

// Whether text is an http or https address with a host, made only of the
// characters an address needs (no spaces, control characters, quotes,
// backslashes, "$", parentheses or anything beyond ASCII), and not too long.
bool isOpenableWebAddress(const std::string& text);

// The desktop's opener: xdg-open as a process of its own (POSIX), the shell's
// "open" verb (Windows). Takes the address as it is: callers check it first.
bool launchWithDesktopOpener(const std::string& address);

// Opens text when it is an openable address, through launcher (the desktop's
// opener when empty). Anything else opens nothing and returns false.
bool openWebAddress(const std::string& text, const WebAddressLauncher& launcher = {});

} // namespace plat
