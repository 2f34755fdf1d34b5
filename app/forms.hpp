#pragma once
// The one owner of the program's windows. Each is created at its first use
// and runs its load step then; a window closed by its own close box is
// discarded here, and the next use creates it afresh.
#include <QPointer>
#include <memory>

#include "app/services.hpp"
#include "core/book.hpp"
#include "core/split.hpp"

namespace zarnu {

class MDIForm1;
class Form1;
class Form2;
class Form3;
class Form4;

class Forms {
public:
    explicit Forms(Services& services);
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    // Creates the main window (running its load step) and shows it maximised.
    void start();

    MDIForm1& mdiForm1();
    Form1& form1();
    Form2& form2();
    Form3& form3();
    Form4& form4();
    split_frm& splitFrm();
    Module1& module1() { return module1_; }
    CurrentBookState& currentBook() { return module1_.CurrentBook; }
    Services& services() { return services_; }

    // Whether a window exists now, without creating it.
    bool hasForm1() const { return !form1_.isNull(); }
    bool hasForm2() const { return !form2_.isNull(); }
    bool hasForm3() const { return !form3_.isNull(); }
    bool hasForm4() const { return !form4_.isNull(); }

    // Called by a window closed by its close box.
    void discard(Form1* form);
    void discard(Form2* form);
    void discard(Form4* form);

private:
    Services& services_;
    Module1 module1_;
    std::unique_ptr<split_frm> split_;
    QPointer<MDIForm1> mdi_;
    QPointer<Form1> form1_;
    QPointer<Form2> form2_;
    QPointer<Form3> form3_;
    QPointer<Form4> form4_;
};

} // namespace zarnu
