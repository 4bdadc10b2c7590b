#pragma once

#include "setup/wizard_page.h"

#include <QStringList>

class ModelServerClient;
class QButtonGroup;

// The catalogue to choose from, with what the server already has. Next takes
// the checked model: to its download, or past it when the family is installed.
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

    ModelServerClient* _server;
    QButtonGroup* _group = nullptr;  // once the list is in
};
