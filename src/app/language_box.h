#pragma once

#include "base/language.h"

#include <QComboBox>

// The toolbar's language box: "Auto-detect" or one language, each shown by
// its name for the user. The window reads what it stands for, never its text.
class LanguageBox : public QComboBox {
    Q_OBJECT
  public:
    explicit LanguageBox(QWidget* parent = nullptr);

    LanguageChoice choice() const;

  signals:
    void choice_changed(LanguageChoice choice);
};
