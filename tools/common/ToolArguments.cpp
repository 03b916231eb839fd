/*
 * Reads a tool's arguments against a table of known options and wraps a tool's main function.
 * parseArguments sorts the arguments into options with their values and positional ones, and the
 * number helpers check an option's text against inclusive limits; every refusal is a UsageError.
 * toolMain answers help and then version before the body runs. It turns UsageError into status 2
 * and any other exception into status 1, each with one "tool: message" report on stderr.
 */
#include "ToolArguments.h"

#include "PlatformArguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace tools
{

namespace
{

bool looksLikeOption(const std::string& arg)
{
    // A lone "-" is not an option; parseArguments rejects it separately.
    return arg.size() > 1 && arg[0] == '-';
}

// A value may start with '-' only as a negative number.
bool looksLikeNegativeNumber(const std::string& arg)
{
    // For example, "-5" and "-.5" count as values, while "-x" and "--rate" do not.
    return arg.size() > 1 && arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

// The arguments before "--".
std::vector<std::string> optionPart(const std::vector<std::string>& args)
{
    // Everything up to the first "--", or the whole list when there is none.
    return { args.begin(), std::find(args.begin(), args.end(), std::string("--")) };
}

} // namespace

bool Arguments::has(const std::string& name) const
{
    return value(name) != nullptr;
}

const std::string* Arguments::value(const std::string& name) const
{
    // The search runs from the back, so the last value wins: "--rate 1 --rate 2" gives "2".
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->first == name)
            return &it->second;
    return nullptr;
}

Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        // After "--" every argument is positional, even one that starts with '-'.
        if (optionsEnded || !looksLikeOption(arg))
        {
            if (!optionsEnded && arg == "-")
                throw UsageError("- (standard input or output) is not supported: name a file");
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        // The name ends at the first '='. "--rate=48000" gives name "--rate" and value "48000",
        // and "--rate=" gives an empty value.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        // Names must match exactly; there are no abbreviations.
        const auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return name == s.name; });
        if (spec == specs.end())
            throw UsageError("unknown option " + name);
        if (!spec->takesValue)
        {
            if (equals != std::string::npos)
                throw UsageError("option " + name + " takes no value");
            parsed.options.emplace_back(name, std::string());
            continue;
        }
        if (equals != std::string::npos)
        {
            parsed.options.emplace_back(name, arg.substr(equals + 1));
            continue;
        }
        // The next argument is the value, unless it is an option itself.
        if (i + 1 >= args.size() || (looksLikeOption(args[i + 1]) && !looksLikeNegativeNumber(args[i + 1])))
            throw UsageError("option " + name + " needs a value");
        // The value's argument is used up here, so the loop does not read it again as a
        // positional.
        parsed.options.emplace_back(name, args[++i]);
    }
    return parsed;
}

long long wholeNumberOption(const std::string& option, const std::string& text, long long lowest, long long highest)
{
    long long value = 0;
    // from_chars reads only base-10 digits with an optional minus sign. A leading '+' or a blank,
    // trailing text as in "48000x", and values out of range all count as not a whole number.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError(option + " needs a whole number, not \"" + text + "\"");
    // Both limits are inclusive.
    if (value < lowest || value > highest)
        throw UsageError(option + " must be " + std::to_string(lowest) + " to " + std::to_string(highest) + ", not "
            + text);
    return value;
}

double numberOption(const std::string& option, const std::string& text, double lowest, double highest)
{
    char* end = nullptr;
    // strtod skips leading blanks and also reads inf and nan, which the finiteness check then
    // rejects.
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        throw UsageError(option + " needs a number, not \"" + text + "\"");
    if (value < lowest || value > highest)
    {
        char range[64];
        // %g keeps the limits short, for example "0 to 60".
        std::snprintf(range, sizeof(range), "%g to %g", lowest, highest);
        throw UsageError(option + " must be " + range + ", not " + text);
    }
    return value;
}

bool asksForHelp(const std::vector<std::string>& args)
{
    const auto part = optionPart(args);
    // Help is found anywhere before "--", even after other arguments.
    return std::any_of(part.begin(), part.end(), [](const std::string& a) { return a == "-h" || a == "--help"; });
}

bool asksForVersion(const std::vector<std::string>& args)
{
    const auto part = optionPart(args);
    return std::find(part.begin(), part.end(), std::string("--version")) != part.end();
}

std::string versionLine(const char* tool)
{
    return std::string(tool) + " " + LUMO_VERSION;
}

int reportUsageError(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", tool, message.c_str(), tool);
    return kExitUsage;
}

int reportFailure(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return kExitFailure;
}

int toolMain(const char* tool, const char* help, const std::vector<std::string>& args,
    const std::function<int(const std::vector<std::string>&)>& body)
{
    try
    {
        // Help is checked before version, so a command line with both prints the help.
        if (asksForHelp(args))
        {
            std::fputs(help, stdout);
            // A failed flush of stdout, for example on a full disk, ends with status 1.
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
        }
        if (asksForVersion(args))
        {
            std::printf("%s\n", versionLine(tool).c_str());
            return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
        }
        return body(args);
    }
    catch (const UsageError& error)
    {
        return reportUsageError(tool, error.what());
    }
    catch (const std::bad_alloc&)
    {
        return reportFailure(tool, "not enough memory");
    }
    catch (const std::exception& error)
    {
        return reportFailure(tool, error.what());
    }
    catch (...)
    {
        return reportFailure(tool, "unexpected failure");
    }
}

int toolMain(const char* tool, const char* help, int argc, char** argv,
    const std::function<int(const std::vector<std::string>&)>& body)
{
    std::vector<std::string> args;
    try
    {
        args = plat::commandLineArguments(argc, argv);
    }
    catch (...)
    {
        // Any exception while reading the command line ends with status 1 before any parsing.
        return reportFailure(tool, "cannot read the command line");
    }
    if (!args.empty())
        args.erase(args.begin());
    return toolMain(tool, help, args, body);
}

} // namespace tools
