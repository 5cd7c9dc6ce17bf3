// The name this machine goes by, so records from several stations can be
// told apart.
#pragma once

#include <string>

namespace platform {

// The host name (POSIX gethostname, Windows' computer name); empty when the
// system does not say.
std::string hostName();

}  // namespace platform
