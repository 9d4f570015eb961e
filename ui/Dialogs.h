#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kelvane::ui {

// The file dialogs the window asks for names. The window talks to this
// interface so that tests can answer without a modal window. Each returns the
// chosen path, or "" when the user cancels. `filter` holds the dialog's
// filters separated by ";;"; `selected` names the one it starts on and
// comes back as the one chosen. `folder` may end in a file name to offer.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter, QString* selected) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter, QString* selected) = 0;
};

// The extensions textures usually come in, in the order messages and
// labels name them.
const QStringList& UsualExtensions();

// How a filter shows in the dialog's drop-down: a filter of many extensions
// lists the usual ones it holds and "...", so the drop-down stays narrow;
// the filter itself still takes them all ("Pictures (*.bmp *.png ... )").
QString ShortFilterLabel(const QString& filter);

// A modal message with one OK button and no icon.
class Messages {
public:
    virtual ~Messages() = default;
    virtual void show(QWidget* parent, const QString& text, const QString& title) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool ask(QWidget* parent, const QString& text, const QString& title) = 0;
};

// The platform's dialogs. The Save dialog asks before it replaces an existing
// file and adds no extension itself: the window gives a name typed without
// one the chosen filter's.
class QtFileDialogs : public FileDialogs {
public:
    QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& filter, QString* selected) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& filter, QString* selected) override;
};

class QtMessages : public Messages {
public:
    void show(QWidget* parent, const QString& text, const QString& title) override;
    bool ask(QWidget* parent, const QString& text, const QString& title) override;
};

}  // namespace kelvane::ui
