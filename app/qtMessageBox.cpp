#include "app/qtMessageBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

#include <vector>

#include "platform/messageBox.h"

namespace app {

namespace {

// Turns null by itself when the window is destroyed, so a later box gets no dangling parent.
QPointer<QWidget>& mainWindowRef() {
    static QPointer<QWidget> w;
    return w;
}

// The boxes open now, innermost last.
std::vector<QMessageBox*>& openBoxes() {
    static std::vector<QMessageBox*> boxes;
    return boxes;
}

// Keeps `box` in openBoxes() while it is open.
struct OpenBox {
    explicit OpenBox(QMessageBox* box) : box_(box) { openBoxes().push_back(box); }
    ~OpenBox() { std::erase(openBoxes(), box_); }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;
    QMessageBox* box_;
};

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
    const OpenBox open(&box);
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

void closeQtMessageBoxes() {
    // A copy: each box leaves the list as its loop ends.
    const std::vector<QMessageBox*> boxes = openBoxes();
    for (QMessageBox* box : boxes) box->done(QMessageBox::Ok);
}

}  // namespace app
