#pragma once

#include <string>

namespace zarvelo {

// The system's reason for an error number, in German: the C library's own
// text where its German translation and a German locale are installed, else
// ours for the reasons a run meets, else the number. On Windows, whose C
// run-time speaks English, ours only (reasons_windows.cpp).
std::string ReasonText(int error);

// Our own texts, worded as the C library's German ones; none for others.
const char* OwnReasonText(int error);

}  // namespace zarvelo
