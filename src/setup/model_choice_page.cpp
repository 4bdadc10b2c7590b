/*
 * Lets the user pick a catalogue model or type another name, then routes the wizard to the
 * download or straight to the end. The page is built in two stages: the constructor asks the
 * server for its models, and the reply builds the cards and the free-text row. The button group
 * exists from the second stage on, and its presence decides what Next does. A choice is announced
 * first, then the server is asked again before the page moves.
 */
#include "setup/model_choice_page.h"

#include "base/fonts.h"
#include "base/model_catalogue.h"
#include "base/model_name.h"
#include "server/model_server_client.h"
#include "setup/setup_style.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

ModelChoicePage::ModelChoicePage(ModelServerClient* server, QWidget* parent)
    : WizardPage(ModelChoice, parent), _server(server) {
    set_next(tr("Download model  ▶"), true);
    add_label(tr("🤖  Choose AI Model"), ui_font(16, true));
    // The rest of the page shows what is installed: it is built once the
    // server's list is in.
    _server->fetch_models(events(), [this](const QStringList& installed) { _fill(installed); });
}

// Runs when the server's list arrives. An empty list still builds every card, just without the
// installed note, so the user can choose either way.
void ModelChoicePage::_fill(const QStringList& installed) {
    // Tighter than other pages: the catalogue and the other model's field
    // share the page.
    page_layout()->setSpacing(10);
    if (!installed.isEmpty()) {
        add_styled_label(tr("✅  Already installed: ") + installed.join(QStringLiteral(", ")),
                         style::wizard_installed_note());
    }

    // From here on next() goes through choose(); while this pointer is null, the page counts as
    // not yet filled.
    _group = new QButtonGroup(this);
    _group->setExclusive(true);

    for (int i = 0; i < int(BUNDLED_MODELS.size()); ++i) {
        const BundledModel& entry = BUNDLED_MODELS[size_t(i)];
        // Affects the card's text and title style, not which card is checked; choose() works out
        // the installed state afresh.
        const bool has = model_family_installed(entry.name_text(), installed);

        auto* card = new QFrame(this);
        card->setStyleSheet(style::wizard_card());
        auto* row = new QHBoxLayout(card);

        auto* radio = new QRadioButton(card);
        radio->setAccessibleName(entry.label_text());
        // The id is the array index, which choose() uses to find the entry again.
        _group->addButton(radio, i);
        // Checks the default entry, so Next has a valid choice without any click.
        radio->setChecked(i == 0);
        row->addWidget(radio);

        auto* texts = new QVBoxLayout();
        auto* upper = new QLabel(entry.label_text() + QStringLiteral("  ") +
                                     (has ? tr("✅ installed") : entry.size_text()),
                                 card);
        upper->setFont(ui_font(12, true));
        upper->setStyleSheet(style::wizard_card_title(has));
        texts->addWidget(upper);
        auto* lower = new QLabel(entry.desc_text(), card);
        lower->setStyleSheet(style::wizard_text(11));
        texts->addWidget(lower);
        row->addLayout(texts);
        row->addStretch();

        page_layout()->addWidget(card);
    }
    _add_other();
    page_layout()->addStretch();
}

void ModelChoicePage::_add_other() {
    // kOther is a plain number in the header. If the catalogue grew to five entries, the fifth
    // would get id 4 too, and choose() would read the text field instead of that entry.
    static_assert(kOther == int(BUNDLED_MODELS.size()),
                  "the other model comes after the catalogue");
    // A plain row under the cards, in line with their buttons: five cards
    // would not fit the page.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(12, 0, 12, 0);
    auto* radio = new QRadioButton(this);
    radio->setMinimumHeight(30);  // the field's height, so both centre on one line
    radio->setAccessibleName(tr("Other model"));
    _group->addButton(radio, kOther);
    row->addWidget(radio, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    _other = new QLineEdit(this);
    _other->setMinimumHeight(30);
    _other->setPlaceholderText(tr("Other model…"));
    _other->setToolTip(
        tr("Any model the server can pull, by name: qwen2.5-coder:7b, llama3.1, "
           "hf.co/user/repo:Q4_K_M"));
    _other->setAccessibleName(tr("Other model"));
    _other->setStyleSheet(style::wizard_field());
    // Typing a name chooses it.
    connect(_other, &QLineEdit::textEdited, this, [this, radio] {
        // textEdited fires for the user's edits and not for setText(), so filling the field from
        // code would leave the checked card alone.
        radio->setChecked(true);
        // The message was about the earlier text. The label is created further down, but this runs
        // no sooner than the first keystroke, when it exists.
        _other_error->hide();
    });
    connect(_other, &QLineEdit::returnPressed, this, [this] {
        if (!stopped()) choose();
    });
    texts->addWidget(_other);
    _other_error = new QLabel(this);
    _other_error->setTextFormat(Qt::PlainText);
    _other_error->setStyleSheet(style::wizard_error());
    _other_error->setWordWrap(true);
    _other_error->hide();
    texts->addWidget(_other_error);
    row->addLayout(texts, 1);
    page_layout()->addLayout(row);
}

void ModelChoicePage::next() {
    if (_group)
        choose();
    else
        WizardPage::next();
}

void ModelChoicePage::choose() {
    if (!_group) return;
    // Gives -1 when no button is checked; the range test further down turns that away.
    const int id = _group->checkedId();
    if (id == kOther) {
        // Trimmed before the check, so the name that is tested is also the one announced and
        // looked up.
        const QString model = _other->text().trimmed();
        const QString problem = model_name_problem(model);
        if (!problem.isEmpty()) {
            _other_error->setText(problem);
            _other_error->show();
            _other->setFocus();
            return;
        }
        // Sent before the list is requested, so listeners know the model by the time go() changes
        // the page.
        emit chosen(model);
        // A name typed in full means that model: another tag of its family
        // is no stand-in for it.
        _server->fetch_models(events(), [this, model](const QStringList& installed) {
            // "llama3.1" counts as installed if the server lists "llama3.1" or "llama3.1:latest";
            // "qwen2.5-coder:7b" carries a tag and must be listed exactly so.
            const bool has = installed.contains(model) ||
                             (!model.contains(QLatin1Char(':')) &&
                              installed.contains(model + QStringLiteral(":latest")));
            emit go(has ? Done : Download);
        });
        return;
    }
    if (id < 0 || id >= int(BUNDLED_MODELS.size())) return;
    const QString model = BUNDLED_MODELS[size_t(id)].name_text();
    emit chosen(model);
    // The list is fetched again rather than kept from _fill(), since models may have come or gone
    // while the page was open.
    _server->fetch_models(events(), [this, model](const QStringList& installed) {
        emit go(model_family_installed(model, installed) ? Done : Download);
    });
}
