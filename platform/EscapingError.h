#pragma once

#include <functional>

namespace quire {

// Where an error that no handler caught ends: the application object installs
// the standard error report here (a message box on the desktop, a list in
// tests). Signal handlers run from C code, where an exception must never
// unwind through the toolkit's frames, so every handler is guarded and calls
// ReportEscapingError from its catch block; the handler may rethrow with
// `throw;` to look at the error.
using EscapingErrorHandler = std::function<void()>;
void SetEscapingErrorHandler(EscapingErrorHandler);
// Only from inside a catch block. Without a handler the error is written to
// standard error.
void ReportEscapingError();

}
