#pragma once
// The bytes a process has in use on its heap, for tests and benchmarks that
// watch what a load holds and frees.
#include <cstddef>

namespace fixtures
{

// 0 where this build cannot tell.
size_t heapInUse();

} // namespace fixtures
