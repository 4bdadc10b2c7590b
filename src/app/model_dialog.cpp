/*
 * Builds the chooser's widgets once, then keeps the rows in step with the server through one loop:
 * _refresh asks for the list and the reply goes to _fill, which replaces rows and sizes together.
 * Both confirming and deleting read the model's name back from the selected row's text, so the row
 * format and _selected_name must agree. A deletion runs from the question to the server call, and
 * on success back into _refresh. _deleting holds off a second deletion meanwhile, and
 * _current_deleted carries the loss of the current model over to the next _fill.
 */
#include "app/model_dialog.h"

#include "app/model_row_delegate.h"
#include "base/byte_size.h"
#include "base/fonts.h"
#include "base/model_catalogue.h"
#include "base/spoken_text.h"
#include "base/theme.h"
#include "server/model_server_client.h"
#include "setup/setup_style.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// _selected_name takes a row that starts with this for the placeholder, so the placeholder text in
// _fill must keep its opening bracket in every translation.
const QChar kPlaceholderMark = QLatin1Char('(');

// "4.7 GB  ·  7.6B  ·  Q4_K_M", leaving out what the server did not tell.
QString details_text(const InstalledModel& m) {
    // A model with size 0 and only "7.6B" known gives "7.6B" with no stray separators; with
    // nothing known the text is empty, and the delegate then paints a plain row.
    QStringList parts;
    if (m.size > 0) parts << byte_size_text(m.size);
    if (!m.parameter_size.isEmpty()) parts << m.parameter_size;
    if (!m.quantization_level.isEmpty()) parts << m.quantization_level;
    return parts.join(QStringLiteral("  ·  "));
}

}  // namespace

