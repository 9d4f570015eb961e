// Operations that ask for their parameters in a dialog of their own. The
// dialog is made from the parameters' rows; while it is open the display
// shows what OK would give, made on a worker from a copy of the texture
// (the latest values superseding a preview under way). Pixels holds the
// preview meanwhile and gets the texture back before anything else.
#include <QString>
#include <algorithm>
#include <utility>

#include "core/Numbers.h"
#include "core/Random.h"
#include "ops/Operation.h"
#include "ui/LivePreview.h"
#include "ui/MainWindow.h"
#include "ui/ParameterDialog.h"

namespace kelvane::ui {

namespace {

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The parameters of `operation` that the main window has no field for.
std::vector<std::string FieldTexts::*> AskedOf(const ops::Operation& operation) {
    std::vector<std::string FieldTexts::*> asked;
    for (std::string FieldTexts::*text : operation.reads)
        if (ParameterOf(text).field.empty()) asked.push_back(text);
    return asked;
}

// The dialog's title: the command's text without its access key and dots.
QString TitleOf(const ops::Operation& operation) {
    QString title = Text(operation.window.text).remove(QLatin1Char('&'));
    while (title.endsWith(QLatin1Char('.'))) title.chop(1);
    return title;
}

DialogParameter RowOf(const ParameterInfo& info, float value) {
    QString name = Text(info.label).remove(QLatin1Char('&')).remove(QLatin1Char(' '));
    return {QStringLiteral("txt") + name, Text(info.label) + QLatin1Char(':'), Text(info.tip), info.least,
            info.most, info.decimals, QString(), static_cast<double>(value)};
}

Parameters WithValues(Parameters params, const std::vector<std::string FieldTexts::*>& asked,
                      const std::vector<double>& values) {
    for (std::size_t i = 0; i < asked.size() && i < values.size(); ++i)
        params.*ParameterOf(asked[i]).value = StoreSingle(values[i]);
    return params;
}

}  // namespace

void MainWindow::startOperation(const ops::Operation& operation) {
    if (AskedOf(operation).empty()) runOperation(operation);
    else askParameters(operation);
}

void MainWindow::askParameters(const ops::Operation& operation) {
    if (busy() || !state_.Enabled.Operations || dialog_) return;
    const std::vector<std::string FieldTexts::*> asked = AskedOf(operation);
    std::vector<DialogParameter> rows;
    for (std::string FieldTexts::*text : asked) rows.push_back(RowOf(ParameterOf(text), state_.Params.*ParameterOf(text).value));
    dialog_ = new ParameterDialog(TitleOf(operation), std::move(rows), this);
    dialog_->setObjectName(QStringLiteral("dlg") + Text(operation.window.object).mid(3));
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    dialog_->setWindowModality(Qt::WindowModal);

    previewSource_ = state_.Pixels;
    preview_ = std::make_unique<LivePreview>(
        previewSource_, [&operation, asked, params = state_.Params, direction = seamDirection()](
                            Image& picture, const std::vector<double>& values, const CancelFlag* cancel) {
            // A preview of its own draws: an operation with random draws
            // would show other draws than OK's run.
            SeededRandom random(0);
            const std::string refused =
                operation.runPicture(picture, WithValues(params, asked, values), direction, random, {}, cancel);
            return refused.empty() && !IsCancelled(cancel);
        });
    connect(preview_.get(), &LivePreview::ready, this, [this] {
        if (preview_ && preview_->takeResult(state_.Pixels)) refreshDisplay();
    });
    connect(dialog_, &ParameterDialog::valuesChanged, this, [this] { preview_->request(dialog_->values()); });
    connect(dialog_, &QDialog::finished, this,
            [this, &operation](int result) { endDialog(operation, result == QDialog::Accepted); });
    preview_->request(dialog_->values());
    dialog_->open();
}

void MainWindow::endDialog(const ops::Operation& operation, bool accepted) {
    const std::vector<double> values = dialog_ ? dialog_->values() : std::vector<double>();
    dialog_ = nullptr;  // it deletes itself once closed
    preview_.reset();   // stops and waits for the worker
    state_.Pixels = std::move(previewSource_);
    previewSource_ = Image();
    if (!accepted) {
        refreshDisplay();
        return;
    }
    state_.Params = WithValues(state_.Params, AskedOf(operation), values);
    runOperation(operation);
}

}  // namespace kelvane::ui
