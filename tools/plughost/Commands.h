#pragma once
// The two things plughost does; each returns the process exit code and throws
// HostError for anything that stops it.
#include "HostOptions.h"

int runInfo(const HostOptions& options);
int runRender(const HostOptions& options);
int runEditor(const HostOptions& options);
