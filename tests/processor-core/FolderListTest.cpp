// Folder lists as the settings file keeps them.
#include "CFolderList.h"

#include <gtest/gtest.h>

namespace
{

TEST(FolderList, SplitsAtSemicolonsOutsideQuotesAndDropsEmptyTokens)
{
    struct Case
    {
        const char* list;
        std::vector<std::string> folders;
    };
    const std::vector<Case> cases {
        { "", {} },
        { "/a", { "/a" } },
        // A folder, a semicolon, a blank, a quoted folder holding a semicolon, a blank and two more semicolons.
        { "C:\\A; \"C:\\B;C\" ;;", { "C:\\A", "C:\\B;C" } },
        { "  /a  ;\t/b\t", { "/a", "/b" } },
        { " ; ;\t;", {} },
        // One quote character comes off either end, double or single.
        { "'/a b';\"/c\"", { "/a b", "/c" } },
        { "\"/a", { "/a" } },
        // Nothing but quotes names no folder.
        { "\"\";''", {} },
        // An unclosed quote keeps the rest together.
        { "/a;\"/b;/c", { "/a", "/b;/c" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFolderList::split(c.list), c.folders) << c.list;
}

} // namespace
