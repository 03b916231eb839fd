// Group selection for the group menu until the controls' own arrives; this file
// goes when it does.
#include "CPlyxGUI.h"

#include "CPlyx.h"

void CPlyxGUI::selectGroup(int n)
{
    MInstrument& engine = plugin.getEngine();
    MGroup* group = engine.getGroup(n);
    if (group == nullptr)
        return;
    engine.clearActiveGroups();
    engine.activateGroup(group);
    engine.setCurrentGroup(n);
}
