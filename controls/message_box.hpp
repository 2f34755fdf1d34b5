#pragma once
#include "core/messages.hpp"

#include <memory>

class QDialog;

namespace zarnu {

// Shows the program's message boxes.
class QtMessageBox : public MessageBox {
public:
    MsgAnswer show(const MessageRequest& request) override;
    // The box, not yet shown, so that tests can look at it.
    static std::unique_ptr<QDialog> build(const MessageRequest& request);
};

} // namespace zarnu
