#include "app/main_window.h"

#include "app/analysis_panel.h"
#include "app/app_style.h"
#include "app/button_keys.h"
#include "app/model_dialog.h"
#include "app/source_panel.h"
#include "app/window_header.h"
#include "app/window_state.h"
#include "app/workbench.h"

#include "base/spoken_text.h"
#include "base/theme.h"
#include "server/model_server_client.h"
#include "server/model_server_setting.h"
#include "setup/model_downloads.h"
#include "setup/setup_wizard.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// A screen smaller than the window's size gets the window over its whole
// available area; otherwise the right-hand buttons end up off-screen.
void fit_to_screen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QSize area = screen->availableGeometry().size();
    if (window->width() <= area.width() && window->height() <= area.height()) return;
    window->resize(window->size().boundedTo(area));
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

}  // namespace

MainWindow::MainWindow(const QVariantMap& record, ModelServerClient* server)
    : user_data(record),
      _server(server ? server : new ModelServerClient(model_server_from_settings(), this)) {
    setWindowTitle(tr("🧠  Tessaline AI  —  Ollama"));
    resize(1380, 880);
    setStyleSheet(QString::fromUtf8(MAIN_STYLE));
    _build_ui();
    WindowState::restore(this, _splitter);
    _bind();
    _bench->watch_server();
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!_source_panel->settle_unsaved_changes()) {
        event->ignore();
        return;
    }
    WindowState::save(this, _splitter);
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) _source_panel->cancel_load();
}

void MainWindow::_build_ui() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(16, 12, 16, 8);
    root->setSpacing(10);
    _header = new WindowHeader(_server->endpoint(), central);
    // The rows above the panels keep their own height; the panels take the rest.
    _header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    root->addWidget(_header);
    auto* divider = new QFrame(central);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    root->addWidget(divider);
    root->addWidget(_build_toolbar(central));
    _build_panels(central, root);

    status_bar = new QStatusBar(this);
    setStatusBar(status_bar);
    fit_to_screen(this);
    _set_up_keyboard();
}

// The three actions and Stop, which keeps its place while hidden so that
// nothing moves when a run starts or ends.
QWidget* MainWindow::_build_toolbar(QWidget* central) {
    auto* bar = new QWidget(central);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* toolbar = new QHBoxLayout(bar);
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->setSpacing(10);
    toolbar->addStretch();
    const struct {
        QString text, what;
        const char* name;
        Action action;
        Qt::Key key;
    } runs[3] = {
        {tr("🔍  Explain"), tr("Explain"), "btn_explain", Action::Explain, Qt::Key_1},
        {tr("🔧  Fix Bugs"), tr("Fix Bugs"), "btn_fix", Action::Fix, Qt::Key_2},
        {tr("📋  Code Review"), tr("Code Review"), "btn_review", Action::Review, Qt::Key_3},
    };
    QPushButton* buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
        QAction* command =
            make_command(runs[i].text, runs[i].what, QKeySequence(Qt::CTRL | runs[i].key), this);
        command->setEnabled(false);
        const Action action = runs[i].action;
        connect(command, &QAction::triggered, this, [this, action] { _bench->run_action(action); });
        _run_commands[i] = command;
        _run_tips[i] = command->toolTip();
        buttons[i] = command_button(command, 36, bar, runs[i].name);
        toolbar->addWidget(buttons[i]);
    }
    btn_explain = buttons[0];
    btn_fix = buttons[1];
    btn_review = buttons[2];

    _stop = make_command(tr("⏹  Stop"), tr("Stop"), QKeySequence(Qt::Key_Escape), this);
    _stop->setVisible(false);
    connect(_stop, &QAction::triggered, this, [this] { _bench->stop(); });
    btn_stop = command_button(_stop, 36, bar, "btn_stop");
    keep_place_when_hidden(btn_stop);
    toolbar->addWidget(btn_stop);
    return bar;
}

// The run's progress strip across the window, then the source and analysis
// panels side by side; the workbench stands between the two.
void MainWindow::_build_panels(QWidget* central, QVBoxLayout* root) {
    _splitter = new QSplitter(Qt::Horizontal, central);
    _splitter->setChildrenCollapsible(false);
    // The sheet's handle width is not read for a splitter.
    _splitter->setHandleWidth(3);

    _source_panel = new SourcePanel(_splitter);
    _bench = new Workbench(_server, _source_panel->session(), this);
    _analysis_panel = new AnalysisPanel(_bench, _splitter);
    root->addWidget(_analysis_panel->run_bar());

    _splitter->addWidget(_source_panel);
    _splitter->addWidget(_analysis_panel);
    _splitter->setSizes({640, 640});
    // The splitter lowers each widget it takes in, which would put the
    // analysis panel first for screen readers.
    _source_panel->lower();
    root->addWidget(_splitter);
}

