// The renderer's failure messages: one line per failed input, for a person.
#pragma once

#include <string>

#include "cli/orb_wavwriter.h"

namespace orb {

// "orb: INPUT: WHAT (CODE)": what went wrong in words, and the code behind
// it. Where the exit status is a consequence of an earlier failure (a
// refused WAV format surfaces as ERR_INVALID_STATE), the line names the
// cause the user can act on and then the status: "(CAUSE, exit status
// STATUS)". The input is looked at again to tell a missing file from a
// directory or an empty file.
std::string FailureMessage(const char* input, ResultCode status, const RenderFailure& failure);

// "orb: WHAT (CODE)" for a failure that belongs to no input.
std::string RunFailureMessage(const char* what, ResultCode status);

}  // namespace orb
