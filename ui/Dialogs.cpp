/*
 * Puts the window's file and message questions to the user through modal Qt dialogs. Opening and
 * saving differ only in how the dialog is set up; both then run it through the same helper, which
 * shortens long filters for display and reports the chosen path and filter. An empty path means
 * there is no file to act on.
 */
#include "ui/Dialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace kelvane::ui {

namespace {

// Equal to the number of usual extensions, so a filter holding all of them shows exactly those.
constexpr qsizetype kShownPatterns = 9;

// The dialog of Qt's own widgets shows each filter whole in its drop-down;
// a long one gets its short label there. The filter chosen is still told by
// its place in the list, so it comes back whole.
QString Ask(QFileDialog& dialog, const QString& filter, QString* selected) {
    const QStringList filters = filter.split(QStringLiteral(";;"));
    // Done before the labels are shortened, since the dialog finds a filter by the text in its
    // drop-down.
    if (selected && filters.contains(*selected)) dialog.selectNameFilter(*selected);
    QComboBox* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (types && types->count() == filters.size())
        for (int i = 0; i < types->count(); ++i) types->setItemText(i, ShortFilterLabel(filters.at(i)));
    // Leaving here keeps the caller's selected filter as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    if (selected) {
        // The dialog's own answer could be a shortened label, so the index picks the whole filter;
        // without the drop-down the dialog's answer is used.
        const int at = types ? types->currentIndex() : -1;
        *selected = at >= 0 && at < filters.size() ? filters.at(at) : dialog.selectedNameFilter();
    }
    return dialog.selectedFiles().first();
}

}  // namespace

const QStringList& UsualExtensions() {
    static const QStringList usual = {"bmp", "png", "jpg", "tga", "tif", "exr", "psd", "dds", "webp"};
    return usual;
}

QString ShortFilterLabel(const QString& filter) {
    static const QRegularExpression parts(QStringLiteral("^(.*)\\(([^()]*)\\)$"));
    const QRegularExpressionMatch match = parts.match(filter);
    if (!match.hasMatch()) return filter;
    const QStringList patterns = match.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (patterns.size() <= kShownPatterns) return filter;
    QStringList shown;
    for (const QString& e : UsualExtensions())
        if (patterns.contains(QStringLiteral("*.") + e)) shown << QStringLiteral("*.") + e;
    // Fills the places left, in the filter's own order: of 12 patterns with 4 usual ones, those 4
    // come first, then the first 5 others.
    for (qsizetype i = 0; i < patterns.size() && shown.size() < kShownPatterns; ++i)
        if (!shown.contains(patterns[i])) shown << patterns[i];
    return QStringLiteral("%1(%2 ...)").arg(match.captured(1), shown.join(QLatin1Char(' ')));
}

QString QtFileDialogs::openFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter, QString* selected) {
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Ask(dialog, filter, selected);
}

QString QtFileDialogs::saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter, QString* selected) {
    // The platform's own question before an existing file is replaced.
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return Ask(dialog, filter, selected);
}

void QtMessages::show(QWidget* parent, const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtMessages::ask(QWidget* parent, const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Enter alone answers No, and a result other than Yes returns false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace kelvane::ui
