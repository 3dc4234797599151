#include "TForm1.h"

// The navigation control: the handlers of the browser's five events. The
// window already routes the events here; what each one decides comes with
// the navigation control itself. Until then every navigation goes on
// unchanged, which is also what the browser does without a handler.

namespace quire {

void TForm1::WebBeforeNavigate2(const std::string&, bool&) { }

void TForm1::WebNavigateError() { }

void TForm1::WebNewWindow2(bool&) { }

void TForm1::WebProgressChange(int, int) { }

void TForm1::WebDocumentComplete() { }

}
