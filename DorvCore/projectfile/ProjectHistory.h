#pragma once
// The whole-project undo and redo: two stacks of labelled snapshots and the snapshot that stands for
// the project now. A step exists when a recorded snapshot's key differs from the current one; at most
// 50 undo steps are kept. Main thread only; no lock.
#include "DorvCore/projectfile/ProjectState.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class ProjectHistory {
public:
    using State = std::shared_ptr<const ProjectState>;
    static constexpr std::size_t maxSteps = 50;

    // What undo or redo hands back: the snapshot to restore and the step's label.
    struct Target {
        State state;
        std::string label;
    };

    // Makes `state` current; true when that added an undo step (the key changed since the current
    // snapshot). A new step empties the redo stack.
    bool record(State state);
    // `current` is the project just before the undo is applied; a later redo returns to it. Nothing when
    // there is nothing to undo.
    std::optional<Target> undo(State current);
    std::optional<Target> redo(State current);
    // Makes `state` current without adding a step.
    void settle(State state) { current_ = std::move(state); }
    // Forgets every step and makes `state` current.
    void reset(State state);

    bool canUndo() const { return !undoSteps_.empty(); }
    bool canRedo() const { return !redoSteps_.empty(); }
    // The label of the step that would be undone or redone next, "" when there is none.
    std::string undoLabel() const { return undoSteps_.empty() ? std::string() : undoSteps_.back().label; }
    std::string redoLabel() const { return redoSteps_.empty() ? std::string() : redoSteps_.back().label; }
    // The snapshot that undo or redo would restore.
    State undoTarget() const { return undoSteps_.empty() ? nullptr : undoSteps_.back().state; }
    State redoTarget() const { return redoSteps_.empty() ? nullptr : redoSteps_.back().state; }
    State current() const { return current_; }

private:
    struct Step {
        State state;
        std::string label;
    };
    std::vector<Step> undoSteps_; // oldest first
    std::vector<Step> redoSteps_;
    State current_;
};

} // namespace dorv
