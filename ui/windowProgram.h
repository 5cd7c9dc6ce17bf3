// The window program's start-up and exit, for every toolkit: the command
// line, help and version, the single-instance rule, the text's marker
// check, the port plan and what a failed open says, the window and its
// loop, and the settings saved at the end. Each toolkit's main() gives its
// toolkit (WindowToolkit) and the process-wide environment and text store.
//
// Order: a command line that only asks for text, or is wrong, is no run of
// the tool and ends without the settings being written back (`cleanUp`
// false: the program ends at once, past the process-wide objects' own
// saving). A second copy ends silently with status 0, once the whole
// command line (the toolkit's options too) is known to be right. After a
// normal run the settings are written before the program returns, while a
// box can still say that they were not saved. With a list of two or more
// ports the window is the gang form, and that list is kept in the settings
// beside the port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/options.h"

namespace shell {
class Environment;
}
namespace text {
class TextStore;
}

namespace ui {

// What one run of the window is given.
struct WindowRun {
    shell::Environment& env;
    text::TextStore& text;
    FormSetup setup;
    FormNumbers numbers;
    const Options& options;
    const std::string& program;  // the executable's file name, the caption of the standard boxes
};

class WindowToolkit {
public:
    virtual ~WindowToolkit() = default;

    // Text for the command line is about to be written (a Windows program
    // attaches to the console it was started from).
    virtual void useConsole() {}
    // Starts the toolkit with the arguments left over (the program name
    // first), which it may take for itself (-platform and the like); the
    // first argument it does not know, or empty. Message boxes work after.
    virtual std::string start(std::vector<std::string>& rest) = 0;
    // The caption of the fatal box for a text without its marker.
    virtual std::string fatalCaption(const std::string& program) { return program; }
    // Builds the window over a controller for `run` (Form::setScript with
    // its options), shows it and runs its loop until it ends; the pictures
    // of a scripted run that could not be saved.
    virtual std::vector<std::string> run(WindowRun& run) = 0;
    // The same for the gang form (ui::GangForm over the ports of
    // `run.options.ports`, its heartbeat thread started once shown).
    virtual std::vector<std::string> runGang(WindowRun& run) = 0;
    // Closes every box of the toolkit's that is open, as its OK would (a
    // stop request came while the program's last box was open).
    virtual void closeBoxes() {}
    // After the settings are saved: what the toolkit set up goes.
    virtual void finish() {}
    // What the machine holds, for --port all; null: the system's survey.
    virtual const platform::PortSurvey* portSurvey() { return nullptr; }
};

struct ProgramEnd {
    int status = 0;
    // False: end at once, without the process-wide objects' clean-up (which
    // would write the settings file).
    bool cleanUp = true;
};

// The whole program. `program` is the executable's file name for messages.
ProgramEnd runWindowProgram(WindowToolkit& toolkit, const std::vector<std::string>& args, const std::string& program,
                            const std::string& version, shell::Environment& env, text::TextStore& text);

// What main() returns for `end`; without clean-up the process ends here,
// its output flushed.
int programStatus(const ProgramEnd& end);

}  // namespace ui
