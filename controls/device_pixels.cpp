/*
 * Nudges the edge-drawing child widgets of a container right and down so that their corners land
 * on whole device pixels. An event filter, owned by the container, listens to the container, its
 * ancestors up to the window and the widgets added to it. Moves, shows, screen changes and new
 * parents lead to place(), which works out each child's step from the position the program gave
 * it, not from where the last nudge left it.
 */
#include "device_pixels.hpp"

#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <cmath>

namespace zarnu {

namespace {

// Exclusive bound: steps 0 to 3 are tried, enough for a ratio in quarters, since four steps at
// 1.25 make 5 whole pixels.
constexpr int kLongestStep = 4;

double off_whole(double v)
{
    return std::abs(v - std::round(v));
}

// A label draws no lines to lose, and moving it could tuck its descenders
// under the box it names.
bool draws_edges(const QWidget* w)
{
    const auto* frame = qobject_cast<const QFrame*>(w);
    return !frame || frame->frameShape() != QFrame::NoFrame;
}

class WholePixels : public QObject {
public:
    explicit WholePixels(QWidget* container) : QObject(container), container_(container)
    {
        container->installEventFilter(this);
        watchAncestors();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ParentChange:
            // A new parent for the container or an ancestor changes the chain to watch; a child
            // arriving in the container does not.
            if (watched == container_ || !(watched->isWidgetType() && watched->parent() == container_))
                watchAncestors();
            place();
            break;
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            place();
            break;
        case QEvent::ChildAdded:
            if (watched == container_) {
                QObject* c = static_cast<QChildEvent*>(event)->child();
                if (c->isWidgetType())
                    c->installEventFilter(this);
            }
            break;
        case QEvent::ChildRemoved:
            if (watched == container_) {
                QObject* c = static_cast<QChildEvent*>(event)->child(); // a key only: it may be half destroyed
                // Forgotten so that a later widget at the same address does not inherit these
                // positions.
                designed_.remove(c);
                placed_.remove(c);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Rebuilds the chain from scratch. The pointers are guarded because an ancestor may have been
    // destroyed since the last call.
    void watchAncestors()
    {
        for (const QPointer<QWidget>& a : std::as_const(ancestors_))
            if (a)
                a->removeEventFilter(this);
        ancestors_.clear();
        for (QWidget* w = container_->parentWidget(); w; w = w->parentWidget()) {
            w->installEventFilter(this);
            ancestors_.push_back(w);
            if (w->isWindow())
                break;
        }
    }

    void place()
    {
        const qreal ratio = container_->devicePixelRatioF();
        const QPoint origin = container_->mapTo(container_->window(), QPoint(0, 0));
        for (QObject* o : container_->children()) {
            if (!o->isWidgetType() || static_cast<QWidget*>(o)->isWindow())
                continue;
            auto* child = static_cast<QWidget*>(o);
            if (!draws_edges(child))
                continue;
            // Where this object put it, the child keeps the place it was
            // given; anywhere else, the program has given it a new one.
            const auto put = placed_.constFind(child);
            // At 150% with origin 0, a child given x 11 starts at 16.5 and moves to 12. The next
            // pass finds it at 12, starts again from 11, and so does not drift.
            const QPoint at = put != placed_.cend() && *put == child->pos() ? designed_.value(child) : child->pos();
            const QPoint to(at.x() + step_to_whole_pixel(origin.x() + at.x(), ratio),
                            at.y() + step_to_whole_pixel(origin.y() + at.y(), ratio));
            // Both are recorded before the move, whose event can re-enter place(); otherwise the
            // nested call would take the nudged position for a new one from the program.
            designed_.insert(child, at);
            placed_.insert(child, to);
            if (child->pos() != to)
                child->move(to);
        }
    }

    QWidget* container_;
    QVector<QPointer<QWidget>> ancestors_;
    QHash<const QObject*, QPoint> designed_;
    QHash<const QObject*, QPoint> placed_;
};

} // namespace

int step_to_whole_pixel(int at, qreal ratio)
{
    int best = 0;
    for (int step = 0; step < kLongestStep; ++step) {
        const double v = (at + step) * ratio;
        if (off_whole(v) < 1e-6)
            return step;
        // The margin keeps the smaller step on a tie. At ratio 1.1 from 4, the candidates 4.4,
        // 5.5, 6.6 and 7.7 give step 3.
        if (off_whole(v) < off_whole((at + best) * ratio) - 1e-9)
            best = step;
    }
    return best;
}

void keep_on_whole_pixels(QWidget* container)
{
    new WholePixels(container);
}

} // namespace zarnu
