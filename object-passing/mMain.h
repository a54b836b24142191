// The start-up module: creates and shows the main window, then serves the class.
#pragma once

namespace object_passing {

class frmMain;

// mMain's module variable, as the design has it: the one main window, set at start-up
// before it shows and never changed.
extern frmMain* MainForm;

int Main();

}  // namespace object_passing
