#pragma once

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace kelvane::ui {

// A field's typing limit: the user cannot make the text longer than `limit`
// characters. Unlike QLineEdit::setMaxLength it leaves text set by the program
// alone, so a settings value longer than the limit is shown (and later read)
// whole; such a text can be shortened or overtyped but not lengthened.
class LengthLimit : public QValidator {
public:
    LengthLimit(int limit, QLineEdit* field) : QValidator(field), limit_(limit), current_(field->text().size()) {
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { current_ = text.size(); });
    }
    int limit() const { return limit_; }
    State validate(QString& input, int&) const override {
        return input.size() <= std::max<qsizetype>(limit_, current_) ? Acceptable : Invalid;
    }

private:
    int limit_;
    qsizetype current_;  // the text's length before the edit being validated
};

}  // namespace kelvane::ui
