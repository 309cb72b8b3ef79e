#pragma once
// The snack bars of a window: short messages at the bottom, one at a time.
// The root view holds one SnackBarHost as a child of its root item (with a
// KvSnackBarLayer showing it); views find it through their parents.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include <deque>

namespace korvane {

class SnackBarHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(int serial READ serial NOTIFY currentChanged)
    Q_PROPERTY(bool confirmation READ confirmation NOTIFY currentChanged)
    Q_PROPERTY(QQuickItem* over READ over NOTIFY currentChanged)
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
    // Of the last one shown, so that it fades out where it stood. A
    // confirmation is 320 wide, one line cut with an ellipsis after a green
    // check; a message wraps in up to 560.
    [[nodiscard]] bool confirmation() const { return current_.confirmation; }
    // The item whose bottom centre the snack bar stands at; none: the window's.
    [[nodiscard]] QQuickItem* over() const { return current_.over.data(); }

    // Shows `text` for `durationMs`, after the ones already waiting.
    Q_INVOKABLE void show(const QString& text, int durationMs = 4000);
    // The same as a confirmation centred under `over` (none: the window).
    void showConfirmation(const QString& text, int durationMs, QQuickItem* over);
    // Hides the one now shown; the next waiting one follows.
    Q_INVOKABLE void hideCurrent();

signals:
    void currentChanged();

private:
    struct Entry {
        QString text;
        int durationMs = 0;
        bool confirmation = false;
        QPointer<QQuickItem> over;
    };
    void next();

    std::deque<Entry> waiting_;
    Entry current_;
    bool showing_ = false;
    int serial_ = 0;
    QTimer timer_;
};

} // namespace korvane
