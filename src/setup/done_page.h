#pragma once

#include "setup/wizard_page.h"

// The end of the wizard: the model that is now in use, and the way out.
class DonePage : public WizardPage {
    Q_OBJECT
  public:
    DonePage(const QString& model, QWidget* parent = nullptr);

    // Next here ends the wizard.
    void next() override;

  signals:
    void finished();
};
