#include "runner/main_window.h"

#include "platform/title_bar_theme.h"

#include <QApplication>
#include <QVBoxLayout>

namespace korvane::runner {

MainWindow::MainWindow() {
    setAttribute(Qt::WA_NativeWindow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

MainWindow::~MainWindow() {
    destroyNativeWindow();
}

bool MainWindow::createNativeWindow(const QString& title, QPoint origin, QSize size) {
    destroyNativeWindow();
    setWindowTitle(title);
    setGeometry(QRect(origin, size));
    winId(); // the native window exists from here on, still hidden
    created_ = true;
    if (auto* handle = windowHandle()) {
        new platform::TitleBarThemeWatcher(*handle, this);
    }
    return createContent();
}

void MainWindow::destroyNativeWindow() {
    if (!created_) {
        return;
    }
    created_ = false;
    releaseContent();
    delete content_;
    hide();
    if (quitOnDestroy_) {
        QApplication::quit();
    }
}

bool MainWindow::showNativeWindow() {
    const bool was = isVisible();
    showNormal();
    return was;
}

void MainWindow::setContentWindow(QWindow* child) {
    delete content_;
    content_ = QWidget::createWindowContainer(child, this);
    layout()->addWidget(content_);
    content_->setFocus();
}

} // namespace korvane::runner
