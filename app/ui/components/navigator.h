#pragma once
// The app's one navigator, kept in the item tree rather than in Qt Quick's
// overlay: pages pushed over the home screen, and the modal layer of bottom
// sheets and dialogs. Whatever the root stacks above it (the update overlay)
// stays above every sheet and dialog. The QML hosts (KvPageStack,
// KvModalLayer) draw the entries; an entry that is closed stays in its model,
// marked closing, until its host reports the exit animation done.

#include <QAbstractListModel>
#include <QJSValue>
#include <QPointer>
#include <QQmlComponent>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQmlEngine;
class QJSEngine;

namespace korvane {

class NavigatorEntries : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)

public:
    enum Role { EntryIdRole = Qt::UserRole + 1, ComponentRole, PropertiesRole, KindRole, ClosingRole };
    enum class Kind { page, sheet, dialog };

    struct Entry {
        int id = 0;
        Kind kind = Kind::page;
        QPointer<QQmlComponent> component;
        QVariantMap properties;
        QJSValue onClosed;
        // A page's own back arrow, when it has levels of its own.
        QJSValue backAction;
        bool closing = false;
    };

    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Entries not closing.
    [[nodiscard]] int openCount() const;
    // Whether an open entry lies above `row`: the hosts move covered pages aside.
    Q_INVOKABLE [[nodiscard]] bool openAbove(int row) const;
    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

    void append(Entry entry);
    // Marks the entry closing; returns its callback, or none when it is not open.
    std::optional<QJSValue> markClosing(int id);
    // The id of the last open entry, or 0.
    [[nodiscard]] int lastOpen() const;
    bool remove(int id);
    // Null when no entry has this id.
    [[nodiscard]] Entry* find(int id);

signals:
    void openCountChanged();

private:
    [[nodiscard]] int rowOf(int id) const;
    std::vector<Entry> entries_;
};

class Navigator final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(korvane::NavigatorEntries* pages READ pages CONSTANT)
    Q_PROPERTY(korvane::NavigatorEntries* modals READ modals CONSTANT)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(int modalCount READ modalCount NOTIFY modalCountChanged)

public:
    explicit Navigator(QObject* parent = nullptr);
    // One navigator per engine, owned by it.
    static Navigator* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    [[nodiscard]] NavigatorEntries* pages() { return &pages_; }
    [[nodiscard]] NavigatorEntries* modals() { return &modals_; }
    // Pages open over the home screen.
    [[nodiscard]] int depth() const { return pages_.openCount(); }
    [[nodiscard]] int modalCount() const { return modals_.openCount(); }

    // Each returns the entry's id. `properties` become the created item's
    // initial (and required) properties.
    Q_INVOKABLE int push(QQmlComponent* page, const QVariantMap& properties = {});
    // `onClosed` is called with the result the sheet or dialog closed with
    // (undefined for the barrier, a drag, back or closeAll).
    Q_INVOKABLE int openSheet(QQmlComponent* content, const QVariantMap& properties = {},
                              const QJSValue& onClosed = {});
    Q_INVOKABLE int openDialog(QQmlComponent* content, const QVariantMap& properties = {},
                               const QJSValue& onClosed = {});

    // The top page; false when only the home screen is left.
    Q_INVOKABLE bool pop();
    Q_INVOKABLE void popToFirst();
    // The topmost sheet or dialog with `result`; false when none is open.
    Q_INVOKABLE bool closeModal(const QVariant& result = {});
    Q_INVOKABLE bool close(int id, const QVariant& result = {});
    // Every page, sheet and dialog: what a change of top-level screen does.
    Q_INVOKABLE void closeAll();
    // The topmost modal, else what the top page's back arrow does (its back
    // action, else closing it); false when there was nothing to do.
    Q_INVOKABLE bool back();
    // What back does while this page is on top: the page's arrow may step up
    // a level of its own before it closes the page.
    Q_INVOKABLE void setBackAction(int id, const QJSValue& action);

    // From the hosts: the entry's exit animation is done.
    Q_INVOKABLE void finished(int id);

signals:
    void depthChanged();
    void modalCountChanged();
    // After an entry was closed (before its exit animation).
    void closed(int id, const QVariant& result);

private:
    int open(NavigatorEntries& model, NavigatorEntries::Kind kind, QQmlComponent* component,
             const QVariantMap& properties, const QJSValue& onClosed);
    bool closeEntry(NavigatorEntries& model, int id, const QVariant& result);

    NavigatorEntries pages_;
    NavigatorEntries modals_;
    int nextId_ = 1;
};

} // namespace korvane
