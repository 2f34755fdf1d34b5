/*
 * Lets the windows reach one another through one shared object: an accessor returns the live
 * window or builds it on the spot. The slots are QPointers, so a window deleted elsewhere, such as
 * the editor going with the MDI area, reads as null and is built again. Building one window can
 * build another: start() makes the main window, and its Load asks for form1().
 */
#include "app/forms.hpp"

#include "app/mdi_form1.hpp"
#include "dialogs/form1.hpp"
#include "dialogs/form3.hpp"
#include "dialogs/form4.hpp"
#include "editor/form2.hpp"

#include <QDateTime>
#include <QLocale>
#include <QMdiArea>

// The icon lives in a static library's resources, which the linker would
// drop unless something refers to them.
static void initResources() { Q_INIT_RESOURCE(zarnu); }

namespace zarnu {

std::pair<std::string, std::string> system_date_time()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    return {locale.toString(now.date(), QLocale::ShortFormat).toStdString(),
            locale.toString(now.time(), QLocale::LongFormat).toStdString()};
}

Forms::Forms(Services& services) : services_(services)
{
    initResources();
}

Forms::~Forms()
{
    // Top-level windows have no parent; the editor goes with the main window.
    delete form1_.data();
    delete form3_.data();
    delete form4_.data();
    delete mdi_.data();
}

void Forms::start()
{
    MDIForm1& main = mdiForm1();
    main.showMaximized();
}

MDIForm1& Forms::mdiForm1()
{
    if (!mdi_) {
        // Stored before Load runs, so that a call to mdiForm1() during the load finds this window
        // and does not make a second one.
        mdi_ = new MDIForm1(*this);
        mdi_->Load();
    }
    return *mdi_;
}

Form1& Forms::form1()
{
    if (!form1_) {
        form1_ = new Form1(*this);
        form1_->Load();
    }
    return *form1_;
}

Form2& Forms::form2()
{
    if (!form2_) {
        MDIForm1& main = mdiForm1();
        form2_ = new Form2(*this);
        main.mdiArea()->addSubWindow(form2_);
        form2_->hide();
    }
    return *form2_;
}

Form3& Forms::form3()
{
    if (!form3_) form3_ = new Form3(*this);
    return *form3_;
}

Form4& Forms::form4()
{
    if (!form4_) {
        form4_ = new Form4(*this);
        form4_->Load();
    }
    return *form4_;
}

split_frm& Forms::splitFrm()
{
    if (!split_) split_ = std::make_unique<split_frm>(services_.messages);
    return *split_;
}

void Forms::discard(Form1* form)
{
    // The slot is emptied at once but the deletion waits for the event loop, since the caller may
    // still be running its own code. A form1() call in between builds a new window.
    if (form1_ == form) form1_ = nullptr;
    form->deleteLater();
}

void Forms::discard(Form2* form)
{
    if (form2_ == form) form2_ = nullptr;
    form->deleteLater();
}

void Forms::discard(Form4* form)
{
    if (form4_ == form) form4_ = nullptr;
    form->deleteLater();
}

} // namespace zarnu
