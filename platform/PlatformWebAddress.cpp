#include "PlatformWebAddress.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace plat {
namespace {

constexpr size_t kMaxAddressLength = 2048;

bool startsWithIgnoringCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool isAddressCharacter(unsigned char c)
{
    if (std::isalnum(c) != 0)
        return true;
    // RFC 3986 without the few that a shell or a command line would treat
    // specially; an address that needs them can percent-encode them.
    return c != 0 && std::strchr("-._~:/?#[]@!&*+,;=%", c) != nullptr;
}

} // namespace

bool isOpenableWebAddress(const std::string& text)
{
    if (text.empty() || text.size() > kMaxAddressLength)
        return false;
    size_t hostStart;
    if (startsWithIgnoringCase(text, "https://"))
        hostStart = 8;
    else if (startsWithIgnoringCase(text, "http://"))
        hostStart = 7;
    else
        return false;
    for (unsigned char c : text)
        if (!isAddressCharacter(c))
            return false;
    // A host must follow the scheme.
    return hostStart < text.size() && std::isalnum(static_cast<unsigned char>(text[hostStart])) != 0;
}

#ifdef _WIN32

bool launchWithDesktopOpener(const std::string& address)
{
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, address.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, address.c_str(), -1, wide.data(), length) <= 0)
        return false;
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

#else

bool launchWithDesktopOpener(const std::string& address)
{
    // Everything the child needs is ready before the fork: after it only
    // exec and _exit run. The child forks the opener and ends at once, so
    // the opener is nobody's zombie and nothing here waits for a browser.
    std::string program = "xdg-open";
    std::string argument = address;
    char* const argv[] = { program.data(), argument.data(), nullptr };
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        const pid_t opener = ::fork();
        if (opener == 0)
        {
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
        ::_exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

bool openWebAddress(const std::string& text, const WebAddressLauncher& launcher)
{
    if (!isOpenableWebAddress(text))
        return false;
    return launcher ? launcher(text) : launchWithDesktopOpener(text);
}

} // namespace plat
