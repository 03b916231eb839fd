// Stand-in until the editor's choosers arrive: the load button's chooser.
#include "CPlyxGUI.h"

void CPlyxGUI::showLoadInstrumentChooser() { }
