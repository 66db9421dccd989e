#pragma once
// The one place the inputs controller asks the operator before a change. The running program shows the
// confirmation panel; tests hand in their own answers. The answer arrives later; never a modal wait.
#include <functional>
#include <string>

namespace dorv {

struct InputsQuestion {
    std::string title;
    std::string detail;
    std::string note;    // may be empty
    std::string yes;     // the button that goes on
    std::string no;      // the button that keeps things as they are
    bool danger = false; // the grid is lost: shown in the program colour, else as a warning
};

class InputsAsker {
public:
    using Answer = std::function<void(const InputsQuestion &, std::function<void(bool)>)>;
    InputsAsker() = default;
    explicit InputsAsker(Answer answer) : answer_(std::move(answer)) {}
    // `done` hears the operator's choice; without an answerer nothing goes on.
    void ask(const InputsQuestion &question, std::function<void(bool)> done) const {
        if (answer_)
            answer_(question, std::move(done));
        else
            done(false);
    }

private:
    Answer answer_;
};

} // namespace dorv
