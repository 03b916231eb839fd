#include "ToolRun.h"

#include "CommandStatus.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fixtures
{

namespace
{

// Quoted for the system's shell (cmd.exe takes double quotes only).
std::string quoted(const std::string& s)
{
#ifdef _WIN32
    const char mark = '"';
#else
    const char mark = '\'';
#endif
    return mark + s + mark;
}

} // namespace

std::string readFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ToolRun runTool(const std::string& folder, const std::string& tool, const std::vector<std::string>& args,
    const std::string& scratchFolder)
{
#ifdef _WIN32
    std::string command = "cd /d " + quoted(folder) + " && " + quoted(tool);
#else
    std::string command = "cd " + quoted(folder) + " && timeout 60 " + quoted(tool);
#endif
    for (const std::string& a : args)
        command.append(" ").append(quoted(a));
    const std::string outFile = scratchFolder + "/tool-out.txt";
    const std::string errFile = scratchFolder + "/tool-err.txt";
    command.append(" > ").append(quoted(outFile)).append(" 2> ").append(quoted(errFile));
    ToolRun run;
    run.status = commandExitStatus(std::system(command.c_str()));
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
