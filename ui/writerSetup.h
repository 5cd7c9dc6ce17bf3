// What a window's writer is given, wired once for both forms (ui::Form and
// ui::GangForm): the port opener (the window program's, or the settings
// file's [Ports] mapping), the plan a failed open is explained from (always
// with the environment's own mapping), the survey and the timer host. Each
// form adds its port number, its notes and its events.
#pragma once

#include "shell/writer.h"
#include "ui/form.h"

namespace shell {
class Environment;
}

namespace ui {

shell::Writer::Setup windowWriterSetup(const FormSetup& setup, shell::Environment& env,
                                       platform::TimerHost* timerHost);

}  // namespace ui
