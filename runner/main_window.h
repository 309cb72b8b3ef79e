#pragma once
// A plain top-level window that hosts one child window (the engine's view)
// in its client area: created hidden with the logical origin and size of
// its outer window, frame included (Qt's scaling supplies the monitor's
// DPI), shown on request, ending the event loop when destroyed if asked to.

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>

class QString;

namespace korvane::runner {

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // Creates the (hidden) window and its content; false when the content
    // could not be made.
    bool createNativeWindow(const QString& title, QPoint origin, QSize size);
    // Releases the content and hides the window; the event loop ends when
    // quit-on-destroy is set.
    void destroyNativeWindow();
    void setQuitOnDestroy(bool quit) { quitOnDestroy_ = quit; }
    // Whether it was visible before.
    bool showNativeWindow();

protected:
    void setContentWindow(QWindow* child);
    virtual bool createContent() { return true; }
    virtual void releaseContent() {}

private:
    bool quitOnDestroy_ = false;
    bool created_ = false;
    QPointer<QWidget> content_;
    QPointer<QObject> frameFit_;
};

} // namespace korvane::runner
