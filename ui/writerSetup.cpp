#include "ui/writerSetup.h"

#include "shell/environment.h"

namespace ui {

shell::Writer::Setup windowWriterSetup(const FormSetup& setup, shell::Environment& env,
                                       platform::TimerHost* timerHost) {
    shell::Writer::Setup w;
    w.portSurvey = setup.portSurvey ? setup.portSurvey : &platform::systemPortSurvey();
    w.portPlan = setup.portPlan;
    w.portPlan.ports = env.portMap();  // the window always reads its own
    if (!w.portPlan.survey) w.portPlan.survey = w.portSurvey;
    if (setup.portOpener) {
        w.ports = setup.portOpener;
    } else {
        shell::PortPlan plan;  // nothing in it can fail
        plan.ports = w.portPlan.ports;
        plan.survey = w.portPlan.survey;
        shell::PortProblem unused;
        w.ports = shell::makePortOpener(plan, unused);
    }
    w.timerHost = timerHost;
    w.connectAttempts = setup.connectAttempts.value_or(1);
    return w;
}

}  // namespace ui
