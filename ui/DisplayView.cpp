/*
 * Works out where a scaled display lies in a view and converts points between the two. The
 * scroll's range depends on the scale, so the scale is settled before the scroll is clamped. The
 * origin is derived from both on demand, never stored. While fitted, a new size recomputes the
 * scale; after a zoom or 1:1 the scale stays.
 */
#include "ui/DisplayView.h"

#include <algorithm>
#include <cmath>

#include "core/AreaScale.h"

namespace kelvane::ui {

namespace {

int Scaled(int side, double scale) { return scale < 1.0 ? ScaledSide(side, scale) : static_cast<int>(std::lround(side * scale)); }

}  // namespace

void DisplayView::setSizes(QSize display, QSize view) {
    display_ = display;
    view_ = view;
    if (fitted_) scale_ = fitScale();
    scroll_ = clamped(scroll_);
}

double DisplayView::fitScale() const {
    // An empty display would divide by zero. A 2000 x 1000 display in a 500 x 500 view gives 0.25
    // and 0.5, so 0.25 is used.
    if (display_.isEmpty() || view_.isEmpty()) return 1.0;
    const double sx = double(view_.width()) / display_.width(), sy = double(view_.height()) / display_.height();
    return std::min({sx, sy, 1.0});
}

QSize DisplayView::scaledSize() const {
    if (display_.isEmpty()) return {};
    return {Scaled(display_.width(), scale_), Scaled(display_.height(), scale_)};
}

QPoint DisplayView::maxScroll() const {
    const QSize s = scaledSize();
    return {std::max(0, s.width() - view_.width()), std::max(0, s.height() - view_.height())};
}

QPoint DisplayView::origin() const {
    const QSize s = scaledSize();
    const int x = s.width() <= view_.width() ? (view_.width() - s.width()) / 2 : -scroll_.x();
    const int y = s.height() <= view_.height() ? (view_.height() - s.height()) / 2 : -scroll_.y();
    return {x, y};
}

QPoint DisplayView::clamped(QPoint scroll) const {
    const QPoint most = maxScroll();
    return {std::clamp(scroll.x(), 0, most.x()), std::clamp(scroll.y(), 0, most.y())};
}

void DisplayView::fit() {
    fitted_ = true;
    scale_ = fitScale();
    scroll_ = {};
}

void DisplayView::zoomAbout(double scale, QPointF at) {
    // Taken with the old scale and scroll, before either changes. At scale 1 and scroll 100, view
    // x 200 is display x 300; at scale 2 the origin must be 200 - 600 = -400, a scroll of 400 if
    // the clamp allows it.
    const QPointF point = toDisplay(at);
    fitted_ = false;
    scale_ = std::clamp(scale, std::min(fitScale(), 1.0), kMaxScale);
    const QPointF origin = at - point * scale_;
    scroll_ = clamped(QPoint(static_cast<int>(std::lround(-origin.x())), static_cast<int>(std::lround(-origin.y()))));
}

double DisplayView::steppedScale(int steps) const {
    const double low = std::min(fitScale(), 1.0);
    double s = scale_;
    for (int i = 0; i < std::abs(steps); ++i) {
        // From 0.8 a step in would reach 1.13, so it lands on 1; the next goes to 1.41.
        const double next = steps > 0 ? s * std::sqrt(2.0) : s / std::sqrt(2.0);
        // 1:1 is a stop on the way through; a step lands on it when it passes it.
        s = (s < 1.0 && next > 1.0) || (s > 1.0 && next < 1.0) ? 1.0 : next;
        s = std::clamp(s, low, kMaxScale);
    }
    return s;
}

void DisplayView::oneToOne() {
    fitted_ = false;
    scale_ = 1.0;
    // The centre of the tiled display, where the seams cross, at the view's centre.
    scroll_ = clamped(QPoint(display_.width() / 2 - view_.width() / 2, display_.height() / 2 - view_.height() / 2));
}

void DisplayView::setScroll(QPoint scroll) { scroll_ = clamped(scroll); }

QPointF DisplayView::toDisplay(QPointF viewPoint) const { return (viewPoint - QPointF(origin())) / scale_; }

QPointF DisplayView::toView(QPointF displayPoint) const { return displayPoint * scale_ + QPointF(origin()); }

QRect DisplayView::visibleScaled() const {
    // A 300-pixel width centred in a 500-pixel view has origin 100, so the view starts at -100 and
    // the intersection cuts off the margins.
    return QRect(-origin(), view_) & QRect(QPoint(0, 0), scaledSize());
}

}  // namespace kelvane::ui
