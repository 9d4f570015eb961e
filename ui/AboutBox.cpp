/*
 * Builds the About window from a table of text rows, placing labels, button and window in twips
 * converted to pixels at the screen's dpi. Everything happens in the constructor; showing the
 * window is left to the caller.
 */
#include "ui/AboutBox.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "core/Layout.h"
#include "ui/DesignFont.h"

namespace kelvane::ui {

namespace {

// The system the program is built for, as Label1 names it.
#define KELVANE_SYSTEM "Linux"

struct Line {
    const char* name;
    const char* text;
    // Rows are 240 twips apart but labels are 255 high, so at 96 dpi neighbours overlap by one
    // pixel (16 against 17).
    int top;  // twips
};

// Designed in twips; at 96 dpi the client area is 312 x 161 pixels.
constexpr Line kLines[] = {
    {"Label1", "Kelvane v1.0.1  for " KELVANE_SYSTEM ".", 240},
    {"Label2", "Written by the Kelvane developers.", 480},
    {"Label4", "December 2026", 720},
    {"Label3", "Built with Qt 6 and C++20", 960},
    {"Label6", "About 4,600 lines of C++ source", 1200},
};

}  // namespace

AboutBox::AboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("frmAbout");
    setWindowTitle("About Kelvane");
    setModal(false);
    setFont(DesignFont(font()));

    // Each axis has its own factor; with no screen, 96 dpi gives 15 twips per pixel, so 4680
    // becomes 312.
    const double tppx = TwipsPerPixel(screen() ? screen()->logicalDotsPerInchX() : 96.0);
    const double tppy = TwipsPerPixel(screen() ? screen()->logicalDotsPerInchY() : 96.0);
    auto px = [tppx](double twips) { return TwipsToPixels(twips, tppx); };
    auto py = [tppy](double twips) { return TwipsToPixels(twips, tppy); };

    for (const Line& line : kLines) {
        auto* label = new QLabel(this);
        label->setObjectName(line.name);
        label->setTextFormat(Qt::PlainText);  // keeps the double blank of Label1
        label->setText(line.text);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(px(120), py(line.top), px(4455), py(255));
    }
    auto* ok = new QPushButton("&OK", this);
    ok->setObjectName("cmdOK");
    ok->setGeometry(px(1680), py(1920), px(1335), py(375));
    ok->setDefault(true);
    // Accepting hides the dialog without deleting it.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(px(4680), py(2415));
    // Centring reads width() and height(), so the fixed size must be set first; without an owner
    // no position is set.
    if (owner) {
        const QRect frame = owner->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
}

}  // namespace kelvane::ui
