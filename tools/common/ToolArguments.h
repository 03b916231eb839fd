#pragma once
// The command line of every tool, read one way: options as --name VALUE or
// --name=VALUE, anything else that starts with '-' an option (never a path),
// "--" before paths that start with '-'. -h/--help prints the tool's help on
// stdout, --version the product version; both end with status 0.
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tools
{

// The statuses a tool ends with.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; // something it was asked to read or write failed
inline constexpr int kExitUsage = 2; // the command line was wrong
inline constexpr int kExitIncomplete = 3; // the instrument loaded without some of its parts

// A command line the tool cannot take: status 2.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Anything else that stops the tool: status 1.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct OptionSpec
{
    const char* name; // "--rate"
    bool takesValue;
};

struct Arguments
{
    std::vector<std::pair<std::string, std::string>> options; // in the order given; flags have ""
    std::vector<std::string> positional;

    bool has(const std::string& name) const;
    // The value given last for an option, or null.
    const std::string* value(const std::string& name) const;
};

// Throws UsageError. Help and version are not options here: toolMain answers them first.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// The whole number or number an option's text holds, within limits; UsageError otherwise.
long long wholeNumberOption(const std::string& option, const std::string& text, long long lowest, long long highest);
double numberOption(const std::string& option, const std::string& text, double lowest, double highest);

// True when args (before any "--") ask for help or the version.
bool asksForHelp(const std::vector<std::string>& args);
bool asksForVersion(const std::vector<std::string>& args);

// "NAME VERSION", the line --version prints.
std::string versionLine(const char* tool);

// Prints a failure as "tool: message" on stderr (with a pointer to --help for
// usage errors) and gives its status.
int reportUsageError(const char* tool, const std::string& message);
int reportFailure(const char* tool, const std::string& message);

// A tool's main: args are the arguments after the program name. Answers help
// and version, then runs body; no exception leaves it (usage errors end with
// status 2, every other one with 1).
int toolMain(const char* tool, const char* help, const std::vector<std::string>& args,
    const std::function<int(const std::vector<std::string>&)>& body);

// Usual form: the arguments from argc/argv as UTF-8 (wide command line on Windows).
int toolMain(const char* tool, const char* help, int argc, char** argv,
    const std::function<int(const std::vector<std::string>&)>& body);

} // namespace tools
