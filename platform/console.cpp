/*
 * Decides from environment values passed in whether escape sequences may be written; a non-empty
 * `noColor` outranks the rest.
 */
#include <cstring>

#include "platform/console.h"

namespace platform {

bool terminalControlsWanted(const char* term, bool termApplies, const char* noColor) {
    if (noColor != nullptr && noColor[0] != '\0') return false;
    if (!termApplies) return true;
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace platform
