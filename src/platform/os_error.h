#pragma once
#include "state.h"

namespace vantrel::platform {

// The I/O error for an error code of the operating system's own calls (on Windows a Win32 error
// code such as GetLastError answers), carrying the system's message for it: its text reads
// "<message> (os error N)".
IoError io_error_from_os(int code);

}  // namespace vantrel::platform
