#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

class DiffLinesModel;
class DiffThread;
class QLabel;
class QListView;

// Apply's question: "Replace code with the corrected version?", Yes or No,
// No the default and Esc's answer, over the change that Yes makes shown as
// a coloured unified diff. It takes the answer's code block as found. The
// box opens at once; the corrected code and the diff are worked out off the
// user-interface thread and fill the view when they are ready. Unlike a
// plain message box, it can be resized, and the diff grows with it.
class ApplyFixBox : public QMessageBox {
    Q_OBJECT
  public:
    ApplyFixBox(const QString& editor_text, const QString& block, QWidget* parent = nullptr);
    ~ApplyFixBox() override;

    // What Yes puts in the editor: the block's corrected code.
    QString fix();
    // The diff shown, once computed; null before.
    QString diff_text() const;
    // The line above the diff that says it is coarse; hidden when it is not.
    QLabel* note() const { return _note; }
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
    void _free_size();

    DiffLinesModel* _model;
    QListView* _view;
    QLabel* _note;
    QPointer<DiffThread> _thread;
    bool _computed = false;
    QString _block;
    QString _fix;  // null until worked out
};
