// MuPDF's error frame as a call that reports whether it got through.
#ifndef EXPORTER_MUPDF_ATTEMPT_H
#define EXPORTER_MUPDF_ATTEMPT_H

#include <mupdf/fitz.h>

// Runs body inside a MuPDF error frame; false when MuPDF raised an error,
// whose message fz_caught_message then gives. The body makes MuPDF calls and
// nothing else: the frame's jump back must pass over no destructor. A local
// that body sets and the caller reads afterwards is declared with fz_var.
template <typename Body> bool attempt(fz_context *ctx, Body &&body)
{
    bool failed = false;
    fz_try (ctx) {
        body();
    }
    fz_catch (ctx) {
        failed = true;
    }
    return !failed;
}

#endif
