#pragma once

#include <QString>
#include <QTextEdit>
#include <QTimer>

class QMimeData;
class QTextBlock;
class QTextCursor;

// The read-only pane an answer streams into, kept light however long the
// answer grows. Qt lays a paragraph out whole after every change, so a model
// that writes one endless paragraph would make each insert cost more than the
// last. The pane therefore ends a long last paragraph where its last wrapped
// line starts: the lines above keep their places on screen, and only the
// short tail is laid out again as more text comes. Those display breaks are
// not part of the answer: text() and a copied selection give back exactly
// the text that was handed in, line endings and all.
//
// Text goes in at most kMaxInsert characters at a time, with the break of a
// long paragraph, as one edit; a burst larger than that goes in over the
// next frames, so that no frame lays out more than about kSplitAt +
// kMaxInsert characters.
class AnswerView : public QTextEdit {
    Q_OBJECT
  public:
    explicit AnswerView(QWidget* parent = nullptr);

    // Puts the text after what the pane holds: at once when nothing waits,
    // or behind what is still to go in.
    void add_text(const QString& text);
    // Replaces what the pane holds; what was still to go in is dropped.
    void show_text(const QString& text);
    // Everything handed in since the last show_text(), as it was handed in,
    // whether or not it has all gone into the pane yet.
    const QString& text() const { return _text; }
    // True while part of text() is still to go into the pane.
    bool catching_up() const { return _shown < _text.size(); }
    // True while the breaks made for the screen are being moved to where the
    // lines wrap at the pane's new width.
    bool reflowing() const { return _reflow.isActive(); }

    // The most characters one insert puts in, and the length past which a
    // paragraph is ended on screen at a wrapped line: both bound the layout
    // one frame does.
    static constexpr qsizetype kMaxInsert = 4096;
    static constexpr int kSplitAt = 2048;

  protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void _put_in_more();
    void _insert(QStringView text);
    void _end_block(QTextCursor& c, int separator);
    int _tail_split_point() const;
    int _last_line_start(const QTextBlock& block) const;
    void _reflow_some();
    QString _source_text(int from, int to) const;
    void _on_outside_change();

    QString _text;
    qsizetype _shown = 0;  // how much of _text the document holds
    QTimer _next_frame;
    bool _own_edit = false;
    QTimer _reflow;
    int _reflow_block = 0;  // where the next step starts
    int _flow_width = -1;   // the width the breaks were made at; -1: none made
    bool _cr_open = false;  // the last thing put in was a CR that may begin a CR LF
};
