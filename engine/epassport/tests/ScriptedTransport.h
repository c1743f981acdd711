// A card that answers from a script: each step names the command it expects
// (empty: any) and the answer it gives, or a transmission error.
#pragma once

#include "CardTransport.h"
#include "TestHex.h"

#include <cstring>
#include <string>
#include <vector>

namespace epassport::testing {

struct ScriptStep {
    std::string command; // hex; empty accepts any command
    std::string answer;  // hex
    long error = 0;      // a failed transmission when nonzero
};

class ScriptedTransport : public CardTransport {
public:
    explicit ScriptedTransport(std::vector<ScriptStep> steps) : m_steps(std::move(steps)) {}

    long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer, size_t answerCapacity,
                  size_t* answerLength) override
    {
        const std::string sent = ToHex(command, commandLength);
        sentCommands.push_back(sent);
        *answerLength = 0;
        if (m_next >= m_steps.size()) {
            mismatches.push_back("unscripted " + sent);
            return 0x80100069; // the card has gone
        }
        const ScriptStep& step = m_steps[m_next++];
        if (!step.command.empty() && step.command != sent)
            mismatches.push_back("step " + std::to_string(m_next - 1) + ": sent " + sent + ", expected "
                                 + step.command);
        if (step.error != 0)
            return step.error;
        const std::vector<uint8_t> a = Hex(step.answer);
        if (a.size() > answerCapacity)
            return 0x80100008;
        memcpy(answer, a.data(), a.size());
        *answerLength = a.size();
        return 0;
    }

    bool CardAvailable() override { return true; }

    size_t StepsUsed() const { return m_next; }

    std::vector<std::string> sentCommands;
    std::vector<std::string> mismatches;

private:
    std::vector<ScriptStep> m_steps;
    size_t m_next = 0;
};

} // namespace epassport::testing
