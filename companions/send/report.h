// Telling the user that a message did not go out.
#pragma once

#include <string>

namespace mailer {

// Shows the reason in a window when there is a display to show it on, and
// always writes it to standard error.  A display that is named but cannot
// be opened ends the program with `status` after the reason was written.
void ReportFailure(int argc, char** argv, const std::string& reason, int status);

}  // namespace mailer
