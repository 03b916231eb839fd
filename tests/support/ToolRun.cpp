/*
 * Runs a tool as a child process with a given current folder, standard input empty, and standard
 * output and error sent to files in a scratch folder. runTool calls the platform's spawnAndWait,
 * which waits up to kDeadline and stops the child after it, then reads both files back. Standard
 * error is split into lines with any CR removed. When the child cannot be started or waited for,
 * only notRun is filled and nothing is read.
 */
#include "ToolRun.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fixtures
{

namespace
{

// A run that has not ended by then is stopped and gets the status that
// timeout(1) gives.
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr int kTimedOutStatus = 124;

#ifdef _WIN32

std::wstring utf16(const std::string& utf8)
{
    // The first call only measures the result in UTF-16 units; the second fills a string of that
    // size.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::wstring widePath(const std::string& utf8)
{
    std::wstring w = utf16(utf8);
    for (auto& c : w)
        if (c == L'/')
            c = L'\\';
    return w;
}

// One argument as the C runtime's command-line parser takes it back.
std::wstring quotedArgument(const std::string& utf8)
{
    const std::wstring w = utf16(utf8);
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : w)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes count as literal unless a quote follows; before a quote each is doubled and
        // one more escapes the quote, so a\"b becomes "a\\\"b".
        q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        q.push_back(c);
    }
    q.append(backslashes * 2, L'\\');
    q.push_back(L'"');
    return q;
}

std::string systemMessage(DWORD error)
{
    char text[512] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
        sizeof(text), nullptr);
    std::string s(text);
    // FormatMessageA ends its text with a line break, which is trimmed before the code is added.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s + " (error " + std::to_string(error) + ")";
}

// Returns the exit status, or -1 with why when the program could not be started.
int spawnAndWait(const std::string& folder, const std::string& tool, const std::vector<std::string>& args,
    const std::string& outFile, const std::string& errFile, std::string& whyNotRun)
{
    SECURITY_ATTRIBUTES inherit { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The handles are inheritable and CreateProcessW is told to inherit, so the child gets them as
    // its standard streams; NUL gives the tool an empty input.
    HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, share, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE out = ::CreateFileW(widePath(outFile).c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = ::CreateFileW(widePath(errFile).c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
    int status = -1;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
        whyNotRun = "the output files cannot be opened: " + systemMessage(::GetLastError());
    else
    {
        std::wstring commandLine = quotedArgument(tool);
        for (const auto& a : args)
            commandLine += L" " + quotedArgument(a);
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process {};
        if (!::CreateProcessW(widePath(tool).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                widePath(folder).c_str(), &startup, &process))
            whyNotRun = "the program cannot be started: " + systemMessage(::GetLastError());
        else
        {
            const auto waitMs = static_cast<DWORD>(std::chrono::milliseconds(kDeadline).count());
            DWORD code = 0;
            // After a timeout the wait is repeated so that the exit code read next is the final
            // 124 and not STILL_ACTIVE.
            if (::WaitForSingleObject(process.hProcess, waitMs) == WAIT_TIMEOUT)
            {
                ::TerminateProcess(process.hProcess, kTimedOutStatus);
                ::WaitForSingleObject(process.hProcess, INFINITE);
            }
            ::GetExitCodeProcess(process.hProcess, &code);
            status = static_cast<int>(code);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
    }
    // The parent's copies are closed in every case, whether or not the child ran.
    for (HANDLE h : { in, out, err })
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    return status;
}

#else

int spawnAndWait(const std::string& folder, const std::string& tool, const std::vector<std::string>& args,
    const std::string& outFile, const std::string& errFile, std::string& whyNotRun)
{
    std::vector<std::string> strings { tool };
    strings.insert(strings.end(), args.begin(), args.end());
    // argv points into strings, which must stay alive until posix_spawn has copied them; argv[0]
    // is the tool path.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0, 1 and 2 are replaced in the child only; the output files are truncated on
    // each run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The folder change happens in the child, so the test process keeps its own current folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // posix_spawn returns the error number rather than setting errno, so failed is what strerror
    // gets.
    const int failed = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
    {
        whyNotRun = std::string("the program cannot be started: ") + std::strerror(failed);
        return -1;
    }
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    int raw = 0;
    for (;;)
    {
        // Polls every 2 ms instead of blocking, so the deadline can be checked between polls;
        // EINTR just polls again.
        const pid_t ended = ::waitpid(pid, &raw, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
        {
            whyNotRun = std::string("the program cannot be waited for: ") + std::strerror(errno);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= until)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            return kTimedOutStatus;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Death by a signal maps to 128 plus its number, as a shell reports it: SIGKILL gives 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

#endif

} // namespace

std::string readFileText(const std::string& path)
{
    // Binary mode keeps bytes as they are; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun runTool(const std::string& folder, const std::string& tool, const std::vector<std::string>& args,
    const std::string& scratchFolder)
{
    // Fixed names: each run overwrites the last, so runs sharing one scratch folder must not
    // overlap.
    const std::string outFile = scratchFolder + "/tool-out.txt";
    const std::string errFile = scratchFolder + "/tool-err.txt";
    ToolRun run;
    run.status = spawnAndWait(folder, tool, args, outFile, errFile, run.notRun);
    if (!run.notRun.empty())
    {
        std::fprintf(stderr, "runTool: %s: %s\n", tool.c_str(), run.notRun.c_str());
        return run;
    }
    run.out = readFileText(outFile);
    std::istringstream err(readFileText(errFile));
    for (std::string line; std::getline(err, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back(); // Windows text output ends its lines with CR LF
        run.errorLines.push_back(line);
    }
    return run;
}

} // namespace fixtures
