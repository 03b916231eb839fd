// The instrument format page (docs/vyx-format.md) is what people write files
// from: its table of each settings block must give every member of the
// structure at its offset, with a type of its width, and cover the block
// without gaps or overlaps. A member that moves, or a row edited wrongly,
// fails here.
#include "SettingsFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using fixtures::BlockField;
using fixtures::FieldType;

// One settings structure checked against the page: its name as the heading shows it, its sizeof,
// and the function that lists its members.
struct Block
{
    const char* structName;
    size_t size;
    const std::vector<BlockField>& (*fields)();
};

// The mutation test indexes this array by position: 0 is the instrument, 1 the group, 2 the zone.
const Block kBlocks[] = {
    { "MInstrumentSettings", sizeof(MInstrumentSettings), fixtures::instrumentFields },
    { "MGroupSettings", sizeof(MGroupSettings), fixtures::groupFields },
    { "MZoneSettings", sizeof(MZoneSettings), fixtures::zoneFields },
};

std::string readPage()
{
    // The path comes from the LUMO_FORMAT_PAGE build definition. A file that cannot be opened
    // yields an empty string, and the tests assert against that.
    std::ifstream in(LUMO_FORMAT_PAGE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        // A page saved with CRLF endings splits into the same lines as one with plain newlines,
        // and joinLines writes them back with plain newlines.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    // Every line gets a trailing newline, the last one included.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    // The cast to unsigned char keeps isspace defined for bytes above 127.
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// The cells of a table line, without the outer bars ("\|" stays inside a cell).
std::vector<std::string> cellsOf(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 0; i < line.size(); ++i)
    {
        // An escaped bar is kept in the cell as both characters. The cell stays whole, and rowLine
        // writes it back unchanged.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|')
        {
            cell += "\\|";
            ++i;
        }
        else if (line[i] == '|')
        {
            cells.push_back(trimmed(cell));
            cell.clear();
        }
        else
            cell += line[i];
    }
    // The text after the last bar becomes a cell too, and it is empty when the line ends in a bar.
    cells.push_back(trimmed(cell));
    // A line "| a | b |" splits into "", "a", "b", "".
    if (!cells.empty() && cells.front().empty())
        cells.erase(cells.begin());
    if (!cells.empty() && cells.back().empty())
        cells.pop_back();
    return cells;
}

// Rebuilds a table line in the "| a | b |" form, which cellsOf splits back into the same cells.
std::string rowLine(const std::vector<std::string>& cells)
{
    std::string line = "|";
    for (const std::string& c : cells)
        line += " " + c + " |";
    return line;
}

bool isTableLine(const std::string& line)
{
    // Only a bar in the first column counts, so an indented table is not seen as a table.
    return !line.empty() && line[0] == '|';
}

// Where a block's table lies: its heading names the structure in backticks,
// the table is the first one after it (before the next heading).
struct TablePlace
{
    // This is the index of the first heading line that names the structure, or -1 when no heading
    // does.
    int heading = -1;
    int first = -1; // the header line
    int end = -1; // one past the last row
};

TablePlace findTable(const std::vector<std::string>& lines, const std::string& structName)
{
    TablePlace place;
    const std::string marker = "`" + structName + "`";
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (!lines[i].empty() && lines[i][0] == '#' && lines[i].find(marker) != std::string::npos)
        {
            place.heading = i;
            break;
        }
    if (place.heading < 0)
        return place;
    for (int i = place.heading + 1; i < static_cast<int>(lines.size()); ++i)
    {
        if (!lines[i].empty() && lines[i][0] == '#')
            return place;
        if (isTableLine(lines[i]))
        {
            place.first = i;
            place.end = i;
            while (place.end < static_cast<int>(lines.size()) && isTableLine(lines[place.end]))
                ++place.end;
            return place;
        }
    }
    return place;
}

// Digits only, few enough for any block.
bool isSmallNumber(const std::string& text)
{
    // At most six digits keeps stoul far from overflow. Empty, signed or hex text fails here
    // instead of reaching stoul.
    return !text.empty() && text.size() <= 6
        && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

struct PageType
{
    FieldType type;
    size_t size;
};

// "int32", "bool32" (an int32 read as a flag), "uint32", "float", "int64" or "N bytes".
std::optional<PageType> parseType(const std::string& text)
{
    // bool32 maps to the same type and width as int32, so the page can mark a flag without any
    // separate member type.
    static const std::map<std::string, PageType> named = {
        { "int32", { FieldType::int32, 4 } },
        { "bool32", { FieldType::int32, 4 } },
        { "uint32", { FieldType::uint32, 4 } },
        { "float", { FieldType::float32, 4 } },
        { "int64", { FieldType::int64, 8 } },
    };
    if (auto it = named.find(text); it != named.end())
        return it->second;
    const std::string suffix = " bytes";
    // Anything else must be a count followed by " bytes". "16 bytes" gives a bytes type of size
    // 16. " bytes" alone, "0x10 bytes" or a seven-digit count give no type.
    if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    {
        const std::string count = text.substr(0, text.size() - suffix.size());
        if (isSmallNumber(count))
            return PageType { FieldType::bytes, static_cast<size_t>(std::stoul(count)) };
    }
    return std::nullopt;
}

std::optional<size_t> parseOffset(const std::string& text)
{
    // Only a decimal offset is read; a sign or hex gives no offset.
    if (!isSmallNumber(text))
        return std::nullopt;
    return static_cast<size_t>(std::stoul(text));
}

// What is wrong with the page's table of one block, measured against the fields.
std::vector<std::string> tableProblems(
    const std::string& page, const std::string& structName, size_t blockSize, const std::vector<BlockField>& fields)
{
    // Problems are collected rather than stopping at the first one, except where the table cannot
    // be read at all.
    std::vector<std::string> problems;
    const std::vector<std::string> lines = linesOf(page);
    const TablePlace place = findTable(lines, structName);
    // Without a heading nothing else can be checked, so this is the only problem reported.
    if (place.heading < 0)
        return { "no heading names `" + structName + "`" };
    // The heading must state the block size as "<n> bytes", for example "88 bytes" for an 88-byte
    // block.
    if (lines[place.heading].find(std::to_string(blockSize) + " bytes") == std::string::npos)
        problems.push_back("the heading does not give the block's " + std::to_string(blockSize) + " bytes");
    // A table shorter than the header, the separator line and one row counts as no table.
    if (place.first < 0 || place.end - place.first < 3)
        return { "no table after the heading of `" + structName + "`" };

    const std::vector<std::string> header = cellsOf(lines[place.first]);
    // Looks up a column by its exact header title. A missing title is recorded and gives -1. All
    // three titles are looked up before the return, so each missing one is reported.
    auto column = [&](const char* title) -> int
    {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == title)
                return static_cast<int>(i);
        problems.push_back(std::string("the table has no column \"") + title + "\"");
        return -1;
    };
    const int offsetColumn = column("offset");
    const int typeColumn = column("type");
    const int nameColumn = column("name");
    if (offsetColumn < 0 || typeColumn < 0 || nameColumn < 0)
        return problems;

    struct Span
    {
        size_t offset;
        size_t size;
        std::string name;
    };
    std::vector<Span> spans;
    // Counts the rows for each name. This finds duplicates and, after the loop, members that have
    // no row.
    std::map<std::string, int> seen;
    // The line after the header separates it from the rows.
    for (int i = place.first + 2; i < place.end; ++i)
    {
        const std::vector<std::string> cells = cellsOf(lines[i]);
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        // A row must have as many cells as the header, since columns are addressed by the header's
        // indices.
        if (static_cast<int>(cells.size()) != static_cast<int>(header.size()))
        {
            problems.push_back(
                where + "has " + std::to_string(cells.size()) + " cells, the header " + std::to_string(header.size()));
            continue;
        }
        std::string name = cells[static_cast<size_t>(nameColumn)];
        // At least three characters are required, so a bare pair of backticks is rejected before
        // they are stripped.
        if (name.size() < 3 || name.front() != '`' || name.back() != '`')
        {
            problems.push_back(where + "the name " + name + " is not in backticks");
            continue;
        }
        name = name.substr(1, name.size() - 2);
        const std::optional<size_t> offset = parseOffset(cells[static_cast<size_t>(offsetColumn)]);
        const std::optional<PageType> type = parseType(cells[static_cast<size_t>(typeColumn)]);
        if (!offset || !type)
        {
            problems.push_back(where + "`" + name + "` has no readable offset or type");
            continue;
        }
        // A duplicate is still spanned and checked, so it also shows up as an overlap.
        if (++seen[name] > 1)
            problems.push_back(where + "`" + name + "` is given twice");
        // The span is added before the member lookup, so a row naming no member still counts
        // toward coverage and gaps.
        spans.push_back({ *offset, type->size, name });

        const auto member
            = std::find_if(fields.begin(), fields.end(), [&](const BlockField& f) { return f.name == name; });
        if (member == fields.end())
        {
            problems.push_back(where + "`" + name + "` is no member of " + structName);
            continue;
        }
        if (*offset != member->offset)
            problems.push_back(where + "`" + name + "` is at offset " + std::to_string(member->offset) + ", not "
                + std::to_string(*offset));
        if (type->size != member->size)
            problems.push_back(where + "`" + name + "` is " + std::to_string(member->size) + " bytes wide, not "
                + std::to_string(type->size));
        if (type->type != member->type)
            problems.push_back(where + "`" + name + "` is not of the type the page gives");
    }

    // Sorting by offset lets the rows be walked as a tiling of the block.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.offset < b.offset; });
    size_t covered = 0;
    for (const Span& s : spans)
    {
        // covered is the end of the furthest row so far. Rows at offset 0 width 4 and offset 8
        // width 4 give "bytes 4 to 7 are in no row". A row at offset 2 after one at 0 width 4
        // overlaps.
        if (s.offset > covered)
            problems.push_back("bytes " + std::to_string(covered) + " to " + std::to_string(s.offset - 1)
                + " are in no row (before `" + s.name + "`)");
        else if (s.offset < covered)
            problems.push_back("`" + s.name + "` overlaps the row before it");
        // Taking the max keeps a row that lies inside an earlier, wider one from moving the end
        // back.
        covered = std::max(covered, s.offset + s.size);
    }
    // This catches trailing bytes that no row reaches and rows that run past the block.
    if (covered != blockSize)
        problems.push_back(
            "the rows cover " + std::to_string(covered) + " bytes, the block has " + std::to_string(blockSize));

    // seen is filled only by rows that parse, so a member named only in a row that could not be
    // read is also reported as having no row.
    for (const BlockField& f : fields)
        if (seen.find(f.name) == seen.end())
            problems.push_back(std::string("`") + f.name + "` has no row");
    return problems;
}

std::string listed(const std::vector<std::string>& problems)
{
    // Each problem goes on its own indented line of the failure message.
    std::string text;
    for (const std::string& p : problems)
        text += "\n  " + p;
    return text;
}

// Checks the field lists before the page is compared with them. The first member must start at 0,
// each later member where the previous one ends, and the last must end at sizeof. Example: widths
// 4, 4 and 8 must sit at 0, 4 and 8 in a 16-byte block.
TEST(FormatPage, TheFieldListsTileEachBlock)
{
    for (const Block& block : kBlocks)
    {
        SCOPED_TRACE(block.structName);
        size_t next = 0;
        for (const BlockField& f : block.fields())
        {
            EXPECT_EQ(f.offset, next) << f.name;
            next = f.offset + f.size;
        }
        EXPECT_EQ(next, block.size);
    }
}

TEST(FormatPage, EachBlockTableGivesEveryMemberAtItsOffsetWithItsWidth)
{
    // Compares each block's table with its field list and prints every problem found for that
    // block.
    const std::string page = readPage();
    ASSERT_FALSE(page.empty()) << "cannot read " << LUMO_FORMAT_PAGE;
    for (const Block& block : kBlocks)
    {
        const std::vector<std::string> problems = tableProblems(page, block.structName, block.size, block.fields());
        EXPECT_TRUE(problems.empty()) << "docs/vyx-format.md, " << block.structName << ":" << listed(problems);
    }
}

// The page with one row of a block's table changed (or removed, when the edit empties it).
std::string withRow(const std::string& page, const std::string& structName, const std::string& name,
    const std::function<void(std::vector<std::string>&)>& edit)
{
    std::vector<std::string> lines = linesOf(page);
    const TablePlace place = findTable(lines, structName);
    // A missing table is reported as a failure, and the page is returned as read.
    if (place.first < 0)
    {
        ADD_FAILURE() << "no table of " << structName;
        return page;
    }
    const std::vector<std::string> header = cellsOf(lines[place.first]);
    // When the header has no name column, the index is one past the header's end. Then only a row
    // with more cells than the header could match.
    const size_t nameColumn = static_cast<size_t>(std::find(header.begin(), header.end(), "name") - header.begin());
    for (int i = place.first + 2; i < place.end; ++i)
    {
        std::vector<std::string> cells = cellsOf(lines[i]);
        if (nameColumn < cells.size() && cells[nameColumn] == "`" + name + "`")
        {
            // An edit that empties the cells removes the line. Otherwise the row is rewritten in
            // rowLine's form. Only the first matching row is changed.
            edit(cells);
            if (cells.empty())
                lines.erase(lines.begin() + i);
            else
                lines[i] = rowLine(cells);
            return joinLines(lines);
        }
    }
    ADD_FAILURE() << "no row `" << name << "` in the table of " << structName;
    return page;
}

TEST(FormatPage, TheCheckFindsARowOrAMemberThatMoved)
{
    // Each case changes either the page or a field list in one way, and the check must then report
    // at least one problem.
    const std::string page = readPage();
    ASSERT_FALSE(page.empty()) << "cannot read " << LUMO_FORMAT_PAGE;
    // Builds an edit that overwrites one cell by index. The indexes used below assume the columns
    // run offset, type, name. at() throws on a row with too few cells.
    auto setCell = [](size_t index, const char* text)
    { return [index, text](std::vector<std::string>& cells) { cells.at(index) = text; }; };
    // Copies a field list with one named member given a new offset and size. The page stays as
    // read, so the mismatch must be found from the structure's side.
    auto moved = [](const std::vector<BlockField>& fields, const char* name, size_t offset, size_t size)
    {
        std::vector<BlockField> changed = fields;
        for (BlockField& f : changed)
            if (std::string(f.name) == name)
            {
                f.offset = offset;
                f.size = size;
            }
        return changed;
    };
    std::vector<BlockField> zoneWithExtra = fixtures::zoneFields();
    // A member at offset 100 is appended to the zone list, and the page has no row for it.
    zoneWithExtra.push_back({ "pitchBendRange", 100, 4, FieldType::int32 });

    struct Case
    {
        const char* what;
        const Block& block;
        std::string page;
        std::vector<BlockField> fields;
    };
    // These are references into kBlocks by position, so they follow its order.
    const Block& instrument = kBlocks[0];
    const Block& group = kBlocks[1];
    const Block& zone = kBlocks[2];
    // The cases are built up front, so any failure of withRow to find a table or row is reported
    // before the checks run.
    const std::vector<Case> cases = {
        { "a row's offset", zone, withRow(page, "MZoneSettings", "tune", setCell(0, "84")), zone.fields() },
        { "a row's type, same width", zone, withRow(page, "MZoneSettings", "volume", setCell(1, "int32")),
            zone.fields() },
        { "a row's type, another width", group, withRow(page, "MGroupSettings", "pan", setCell(1, "int64")),
            group.fields() },
        { "a row's name", instrument, withRow(page, "MInstrumentSettings", "glideTime", setCell(2, "`glide`")),
            instrument.fields() },
        { "a row taken out", group,
            withRow(page, "MGroupSettings", "switchKey", [](std::vector<std::string>& c) { c.clear(); }),
            group.fields() },
        { "a member moved", zone, page, moved(zone.fields(), "exclusiveGroup", 96, 4) },
        { "a member widened", instrument, page, moved(instrument.fields(), "colour", 100, 8) },
        { "a member the page lacks", zone, page, zoneWithExtra },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The test requires only that some problem is found, not which one. A renamed row, for
        // example, is reported both as no member and as glideTime having no row.
        EXPECT_FALSE(tableProblems(c.page, c.block.structName, c.block.size, c.fields).empty());
    }
}

} // namespace
