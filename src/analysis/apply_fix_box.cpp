#include "analysis/apply_fix_box.h"

#include "analysis/code_block.h"
#include "analysis/diff_lines_model.h"
#include "analysis/diff_thread.h"
#include "base/palette.h"
#include "base/thread_keeper.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kVisibleLines = 30;
constexpr int kVisibleColumns = 100;

// Rows of one height throughout, asked for once: a diff of any length lays
// out at once. Its size asks for about 30 lines of about 100 columns.
class DiffView : public QListView {
  public:
    using QListView::QListView;
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        const int frame = 2 * frameWidth();
        return {kVisibleColumns * fm.horizontalAdvance(QLatin1Char('M')) + frame +
                    verticalScrollBar()->sizeHint().width(),
                kVisibleLines * (fm.lineSpacing() + 2) + frame +
                    horizontalScrollBar()->sizeHint().height()};
    }
};

}  // namespace

ApplyFixBox::ApplyFixBox(const QString& editor_text, const QString& block, QWidget* parent)
    : QMessageBox(QMessageBox::Question, QStringLiteral("Apply Fix"),
                  QStringLiteral("Replace code with the corrected version?"),
                  QMessageBox::Yes | QMessageBox::No, parent),
      _model(new DiffLinesModel(this)),
      _block(block) {
    setDefaultButton(QMessageBox::No);
    setEscapeButton(QMessageBox::No);
    setSizeGripEnabled(true);

    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 6, 0, 6);
    _note = new QLabel(
        QStringLiteral("⚠  The change is too large to match line by line: each region that "
                       "differs is shown removed and added whole."),
        panel);
    _note->setObjectName(QStringLiteral("diff_note"));
    _note->hide();
    column->addWidget(_note);
    _view = new DiffView(panel);
    _view->setObjectName(QStringLiteral("diff_view"));
    _view->setAccessibleName(QStringLiteral("Change to apply"));
    _view->setUniformItemSizes(true);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _view->setWordWrap(false);
    // The editor's face and size, as the window's style sheet gives them.
    _view->setStyleSheet(
        QStringLiteral("QListView { background:%1; color:%2; border:1px solid %3; "
                       "font-family:'Consolas','JetBrains Mono','Courier New',monospace; "
                       "font-size:13px; }")
            .arg(QLatin1String(palette::MANTLE), QLatin1String(palette::TEXT),
                 QLatin1String(palette::SURFACE0)));
    _view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(_view, 1);
    _model->set_text(QStringLiteral("Comparing the editor's code with the fix…"));
    _view->setModel(_model);

    // The panel goes between the question and the buttons, across the box.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* buttons = findChild<QDialogButtonBox*>();
    if (grid && buttons) {
        int row = 0, col = 0, rows = 0, cols = 0;
        grid->getItemPosition(grid->indexOf(buttons), &row, &col, &rows, &cols);
        grid->removeWidget(buttons);
        grid->addWidget(panel, row, 0, 1, grid->columnCount());
        grid->addWidget(buttons, row + 1, col, rows, cols);
        grid->setRowStretch(row, 1);
    } else if (auto* any = layout()) {
        any->addWidget(panel);
    }

    // Started once the box is on screen: on a busy machine its first work
    // would otherwise compete with the showing of the box.
    QTimer::singleShot(0, this, [this, editor_text, budget = diff_budget] {
        auto* thread = new DiffThread(editor_text, _block, QStringLiteral("editor"),
                                      QStringLiteral("fix"), budget, corrected_code);
        connect(thread, &DiffThread::computed, this, &ApplyFixBox::_show_diff);
        _thread = thread;  // before the keeper, which deletes a thread that has ended
        thread->start();
        // Kept until it ends, also when the box is answered first.
        ThreadKeeper::adopt(thread);
    });
}

ApplyFixBox::~ApplyFixBox() {
    if (_thread) _thread->cancel();
}

QString ApplyFixBox::diff_text() const {
    return _computed ? _model->text() : QString();
}

QString ApplyFixBox::fix() {
    // Yes before the diff is in: worked out here, once.
    if (_fix.isNull()) _fix = corrected_code(_block);
    return _fix;
}

void ApplyFixBox::_show_diff(const QString& diff, bool coarse, const QString& fix) {
    _fix = fix;
    const QFontMetrics fm(_view->font());
    _model->set_text(diff);
    _model->set_row_size(QSize(int(std::min<qsizetype>(_model->longest_line() + 2, 100000)) *
                                   fm.horizontalAdvance(QLatin1Char('M')),
                               fm.lineSpacing() + 2));
    // Read at the view's next layout, which the reset above has asked for.
    _note->setVisible(coarse);
    _computed = true;
    emit diff_shown();
}

// A message box fixes its size whenever its layout changes; this one keeps
// the size its user gave it.
bool ApplyFixBox::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest && isVisible()) return QDialog::event(e);
    return QMessageBox::event(e);
}

void ApplyFixBox::showEvent(QShowEvent* e) {
    QMessageBox::showEvent(e);
    _free_size();
}

void ApplyFixBox::_free_size() {
    setMinimumSize(layout()->minimumSize().boundedTo(QSize(480, 320)).expandedTo(QSize(360, 240)));
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize wanted = layout()->sizeHint();
    if (const QScreen* s = screen())
        wanted = wanted.boundedTo(s->availableGeometry().size() * 0.92);
    resize(wanted.expandedTo(minimumSize()));
    if (const QWidget* over = parentWidget()) {
        QRect r = rect();
        r.moveCenter(over->window()->geometry().center());
        if (const QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            r.moveLeft(
                std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width())));
            r.moveTop(
                std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height())));
        }
        move(r.topLeft());
    }
}
