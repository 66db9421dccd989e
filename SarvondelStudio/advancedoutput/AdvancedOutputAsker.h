#pragma once
// The one place the advanced output editor asks the operator a "Sim"/"Não" question. The window hands
// in a modal alert; tests hand in their own answers, so the model is driven without a modal loop.
#include <functional>
#include <string>

namespace dorv {

struct AdvancedOutputQuestion {
    std::string title; // the alert's message text
    std::string text;  // its informative text
};

class AdvancedOutputAsker {
public:
    using Answer = std::function<bool(const AdvancedOutputQuestion &)>;
    AdvancedOutputAsker() = default;
    explicit AdvancedOutputAsker(Answer answer) : answer_(std::move(answer)) {}
    // True when the operator chose "Sim"; without an answerer nothing goes on.
    bool ask(const AdvancedOutputQuestion &question) const { return answer_ && answer_(question); }

private:
    Answer answer_;
};

} // namespace dorv
