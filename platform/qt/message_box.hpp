#pragma once
#include "core/messages.hpp"

class QWidget;

namespace zarnu {

// Shows the program's message boxes with QMessageBox.
class QtMessageBox : public MessageBox {
public:
    MsgAnswer show(const MessageRequest& request) override;
};

} // namespace zarnu
