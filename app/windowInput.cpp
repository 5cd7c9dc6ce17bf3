#include "app/windowInput.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

namespace app {

WindowFrame makeWindowFrame(QMainWindow* window) {
    WindowFrame f;
    f.client = new QWidget(window);
    f.client->setBackgroundRole(QPalette::Button);
    f.client->setAutoFillBackground(true);
    f.client->installEventFilter(window);
    window->setCentralWidget(f.client);
    f.outerPanel = new QFrame(f.client);
    f.outerPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    f.outerPanel->setLineWidth(3);
    f.mainPanel = new QFrame(f.client);
    f.mainPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    f.mainPanel->setLineWidth(3);
    return f;
}

void wireButtons(QPushButton* start, QPushButton* cancel, QPushButton* exit, const WindowActions& actions) {
    for (QPushButton* b : {start, cancel, exit}) b->setAutoDefault(false);
    start->setDefault(true);
    QObject::connect(start, &QPushButton::clicked, start, [a = actions.start] { a(); });
    QObject::connect(cancel, &QPushButton::clicked, cancel, [a = actions.cancel] { a(); });
    QObject::connect(exit, &QPushButton::clicked, exit, [a = actions.exit] { a(); });
}

bool handleWindowKey(QKeyEvent* event, const WindowActions& actions) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: actions.enter(); return true;
        case Qt::Key_Escape: actions.escape(); return true;
        default: return false;
    }
}

void setUpLog(QPlainTextEdit* log) {
    log->setReadOnly(true);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setFocusPolicy(Qt::ClickFocus);
    log->setUndoRedoEnabled(false);
}

}  // namespace app
