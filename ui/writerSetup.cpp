#include "ui/writerSetup.h"

#include "shell/environment.h"

namespace ui {

shell::Writer::Setup windowWriterSetup(const FormSetup& setup, shell::Environment& env,
                                       platform::TimerHost* timerHost) {
    shell::Writer::Setup w;
    if (setup.portOpener) {
        w.ports = setup.portOpener;
    } else {
        shell::PortPlan plan;  // nothing in it can fail
        plan.ports = env.portMap();
        shell::PortProblem unused;
        w.ports = shell::makePortOpener(plan, unused);
    }
    w.timerHost = timerHost;
    w.portPlan = setup.portPlan;
    w.portPlan.ports = env.portMap();  // the window always reads its own
    w.portSurvey = setup.portSurvey ? setup.portSurvey : &platform::systemPortSurvey();
    return w;
}

}  // namespace ui
