/*
 * Offers the languages as items that carry their enum value as data; auto-detect carries none, and
 * choice() reads that as std::nullopt.
 */
#include "app/language_box.h"

LanguageBox::LanguageBox(QWidget* parent) : QComboBox(parent) {
    addItem(tr("Auto-detect"));
    addItem(QStringLiteral("Python"), int(Language::Python));  // notr
    addItem(QStringLiteral("C"), int(Language::C));            // notr
    addItem(QStringLiteral("C++"), int(Language::Cpp));        // notr
    setCurrentIndex(0);
    // Connected last, so filling the box emits nothing.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { emit choice_changed(choice()); });
}

LanguageChoice LanguageBox::choice() const {
    const QVariant data = currentData();
    if (!data.isValid()) return std::nullopt;
    return Language(data.toInt());
}
