// The framework block at the end of a VST3 state: kept when its size fits the
// state, its closing text cut off when it does not.
#include "CStateTrailer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Our part, then the block as the wrapper writes it: int64 0, data, int64 size, text.
std::vector<uint8_t> stateWith(size_t ownBytes, size_t dataBytes, uint64_t declared, const std::string& after = {})
{
    std::string s(ownBytes, 'o');
    s.append(8, '\0');
    s.append(dataBytes, 'd');
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>(declared >> (8 * i)));
    s.append(CStateTrailer::kMagic);
    return bytesOf(s + after);
}

TEST(StateTrailer, ASizeThatDoesNotFitTheStateLosesItsClosingText)
{
    const std::string magic = CStateTrailer::kMagic;
    struct Case
    {
        const char* name;
        std::vector<uint8_t> state;
        bool kept;
    };
    const std::vector<Case> cases {
        { "no block", std::vector<uint8_t>(100, 'o'), true },
        { "empty", {}, true },
        { "the block as written", stateWith(100, 29, 29), true },
        { "a block with no data", stateWith(100, 0, 0), true },
        { "a block that is the whole state", stateWith(0, 29, 29), true },
        { "one byte more than the state holds", stateWith(0, 29, 30), false },
        { "a huge size", stateWith(100, 29, 0x10000000), false },
        { "the largest size", stateWith(100, 29, ~uint64_t(0)), false },
        { "a size that wraps round with the framing", stateWith(100, 29, ~uint64_t(0) - 22), false },
        { "the text alone", bytesOf(magic), false },
        { "the text with less than its framing before it", bytesOf(std::string(10, '\0') + magic), false },
        { "the text not at the very end", stateWith(100, 29, 0x10000000, std::string(1, '\0')), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t keep = CStateTrailer::bytesToKeep(c.state.empty() ? nullptr : c.state.data(), c.state.size());
        EXPECT_EQ(keep, c.kept ? c.state.size() : c.state.size() - CStateTrailer::kMagicBytes);
    }
}

} // namespace
