#include "ui/startup.h"

#include "text/clsGTex.h"

namespace ui {

bool textMarkerOk(clsGTex& text) { return text.getText("Sys_Ovl", 0) == "OVL"; }

std::string executableFileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace ui
