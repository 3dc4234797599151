/*
 * Keeps one process-wide handler for uncaught errors and runs it while the error is still being
 * handled, so it can rethrow it.
 */
#include "EscapingError.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace quire {

namespace {
EscapingErrorHandler& InstalledHandler()
{
    static EscapingErrorHandler handler;
    return handler;
}
}

void SetEscapingErrorHandler(EscapingErrorHandler handler)
{
    InstalledHandler() = std::move(handler);
}

void ReportEscapingError()
{
    // An empty handler tests false, so setting nullptr brings back the plain report on standard
    // error below.
    if (auto& handler = InstalledHandler()) {
        try {
            handler();
        } catch (...) {
            // The report itself failed: nothing is left to tell but standard error.
            std::fputs("quire-viewer: an error could not be reported\n", stderr);
        }
        return;
    }
    try {
        throw;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quire-viewer: %s\n", error.what());
    } catch (...) {
        std::fputs("quire-viewer: an unknown error\n", stderr);
    }
}

}
