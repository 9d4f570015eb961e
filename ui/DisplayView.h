#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

namespace kelvane::ui {

// Where the scaled view stands over the display: its scale (view pixels per
// display pixel) and its scroll, the view position of the shrunk or enlarged
// display's top-left corner being -scroll. A display smaller than the view at
// the scale is centred instead of scrolled. No widget; the picture area keeps
// one and follows it.
class DisplayView {
public:
    static constexpr double kMaxScale = 32.0;

    // The display's size in pixels and the view's; the scroll stays in range.
    void setSizes(QSize display, QSize view);
    QSize displaySize() const { return display_; }
    QSize viewSize() const { return view_; }

    // The scale that shows the whole display: the smaller of the two ratios,
    // never above 1.
    double fitScale() const;
    double scale() const { return scale_; }
    bool fitted() const { return fitted_; }
    // The display at the scale, in view pixels.
    QSize scaledSize() const;
    QPoint scroll() const { return scroll_; }
    // The largest scroll each way (0 where the display fits).
    QPoint maxScroll() const;
    // View position of the display's (0, 0).
    QPoint origin() const;

    // The whole display, scaled to fit; it keeps fitting as the view resizes.
    void fit();
    // A new scale with the display point under `at` (view pixels) kept there.
    void zoomAbout(double scale, QPointF at);
    // The next zoom step in or out (steps > 0 in): a factor of sqrt 2 a step,
    // stopping at 1 on the way through and at the fit and kMaxScale at the ends.
    double steppedScale(int steps) const;
    // Scale 1 with the display's centre, where the four tiles meet, at the
    // view's centre.
    void oneToOne();
    void setScroll(QPoint scroll);

    QPointF toDisplay(QPointF viewPoint) const;
    QPointF toView(QPointF displayPoint) const;
    // The part of the scaled display the view shows, in scaled pixels.
    QRect visibleScaled() const;

private:
    QPoint clamped(QPoint scroll) const;

    QSize display_;
    QSize view_;
    double scale_ = 1.0;
    QPoint scroll_;
    bool fitted_ = true;
};

}  // namespace kelvane::ui
