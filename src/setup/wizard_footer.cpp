#include "setup/wizard_footer.h"

#include "base/spoken_text.h"
#include "setup/setup_style.h"

#include <QHBoxLayout>
#include <QPushButton>

WizardFooter::WizardFooter(QWidget* parent) : QFrame(parent) {
    // Bare declarations would reach Back and Next as well, over the dialog
    // sheet: both would lose their own surface, and Next its disabled look.
    setStyleSheet(style::wizard_footer());
    setFixedHeight(64);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);

    _back = new QPushButton(tr("◀  Back"), this);
    _back->setAccessibleName(spoken_text(_back->text()));
    _back->setFixedHeight(38);
    _back->hide();
    // Enter must never go back: Back does not take the default when focused.
    _back->setAutoDefault(false);
    row->addWidget(_back);
    row->addStretch();

    _next = new QPushButton(this);
    set_next(tr("Next  ▶"), true);
    _next->setObjectName(QStringLiteral("btn_primary"));
    _next->setFixedHeight(38);
    _next->setMinimumWidth(140);
    // Enter triggers Next from anywhere on a page, and nothing while it is disabled.
    _next->setDefault(true);
    row->addWidget(_next);
}

void WizardFooter::set_next(const QString& text, bool enabled) {
    _next->setText(text);
    // The button's words alone are its name for screen readers: no emoji, no
    // arrow.
    _next->setAccessibleName(spoken_text(text));
    _next->setEnabled(enabled);
}