void MainWindow::_set_up_keyboard() {
    // Screen readers read a button by its text, emoji first ("magnifying
    // glass Explain"): each button of the window is named by its words alone.
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        b->setAccessibleName(spoken_text(b->text()));
    // Tab is indentation in the editor and Ctrl+Tab, as in Qt's own text
    // editors, the key that leaves it; Ctrl+Shift+Tab goes back.
    const auto add = [this](const QList<QKeySequence>& keys, bool forward) {
        auto* move = new QAction(this);
        move->setShortcuts(keys);
        connect(move, &QAction::triggered, this, [this, forward] { _move_focus(forward); });
        addAction(move);
    };
    add({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, true);
    add({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
        false);
    // Tab and Ctrl+Tab go the way the window reads: the header, the source's
    // title row, the editor, the actions, the answer and its buttons, and
    // around again. Creation order would leave the actions for last.
    QList<QWidget*> order = _header->focus_order() + _source_panel->focus_order();
    order += {btn_explain, btn_fix, btn_review, btn_stop};
    order += _analysis_panel->focus_order();
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    // Where the user works first, not on the first button of the header.
    _source_panel->editor()->setFocus();
}

void MainWindow::_move_focus(bool forward) {
    focusNextPrevChild(forward);
}

void MainWindow::_bind() {
    Workbench* bench = _bench;
    connect(bench, &Workbench::status, this, &MainWindow::_update_status_bar_msg);
    connect(_source_panel, &SourcePanel::status_message, this, &MainWindow::_update_status_bar_msg);
    connect(_analysis_panel, &AnalysisPanel::status_message, this,
            &MainWindow::_update_status_bar_msg);
    connect(_source_panel, &SourcePanel::code_changed, bench, &Workbench::code_changed);
    connect(_source_panel, &SourcePanel::load_state_changed, bench, &Workbench::update_rule);

    connect(bench, &Workbench::can_run_changed, this, [this](bool can_run) {
        for (QAction* command : _run_commands) command->setEnabled(can_run);
    });
    connect(bench, &Workbench::context_hint_changed, this, &MainWindow::_update_action_tips);
    const auto show_running = [this](bool running) { _stop->setVisible(running); };
    connect(bench, &Workbench::run_started, this, [show_running] { show_running(true); });
    connect(bench, &Workbench::run_finished, this, [show_running] { show_running(false); });
    connect(bench, &Workbench::run_failed, this, [show_running] { show_running(false); });
    connect(bench, &Workbench::run_stopped, this, [show_running] { show_running(false); });

    connect(bench, &Workbench::server_state, this, [this](bool running, const QStringList& models) {
        _header->show_server_state(running, int(models.size()));
    });
    connect(bench, &Workbench::model_changed, this, [this](const QString& model) {
        _header->show_model(model, _bench->model_installed());
    });
    _header->show_model(bench->current_model(), bench->model_installed());
    connect(_header, &WindowHeader::model_clicked, this, &MainWindow::_open_model_dialog);
    connect(_header, &WindowHeader::download_clicked, this, &MainWindow::_run_wizard);
    connect(bench, &Workbench::wizard_needed, this, &MainWindow::_run_wizard);

    // A download whose wizard has closed reports here, as the wizard's done
    // page would have.
    _downloads = new ModelDownloads(_server->endpoint(), this);
    connect(_downloads, &ModelDownloads::ended_unseen, bench,
            [bench](const QString& model, bool ok) {
                if (ok) bench->setup_completed(model);
            });
    connect(_downloads, &ModelDownloads::changed, this,
            [this] { _header->show_download(_downloads->unseen()); });

    _header->show_account(user_data.contains(QStringLiteral("firstName"))
                              ? user_data.value(QStringLiteral("firstName")).toString()
                              : tr("User"));
    _update_status_bar_msg(tr("Ready — logged in."));
    // Said once here; the badge's tool tip and the wizard's server step keep it.
    const QString address_error = _server->endpoint().address_error;
    if (!address_error.isEmpty())
        _update_status_bar_msg(QStringLiteral("⚠️  ") + address_error);
    _update_action_tips();
    bench->code_changed();
    bench->refresh();
}

void MainWindow::_update_status_bar_msg(const QString& text) {
    status_bar->showMessage(text);
}

void MainWindow::_update_action_tips() {
    const QString& hint = _bench->context_hint();
    for (int i = 0; i < 3; ++i)
        _run_commands[i]->setToolTip(hint.isEmpty() ? _run_tips[i] : _run_tips[i] + u'\n' + hint);
}

void MainWindow::_open_model_dialog() {
    ModelDialog dialog(_bench->current_model(), _server, this);
    connect(&dialog, &ModelDialog::model_selected, _bench, &Workbench::choose_model);
    // The badge and the follow rule learn of it as from any refresh.
    connect(&dialog, &ModelDialog::model_deleted, _bench, &Workbench::refresh);
    dialog.exec();
}

void MainWindow::_run_wizard() {
    // One wizard per run, deleted when the run ends, its timers and page
    // events with it; a download it started lives on in _downloads.
    auto* wizard = new SetupWizard(_server, this, _downloads);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    connect(wizard, &SetupWizard::setup_complete, _bench, &Workbench::setup_completed);
    wizard->exec();
}
