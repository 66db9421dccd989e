/*
 * Keeps undo and redo as two stacks of snapshot steps. record pushes the snapshot it replaces,
 * labelled with a description of the change. undo and redo each move the caller's current snapshot
 * onto the opposite stack under the popped step's label, so a redo shows the same label as the
 * undo it reverses.
 */
#include "DorvCore/projectfile/ProjectHistory.h"

namespace dorv {

bool ProjectHistory::record(State state) {
    State previous = std::exchange(current_, std::move(state));
    // No step is added when either snapshot is null or the key did not change, but the new
    // snapshot is still current.
    if (!previous || !current_ || previous->key() == current_->key())
        return false;
    if (undoSteps_.size() >= maxSteps)
        undoSteps_.erase(undoSteps_.begin(), undoSteps_.begin() + std::ptrdiff_t(undoSteps_.size() - maxSteps + 1));
    undoSteps_.push_back({previous, ProjectState::describe(*previous, *current_)});
    redoSteps_.clear();
    return true;
}

std::optional<ProjectHistory::Target> ProjectHistory::undo(State current) {
    if (undoSteps_.empty())
        return std::nullopt;
    Step step = std::move(undoSteps_.back());
    undoSteps_.pop_back();
    redoSteps_.push_back({std::move(current), step.label});
    current_ = step.state;
    return Target{step.state, step.label};
}

std::optional<ProjectHistory::Target> ProjectHistory::redo(State current) {
    if (redoSteps_.empty())
        return std::nullopt;
    Step step = std::move(redoSteps_.back());
    redoSteps_.pop_back();
    undoSteps_.push_back({std::move(current), step.label});
    current_ = step.state;
    return Target{step.state, step.label};
}

void ProjectHistory::reset(State state) {
    undoSteps_.clear();
    redoSteps_.clear();
    current_ = std::move(state);
}

} // namespace dorv
