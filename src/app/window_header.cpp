/*
 * Lays out a single row of labels and buttons once, left to right, from the endpoint given to the
 * constructor. After that, setters rewrite the text, style and tool tip of widgets that already
 * exist, each touching just its own widget, so they need no set order. Clicks on the model and
 * download buttons leave as signals; what they open is decided elsewhere.
 */
#include "app/window_header.h"

#include "app/app_style.h"
#include "app/button_keys.h"

#include "base/fonts.h"
#include "base/palette.h"
#include "base/spoken_text.h"
#include "base/theme.h"
#include "server/ollama_api.h"
#include "server/server_place.h"
#include "setup/model_download.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Room for about 25 characters of the account's first name.
constexpr int kAccountNameMaxWidth = 220;

}  // namespace

// The widgets get this row as parent, so Qt deletes them with it. The server badge shows an
// hourglass and the model badge stays blank until the first calls to show_server_state and
// show_model.
WindowHeader::WindowHeader(const ModelServerEndpoint& server, QWidget* parent) : QWidget(parent) {
    auto* header = new QHBoxLayout(this);
    header->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr("🧠  Tessaline AI"), this);
    title->setFont(ui_font(17, true));
    header->addWidget(title);
    header->addSpacing(10);
    auto* tagline = new QLabel(server_tagline(server), this);
    tagline->setStyleSheet(style::quiet_label(12));
    header->addWidget(tagline);
    // Decided once, at construction: no member keeps this label, so the setters cannot change it
    // later.
    if (server_crosses_network_in_clear(server)) {
        // Said where the user looks, not only in a tool tip.
        auto* clear = new QLabel(QStringLiteral("· ") + server_in_clear_text(), this);
        clear->setObjectName(QStringLiteral("not_encrypted"));
        clear->setStyleSheet(
            QStringLiteral("color:%1; font-size:12px;").arg(QLatin1String(palette::RED)));
        clear->setToolTip(server_tool_tip(server));
        header->addWidget(clear);
    }
    // The stretch takes the spare width, which pushes the account, badges and buttons to the right
    // edge.
    header->addStretch();

    btn_login = push_button(tr("👤 User"), 32, this);
    btn_login->setStyleSheet(style::account_button());
    // show_account leaves it disabled too: the button serves as a label here, and no click is
    // connected to it.
    btn_login->setEnabled(false);
    header->addWidget(btn_login);

    ollama_badge = new QLabel(tr("⏳  Ollama..."), this);
    ollama_badge->setStyleSheet(style::server_badge_unknown());
    ollama_badge->setToolTip(server_tool_tip(server));
    header->addWidget(ollama_badge);

    model_badge = new QLabel(this);
    model_badge->setTextFormat(Qt::PlainText);  // model names come from the server
    header->addWidget(model_badge);

    _btn_model = push_button(tr("⚙️  Model"), 32, this);
    connect(_btn_model, &QPushButton::clicked, this, &WindowHeader::model_clicked);
    header->addWidget(_btn_model);

    _btn_download = push_button(tr("📥  Download Models"), 32, this);
    connect(_btn_download, &QPushButton::clicked, this, &WindowHeader::download_clicked);
    header->addWidget(_btn_download);
}

// Qt's Tab skips a disabled widget, so the account button holds its place in the order without
// taking focus.
QList<QWidget*> WindowHeader::focus_order() const {
    return {btn_login, _btn_model, _btn_download};
}

// The name comes from the account store: a long one must not widen the
// header, and an "&" is text, not a mnemonic.
void WindowHeader::show_account(const QString& name) {
    btn_login->ensurePolished();  // measure with the style sheet's font
    // Cut by width in pixels, before "&" is doubled below, so the doubling does not count against
    // the limit.
    QString shown = btn_login->fontMetrics().elidedText(name, Qt::ElideRight, kAccountNameMaxWidth);
    if (shown != name) {
        btn_login->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">") +  // notr
                              name.toHtmlEscaped() + QStringLiteral("</p>"));         // notr
    }
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    btn_login->setText(QStringLiteral("👤 ") + shown);
    // Assistive tools get the whole name, neither shortened nor with doubled ampersands.
    btn_login->setAccessibleName(name);
    btn_login->setEnabled(false);
}

void WindowHeader::show_server_state(bool running, int models) {
    if (running) {
        ollama_badge->setText(tr("✅  Ollama  (%1 models)").arg(models));
        ollama_badge->setStyleSheet(style::server_badge_running());
    } else {
        ollama_badge->setText(tr("❌  Ollama offline"));
        ollama_badge->setStyleSheet(style::server_badge_offline());
    }
}

void WindowHeader::show_model(const QString& model, bool installed) {
    model_badge->setText(QStringLiteral("🤖  ") + model);
    model_badge->setStyleSheet(installed ? style::model_badge() : style::server_badge_unknown());
    model_badge->setToolTip(installed ? QString() : tr("not installed on the server"));
}

// The pointer is read during the call and not kept; null brings back the plain label. At 42
// percent the text reads "Downloading  42%".
void WindowHeader::show_download(const ModelDownload* download) {
    // A download no wizard shows is told on the button that brings it back.
    const QString text =
        download ? tr("📥  Downloading  %1%").arg(download->percent()) : tr("📥  Download Models");
    // The text doubles as the change check, so repeated calls within the same percent do not touch
    // the button.
    if (_btn_download->text() == text) return;
    _btn_download->setText(text);
    _btn_download->setAccessibleName(spoken_text(text));
    _btn_download->setToolTip(download ? tr("Downloading %1 — click to see it").arg(download->model)
                                       : QString());
}
