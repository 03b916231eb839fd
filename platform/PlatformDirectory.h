#pragma once
// Walking folder trees: the instrument scan and the missing-sample search.
#include <atomic>
#include <functional>
#include <string>

namespace plat
{

// Calls visit(fullPath, fileName) for every regular file below folder, in all
// sub-folders, depth first with the entries of each folder in byte order of
// their names (so the order does not depend on the file system). Symbolic links
// are followed, but a folder reached a second time (a link loop, or two links to
// one folder) is not walked again. Unreadable folders add nothing. The walk
// stops early when visit returns false, or once stop (when given) is set, which
// is looked at before every entry; walkFiles then returns false.
bool walkFiles(const std::string& folder, const std::function<bool(const std::string&, const std::string&)>& visit,
    const std::atomic<bool>* stop = nullptr);

// True for the root of a file system ("/", or a drive root such as "C:\" or
// "c:"): a folder whose tree is the whole disk.
bool isFileSystemRoot(const std::string& utf8Path);

// True for a path that does not depend on the current folder: it starts at a
// root ("/" or a backslash) or at a drive letter ("C:" and a separator).
bool isAbsolutePath(const std::string& utf8Path);

} // namespace plat
