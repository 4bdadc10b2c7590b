#pragma once

#include "base/text_splice.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>

class DiffLinesModel;
class DiffThread;
class FixRange;
class QLabel;
class QListView;

// Apply's question: "Replace code with the corrected version?", Yes or No,
// No the default and Esc's answer, over the change that Yes makes shown as
// a coloured unified diff of the range's lines. It takes the answer's code
// block as found. The box opens at once; the corrected code and the diff are
// worked out off the user-interface thread and fill the view when they are
// ready. Unlike a plain message box, it can be resized, and the diff grows
// with it.
//
// Each hunk is a change with a check box, all ticked at first; a line under
// the question counts them ("3 of 4 changes selected"), and Yes, which takes
// only the ticked ones, is disabled while none is.
class ApplyFixBox : public QMessageBox {
    Q_OBJECT
  public:
    ApplyFixBox(const FixRange& range, const QString& block, QWidget* parent = nullptr);
    ~ApplyFixBox() override;

    // What Yes does to the editor's text: the ticked changes, or before the
    // diff is in, the whole fix, each as a splice of the text the range was
    // made from.
    QList<TextSplice> splices() const;
    // The diff shown, once computed; null before.
    QString diff_text() const;
    // The line above the diff that says it is coarse; hidden when it is not.
    QLabel* note() const { return _note; }
    // "3 of 4 changes selected"; hidden while there is no change to choose.
    QLabel* count() const { return _count; }
    QListView* view() const { return _view; }

    // Past this many steps the diff gives up matching lines one by one
    // (some seconds of one core). A fully reversed or shuffled text of
    // 100,000 lines takes about a quarter of it, so only larger ones are
    // shown coarse.
    static constexpr qint64 kDiffBudget = 1'000'000'000;
    // The budget each new box gives its diff: tests lower it to reach the
    // coarse diff without a text of half a million lines.
    static inline qint64 diff_budget = kDiffBudget;

  signals:
    void diff_shown();

  protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void _show_diff(const QString& diff, bool coarse, const QString& fix);
    void _show_choice();
    void _free_size();

    DiffLinesModel* _model;
    QListView* _view;
    QLabel* _note;
    QLabel* _count;
    QPointer<DiffThread> _thread;
    bool _computed = false;
    std::unique_ptr<FixRange> _range;
    QString _block;
    QString _fix;  // the fix as compared, once the diff is in
};