ModelDialog::ModelDialog(const QString& current_model, ModelServerClient* server, QWidget* parent)
    : QDialog(parent), _server(server), _current(current_model) {
    setWindowTitle(tr("Change Model"));
    setFixedSize(480, 380);
    setStyleSheet(QString::fromUtf8(WIZARD_STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* heading = new QLabel(tr("🤖  Installed Models"), this);
    heading->setFont(ui_font(13, true));
    layout->addWidget(heading);

    lst = new QListWidget(this);
    lst->setAccessibleName(tr("Installed models"));
    // The view does not take ownership of its delegate, so the list is made its parent to free it.
    lst->setItemDelegate(new ModelRowDelegate(lst));
    connect(lst, &QListWidget::itemSelectionChanged, this, &ModelDialog::_update_delete);
    // The Delete key in the list asks what the Delete button asks.
    auto* delete_key =
        new QShortcut(QKeySequence::Delete, lst, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(delete_key, &QShortcut::activated, this, &ModelDialog::_ask_delete);
    layout->addWidget(lst);

    auto* hint =
        new QLabel(tr("To download more models, use the wizard: “📥  Download Models” in the "
                      "main window."),
                   this);
    hint->setStyleSheet(style::quiet_label(11));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // The server's own words, never markup.
    _error = new QLabel(this);
    _error->setTextFormat(Qt::PlainText);
    _error->setStyleSheet(style::wizard_error());
    _error->setWordWrap(true);
    _error->hide();
    layout->addWidget(_error);

    auto* buttons = new QHBoxLayout();
    _delete_button = new QPushButton(tr("Delete"), this);
    _delete_button->setAccessibleName(tr("Delete"));
    _delete_button->setFixedHeight(38);
    _delete_button->setEnabled(false);
    _delete_button->setToolTip(tr("Delete the selected model from the server (Del)"));
    connect(_delete_button, &QPushButton::clicked, this, &ModelDialog::_ask_delete);
    buttons->addWidget(_delete_button);

    auto* confirm = new QPushButton(tr("✅  Use Selected Model"), this);
    confirm->setAccessibleName(spoken_text(confirm->text()));
    confirm->setObjectName(QStringLiteral("btn_primary"));
    confirm->setFixedHeight(38);
    // Enter takes the selected model; it presses Delete only while Delete
    // itself has the focus (and Delete asks first).
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &ModelDialog::_confirm);
    buttons->addWidget(confirm, 1);
    layout->addLayout(buttons);

    // Comes last because the reply fills the list and updates the Delete button, which must exist
    // by then.
    _refresh();
}

void ModelDialog::_refresh() {
    _server->fetch_installed(this, [this](const QList<InstalledModel>& models) { _fill(models); });
}

void ModelDialog::_fill(const QList<InstalledModel>& models) {
    lst->clear();
    _sizes.clear();
    QStringList names;
    for (const InstalledModel& m : models) {
        names << m.name;
        _sizes.insert(m.name, m.size);
    }
    // Once the current model is deleted, the row the window's follow rule
    // takes in its place is the one to offer.
    if (_current_deleted) {
        // Needs the complete list of names, hence the separate loop before any row is made.
        // Clearing the flag keeps later refreshes from replacing _current again.
        _current = follow_model(_current, names);
        _current_deleted = false;
    }
    const QString& preselect = _current;
    for (const InstalledModel& m : models) {
        auto* item = new QListWidgetItem(QStringLiteral("  ") + m.name, lst);
        const QString details = details_text(m);
        item->setData(ModelRowDelegate::DetailsRole, details);
        item->setToolTip(details);
        // If no name matches, no row gets selected here and Delete stays disabled.
        if (m.name == preselect) lst->setCurrentItem(item);
    }
    if (models.isEmpty()) lst->addItem(tr("  (no models — run the wizard)"));
    // Called outright because rebuilding the list need not emit a selection change.
    _update_delete();
}

QString ModelDialog::_selected_name() const {
    const QList<QListWidgetItem*> selected = lst->selectedItems();
    if (selected.isEmpty()) return {};
    const QString name = selected.first()->text().trimmed();
    // Callers test isNull(), so an empty name must come back as a null string, not as "". The row
    // "  (no models…" trims to "(no models…" and is turned away here as well.
    if (name.isEmpty() || name.startsWith(kPlaceholderMark)) return {};
    return name;
}

void ModelDialog::_update_delete() {
    _delete_button->setEnabled(!_deleting && !_selected_name().isNull());
}

void ModelDialog::_confirm() {
    const QString name = _selected_name();
    if (name.isNull()) return;
    emit model_selected(name);
    close();
}

void ModelDialog::_ask_delete() {
    const QString name = _selected_name();
    // The Delete key's shortcut does not go through the button, so its disabled state alone would
    // not stop a second request.
    if (name.isNull() || _deleting) return;
    const qint64 bytes = _sizes.value(name);
    const QString disk = bytes > 0 ? byte_size_text(bytes) : QString();
    auto* box =
        new QMessageBox(QMessageBox::Question, tr("Delete Model"),
                        (disk.isEmpty() ? tr("Delete %1 from the server?").arg(name)
                                        : tr("Delete %1 (%2) from the server?").arg(name, disk)) +
                            tr("\n\nDownloading it again later takes as long as the first time."),
                        QMessageBox::Yes | QMessageBox::No, this);
    // The model's name is part of the text and must not be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the answer arrives after this method has ended: the name is
    // captured by value, and the box lives on the heap until it closes.
    connect(box, &QMessageBox::finished, this, [this, name](int answer) {
        if (answer == QMessageBox::Yes) _delete(name);
    });
    box->open();
}

void ModelDialog::_delete(const QString& model) {
    _deleting = true;
    _error->hide();
    _update_delete();
    _server->delete_model(this, model, [this, model](const DeleteOutcome& outcome) {
        _deleting = false;
        if (outcome.ok) {
            // Set before _refresh, so that the _fill it leads to picks a successor for the deleted
            // model.
            if (model == _current) _current_deleted = true;
            emit model_deleted(model);
            _refresh();
        } else {
            _error->setText(QStringLiteral("❌  ") + outcome.error);
            _error->show();
        }
        // Runs after failure too: the rows are untouched then, and a model still selected can be
        // tried again.
        _update_delete();
    });
}
