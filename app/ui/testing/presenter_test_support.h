/*
 * Turns what presenters expose into values a test can compare: rows become strings and signal
 * emissions a number. The harness signs in through PresenterWorld and, at teardown, expects the
 * controller to have settled before the base class disposes of it.
 */
#pragma once
// The gtest side of presenter tests: a fixture around PresenterWorld, rows
// as text and a signal counter.

#include "app/ui/presenter/list_row.h"
#include "app/ui/testing/presenter_world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::testing {

// With no default label a compiler can warn about a kind that is not handled; tabs leaves the
// switch so that every path returns.
inline std::string kindName(RowKind kind) {
    switch (kind) {
    case RowKind::note:
        return "note";
    case RowKind::section:
        return "section";
    case RowKind::skeleton:
        return "skeleton";
    case RowKind::place:
        return "place";
    case RowKind::intro:
        return "intro";
    case RowKind::message:
        return "message";
    case RowKind::empty:
        return "empty";
    case RowKind::tabs:
        break;
    }
    return "tabs";
}

// Rows as text: "section:Title(n)", "row:Title|Subtitle" with " >" for a
// chevron and "*" when selected, else "kind:Title".
inline std::vector<std::string> describeRows(const QList<ListRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        if (row.kind == RowKind::section) {
            out.push_back(QStringLiteral("section:%1(%2)").arg(row.title).arg(row.count).toStdString());
        } else if (row.kind == RowKind::place) {
            // A selected place "Texas" with subtitle "2 cities" and a chevron gives "row:Texas|2
            // cities >*".
            out.push_back("row:" + row.title.toStdString() + '|' + row.subtitle.toStdString() +
                          (row.trailing == QStringLiteral("chevron") ? " >" : "") + (row.selected ? "*" : ""));
        } else {
            out.push_back(kindName(row.kind) + ':' + row.title.toStdString());
        }
    }
    return out;
}

// Counts the emissions of one signal.
class SignalCount final {
public:
    template <typename Sender, typename Signal>
    SignalCount(Sender* sender, Signal signal) {
        // With context_ as the receiver the connection ends with the counter, so a sender that
        // lives longer cannot call into a dead object.
        QObject::connect(sender, signal, &context_, [this] { ++count_; });
    }
    [[nodiscard]] int count() const { return count_; }

private:
    QObject context_;
    int count_ = 0;
};

class PresenterHarness : public ::testing::Test, public PresenterWorld {
protected:
    void TearDown() override {
        // A test that never signed in has no controller to wait for.
        if (controller) {
            EXPECT_TRUE(spinUntil([this] { return controller->settled(); }));
        }
    }

    AppController& signedIn(std::vector<Membership> plans) {
        // The base overwrites failRecover with its argument, so the current value is passed back
        // to keep what a test set beforehand. The plans must not be empty, since the base stores
        // the first one as active.
        EXPECT_TRUE(PresenterWorld::signedIn(std::move(plans), engine.failRecover));
        return *controller;
    }
};

} // namespace korvane::testing
