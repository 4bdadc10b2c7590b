#include "analysis/apply_fix_box.h"

#include "analysis/code_block.h"
#include "analysis/diff_lines_model.h"
#include "analysis/diff_thread.h"
#include "analysis/fix_range.h"
#include "base/palette.h"
#include "base/thread_keeper.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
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
//
// The current row is always a change's "@@" row: the arrow keys go from
// change to change, Space ticks or unticks the current one, Left and Right
// scroll long lines. Enter and Esc are left to the box.
class DiffView : public QListView {
  public:
    DiffView(DiffLinesModel* model, QWidget* parent) : QListView(parent), _model(model) {}

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        const int frame = 2 * frameWidth();
        return {kVisibleColumns * fm.horizontalAdvance(QLatin1Char('M')) + frame +
                    verticalScrollBar()->sizeHint().width(),
                kVisibleLines * (fm.lineSpacing() + 2) + frame +
                    horizontalScrollBar()->sizeHint().height()};
    }

    // Space on a row without a check box would search the lines for one.
    void keyboardSearch(const QString&) override {}

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const qsizetype count = _model->hunks().size();
        if (count == 0) return QListView::moveCursor(action, modifiers);
        const QModelIndex current = currentIndex();
        const qsizetype at = current.isValid() ? _model->hunk_at(current.row()) : -1;
        const int row = current.isValid() ? current.row() : 0;
        const int page = std::max(1, viewport()->height() / std::max(1, sizeHintForRow(0)));
        qsizetype to = at;
        switch (action) {
            case MoveUp:
            case MovePrevious:
                to = at - 1;
                break;
            case MoveDown:
            case MoveNext:
                to = at + 1;
                break;
            case MoveHome:
                to = 0;
                break;
            case MoveEnd:
                to = count - 1;
                break;
            case MovePageUp:
                to = std::min(at - 1, _model->hunk_at(row - page));
                break;
            case MovePageDown:
                to = std::max(at + 1, _model->hunk_at(row + page));
                break;
            case MoveLeft:
            case MoveRight:
                break;
        }
        return _model->hunk_index(std::clamp<qsizetype>(to, 0, count - 1));
    }

    void keyPressEvent(QKeyEvent* e) override {
        // Letters are the box's, as in any question box (Y for Yes, N for
        // No), not a search among the lines.
        const bool typed = !e->text().isEmpty() && e->text().front().isPrint() &&
                           !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
        if (typed && e->key() != Qt::Key_Space) {
            e->ignore();
            return;
        }
        if (e->modifiers() == Qt::NoModifier &&
            (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() +
                          (e->key() == Qt::Key_Left ? -1 : 1) * 4 * bar->singleStep());
            e->accept();
            return;
        }
        QListView::keyPressEvent(e);
    }

    // A change in view is shown from its "@@" row down as far as it fits.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QListView::currentChanged(current, previous);
        const qsizetype h = current.isValid() ? _model->hunk_at(current.row()) : -1;
        if (h < 0 || !isVisible()) return;
        const DiffHunk& hunk = _model->hunks()[h];
        scrollTo(_model->index(int(hunk.row + hunk.rows - 1), 0));
        scrollTo(current);
    }

    // A click in a change's lines makes it the current one; the check box
    // on its "@@" row ticks it.
    void mousePressEvent(QMouseEvent* e) override {
        const QModelIndex at = indexAt(e->position().toPoint());
        if (!at.isValid() || _model->is_hunk_row(at)) {
            QListView::mousePressEvent(e);
            return;
        }
        const qsizetype h = _model->hunk_at(at.row());
        if (h >= 0) setCurrentIndex(_model->hunk_index(h));
        setFocus(Qt::MouseFocusReason);
        e->accept();
    }
    // No dragging across rows: the current row stays a change's.
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }

  private:
    DiffLinesModel* _model;
};

}  // namespace

ApplyFixBox::ApplyFixBox(const FixRange& range, const QString& block, QWidget* parent)
    : QMessageBox(QMessageBox::Question, tr("Apply Fix"),
                  tr("Replace code with the corrected version?"),
                  QMessageBox::Yes | QMessageBox::No, parent),
      _model(new DiffLinesModel(this)),
      _range(std::make_unique<FixRange>(range)),
      _block(block) {
    setDefaultButton(QMessageBox::No);
    setEscapeButton(QMessageBox::No);
    setSizeGripEnabled(true);

    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 6, 0, 6);
    _count = new QLabel(panel);
    _count->setObjectName(QStringLiteral("changes_count"));
    _count->hide();
    column->addWidget(_count);
    _note = new QLabel(tr("⚠  The change is too large to match line by line: each region that "
                          "differs is shown removed and added whole."),
                       panel);
    _note->setObjectName(QStringLiteral("diff_note"));
    _note->hide();
    column->addWidget(_note);
    _view = new DiffView(_model, panel);
    _view->setObjectName(QStringLiteral("diff_view"));
    _view->setAccessibleName(tr("Change to apply"));
    _view->setUniformItemSizes(true);
    // The current change shows as selected; nothing else can be.
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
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
    _model->set_text(tr("Comparing the editor's code with the fix…"));
    _model->set_first_line(_range->first_line());
    _view->setModel(_model);
    connect(_model, &DiffLinesModel::choice_changed, this, &ApplyFixBox::_show_choice);
    // The changes are gone through from the keyboard at once; Enter and Esc
    // still reach the box, whose default stays No.
    _view->setFocus();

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
    QTimer::singleShot(0, this, [this, budget = diff_budget] {
        const FixRange range = *_range;
        auto* thread = new DiffThread(
            range.before(), _block, QStringLiteral("editor"), QStringLiteral("fix"), budget,
            [range](const QString& block) { return range.fit(corrected_code(block)); });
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

QList<TextSplice> ApplyFixBox::splices() const {
    // Yes before the diff is in takes the fix whole.
    if (!_computed) return _range->whole(_range->fit(corrected_code(_block)));
    if (_model->hunks().isEmpty()) return _range->whole(_fix);
    return _range->splices(_fix, _model->hunks(), _model->chosen());
}

void ApplyFixBox::_show_diff(const QString& diff, bool coarse, const QString& fix) {
    _fix = fix;
    const QFontMetrics fm(_view->font());
    _model->set_text(diff);
    // Room for the check box on a change's row besides its longest line.
    _model->set_row_size(QSize(int(std::min<qsizetype>(_model->longest_line() + 5, 100000)) *
                                   fm.horizontalAdvance(QLatin1Char('M')),
                               fm.lineSpacing() + 2));
    // Read at the view's next layout, which the reset above has asked for.
    _note->setVisible(coarse);
    _computed = true;
    if (!_model->hunks().isEmpty()) _view->setCurrentIndex(_model->hunk_index(0));
    _show_choice();
    emit diff_shown();
}

void ApplyFixBox::_show_choice() {
    const qsizetype all = _model->hunks().size();
    const qsizetype ticked = _model->chosen_count();
    const QString count = all == 1 ? tr("%1 of 1 change selected").arg(ticked)
                                   : tr("%1 of %2 changes selected").arg(ticked).arg(all);
    _count->setText(count);
    _count->setVisible(all > 0);
    _view->setAccessibleDescription(all > 0 ? count : QString());
    // Nothing ticked, nothing to apply; a fix the same as the code has
    // nothing to tick, and Yes changes nothing.
    if (QAbstractButton* yes = button(QMessageBox::Yes)) yes->setEnabled(all == 0 || ticked > 0);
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
