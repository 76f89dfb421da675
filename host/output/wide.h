// Windows' wide names and error codes for the files that call its API: the port's names are
// UTF-8 everywhere, Windows' own calls take UTF-16.
#pragma once
#include <string>

namespace host::wide {

// A UTF-8 name as UTF-16, and back.
std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
// The errno value that says most nearly what a Windows error code says (EIO for the others), so
// messages read as they do on POSIX.
int Errno(unsigned long error);

}  // namespace host::wide
