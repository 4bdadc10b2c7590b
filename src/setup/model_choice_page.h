#pragma once

#include "setup/wizard_page.h"

#include <QStringList>

class ModelServerClient;
class QButtonGroup;
class QLabel;
class QLineEdit;

// The catalogue to choose from, with what the server already has, and a
// field for any other model by name. Next takes the checked model: to its
// download, or past it when it is installed (a catalogue entry's family; the
// very name typed). A typed name that breaks the server's name rules is
// refused on the page with the reason, before anything is sent.
class ModelChoicePage : public WizardPage {
    Q_OBJECT
  public:
    ModelChoicePage(ModelServerClient* server, QWidget* parent = nullptr);

    // Until the server's list is in, Next goes on to the download of the
    // model chosen so far; from then on it takes the checked one.
    void next() override;
    // Takes the checked model, once the list is in; nothing before.
    void choose();

  signals:
    // The user's choice, before the page moves on.
    void chosen(const QString& model);

  private:
    friend struct WizardAccess;

    void _fill(const QStringList& installed);
    void _add_other();

    // The radio id of the "other model" card, after the catalogue's.
    static constexpr int kOther = 4;

    ModelServerClient* _server;
    QButtonGroup* _group = nullptr;  // once the list is in
    QLineEdit* _other = nullptr;
    QLabel* _other_error = nullptr;
};
