#pragma once

#include "setup/wizard_page.h"

// What the wizard will do, and the way in.
class WelcomePage : public WizardPage {
    Q_OBJECT
  public:
    explicit WelcomePage(QWidget* parent = nullptr);
};
