#include "runner/main_window.h"

#include "platform/title_bar_theme.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace korvane::runner {

namespace {

// Makes the outer window, frame included, as large as asked once the window
// manager has put its frame around the window; the client area is what the
// frame leaves. A filter, so that no subclass's event handling can skip it.
class FrameFit final : public QObject {
public:
    FrameFit(QWidget& window, QSize outer) : QObject(&window), window_(window), outer_(outer) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (!done_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            const QSize frame = window_.frameGeometry().size() - window_.size();
            if (frame.width() > 0 || frame.height() > 0) {
                done_ = true;
                window_.resize(outer_ - frame);
                deleteLater();
            }
        }
        return false;
    }

private:
    QWidget& window_;
    const QSize outer_;
    bool done_ = false;
};

} // namespace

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
    // A top-level's position is its frame's.
    move(origin);
    resize(size);
    delete frameFit_;
    frameFit_ = new FrameFit(*this, size);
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
