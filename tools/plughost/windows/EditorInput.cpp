// Windows has no X server to send a person's mouse to: the editor command
// cannot act on its window there.
#include "../EditorInput.h"

bool sendEditorActions(unsigned long, const std::vector<EditorAction>& actions, std::string& error)
{
    if (actions.empty())
        return true;
    error = "mouse input to the editor window needs an X display, which Windows does not have";
    return false;
}

unsigned long rootXWindow()
{
    return 0;
}
