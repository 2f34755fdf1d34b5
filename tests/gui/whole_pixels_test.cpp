#include "gui_fixture.hpp"


#include "controls/device_pixels.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

struct StepCase {
    int at;
    double ratio;
    int step;
};

class StepToWholePixel : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepToWholePixel, IsTheSmallestThatEndsOnAWholePixel)
{
    EXPECT_EQ(step_to_whole_pixel(GetParam().at, GetParam().ratio), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Ratios, StepToWholePixel, ::testing::Values(
    StepCase{0, 1.0, 0}, StepCase{7, 1.0, 0}, StepCase{5, 2.0, 0},
    StepCase{1, 1.5, 1}, StepCase{2, 1.5, 0}, StepCase{-3, 1.5, 1},
    StepCase{1, 1.25, 3}, StepCase{3, 1.25, 1}, StepCase{4, 1.25, 0},
    StepCase{1, 1.75, 3}, StepCase{6, 1.75, 2},
    StepCase{1, 4.0 / 3.0, 2},   // 133%: three pixels are four
    StepCase{1, 1.1, 0}));       // no small step is whole: none is taken but the nearest

// The designer's controls, which draw edges: buttons, boxes, lists, frames, tabs.
bool is_edged_control(const QWidget* w)
{
    static const char* const kinds[] = {"Command", "Text", "List", "Frame", "Combo", "SSTab"};
    for (const char* kind : kinds)
        if (w->objectName().startsWith(QString::fromLatin1(kind)))
            return true;
    return false;
}

class WholePixels : public GuiTest {
protected:
    // Each edged control of `window` starts on a whole device pixel.
    void check(QWidget* window, const std::string& where)
    {
        window->raise();
        QCoreApplication::processEvents();
        const qreal ratio = window->devicePixelRatioF();
        int seen = 0;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!is_edged_control(w) || !w->isVisibleTo(window)) continue;
            ++seen;
            const QPointF at = QPointF(w->mapTo(window, QPoint(0, 0))) * ratio;
            const std::string name = where + " " + w->objectName().toStdString();
            EXPECT_NEAR(at.x(), std::round(at.x()), 1e-6) << name << " starts between pixels at scale " << ratio;
            EXPECT_NEAR(at.y(), std::round(at.y()), 1e-6) << name << " starts between pixels at scale " << ratio;
        }
        EXPECT_GT(seen, 0) << where;
    }
};

// At 150% a control that starts on half a pixel loses its top and left
// lines (the list and the Add New frame did); the scaled runs of this test
// are the ones that can fail.
TEST_F(WholePixels, EveryWindowsControlsStartOnWholePixelsWhereverTheEditorGoes)
{
    start();
    openBook(writeBook("b.qdl", {"Family", "Ann", "", "d", "t"}, {makeEntry("Ann Lee")}));
    for (int dx : {0, 1, 2, 3}) {
        editor().move(editor().pos() + QPoint(dx, dx));
        check(&main(), "editor moved " + std::to_string(dx));
    }
    action("open")->trigger();
    for (int tab : {0, 1}) {
        tabs()->setCurrentIndex(tab);
        check(&openDialog(), "Open tab " + std::to_string(tab));
    }
    openDialog().hide();
    action("new")->trigger();
    check(&newDialog(), "New Phone Book");
}

} // namespace
