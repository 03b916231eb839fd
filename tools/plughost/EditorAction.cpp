// Parsing the editor's mouse actions from the command line: the same on every system.
#include "EditorInput.h"

#include "ToolArguments.h"

#include <sstream>

// Turns one mouse option and its value into an EditorAction by splitting the value on commas and
// reading each part as a whole number from -10000 to 10000; a part that is empty, has trailing
// text or overflows throws UsageError. "--drag" needs four numbers, so "10,20,5,-3" drags from
// 10,20 by 5,-3. Any other option needs two, and becomes a double click for "--double-click" and a
// click otherwise.
EditorAction parseEditorAction(const std::string& option, const std::string& value)
{
    std::vector<int> numbers;
    std::stringstream in(value);
    std::string part;
    while (std::getline(in, part, ','))
    {
        size_t used = 0;
        int n = 0;
        try
        {
            n = std::stoi(part, &used);
        }
        catch (const std::exception&)
        {
            used = 0;
        }
        if (part.empty() || used != part.size() || n < -10000 || n > 10000)
            throw tools::UsageError(option + " takes whole numbers separated by commas, not " + value);
        numbers.push_back(n);
    }
    EditorAction action;
    const bool isDrag = option == "--drag";
    if (numbers.size() != (isDrag ? 4u : 2u))
        throw tools::UsageError(option + (isDrag ? " takes X,Y,DX,DY" : " takes X,Y"));
    action.kind = isDrag ? EditorAction::Kind::drag
        : option == "--double-click" ? EditorAction::Kind::doubleClick
                                     : EditorAction::Kind::click;
    action.x = numbers[0];
    action.y = numbers[1];
    if (numbers.size() == 4)
    {
        action.dx = numbers[2];
        action.dy = numbers[3];
    }
    return action;
}
