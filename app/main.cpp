// The Qt window program: the process-wide environment and text store, and
// what only Qt needs of the start-up that ui::runWindowProgram runs (the
// application object with its own options, the boxes, the timers of the
// link's pump, the window and its loop).
//
// Ending: every way out but the start-address abort returns from main (or
// ends at once, for a command line that is no run of the tool), so the
// objects below are destroyed in reverse order of creation: GTex, then
// Environ, which would write the settings file if the run had not. The
// window is destroyed before main returns, so no tick outlives them
// (mainWindow.h tells how the tick thread is stopped).
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "app/mainWindow.h"
#include "app/gangWindow.h"
#include "app/qtMessageBox.h"
#include "app/qtTimerHost.h"
#include "app/stopPoke.h"
#include "platform/timer.h"
#include "shell/environment.h"
#include "text/textStore.h"
#include "text/ovlLines.h"
#include "ui/startup.h"
#include "ui/windowProgram.h"

#ifndef KT_VERSION
#define KT_VERSION "0"
#endif

// Created in this order before main runs, destroyed in reverse after it.
shell::Environment Environ("Zarn KT-6143R APP Exclusive Mutex");
text::TextStore GTex;

namespace {

class QtToolkit final : public ui::WindowToolkit {
public:
    std::string start(std::vector<std::string>& rest) override {
        rest_ = rest;
        for (std::string& a : rest_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        argc_ = static_cast<int>(rest_.size());
        // A thousand hand-overs a second cost about a fifth less CPU on Qt's
        // own event dispatcher than on the GLib one; a user's setting still wins.
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
        application_ = std::make_unique<QApplication>(argc_, argv_.data());
        QCoreApplication::setApplicationName(QStringLiteral("kt6143r"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KT_VERSION));
        QGuiApplication::setDesktopFileName(QStringLiteral("kt6143r"));
        if (QCoreApplication::arguments().size() > 1)
            return QCoreApplication::arguments().at(1).toLocal8Bit().toStdString();
        app::installQtMessageBoxes();
        stopPoke_ = std::make_unique<app::StopPoke>();
        return {};
    }

    void closeBoxes() override { app::closeQtMessageBoxes(); }

    std::string fatalCaption(const std::string&) override {
        return ui::executableFileName(QCoreApplication::applicationFilePath().toLocal8Bit().toStdString());
    }

    std::vector<std::string> run(ui::WindowRun& run) override {
        // The link's pump timer runs on Qt's timers from here on.
        app::QtTimerHost timers;
        platform::installTimerHost(&timers);
        std::vector<std::string> failures;
        {
            app::MainWindow::Setup setup;
            static_cast<ui::FormSetup&>(setup) = std::move(run.setup);
            app::MainWindow form(run.env, run.text, run.numbers, std::move(setup));
            app::setMessageBoxMainWindow(&form);
            form.form().setScript(run.options);
            form.show();
            QApplication::exec();
            app::setMessageBoxMainWindow(nullptr);
            form.setAfterTick({});
            failures = form.form().pictureFailures();
        }
        platform::installTimerHost(nullptr);
        return failures;
    }

    std::vector<std::string> runGang(ui::WindowRun& run) override {
        std::vector<std::string> failures;
        app::GangWindow::Setup setup;
        static_cast<ui::FormSetup&>(setup) = std::move(run.setup);
        app::GangWindow window(run.env, run.text, run.numbers, run.options.ports, std::move(setup));
        app::setMessageBoxMainWindow(&window);
        window.gang().setScript(run.options);
        window.show();
        QApplication::exec();
        app::setMessageBoxMainWindow(nullptr);
        failures = window.gang().pictureFailures();
        return failures;
    }

private:
    std::vector<std::string> rest_;
    std::vector<char*> argv_;
    int argc_ = 0;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<app::StopPoke> stopPoke_;  // goes before the application object
};

}  // namespace

int main(int argc, char** argv) {
    const std::string program = ui::executableFileName(argc > 0 && argv[0] ? argv[0] : "kt6143r");
    GTex.attach(OvlLines, OvlLineCount);
    QtToolkit toolkit;
    return ui::programStatus(
        ui::runWindowProgram(toolkit, std::vector<std::string>(argv, argv + argc), program, KT_VERSION, Environ, GTex));
}
