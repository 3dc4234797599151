#include "TForm1.h"

// The application-wide handlers and the ways out. Start-up installs the
// three application handlers and the window calls FormClose and FormDestroy;
// the browser lock-down and its key file fill them in.

namespace quire {

void TForm1::AppActivate() { }

void TForm1::AppDeactivate() { }

void TForm1::AppMessage(GdkEvent*, bool&) { }

void TForm1::FormClose() { }

void TForm1::FormDestroy() { }

void TForm1::LiftRestrictions() { }

}
