/*
 * Builds the closing wizard page, naming the active model, and turns its Next button into the
 * launch button.
 */
#include "setup/done_page.h"

#include "base/fonts.h"
#include "setup/setup_style.h"

#include <QLabel>
#include <QVBoxLayout>

DonePage::DonePage(const QString& model, QWidget* parent) : WizardPage(Done, parent) {
    set_next(tr("🚀  Launch App"), true);
    add_label(QStringLiteral("🎉"), ui_font(52), Qt::AlignCenter);
    add_label(tr("All set!"), ui_font(18, true), Qt::AlignCenter);
    QLabel* body = add_styled_label(
        tr("Active model:  %1\n\nYou can now start analyzing and fixing your code.\n"
           "The model will stay installed — no more downloads on next launches.")
            .arg(model),
        style::wizard_text(13, "text-align:center;"));
    body->setAlignment(Qt::AlignCenter);
    page_layout()->addStretch();
}

void DonePage::next() {
    // WizardPage::next() is not called here: this signal alone tells the outside that the wizard
    // is over.
    emit finished();
}
