#pragma once

#include <QList>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>

namespace vantrel {

namespace detail {

// The gestures open on one history. Shared with the gesture objects, which hold it weakly so
// that a gesture outliving its history ends nothing.
struct OpenGestures {
    QList<quint64> open;
    quint64 lastID = 0;
    // An open gesture has not recorded its step yet.
    bool stepPending = false;
};

} // namespace detail

// The undo and redo steps of one document: whole snapshots of its state, the oldest dropped
// beyond the limit. The document takes its own steps; the history only keeps them.
//
// A discrete edit records one step before it changes anything (record()). A continuous edit
// (a drag, a held stepper button, a slider) is a gesture: while any gesture is open, an edit
// asks willChange() instead, which records one step at the gesture's first real change, so a
// press that changes nothing records nothing and keeps the redo steps. Gestures nest; each is
// ended with the id its begin returned, so an owner ends only what it opened, and ending twice
// is harmless. Undo or redo while a gesture is still under way is one step like any other: the
// state travels, and the gesture's next change records a step of its own, so the rest of the
// edit can be undone too and redo never holds a half-finished state.
//
// `State` is a value type with cheap copies (implicitly shared lists) and operator==.
template <class State> class UndoHistory {
public:
    using GestureID = quint64;

    explicit UndoHistory(qsizetype limit) : limit_(limit), gestures_(std::make_shared<detail::OpenGestures>()) {}

    bool canUndo() const { return !undo_.isEmpty(); }
    bool canRedo() const { return !redo_.isEmpty(); }
    qsizetype undoCount() const { return undo_.size(); }
    qsizetype redoCount() const { return redo_.size(); }
    // Whether `state` equals the newest undo step.
    bool isNewestStep(const State& state) const { return !undo_.isEmpty() && undo_.last() == state; }

    // Records `current` as one undo step and empties the redo steps; the oldest step beyond the
    // limit goes.
    void record(State current)
    {
        undo_.append(std::move(current));
        if (undo_.size() > limit_)
            undo_.removeFirst();
        redo_.clear();
    }

    // Empties both stacks; open gestures stay open and record at their next change.
    void clear()
    {
        undo_.clear();
        redo_.clear();
        gestures_->stepPending = !gestures_->open.isEmpty();
    }

    // Steps back: returns the state to apply and keeps `current` as a redo step; nothing when
    // there is no step. Inside a gesture, its next change records a step of its own.
    std::optional<State> undo(State current) { return travel(undo_, redo_, std::move(current)); }
    // Steps forward: the mirror of undo(). The redo step pushed onto the undo steps may go
    // beyond the limit, as the oldest step is dropped only when recording.
    std::optional<State> redo(State current) { return travel(redo_, undo_, std::move(current)); }

    // Gestures.
    GestureID beginGesture()
    {
        if (gestures_->open.isEmpty())
            gestures_->stepPending = true;
        gestures_->open.append(++gestures_->lastID);
        return gestures_->lastID;
    }
    void endGesture(GestureID id)
    {
        gestures_->open.removeOne(id);
        if (gestures_->open.isEmpty())
            gestures_->stepPending = false;
    }
    bool inGesture() const { return !gestures_->open.isEmpty(); }

    // Called just before an edit really changes the state: inside a gesture, records `current`
    // as the gesture's one step at its first change and returns true then; outside a gesture
    // records a step always. With `skipEqual`, a state equal to the newest step records nothing
    // and leaves the redo steps (a gesture's step then counts as taken). Returns whether a step
    // was recorded.
    bool willChange(const State& current, bool skipEqual = false)
    {
        if (!gestures_->open.isEmpty()) {
            if (!gestures_->stepPending)
                return false;
            gestures_->stepPending = false;
        }
        if (skipEqual && isNewestStep(current))
            return false;
        record(current);
        return true;
    }

    // Rewrites every kept step, undo and redo alike, in place: for a document whose past
    // learns something it had from the start (a file that finished loading).
    template <class Edit> void amendSteps(Edit edit)
    {
        for (State& step : undo_)
            edit(step);
        for (State& step : redo_)
            edit(step);
    }

    std::weak_ptr<detail::OpenGestures> gestureBook() const { return gestures_; }

private:
    std::optional<State> travel(QList<State>& from, QList<State>& to, State current)
    {
        if (from.isEmpty())
            return std::nullopt;
        to.append(std::move(current));
        gestures_->stepPending = !gestures_->open.isEmpty();
        return from.takeLast();
    }

    qsizetype limit_;
    QList<State> undo_;
    QList<State> redo_;
    std::shared_ptr<detail::OpenGestures> gestures_;
};

// One continuous edit of a view or a model: opened at its press, ended at its release, and
// ended when its owner goes away mid-drag, so no gesture outlives whoever opened it. Ending
// closes only the gesture this object opened; a history gone first ends nothing.
class UndoGesture {
public:
    UndoGesture() = default;
    ~UndoGesture() { end(); }
    UndoGesture(const UndoGesture&) = delete;
    UndoGesture& operator=(const UndoGesture&) = delete;
    UndoGesture(UndoGesture&& other) noexcept : book_(std::move(other.book_)), id_(std::exchange(other.id_, 0)) {}
    UndoGesture& operator=(UndoGesture&& other) noexcept
    {
        if (this != &other) {
            end();
            book_ = std::move(other.book_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }

    // Opens a gesture on `history`; nothing when this one is already open.
    template <class State> void begin(UndoHistory<State>& history)
    {
        if (isOpen())
            return;
        book_ = history.gestureBook();
        id_ = history.beginGesture();
    }

    // Ends the gesture this one opened; nothing when none is open.
    void end()
    {
        const quint64 id = std::exchange(id_, 0);
        auto book = book_.lock();
        book_.reset();
        if (id == 0 || !book)
            return;
        book->open.removeOne(id);
        if (book->open.isEmpty())
            book->stepPending = false;
    }

    bool isOpen() const { return id_ != 0 && !book_.expired(); }

private:
    std::weak_ptr<detail::OpenGestures> book_;
    quint64 id_ = 0;
};

} // namespace vantrel
