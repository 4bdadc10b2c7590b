#include "setup/wizard_page.h"

#include <QLabel>
#include <QVBoxLayout>

WizardPage::WizardPage(Index index, QWidget* parent)
    : QWidget(parent), _index(index), _layout(new QVBoxLayout(this)), _events(new QObject(this)) {
    _layout->setContentsMargins(36, 30, 36, 20);
    _layout->setSpacing(16);
}

void WizardPage::next() {
    if (_index < Done) emit go(Index(_index + 1));
}

void WizardPage::stop() {
    delete _events;
    _events = nullptr;
    disconnect(this, nullptr, nullptr, nullptr);
}

void WizardPage::leave() {
    stop();
    hide();
    deleteLater();
}

void WizardPage::set_next(const QString& text, bool ready) {
    _next_text = text;
    _next_ready = ready;
}

QLabel* WizardPage::add_label(const QString& text, const QFont& font, Qt::Alignment align) {
    auto* label = new QLabel(text, this);
    label->setFont(font);
    if (align) label->setAlignment(align);
    _layout->addWidget(label);
    return label;
}

QLabel* WizardPage::add_styled_label(const QString& text, const QString& style, bool word_wrap) {
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    label->setWordWrap(word_wrap);
    _layout->addWidget(label);
    return label;
}
