/*
 * Keeps pages in one list and sheets and dialogs in another, with ids drawn from one counter.
 * Opening appends an entry and returns its id. Closing only flags the entry, emits the signal and
 * then runs its script callback, so the row survives for its exit animation until finished()
 * removes it. Closing by position goes through lastOpen(), which skips flagged rows, so repeated
 * calls work down the stack even while earlier closings are still animating.
 */
#include "app/ui/components/navigator.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace korvane {

// ---------------------------------------------------------------- entries

int NavigatorEntries::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, meaning one of its rows, has no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant NavigatorEntries::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Entry& e = entries_[static_cast<size_t>(index.row())];
    switch (role) {
    case EntryIdRole:
        return e.id;
    case ComponentRole:
        // The entry holds a QPointer, so this role yields null once the component has been
        // destroyed.
        return QVariant::fromValue(e.component.data());
    case PropertiesRole:
        return e.properties;
    case KindRole:
        return e.kind == Kind::page    ? QStringLiteral("page")
               : e.kind == Kind::sheet ? QStringLiteral("sheet")
                                       : QStringLiteral("dialog");
    case ClosingRole:
        return e.closing;
    default:
        return {};
    }
}

QHash<int, QByteArray> NavigatorEntries::roleNames() const {
    return {{EntryIdRole, "entryId"},
            {ComponentRole, "component"},
            {PropertiesRole, "properties"},
            {KindRole, "kind"},
            {ClosingRole, "closing"}};
}

int NavigatorEntries::openCount() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.closing; }));
}

bool NavigatorEntries::openAbove(int row) const {
    // Row -1 starts the scan at entry 0 and so asks whether anything is open at all. Clamping
    // comes before the cast because a negative int would become a huge size_t.
    for (size_t i = static_cast<size_t>(std::max(row + 1, 0)); i < entries_.size(); ++i) {
        if (!entries_[i].closing) {
            return true;
        }
    }
    return false;
}

void NavigatorEntries::append(Entry entry) {
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(entry));
    endInsertRows();
    emit openCountChanged();
}

std::optional<QJSValue> NavigatorEntries::markClosing(int id) {
    const int row = rowOf(id);
    // An entry already closing is treated like an unknown id, so a second close cannot hand out
    // the callback again.
    if (row < 0 || entries_[static_cast<size_t>(row)].closing) {
        return std::nullopt;
    }
    Entry& e = entries_[static_cast<size_t>(row)];
    e.closing = true;
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {ClosingRole});
    emit openCountChanged();
    // An entry without a callback still returns an engaged optional holding an undefined value;
    // nullopt alone means that nothing was closed.
    return std::exchange(e.onClosed, QJSValue());
}

int NavigatorEntries::lastOpen() const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (!it->closing) {
            return it->id;
        }
    }
    // Ids start at 1, so 0 can never belong to an entry.
    return 0;
}

NavigatorEntries::Entry* NavigatorEntries::find(int id) {
    const int row = rowOf(id);
    return row < 0 ? nullptr : &entries_[static_cast<std::size_t>(row)];
}

bool NavigatorEntries::remove(int id) {
    const int row = rowOf(id);
    if (row < 0) {
        return false;
    }
    // Read before the erase. A closing entry left the open count when it was marked, so removing
    // it must not announce a change again.
    const bool wasOpen = !entries_[static_cast<size_t>(row)].closing;
    beginRemoveRows({}, row, row);
    entries_.erase(entries_.begin() + row);
    endRemoveRows();
    if (wasOpen) {
        emit openCountChanged();
    }
    return true;
}

int NavigatorEntries::rowOf(int id) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---------------------------------------------------------------- navigator

Navigator::Navigator(QObject* parent) : QObject(parent) {
    // Depth and modal count are computed from the models on each read, so forwarding the models'
    // signals is all that keeps QML bindings current.
    connect(&pages_, &NavigatorEntries::openCountChanged, this, &Navigator::depthChanged);
    connect(&modals_, &NavigatorEntries::openCountChanged, this, &Navigator::modalCountChanged);
}

Navigator* Navigator::create(QQmlEngine*, QJSEngine*) {
    return new Navigator();
}

int Navigator::open(NavigatorEntries& model, NavigatorEntries::Kind kind, QQmlComponent* component,
                    const QVariantMap& properties, const QJSValue& onClosed) {
    if (!component) {
        qWarning("Navigator: nothing to open");
        return 0;
    }
    // Both models share this counter, which lets close() and finished() find an entry by id alone.
    const int id = nextId_++;
    model.append({id, kind, component, properties, onClosed, false});
    return id;
}

int Navigator::push(QQmlComponent* page, const QVariantMap& properties) {
    return open(pages_, NavigatorEntries::Kind::page, page, properties, {});
}

int Navigator::openSheet(QQmlComponent* content, const QVariantMap& properties, const QJSValue& onClosed) {
    return open(modals_, NavigatorEntries::Kind::sheet, content, properties, onClosed);
}

int Navigator::openDialog(QQmlComponent* content, const QVariantMap& properties, const QJSValue& onClosed) {
    return open(modals_, NavigatorEntries::Kind::dialog, content, properties, onClosed);
}

bool Navigator::closeEntry(NavigatorEntries& model, int id, const QVariant& result) {
    // Marking comes before the signal and the callback, so if either closes the same id again,
    // that call finds it closing and returns false.
    std::optional<QJSValue> callback = model.markClosing(id);
    if (!callback) {
        return false;
    }
    emit closed(id, result);
    if (callback->isCallable()) {
        QJSEngine* engine = qjsEngine(this);
        // Closing without a result passes an invalid QVariant, which the script sees as undefined.
        const QJSValue arg = engine ? engine->toScriptValue(result) : QJSValue();
        const QJSValue outcome = callback->call({arg});
        if (outcome.isError()) {
            qWarning("Navigator: a close callback failed: %s", qPrintable(outcome.toString()));
        }
    }
    return true;
}

bool Navigator::pop() {
    const int id = pages_.lastOpen();
    return id != 0 && closeEntry(pages_, id, {});
}

void Navigator::popToFirst() {
    while (pop()) {
    }
}

bool Navigator::closeModal(const QVariant& result) {
    const int id = modals_.lastOpen();
    return id != 0 && closeEntry(modals_, id, result);
}

bool Navigator::close(int id, const QVariant& result) {
    return closeEntry(modals_, id, result) || closeEntry(pages_, id, result);
}

void Navigator::closeAll() {
    // The last open modal is looked up afresh on each pass, so one opened by a close callback is
    // closed too.
    while (closeModal()) {
    }
    popToFirst();
}

bool Navigator::back() {
    if (closeModal()) {
        return true;
    }
    // With no page open the lookup is for id 0, which finds nothing, and pop() below returns
    // false.
    if (const auto* top = pages_.find(pages_.lastOpen()); top != nullptr && top->backAction.isCallable()) {
        // A copy: the action may close the page and drop its entry.
        QJSValue action = top->backAction;
        action.call();
        // Back counts as handled whatever the action did, even when the page stays open.
        return true;
    }
    return pop();
}

void Navigator::setBackAction(int id, const QJSValue& action) {
    if (auto* entry = pages_.find(id)) {
        entry->backAction = action;
    }
}

void Navigator::finished(int id) {
    // Only entries already closed leave their model; an open one stays.
    for (NavigatorEntries* model : {&modals_, &pages_}) {
        for (const auto& e : model->entries()) {
            if (e.id == id && e.closing) {
                // Removing erases from the vector being iterated, so the loop must end here.
                model->remove(id);
                return;
            }
        }
    }
}

} // namespace korvane
