#pragma once
// Runs a command-line tool as a user would, from a current folder, and keeps
// its exit status, its standard output and the lines of its standard error.
// The tool is started directly, not through a shell: under wine each run then
// starts one process instead of two, and no shell stands between the tool's
// status and the test. A run that has not ended within a minute is stopped
// (status 124).
#include <string>
#include <vector>

namespace fixtures
{

struct ToolRun
{
    int status = -1;
    // Why the tool did not run at all (empty when it ran; status is then -1).
    std::string notRun;
    std::string out;
    std::vector<std::string> errorLines;
};

// scratchFolder holds the captured output; it must exist.
ToolRun runTool(const std::string& folder, const std::string& tool, const std::vector<std::string>& args,
    const std::string& scratchFolder);

// The whole file, as bytes in a string (empty when it cannot be read).
std::string readFileText(const std::string& path);

} // namespace fixtures
