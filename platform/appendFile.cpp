#include "platform/appendFile.h"

#include "platform/osError.h"
#include "platform/printable.h"

namespace platform {

void AppendFile::fail(int osError, const std::string& what) {
    osError_ = osError;
    failure_ = what + ": " + osErrorText(osError);
}

bool AppendFile::open(const std::string& path, const std::string& label) {
    close();
    path_ = path;
    name_ = label + " '" + printable(path) + "'";
    failure_.clear();
    osError_ = 0;
    appended_ = sizeAtOpen_ = 0;
    return openHere();
}

bool AppendFile::append(std::string_view bytes) {
    if (!isOpen()) {
        failure_ = "cannot write " + name_ + ": it is not open";
        return false;
    }
    return appendHere(bytes);
}

}  // namespace platform
