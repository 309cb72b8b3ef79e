#pragma once
// The snack bars of a window: short messages at the bottom, one at a time.
// The root view holds one SnackBarHost as a child of its root item (with a
// KvSnackBarLayer showing it); views find it through their parents.

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include <deque>

namespace korvane {

class SnackBarHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(int serial READ serial NOTIFY currentChanged)
public:
    explicit SnackBarHost(QObject* parent = nullptr);

    // The nearest host of `context`: an ancestor (QObject or visual parent)
    // that is one or holds one as a direct child. None when there is none.
    [[nodiscard]] static SnackBarHost* of(const QObject* context);

    [[nodiscard]] QString text() const { return showing_ ? current_.text : QString(); }
    [[nodiscard]] bool showing() const { return showing_; }
    // Raised for every snack bar shown, so a view can restart its entrance.
    [[nodiscard]] int serial() const { return serial_; }
    [[nodiscard]] int durationMs() const { return showing_ ? current_.durationMs : 0; }

    // Shows `text` for `durationMs`, after the ones already waiting.
    Q_INVOKABLE void show(const QString& text, int durationMs = 4000);
    // Hides the one now shown; the next waiting one follows.
    Q_INVOKABLE void hideCurrent();

signals:
    void currentChanged();

private:
    struct Entry {
        QString text;
        int durationMs;
    };
    void next();

    std::deque<Entry> waiting_;
    Entry current_;
    bool showing_ = false;
    int serial_ = 0;
    QTimer timer_;
};

} // namespace korvane
