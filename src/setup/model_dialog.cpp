/*
 * Shows the server's models in a small fixed-size dialog and reports the one the user confirms.
 * The list starts empty and is filled by the server's reply. The row text is the sole record of a
 * model's name, so the code that writes rows and the code that reads them must agree on the
 * format.
 */
#include "setup/model_dialog.h"

#include "base/fonts.h"
#include "base/spoken_text.h"
#include "base/theme.h"
#include "server/model_server_client.h"

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ModelDialog::ModelDialog(const QString& current_model, ModelServerClient* server, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Change Model"));
    setFixedSize(480, 380);
    setStyleSheet(QString::fromUtf8(WIZARD_STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("🤖  Installed Models"), this);
    heading->setFont(ui_font(13, true));
    layout->addWidget(heading);

    lst = new QListWidget(this);
    lst->setAccessibleName(QStringLiteral("Installed models"));
    // current_model is captured by value because the reply may come after the constructor's
    // reference argument has gone.
    server->fetch_models(
        this, [this, current_model](const QStringList& models) { _fill(models, current_model); });
    layout->addWidget(lst);

    auto* hint = new QLabel(
        QStringLiteral("To download more models, use the wizard: “📥  Download Models” in the "
                       "main window."),
        this);
    hint->setStyleSheet(QStringLiteral("color:#6C7086; font-size:11px;"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* confirm = new QPushButton(QStringLiteral("✅  Use Selected Model"), this);
    confirm->setAccessibleName(spoken_text(confirm->text()));
    confirm->setObjectName(QStringLiteral("btn_primary"));
    confirm->setFixedHeight(38);
    connect(confirm, &QPushButton::clicked, this, &ModelDialog::_confirm);
    layout->addWidget(confirm);
}

void ModelDialog::_fill(const QStringList& models, const QString& current_model) {
    for (const QString& name : models) {
        auto* item = new QListWidgetItem(QStringLiteral("  ") + name, lst);
        // If no name equals the current model, no row is preselected here.
        if (name == current_model) lst->setCurrentItem(item);
    }
    // The opening bracket matters: _confirm() recognises this row by it once the padding is
    // trimmed.
    if (models.isEmpty()) lst->addItem(QStringLiteral("  (no models — run the wizard)"));
}

void ModelDialog::_confirm() {
    const QList<QListWidgetItem*> selected = lst->selectedItems();
    // Without a selection the dialog stays open and nothing is emitted.
    if (selected.isEmpty()) return;
    // Trimming removes the two spaces _fill() puts before each name.
    const QString name = selected.first()->text().trimmed();
    // Refuses the placeholder row.
    if (name.isEmpty() || name.startsWith(QLatin1Char('('))) return;
    emit model_selected(name);
    close();
}
