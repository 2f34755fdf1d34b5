#pragma once
#include <deque>
#include <functional>
#include <vector>

#include "core/messages.hpp"

namespace zarnu::test {

// Records every box it is shown and answers from a queue (questions
// default to No, so an unexpected question never saves anything).
class RecordingMessages : public MessageBox {
public:
    MsgAnswer show(const MessageRequest& r) override
    {
        shown.push_back(r);
        if (whileShown) whileShown(r);
        if (r.buttons != MsgButtons::Ok) {
            if (answers.empty()) return MsgAnswer::No;
            const MsgAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return MsgAnswer::Ok;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& r : shown) out.push_back(r.text);
        return out;
    }
    std::vector<MessageRequest> shown;
    std::deque<MsgAnswer> answers;
    // What happens while a box is up (another program at work).
    std::function<void(const MessageRequest&)> whileShown;
};

} // namespace zarnu::test
