#include "setup/welcome_page.h"

#include "base/fonts.h"
#include "setup/setup_style.h"

#include <QLabel>
#include <QVBoxLayout>

WelcomePage::WelcomePage(QWidget* parent) : WizardPage(Welcome, parent) {
    set_next(tr("Start  ▶"), true);
    add_label(QStringLiteral("🧠"), ui_font(48), Qt::AlignCenter);
    add_label(tr("Welcome to\nTessaline AI"), ui_font(18, true), Qt::AlignCenter);
    QLabel* body = add_styled_label(tr("This wizard will automatically configure everything:\n"
                                       "• Verify that Ollama is installed and running\n"
                                       "• Download the AI model directly within the app\n"
                                       "• No API key required — everything is local and free"),
                                    style::wizard_text(13, "line-height:1.6;"));
    body->setAlignment(Qt::AlignCenter);
    page_layout()->addStretch();
}
