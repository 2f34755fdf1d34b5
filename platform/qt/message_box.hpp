#pragma once
#include "core/messages.hpp"

class QMessageBox;

namespace zarnu {

// Shows the program's message boxes with QMessageBox.
class QtMessageBox : public MessageBox {
public:
    MsgAnswer show(const MessageRequest& request) override;
    // Everything but the showing, so that tests can look at the box.
    static void prepare(QMessageBox& box, const MessageRequest& request);
};

} // namespace zarnu
