#include "ui/startup.h"

#include "platform/paths.h"
#include "text/textStore.h"

namespace ui {

bool textMarkerOk(text::TextStore& text) { return text.getText("Sys_Ovl", 0) == "OVL"; }

std::string executableFileName(const std::string& path) { return path.substr(platform::fileNameStart(path)); }

}  // namespace ui
