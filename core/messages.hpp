#pragma once
// Message boxes as the core and the windows ask for them. The program shows
// them with real dialogs; tests answer them with a recorder.
#include <string>

namespace zarnu {

enum class MsgIcon { None, Information, Critical, Exclamation, Question };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

inline constexpr const char* kAppTitle = "Zarnu";

struct MessageRequest {
    std::string text;
    std::string title = kAppTitle; // boxes that set no title show the application's
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
};

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // An interface: used through references, never copied or sliced.
    MessageBox(const MessageBox&) = delete;
    MessageBox& operator=(const MessageBox&) = delete;

protected:
    MessageBox() = default;

public:
    virtual MsgAnswer show(const MessageRequest& request) = 0;
};

} // namespace zarnu
