#pragma once

#include <QString>

class QWidget;

namespace kelvane::ui {

// The file dialogs the window asks for names. The window talks to this
// interface so that tests can answer without a modal window. Each returns the
// chosen path, or "" when the user cancels.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter) = 0;
};

// A modal message with one OK button and no icon.
class Messages {
public:
    virtual ~Messages() = default;
    virtual void show(QWidget* parent, const QString& text, const QString& title) = 0;
};

// The platform's dialogs. The Save dialog asks before it replaces an existing
// file and adds no extension, so the name typed is the name tested.
class QtFileDialogs : public FileDialogs {
public:
    QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                         const QString& filter) override;
};

class QtMessages : public Messages {
public:
    void show(QWidget* parent, const QString& text, const QString& title) override;
};

}  // namespace kelvane::ui
