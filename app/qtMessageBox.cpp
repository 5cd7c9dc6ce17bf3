#include "app/qtMessageBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

#include "platform/messageBox.h"

namespace app {

namespace {

QPointer<QWidget>& mainWindowRef() {
    static QPointer<QWidget> w;
    return w;
}

QMessageBox::Icon iconFor(platform::MessageIcon icon) {
    switch (icon) {
        case platform::MessageIcon::Error: return QMessageBox::Critical;
        case platform::MessageIcon::Warning: return QMessageBox::Warning;
        case platform::MessageIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::Critical;
}

void show(const platform::MessageBoxRequest& r) {
    QWidget* parent = nullptr;
    switch (r.owner) {
        case platform::MessageOwner::Application: break;
        case platform::MessageOwner::MainWindow: parent = mainWindowRef().data(); break;
        case platform::MessageOwner::Dialog:
            parent = QApplication::activeModalWidget();
            if (!parent) parent = QApplication::activeWindow();
            break;
    }

    QMessageBox box(iconFor(r.icon), QString::fromLocal8Bit(r.caption.c_str()), QString::fromLocal8Bit(r.text.c_str()),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (parent) {
        box.exec();
        return;
    }
    // Modal to no window: wait in a loop of our own until the box closes.
    box.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    box.raise();
    box.activateWindow();
    loop.exec();
}

}  // namespace

void installQtMessageBoxes(QWidget* mainWindow) {
    setMessageBoxMainWindow(mainWindow);
    platform::installMessageBoxHandler(show);
}

void setMessageBoxMainWindow(QWidget* mainWindow) { mainWindowRef() = mainWindow; }

}  // namespace app
