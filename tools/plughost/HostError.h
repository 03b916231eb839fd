#pragma once
// The one kind of failure plughost reports: a one-line message and exit code 1.
#include <stdexcept>
#include <string>

class HostError : public std::runtime_error
{
public:
    explicit HostError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};
